#pragma once
// The trace file of a run (--trace): a new file, written request by request
// as the run goes, that takes its name when the run ends. A write that
// fails (a full disk, an I/O error) does not stop the run; what became of
// the trace is told at the end.

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/new_file.h"

namespace qfw {

class TraceFile {
 public:
  // Throws NewFileError (a std::runtime_error) when something stands at the
  // name or the file cannot be made.
  explicit TraceFile(const std::filesystem::path& path);
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::ostream& Stream() { return stream_; }

  // Gives the file its name. What the user is to hear, if anything: "the
  // trace is incomplete: cannot write t.txt: the disk is full", or "the
  // trace was not saved: ..." when it could not take its name.
  std::optional<std::string> Finish();

 private:
  // Hands the trace to the file 4 KiB at a time, and the rest at the end.
  class Sink final : public std::streambuf {
   public:
    explicit Sink(NewFileWriter& writer);

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    void Drain();

    NewFileWriter& writer_;
    std::array<char, 4096> buffer_{};
  };

  NewFileWriter writer_;
  Sink sink_;
  std::ostream stream_;
};

}  // namespace qfw
