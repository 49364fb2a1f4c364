// Spooled records: a kind byte, a length byte and the text, in memory or in an unnamed file.
#include "platform/spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace qel {

namespace {

// An unnamed file for reading and writing in the temporary directory; -1 with errno.
int OpenUnnamed() {
  const char* tmp = getenv("TMPDIR");
  const std::string directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // No O_TMPFILE on this file system: a fresh name, removed at once.
  std::string name = directory + "/qel-spool-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

void Spool::Append(char kind, std::string_view text) {
  if (error_ != 0) return;
  text = text.substr(0, std::min(text.size(), MostText));
  if (buffer_.size() + 2 + text.size() > MemoryBytes) Spill();
  if (buffer_.capacity() < MemoryBytes) buffer_.reserve(MemoryBytes);
  buffer_ += kind;
  buffer_ += static_cast<char>(text.size());
  buffer_ += text;
  ++count_;
}

void Spool::Spill() {
  if (!fd_.Valid()) {
    fd_.Reset(OpenUnnamed());
    if (!fd_.Valid()) {
      error_ = errno;
      return;
    }
  }
  error_ = WriteAll(fd_.Get(), buffer_);
  fileSize_ += buffer_.size();
  buffer_.clear();
}

void Spool::Rewind() {
  if (fd_.Valid() && !buffer_.empty()) Spill();
  readAt_ = 0;
  fileAt_ = 0;
}

bool Spool::Refill(size_t need) {
  if (buffer_.size() - readAt_ >= need) return true;
  if (!fd_.Valid() || error_ != 0) return false;
  buffer_.erase(0, readAt_);
  readAt_ = 0;
  while (buffer_.size() < need && fileAt_ < fileSize_) {
    const size_t have = buffer_.size();
    const size_t want =
        static_cast<size_t>(std::min<unsigned long long>(MemoryBytes, fileSize_ - fileAt_));
    buffer_.resize(have + want);
    const ssize_t got = pread(fd_.Get(), buffer_.data() + have, want, static_cast<off_t>(fileAt_));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        buffer_.resize(have);
        continue;
      }
      error_ = got < 0 ? errno : EIO;  // the file ends before what was written to it
      buffer_.resize(have);
      return false;
    }
    buffer_.resize(have + static_cast<size_t>(got));
    fileAt_ += static_cast<unsigned long long>(got);
  }
  return buffer_.size() >= need;
}

bool Spool::Next(char& kind, std::string& text) {
  if (error_ != 0 || !Refill(2)) return false;
  const size_t length = static_cast<uint8_t>(buffer_[readAt_ + 1]);
  if (!Refill(2 + length)) return false;
  kind = buffer_[readAt_];
  text.assign(buffer_, readAt_ + 2, length);
  readAt_ += 2 + length;
  return true;
}

}  // namespace qel
