/*
 * Reads files whole or up to a cap, creates private folders, and writes files so that the bytes
 * reach the disk before success is reported. Both ways of making a new file share write_exclusive,
 * and write_in_place joins them in write_sync_close. Helpers in the unnamed namespace pass plain
 * errno values up, and the public functions turn these into error results. Descriptors sit in
 * UniqueFd, so early returns need no close of their own.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random.h"
#include "platform/unique_fd.h"

namespace velmora {
namespace {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the view shrinks by what was taken until nothing
    // is left.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes, fsyncs and closes; the first errno that went wrong, or 0.
int write_sync_close(UniqueFd& file, std::string_view bytes) {
  if (int error = write_all(file.get(), bytes)) return error;
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

// Creates `path` (O_EXCL, never through a link) with `mode`, less the umask unless `exact_mode`,
// then writes, fsyncs and closes it, removing it again when a step after its creation fails. The
// first errno that went wrong, or 0; `open_errno` (when given) gets the creation's errno, or 0.
int write_exclusive(const std::string& path, std::string_view bytes, unsigned mode, bool exact_mode,
                    int* open_errno) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  int error = file.valid() ? 0 : errno;
  if (open_errno != nullptr) *open_errno = error;
  if (error != 0) return error;
  // open() applies the umask to `mode` (0666 under umask 022 gives 0644); fchmod does not, so it
  // restores the exact bits before any content is written.
  if (exact_mode && ::fchmod(file.get(), mode) != 0) error = errno;
  if (error == 0) error = write_sync_close(file, bytes);
  // Reached only when the open above created the file, so a file that already stood at `path` is
  // never removed.
  if (error != 0) ::unlink(path.c_str());
  return error;
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileRead read_whole_file(const std::string& path) {
  FileRead result;
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    result.error = {errno, os_error_text(errno)};
    return result;
  }
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      result.error = {errno, os_error_text(errno)};  // EISDIR for a folder shows up here
      return result;
    }
    if (count == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  result.ok = true;
  return result;
}

Result<int> open_regular_file(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return os_error(errno);
  struct stat info {};
  // Checks the opened descriptor rather than the path, so the answer holds for the very file
  // handed out even if the path is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error("Not a regular file: " + path);
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  // Ownership passes to the caller, who must close the descriptor.
  return file.release();
}

CappedRead read_regular_file(const std::string& path, std::size_t max_bytes) {
  auto opened = open_regular_file(path);
  if (!opened) return {std::move(opened).error()};
  UniqueFd file(*opened);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= max_bytes) {
    // Asks for one byte more than the cap leaves. With a cap of 10, a 10-byte file gives 10 bytes,
    // then a 1-byte request meets the end and the content is returned; an 11-byte file reaches 11,
    // which ends the loop as too large.
    std::size_t wanted = std::min(sizeof buffer, max_bytes + 1 - bytes.size());
    ssize_t count = ::read(file.get(), buffer, wanted);
    if (count < 0) {
      if (errno == EINTR) continue;
      return {os_error(errno)};
    }
    if (count == 0) return {std::move(bytes)};
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return {Error("too large"), true};
}

std::string link_target(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

Status make_private_folders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return {};
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? Status() : Status(os_error(ENOTDIR));
  }
  if (errno != ENOENT) return os_error(errno);
  // Recurses up to the first folder that exists, then creates downwards: with only /a present,
  // /a/b/c makes /a/b first, then /a/b/c. EEXIST from mkdir is accepted because another process
  // may have created the folder since the stat.
  if (auto parent = make_private_folders(parent_of(folder)); !parent) return parent;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  return {};
}

bool is_private_folder(const std::string& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  // The mask 077 covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
  // fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

Status write_new_file(const std::string& path, std::string_view bytes, unsigned mode, int* errno_out) {
  int error = write_exclusive(path, bytes, mode, /*exact_mode=*/false, nullptr);
  if (errno_out != nullptr) *errno_out = error;
  return error == 0 ? Status() : Status(os_error(error));
}

Status replace_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                               ReplaceOptions options) {
  // A unique name per save: another running instance never writes into our temp file.
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + random_hex(12);
  int open_error = 0;
  int error = write_exclusive(temp, bytes, mode, !options.honour_umask, &open_error);
  if (options.temp_errno != nullptr) *options.temp_errno = open_error;
  if (error != 0) return os_error(error);
  // The rename swaps the name in one step, so a reader opening `path` gets the old content or the
  // new, never a mixture. It needs both names on one file system, hence the temp file in the same
  // folder.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    int error = errno;
    ::unlink(temp.c_str());
    return os_error(error);
  }
  // The rename is durable only once the folder itself is on disk.
  UniqueFd folder(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // EINVAL means the file system cannot fsync a folder, which does not count as a failure; nor
  // does a folder that cannot be opened.
  if (folder.valid() && ::fsync(folder.get()) != 0 && errno != EINVAL) return os_error(errno);
  return {};
}

Status write_in_place(const std::string& path, std::string_view bytes) {
  // Without O_CREAT a missing file is an error, and O_NONBLOCK makes a FIFO without a reader fail
  // at once instead of waiting.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return os_error(errno);
  if (int error = write_sync_close(file, bytes)) return os_error(error);
  return {};
}

}  // namespace velmora
