/*
 * Writes a file through an exclusively created temporary in the target's folder, and gives it the
 * target's name only once its bytes are on the disk. NewFileWriter opens the folder, looks at the
 * name, creates and registers the temporary, and takes bytes through Write. Finish then syncs,
 * closes, renames and syncs the folder. Every failure before the rename goes through Fail or
 * Discard, which remove the temporary. CheckNewFileName is a separate early look at a name, made
 * before any writer exists.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

#include "platform/errno_error.h"
#include "platform/no_replace_rename.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0644;
// A temporary's name keeps this much of the target's, so that it stays
// within the file system's name limit (255 bytes).
constexpr std::size_t kNameKept = 200;
// Eight characters from 36 choices give 36^8, about 2.8 trillion names per target.
constexpr std::size_t kRandomLength = 8;
// Taken names are skipped; this many in a row means something is wrong.
constexpr int kTemporaryAttempts = 100;

// A bare name such as b.bin has no parent, so its folder is the working folder.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string CannotText(std::string_view what, const fs::path& path, int error) {
  return "cannot " + std::string(what) + " " + path.string() + ": " + FileErrorReason(error);
}

}  // namespace

std::string ExistsText(const fs::path& path) { return path.string() + " exists; choose another name"; }

void CheckNewFileName(const fs::path& path) {
  struct stat status {};
  // lstat, not stat: a symbolic link that leads nowhere still counts as something at the name.
  if (::lstat(path.c_str(), &status) == 0) throw NewFileError(ExistsText(path));
  // Any failure other than a missing entry, such as a folder closed to this user or a name that is
  // too long, means the name cannot be judged.
  if (errno != ENOENT) throw NewFileError(CannotText("create", path, errno));
  // A folder that is missing or closed to this user fails the file too.
  if (::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw NewFileError(CannotText("create", path, errno));
  }
}

std::string RandomTemporaryName(const std::string& name) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  // A 300-byte name gives "." plus 200 bytes, ".", 8 random characters and ".part": 215 bytes.
  std::string text = "." + name.substr(0, kNameKept) + ".";
  for (std::size_t i = 0; i < kRandomLength; ++i) text += kLetters[pick(random)];
  return text + ".part";
}

NewFileWriter::NewFileWriter(fs::path path, AtTheName atTheName, const TemporaryNaming& naming)
    : path_(std::move(path)), name_(path_.filename().string()), atTheName_(atTheName) {
  if (name_.empty() || name_ == "." || name_ == "..") throw NewFileError(CannotText("create", path_, EISDIR));
  // The folder stays open, so looking, creating, renaming and syncing all act on this one folder
  // through its descriptor.
  folder_ = UniqueFd(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.Valid()) throw NewFileError(CannotText("create", path_, errno));
  // Looking before creating means a refused name never leaves a temporary behind.
  LookAtTheName();
  CreateTemporary(naming);
}

NewFileWriter::~NewFileWriter() {
  if (!finished_) Discard();
}

void NewFileWriter::LookAtTheName() const {
  struct stat status {};
  if (::fstatat(folder_.Get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throw NewFileError(CannotText("create", path_, errno));
  }
  if (atTheName_ == AtTheName::Refuse) throw NewFileError(ExistsText(path_));
  // Only ReplaceFile gets here with something present; of those things, only a regular file may be
  // replaced.
  if (!S_ISREG(status.st_mode)) throw NewFileError("cannot write " + path_.string() + ": it is not a regular file");
}

// Registered before it exists: a stop request between the creation and the
// registration would leave it behind.
void NewFileWriter::CreateTemporary(const TemporaryNaming& naming) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // Each attempt asks naming for a fresh name; a naming that always returns the same taken name
    // ends after 100 attempts.
    temporaryName_ = naming(name_);
    registration_.emplace(FolderOf(path_) / temporaryName_);
    file_ = UniqueFd(::openat(folder_.Get(), temporaryName_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    // errno is saved before reset(), which runs other code.
    const int error = errno;
    if (file_.Valid()) return;
    // The name may belong to another file; it leaves the registry so that a stop request never
    // unlinks a file this writer did not create.
    registration_.reset();
    if (error != EEXIST) throw NewFileError(CannotText("create", path_, error));
  }
  throw NewFileError(CannotText("create", path_, EEXIST));
}

bool NewFileWriter::Write(std::span<const std::uint8_t> bytes) {
  while (!failure_ && !bytes.empty()) {
    const ssize_t written = ::write(file_.Get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of nothing with room left is no progress either.
    if (written <= 0) {
      // A write that returns zero is reported as ENOSPC, a full disk.
      failure_ = CannotText("write", path_, written < 0 ? errno : ENOSPC);
      break;
    }
    // After a short write, the loop goes on with the bytes that remain.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return !failure_;
}

bool NewFileWriter::Write(std::string_view text) {
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void NewFileWriter::Finish() {
  // Fail discards the temporary and throws, so a failed sync never reaches the rename.
  if (::fsync(file_.Get()) != 0) Fail("write", errno);
  // Some file systems (NFS) report a lost write only when the file closes.
  if (::close(file_.Release()) != 0) Fail("write", errno);
  PlaceUnderTheName();
  // This is set before the folder sync can throw, so the destructor does not Discard a file that
  // already has its name.
  finished_ = true;
  registration_.reset();
  if (::fsync(folder_.Get()) != 0) throw NewFileError(CannotText("write", path_, errno));
}

void NewFileWriter::PlaceUnderTheName() {
  const char* from = temporaryName_.c_str();
  if (atTheName_ == AtTheName::ReplaceFile) {
    if (::renameat(folder_.Get(), from, folder_.Get(), name_.c_str()) != 0) Fail("write", errno);
    return;
  }
  const int error = RenameWithoutReplacing(folder_.Get(), from, name_.c_str());
  // Something appeared at the name while the file was written; that thing stays, and the file is
  // dropped.
  if (error == EEXIST) {
    Discard();
    throw NewFileError(ExistsText(path_));
  }
  if (error != 0) Fail("write", error);
}

void NewFileWriter::Discard() {
  // Closes the temporary first, then unlinks it only while it is registered, which means only a
  // temporary this writer created.
  file_ = UniqueFd();
  if (registration_) (void)::unlinkat(folder_.Get(), temporaryName_.c_str(), 0);
  registration_.reset();
}

void NewFileWriter::Fail(std::string_view what, int error) {
  Discard();
  throw NewFileError(CannotText(what, path_, error));
}

void WriteNewFile(const fs::path& path, std::span<const std::uint8_t> bytes, AtTheName atTheName) {
  NewFileWriter writer(path, atTheName);
  // Write keeps its failure rather than throwing it; here that failure becomes the exception, and
  // the destructor removes the temporary.
  if (!writer.Write(bytes)) throw NewFileError(*writer.Failure());
  writer.Finish();
}

}  // namespace qfw
