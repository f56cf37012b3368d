#pragma once
// Owners for the GLib objects the archive reader gets from its libraries:
// each is released once, on every path.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace qfw::glib {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

struct PtrArrayUnref {
  void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};
using PtrArray = std::unique_ptr<GPtrArray, PtrArrayUnref>;

// A GError the callee may set; its message, or fallback without one.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { g_clear_error(&error_); }

  GError** Out() {
    g_clear_error(&error_);
    return &error_;
  }
  std::string Message(const std::string& fallback = "unknown error") const {
    return error_ != nullptr && error_->message != nullptr ? std::string(error_->message) : fallback;
  }

 private:
  GError* error_ = nullptr;
};

// A GBytes that refers to bytes, which must outlive it.
inline Bytes BytesOf(const void* data, std::size_t size) { return Bytes(g_bytes_new_static(data, size)); }

}  // namespace qfw::glib
