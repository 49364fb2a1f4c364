// The byte sink's write-out, and the number texts the text writers share.
#include <charconv>

#include "catalog/writer.h"
#include "platform/files.h"

namespace qel {

int ByteSink::Flush() {
  if (text_ != nullptr || error_ != 0) return error_;
  if (!buffer_.empty()) error_ = WriteAll(fd_, buffer_);
  buffer_.clear();
  return error_;
}

void AppendNumber(uint64_t n, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void AppendNumber(double x, std::string& out) {
  char digits[40];
  const auto end = std::to_chars(digits, digits + sizeof digits, x).ptr;
  out.append(digits, end);
}

}  // namespace qel
