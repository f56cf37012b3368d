/*
 * Parses a metainfo file with libxmlb: the bytes are compiled into a silo, which is then queried
 * for the component's id, name and summary, the device GUIDs it provides, and its first release's
 * version, notes and payload checksums. A missing id, provided device, release or version, or XML
 * that cannot be compiled, throws ArchiveRefusal naming the file. Lookups that find nothing give
 * empty text or empty lists, and caps limit how many entries are kept.
 */
#include "app/firmware_metainfo.h"

#include <xmlb.h>

#include <algorithm>
#include <cctype>

#include "app/archive_refusal.h"
#include "app/glib_handles.h"

namespace qfw {
namespace {

constexpr std::size_t kMaxNoteLines = 64;
constexpr std::size_t kMaxProvides = 64;

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw ArchiveRefusal(name + " " + why + "; nothing was written.");
}

std::string Lower(std::string text) {
  // Characters reach tolower as unsigned char, because a negative char value is outside what
  // tolower accepts.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Inner whitespace as one space, none at either end.
std::string Collapsed(const char* text) {
  std::string result;
  // A null text gives an empty string. For example, "  Fix\n  crash " becomes "Fix crash".
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    if (std::isspace(static_cast<unsigned char>(*c))) {
      // A space is added only after non-space text, so leading whitespace is dropped and each run
      // becomes a single space.
      if (!result.empty() && result.back() != ' ') result += ' ';
    } else {
      result += *c;
    }
  }
  if (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

std::string TextOf(XbSilo* silo, const char* xpath) {
  glib::Error ignored;
  const glib::Object<XbNode> node(xb_silo_query_first(silo, xpath, ignored.Out()));
  return node ? Collapsed(xb_node_get_text(node.get())) : std::string{};
}

std::vector<std::string> Provides(XbSilo* silo) {
  glib::Error ignored;
  const glib::PtrArray found(xb_silo_query(silo, "component/provides/firmware", kMaxProvides, ignored.Out()));
  std::vector<std::string> guids;
  for (guint i = 0; found && i < found->len; ++i) {
    auto* node = static_cast<XbNode*>(g_ptr_array_index(found.get(), i));
    const char* type = xb_node_get_attr(node, "type");
    // An entry with no type attribute counts as flashed; an entry of any other type is skipped.
    if (type != nullptr && std::string_view(type) != "flashed") continue;
    // GUIDs are lowercased, so either case in the file gives the same text, and empty ones are
    // dropped.
    if (std::string guid = Lower(Collapsed(xb_node_get_text(node))); !guid.empty()) guids.push_back(std::move(guid));
  }
  return guids;
}

// The description's paragraphs and list items, one line each.
// Lists are read one level deep.
void AddNoteLines(XbNode* node, std::vector<std::string>& lines, bool inList = false) {
  const glib::PtrArray children(xb_node_get_children(node));
  // The cap is tested before each child, both here and in the nested call, so the number of lines
  // never exceeds kMaxNoteLines.
  for (guint i = 0; children && i < children->len && lines.size() < kMaxNoteLines; ++i) {
    auto* child = static_cast<XbNode*>(g_ptr_array_index(children.get(), i));
    const std::string_view element = xb_node_get_element(child);
    if (element == "ul" || element == "ol") {
      // A list inside a list is skipped whole, which keeps reading to one level.
      if (!inList) AddNoteLines(child, lines, true);
      continue;
    }
    std::string line = Collapsed(xb_node_get_text(child));
    // For example, a paragraph "Fixes" followed by a list item "Crash" gives the lines "Fixes" and
    // "- Crash".
    if (!line.empty()) lines.push_back(element == "li" ? "- " + line : line);
  }
}

std::vector<std::string> Notes(XbNode* release) {
  glib::Error ignored;
  const glib::Object<XbNode> description(xb_node_query_first(release, "description", ignored.Out()));
  std::vector<std::string> lines;
  if (description) AddNoteLines(description.get(), lines);
  return lines;
}

void ReadChecksums(XbNode* release, FirmwareMetainfo& info) {
  glib::Error ignored;
  const glib::PtrArray found(xb_node_query(release, "checksum", 16, ignored.Out()));
  for (guint i = 0; found && i < found->len; ++i) {
    auto* node = static_cast<XbNode*>(g_ptr_array_index(found.get(), i));
    const char* target = xb_node_get_attr(node, "target");
    // A checksum with no target, or with target content, is kept; any other target is skipped.
    if (target != nullptr && std::string_view(target) != "content") continue;
    const char* type = xb_node_get_attr(node, "type");
    // A checksum with no type is taken as sha1, and kinds other than sha1 and sha256 are skipped.
    const std::string kind = type != nullptr ? Lower(type) : std::string("sha1");
    if (kind != "sha1" && kind != "sha256") continue;
    // The payload name comes from the first kept checksum that names a file; later filenames do
    // not change it.
    if (const char* file = xb_node_get_attr(node, "filename"); file != nullptr && info.payload.empty()) {
      info.payload = file;
    }
    info.checksums.push_back({kind, Lower(Collapsed(xb_node_get_text(node)))});
  }
}

glib::Object<XbSilo> Compile(std::span<const std::uint8_t> xml, const std::string& name) {
  const glib::Bytes bytes = glib::BytesOf(xml.data(), xml.size());
  const glib::Object<XbBuilderSource> source(xb_builder_source_new());
  glib::Error error;
  if (!xb_builder_source_load_bytes(source.get(), bytes.get(), XB_BUILDER_SOURCE_FLAG_NONE, error.Out())) {
    Refuse(name, "is not XML this program can read: " + error.Message());
  }
  const glib::Object<XbBuilder> builder(xb_builder_new());
  xb_builder_import_source(builder.get(), source.get());
  glib::Object<XbSilo> silo(xb_builder_compile(builder.get(), XB_BUILDER_COMPILE_FLAG_NONE, nullptr, error.Out()));
  if (!silo) Refuse(name, "is not XML this program can read: " + error.Message());
  return silo;
}

}  // namespace

FirmwareMetainfo ReadMetainfo(std::span<const std::uint8_t> xml, const std::string& name) {
  const glib::Object<XbSilo> silo = Compile(xml, name);
  FirmwareMetainfo info{.componentId = TextOf(silo.get(), "component/id"),
                        .name = TextOf(silo.get(), "component/name"),
                        .summary = TextOf(silo.get(), "component/summary"),
                        .provides = Provides(silo.get())};
  if (info.componentId.empty()) Refuse(name, "names no component (<component><id>)");
  if (info.provides.empty()) Refuse(name, "names no device it is for (<provides><firmware type=\"flashed\">)");
  glib::Error ignored;
  // The first release is the newest: the one whose payload the archive carries.
  const glib::Object<XbNode> release(xb_silo_query_first(silo.get(), "component/releases/release", ignored.Out()));
  if (!release) Refuse(name, "names no release (<releases><release>)");
  const char* version = xb_node_get_attr(release.get(), "version");
  info.version = version != nullptr ? Collapsed(version) : std::string{};
  if (info.version.empty()) Refuse(name, "names no version of its release");
  info.notes = Notes(release.get());
  ReadChecksums(release.get(), info);
  // When no checksum named a file, the payload name falls back to kDefaultPayloadName.
  if (info.payload.empty()) info.payload = kDefaultPayloadName;
  return info;
}

}  // namespace qfw
