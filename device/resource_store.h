#pragma once
// Read-only data carried inside the program (the embedded firmware images),
// looked up by type and name.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qfw {

// Where the bytes of a resource come from.
enum class ResourceOrigin {
  BuiltIn,  // carried by the program: supplied when it was built
  StandIn,  // carried by the program in place of controller firmware; not for real devices
  File,     // a file the user gave when starting the program
};

class ResourceStore {
 public:
  virtual ~ResourceStore() = default;
  // The resource's bytes, valid for the life of the store; nothing when the
  // store holds no such resource.
  virtual std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::string_view name) const = 0;
  // Where a resource that Find gives comes from.
  virtual ResourceOrigin Origin(std::string_view, std::string_view) const { return ResourceOrigin::BuiltIn; }
};

// Holds nothing.
class EmptyResourceStore final : public ResourceStore {
 public:
  std::optional<std::span<const std::uint8_t>> Find(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

}  // namespace qfw
