// The JSON Lines writer.
#include "catalog/writer.h"
#include "platform/files.h"

namespace qel {

void AppendJsonString(std::string_view text, std::string& out) {
  static constexpr char Hex[] = "0123456789abcdef";
  const auto needsEscape = [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
  };
  out += '"';
  size_t start = 0;  // the bytes from start on are not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!needsEscape(c)) continue;
    out.append(text, start, i - start);
    start = i + 1;
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\u00";
      out += Hex[byte >> 4];
      out += Hex[byte & 15];
    }
  }
  out.append(text, start, text.size() - start);
  out += '"';
}

namespace {

class JsonWriter : public LineWriter {
 public:
  explicit JsonWriter(ByteSink& sink) : LineWriter(sink) {}

  bool Begin(const RunRecord&) override { return true; }

  void FormLine(const CatalogRecord& record, std::string& line) const override {
    line.clear();
    for (const FieldRecord& field : Fields) {
      line += line.empty() ? "{\"" : ",\"";
      line += field.Name;  // our own names: nothing in them to escape
      line += "\":";
      const FieldValue value = field.Of(record);
      if (value.Present)
        AppendValue(value, AppendJsonString, line);
      else
        line += "null";
    }
    line += "}\n";
  }
};

}  // namespace

std::unique_ptr<CatalogWriter> MakeJsonWriter(ByteSink& sink) {
  return std::make_unique<JsonWriter>(sink);
}

}  // namespace qel
