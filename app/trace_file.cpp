#include "app/trace_file.h"

#include <string_view>

namespace qfw {

TraceFile::TraceFile(const std::filesystem::path& path) : writer_(path), sink_(writer_), stream_(&sink_) {}

std::optional<std::string> TraceFile::Finish() {
  stream_.flush();
  const std::optional<std::string> lost = writer_.Failure();
  try {
    writer_.Finish();
  } catch (const NewFileError& error) {
    return std::string("the trace was not saved: ") + error.what();
  }
  if (lost) return "the trace is incomplete: " + *lost;
  return std::nullopt;
}

TraceFile::Sink::Sink(NewFileWriter& writer) : writer_(writer) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Bytes the file no longer takes are dropped: the writer keeps the first
// failure, and the run goes on.
TraceFile::Sink::int_type TraceFile::Sink::overflow(int_type c) {
  Drain();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int TraceFile::Sink::sync() {
  Drain();
  return 0;
}

void TraceFile::Sink::Drain() {
  (void)writer_.Write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

}  // namespace qfw
