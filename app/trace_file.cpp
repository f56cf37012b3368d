/*
 * Text written to Stream() goes through Sink, which keeps it and hands the LineFile only complete
 * lines, so an unfinished line never reaches the file before Finish. Finish flushes the stream,
 * writes the remaining tail, then finishes the file.
 */
#include "app/trace_file.h"

#include <sys/stat.h>

namespace qfw {
namespace {

// Read and write for the owner, read only for everyone else.
constexpr mode_t kTraceMode = 0644;

}  // namespace

// The members are built in declaration order, so sink_ binds to a file_ that already exists and
// stream_ to a ready sink_.
TraceFile::TraceFile(const std::filesystem::path& path) : file_(path, kTraceMode), sink_(file_), stream_(&sink_) {}

std::optional<std::string> TraceFile::Finish() {
  stream_.flush();
  sink_.DrainAll();
  if (const auto failure = file_.Finish()) return "the trace is incomplete: " + *failure;
  return std::nullopt;
}

TraceFile::Sink::int_type TraceFile::Sink::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (traits_type::to_char_type(c) == '\n') DrainLines();
  return c;
}

std::streamsize TraceFile::Sink::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  DrainLines();
  return count;
}

void TraceFile::Sink::DrainLines() {
  const std::size_t end = pending_.rfind('\n');
  if (end == std::string::npos) return;
  file_.Write(std::string_view(pending_).substr(0, end + 1));
  pending_.erase(0, end + 1);
}

void TraceFile::Sink::DrainAll() {
  file_.Write(pending_);
  pending_.clear();
}

}  // namespace qfw
