// The CSV writer: RFC 4180, a header row, CR LF after every record. A field is quoted when it
// holds a quote, a comma, CR or LF, or begins or ends with a blank; quotes inside are doubled.
// Absent facts are empty fields, booleans "true" and "false".
#include "catalog/writer.h"
#include "platform/files.h"

namespace qel {

namespace {

void AppendCsvField(std::string_view text, std::string& out) {
  const bool quoted = text.find_first_of("\",\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class CsvWriter : public CatalogWriter {
 public:
  explicit CsvWriter(ByteSink& sink) : sink_(sink) {}

  bool Begin(const RunRecord&) override {
    line_.clear();
    for (int i = 0; i < FieldCount; ++i) {
      if (i > 0) line_ += ',';
      line_ += FieldNames[i];
    }
    line_ += "\r\n";
    sink_.Write(line_);
    return Check(sink_.Error());
  }

  bool Write(const CatalogRecord& record, int64_t) override {
    line_.clear();
    for (int i = 0; i < FieldCount; ++i) {
      if (i > 0) line_ += ',';
      const FieldValue value = FieldOf(record, i);
      if (!value.Present) continue;
      switch (value.Kind) {
        case FieldKind::Text:
          AppendCsvField(value.Text, line_);
          break;
        case FieldKind::Integer:
          AppendNumber(value.Integer, line_);
          break;
        case FieldKind::Real:
          AppendNumber(value.Real, line_);
          break;
        case FieldKind::Boolean:
          line_ += value.Boolean ? "true" : "false";
          break;
      }
    }
    line_ += "\r\n";
    sink_.Write(line_);
    return Check(sink_.Error());
  }

  bool Finish(const CountsRecord&) override { return Check(sink_.Flush()); }

  const std::string& Error() const override { return error_; }

 private:
  bool Check(int error) {
    if (error != 0 && error_.empty())
      error_ = "cannot write the records: " + SystemReason(error) + ".";
    return error == 0;
  }

  ByteSink& sink_;
  std::string line_;
  std::string error_;
};

}  // namespace

std::unique_ptr<CatalogWriter> MakeCsvWriter(ByteSink& sink) {
  return std::make_unique<CsvWriter>(sink);
}

}  // namespace qel
