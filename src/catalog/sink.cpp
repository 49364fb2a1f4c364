// The byte sink's write-out, and the number texts the text writers share.
#include <charconv>

#include "catalog/writer.h"
#include "platform/files.h"

namespace qel {

int ByteSink::Flush() {
  // With text_ set nothing goes to fd_; after a failed write, later calls return that same error
  // without writing again.
  if (text_ != nullptr || error_ != 0) return error_;
  if (!buffer_.empty()) error_ = WriteAll(fd_, buffer_);
  // Cleared after a failure too, so the same bytes are not tried twice.
  buffer_.clear();
  return error_;
}

void AppendNumber(uint64_t n, std::string& out) {
  // The largest uint64_t has 20 digits, so to_chars always has room and only its end pointer is
  // used.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void AppendNumber(double x, std::string& out) {
  char digits[40];
  // Without a precision this is the shortest text that reads back as the same double: 0.1 gives
  // "0.1".
  const auto end = std::to_chars(digits, digits + sizeof digits, x).ptr;
  out.append(digits, end);
}

void LineWriter::AppendValue(const FieldValue& value,
                             void (*appendText)(std::string_view, std::string&),
                             std::string& line) {
  switch (value.Kind) {
    case FieldKind::Text:
      appendText(value.Text(), line);
      break;
    case FieldKind::Integer:
      AppendNumber(value.Integer, line);
      break;
    case FieldKind::Real:
      AppendNumber(value.Real, line);
      break;
    case FieldKind::Boolean:
      line += value.Boolean ? "true" : "false";
      break;
  }
}

bool LineWriter::WriteLine() { return WriteFormed(line_); }

bool LineWriter::WriteFormed(std::string_view line) {
  sink_.Write(line);
  return Check(sink_.Error());
}

// The qel:: is needed, as the member hides the function of the same name.
bool LineWriter::OutputClosed() const { return qel::OutputClosed(sink_.Error()); }

bool LineWriter::Check(int error) {
  // The first failure's text stays; later ones only return false.
  if (error != 0 && error_.empty())
    error_ = "cannot write the records: " + SystemReason(error) + ".";
  return error == 0;
}

}  // namespace qel
