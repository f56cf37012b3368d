#pragma once
// Limits the size of the files this process writes (RLIMIT_FSIZE) for as
// long as it lives: a write beyond the limit fails with EFBIG, as on a disk
// that is full, for any user. SIGXFSZ, which such a write also raises, is
// ignored meanwhile.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace qfw::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    const rlimit limit{static_cast<rlim_t>(bytes), previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previousAction_);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  struct sigaction previousAction_ {};
};

}  // namespace qfw::test
