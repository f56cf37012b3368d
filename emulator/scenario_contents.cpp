// Initial contents of a scenario device's flash or ROM: blank, a fill byte,
// a file, or the embedded firmware image (optionally with one byte changed).

#include <filesystem>
#include <fstream>
#include <string>

#include "emulator/scenario_reader.h"
#include "emulator/serial_flash.h"

namespace qfw::emu::scenario {
namespace {

// Calls the build's image provider only when one is set; Fail does not return, so the dereference
// below runs only when an image was produced.
std::vector<std::uint8_t> EmbeddedImage(const Where& where, const ScenarioOptions& options) {
  std::optional<std::vector<std::uint8_t>> image;
  if (options.embeddedImage) {
    image = options.embeddedImage();
  }
  if (!image) {
    where.Fail("this build has no embedded firmware image");
  }
  return std::move(*image);
}

// Shared by ReadFile, which checks the size on disk, and Padded, which checks the bytes actually
// held.
std::string TooLarge(std::uintmax_t bytes, std::uint32_t size) {
  return "wrong size: " + std::to_string(bytes) + " bytes do not fit a flash of " + std::to_string(size) + " bytes";
}

// A contents file (the "file" member of the contents at `where`): a regular
// file no larger than the memory it fills, so a scenario naming a device
// node or a huge file is refused, not read.
std::vector<std::uint8_t> ReadFile(const Json& value, std::uint32_t size, const Where& where,
                                   const ScenarioOptions& options) {
  // Errors about the name point at the "file" member, while size errors point at the contents as a
  // whole; a relative name is joined to the scenario's base directory.
  const Where fileWhere = where / "file";
  const std::filesystem::path name = ReadString(value, fileWhere);
  const std::filesystem::path path = name.is_absolute() ? name : options.baseDirectory / name;
  std::error_code error;
  // A missing path passes this check, leaving the open below to report "cannot read"; only
  // something that exists but is not a regular file is refused here.
  if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
    fileWhere.Fail("cannot read \"" + path.string() + "\": not a regular file");
  }
  // When the size cannot be read, error is set and this check is skipped; the bounded read below
  // still limits what is taken in.
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (!error && length > size) {
    where.Fail(TooLarge(length, size));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fileWhere.Fail("cannot read \"" + path.string() + "\"");
  }
  // One byte more than the memory is read, so a file that grew after the size check still comes
  // back too long and Padded refuses it. For example, with size 4096 a 5000-byte file yields 4097
  // bytes. The size_t widening keeps size + 1 from wrapping at UINT32_MAX.
  std::vector<std::uint8_t> bytes(std::size_t{size} + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // gcount is the number of bytes actually read, so a short file gives a short vector, which
  // Padded then fills out.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// "embedded-modified" and {"embedded": true, "xor": {...}}: the embedded
// image with one byte changed, so the device does not hold it yet.
struct XorPatch {
  // Offset 0 and mask 0xFF are what "embedded-modified" uses: the first byte is inverted, e.g.
  // 0x12 becomes 0xED.
  std::uint32_t offset = 0;
  std::uint8_t mask = 0xFF;
};

// Both members are optional and fall back to the defaults above; offset may be any 32-bit value
// and is checked later against the memory size, while mask is capped at 0xFF.
XorPatch ReadXor(const Json& value, const Where& where) {
  CheckFields(ExpectObject(value, where), {"offset", "mask"}, where);
  XorPatch patch;
  if (value.contains("offset")) {
    patch.offset = ReadNumber(value["offset"], where / "offset");
  }
  if (value.contains("mask")) {
    patch.mask = static_cast<std::uint8_t>(ReadNumber(value["mask"], where / "mask", 0xFF));
  }
  return patch;
}

// Fails when the bytes exceed the memory and otherwise fills the tail with kErasedByte. For
// example, 3 hex bytes into 4096 give 4096 bytes, of which 4093 are erased.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes, std::uint32_t size, const Where& where) {
  if (bytes.size() > size) {
    where.Fail(TooLarge(bytes.size(), size));
  }
  bytes.resize(size, kErasedByte);
  return bytes;
}

// The offset is checked against the padded contents, so it may point into the erased tail beyond
// the image itself.
std::vector<std::uint8_t> Modified(std::vector<std::uint8_t> contents, const XorPatch& patch, const Where& where) {
  if (patch.offset >= contents.size()) {
    (where / "xor" / "offset").Fail("lies past the end of the flash");
  }
  contents[patch.offset] ^= patch.mask;
  return contents;
}

// The first key found in the order fill, file, hex, embedded chooses the form; CheckFields then
// fails on any other member, so an object naming both fill and file is refused.
std::vector<std::uint8_t> ReadContentsObject(const Json& value, std::uint32_t size, const Where& where,
                                             const ScenarioOptions& options) {
  if (value.contains("fill")) {
    CheckFields(value, {"fill"}, where);
    // Exactly one byte is taken and repeated across the whole memory, so no padding is needed.
    return std::vector<std::uint8_t>(size, ReadHex(value["fill"], where / "fill", 1)[0]);
  }
  if (value.contains("file")) {
    CheckFields(value, {"file"}, where);
    return Padded(ReadFile(value["file"], size, where, options), size, where);
  }
  if (value.contains("hex")) {
    CheckFields(value, {"hex"}, where);
    return Padded(ReadHex(value["hex"], where / "hex"), size, where);
  }
  if (value.contains("embedded")) {
    CheckFields(value, {"embedded", "xor"}, where);
    if (!ReadBool(value["embedded"], where / "embedded")) {
      (where / "embedded").Fail("must be true");
    }
    // The patch is applied after padding, which lets "xor" reach any offset below size.
    auto contents = Padded(EmbeddedImage(where, options), size, where);
    return value.contains("xor") ? Modified(std::move(contents), ReadXor(value["xor"], where / "xor"), where)
                                 : contents;
  }
  where.Fail("expected \"blank\", \"embedded\", \"embedded-modified\" or an object with fill, file, hex or embedded");
}

}  // namespace

std::vector<std::uint8_t> ReadContents(const Json& value, std::uint32_t size, const Where& where,
                                       const ScenarioOptions& options) {
  // An object goes to ReadContentsObject; anything else must be one of the three keywords.
  if (value.is_object()) {
    return ReadContentsObject(value, size, where, options);
  }
  const std::string text = ReadString(value, where);
  if (text == "blank") {
    return {};
  }
  if (text == "embedded") {
    return Padded(EmbeddedImage(where, options), size, where);
  }
  if (text == "embedded-modified") {
    // Same as {"embedded": true, "xor": {}}: the default patch inverts byte 0.
    return Modified(Padded(EmbeddedImage(where, options), size, where), XorPatch{}, where);
  }
  where.Fail("unknown contents \"" + text + "\"");
}

}  // namespace qfw::emu::scenario
