#pragma once
// The trace file of a run (--trace): a new file at its name from the start,
// created without following a link and never over anything that stands
// there, and written one whole line at a time as each request completes.
// So whatever ends the program (a stop signal, SIGKILL, a crash), the file
// keeps every request up to the last one that completed. A write that fails
// (a full disk, an I/O error) does not stop the run; what became of the
// trace is told at the end.

#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "app/line_file.h"
#include "platform/new_file.h"  // NewFileError

namespace qfw {

class TraceFile {
 public:
  // Throws NewFileError (a std::runtime_error) when something stands at the
  // name or the file cannot be made.
  explicit TraceFile(const std::filesystem::path& path);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::ostream& Stream() { return stream_; }

  // Writes the rest and brings the file to the disk. What the user is to
  // hear, if anything: "the trace is incomplete: cannot write t.txt: the
  // disk is full".
  std::optional<std::string> Finish();

 private:
  // Hands each completed line to the file as it ends.
  class Sink final : public std::streambuf {
   public:
    explicit Sink(LineFile& file) : file_(file) {}
    // Everything kept so far, the last unfinished line included.
    void DrainAll();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

   private:
    void DrainLines();

    LineFile& file_;
    std::string pending_;
  };

  LineFile file_;
  Sink sink_;
  std::ostream stream_;
};

}  // namespace qfw
