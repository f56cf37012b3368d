/*
 * Unpacks an in-memory cabinet archive with libgcab into a map from file name to bytes.
 * ReadCabinet first checks the header's announced size against the bytes given and then loads the
 * cabinet. It limits the number of files and their declared total size before extracting. It then
 * copies each file's bytes out. Any damage or duplicate name is refused with ArchiveRefusal.
 */
#include "app/cabinet_reader.h"

#include <libgcab.h>

#include <array>

#include "app/archive_refusal.h"
#include "app/glib_handles.h"

namespace qfw {
namespace {

constexpr std::array<std::uint8_t, 4> kSignature{'M', 'S', 'C', 'F'};
// The cabinet header: signature, a reserved word, then the archive's size.
constexpr std::size_t kSizeOffset = 8;
// Input shorter than this is refused before the size field at offset 8 is read.
constexpr std::size_t kHeaderSize = 36;

// The caller must make sure offset + 3 is within bytes; CheckLength does so through its
// header-size test. For example, the bytes 00 10 00 00 give 4096.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 | std::uint32_t{bytes[offset + 2]} << 16 |
         std::uint32_t{bytes[offset + 3]} << 24;
}

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw ArchiveRefusal(name + " " + why + "; nothing was written.");
}

// The header's own size against the bytes there are: a download cut short
// says so rather than failing somewhere in its data.
void CheckLength(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (bytes.size() < kHeaderSize) {
    Refuse(name, "is truncated: it ends within its cabinet header (" + std::to_string(bytes.size()) + " bytes)");
  }
  const std::uint32_t announced = LittleEndian32(bytes, kSizeOffset);
  // Only a shortfall is refused; bytes beyond the announced size are accepted here.
  if (bytes.size() < announced) {
    Refuse(name, "is truncated: it holds " + std::to_string(bytes.size()) + " of the " + std::to_string(announced) +
                     " bytes its header announces");
  }
}

// The limits use the sizes the cabinet declares, so an oversized archive is refused before
// anything is unpacked.
std::vector<GCabFile*> FilesOf(GCabCabinet* cabinet, const std::string& name) {
  std::vector<GCabFile*> files;
  std::size_t total = 0;
  GPtrArray* folders = gcab_cabinet_get_folders(cabinet);
  for (guint i = 0; folders != nullptr && i < folders->len; ++i) {
    auto* folder = static_cast<GCabFolder*>(g_ptr_array_index(folders, i));
    GSList* list = gcab_folder_get_files(folder);
    for (GSList* item = list; item != nullptr; item = item->next) {
      auto* file = static_cast<GCabFile*>(item->data);
      total += gcab_file_get_size(file);
      files.push_back(file);
    }
    // Only the list is freed here. The GCabFile pointers stay with the cabinet and are used again
    // after extraction.
    g_slist_free(list);
  }
  if (files.size() > kMaxArchiveFiles) {
    Refuse(name, "holds " + std::to_string(files.size()) + " files, more than a firmware archive (at most " +
                     std::to_string(kMaxArchiveFiles) + ")");
  }
  if (total > kMaxArchiveContent) {
    Refuse(name, "would unpack to " + std::to_string(total) + " bytes, more than a firmware archive holds (at most " +
                     std::to_string(kMaxArchiveContent) + ")");
  }
  return files;
}

}  // namespace

// This looks only at the four signature bytes; ReadCabinet makes the full checks.
bool LooksLikeCabinet(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

CabinetFiles ReadCabinet(std::span<const std::uint8_t> bytes, const std::string& name) {
  CheckLength(bytes, name);
  const glib::Bytes data = glib::BytesOf(bytes.data(), bytes.size());
  const glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  const glib::Object<GCabCabinet> cabinet(gcab_cabinet_new());
  glib::Error error;
  if (!gcab_cabinet_load(cabinet.get(), stream.get(), nullptr, error.Out())) {
    Refuse(name, "is not a cabinet archive this program can read: " + error.Message());
  }
  const std::vector<GCabFile*> files = FilesOf(cabinet.get(), name);
  // Without a folder to extract to, libgcab keeps each file's bytes in memory.
  if (!gcab_cabinet_extract_simple(cabinet.get(), nullptr, nullptr, nullptr, nullptr, error.Out())) {
    Refuse(name, "is damaged: its files cannot be unpacked: " + error.Message());
  }
  CabinetFiles result;
  for (GCabFile* file : files) {
    GBytes* content = gcab_file_get_bytes(file);
    const char* fileName = gcab_file_get_name(file);
    if (content == nullptr || fileName == nullptr) Refuse(name, "is damaged: a file in it could not be unpacked");
    gsize size = 0;
    const auto* first = static_cast<const std::uint8_t*>(g_bytes_get_data(content, &size));
    // The extracted size must equal the declared size that the limits were checked against.
    if (size != gcab_file_get_size(file)) Refuse(name, "is damaged: " + std::string(fileName) + " unpacks short");
    // emplace fails on a name already present, so a second file of the same name is refused rather
    // than silently replacing the first.
    if (!result.emplace(fileName, std::vector<std::uint8_t>(first, first + size)).second) {
      Refuse(name, "holds two files named " + std::string(fileName));
    }
  }
  return result;
}

}  // namespace qfw
