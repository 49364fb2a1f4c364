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

class CsvWriter : public LineWriter {
 public:
  explicit CsvWriter(ByteSink& sink) : LineWriter(sink) {}

  bool Begin(const RunRecord&) override {
    line_.clear();
    for (const FieldRecord& field : Fields) {
      if (!line_.empty()) line_ += ',';
      line_ += field.Name;
    }
    line_ += "\r\n";
    return WriteLine();
  }

  void FormLine(const CatalogRecord& record, std::string& line) const override {
    line.clear();
    for (const FieldRecord& field : Fields) {
      if (&field != Fields) line += ',';
      const FieldValue value = field.Of(record);
      if (value.Present) AppendValue(value, AppendCsvField, line);
    }
    line += "\r\n";
  }
};

}  // namespace

std::unique_ptr<CatalogWriter> MakeCsvWriter(ByteSink& sink) {
  return std::make_unique<CsvWriter>(sink);
}

}  // namespace qel
