// Text files, the open test, erasing, and directories, on POSIX calls.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

constexpr size_t BlockSize = 64 * 1024;

}  // namespace

std::string SystemReason(int error) { return std::strerror(error); }

std::string CannotLine(std::string_view action, std::string_view name, std::string_view reason) {
  return "Cannot " + std::string(action) + " " + QuotedName(name) + ": " + std::string(reason) +
         ".";
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0)
      done += static_cast<size_t>(written);
    else if (written < 0 && errno == EINTR)
      continue;
    else
      return written < 0 ? errno : EIO;
  }
  return 0;
}

HostFileState StateOfHostFile(const std::string& hostName) {
  struct stat status;
  if (stat(hostName.c_str(), &status) != 0)
    return HostFileState::Missing;  // or unreachable: the open says why
  if (!S_ISREG(status.st_mode)) return HostFileState::NotRegular;
  return (status.st_mode & S_IWUSR) != 0 ? HostFileState::Writable : HostFileState::ReadOnly;
}

bool FileExists(std::string_view name) {
  const std::string host = Cp437ToHost(name);
  struct stat status;
  // Looked at before opening: a device or FIFO is never opened by this test.
  if (stat(host.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return false;
  const int fd = open(host.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool regular =
      fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) != 0;
  close(fd);
  return regular;
}

bool EraseFile(std::string_view name, std::string* reason) {
  if (unlink(Cp437ToHost(name).c_str()) == 0) return true;
  if (reason != nullptr) *reason = SystemReason(errno);
  return false;
}

bool IsDirectory(std::string_view path) {
  struct stat status;
  return stat(Cp437ToHost(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat status;
  return stat(Cp437ToHost(path).c_str(), &status) == 0;
}

bool MakeDirectory(std::string_view path) { return mkdir(Cp437ToHost(path).c_str(), 0777) == 0; }

bool RemoveDirectory(std::string_view path, std::string* reason) {
  if (rmdir(Cp437ToHost(path).c_str()) == 0) return true;
  if (reason != nullptr) *reason = SystemReason(errno);
  return false;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Create(std::string_view name) {
  Close();
  reason_.clear();
  buffer_.clear();
  createdRegular_ = false;
  const std::string host = Cp437ToHost(name);
  // O_NONBLOCK keeps the open of a FIFO without a reader from waiting; it is cleared after.
  fd_ = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    createdRegular_ = true;
  } else if (errno != EEXIST) {
    Fail(errno);
    return false;
  } else {
    // Something of that name exists. A regular file is never emptied or replaced here, and a
    // link (even a dangling one) is followed only to something that is not a regular file.
    struct stat status;
    if (stat(host.c_str(), &status) != 0) {
      Fail(EEXIST);
      return false;
    }
    if (S_ISDIR(status.st_mode)) {
      Fail(EISDIR);
      return false;
    }
    if (S_ISREG(status.st_mode)) {
      Fail((status.st_mode & S_IWUSR) == 0 ? EACCES : EEXIST);
      return false;
    }
    fd_ = open(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      Fail(errno);
      return false;
    }
    if (fstat(fd_, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
      close(fd_);  // it changed between the looks: leave it alone
      fd_ = -1;
      Fail(EEXIST);
      return false;
    }
  }
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  buffer_.reserve(BlockSize);
  return true;
}

void TextFile::Write(std::string_view cp437) {
  if (fd_ < 0 || Failed()) return;
  buffer_.append(cp437);
  if (buffer_.size() >= BlockSize) FlushBlock();
}

void TextFile::WriteChar(char c) { Write(std::string_view(&c, 1)); }

void TextFile::WriteLineEnd() { Write("\r\n"); }

bool TextFile::Close() {
  if (fd_ >= 0) {
    FlushBlock();
    if (close(fd_) != 0 && errno != EINTR) Fail(errno);
    fd_ = -1;
  }
  buffer_.clear();
  return !Failed();
}

void TextFile::FlushBlock() {
  if (!Failed()) {
    if (const int error = WriteAll(fd_, buffer_); error != 0) Fail(error);
  }
  buffer_.clear();
}

void TextFile::Fail(int error) {
  if (reason_.empty()) reason_ = SystemReason(error);
}

}  // namespace qel
