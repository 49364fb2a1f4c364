// The JSON Lines writer.
#include <array>

#include "catalog/writer.h"
#include "platform/files.h"

namespace qel {

void AppendJsonString(std::string_view text, std::string& out) {
  static constexpr char Hex[] = "0123456789abcdef";
  // The bytes written escaped: '"', '\\' and the control bytes.
  static constexpr std::array<bool, 256> Escaped = [] {
    std::array<bool, 256> escaped{};
    for (int byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
    escaped[0x7F] = escaped['"'] = escaped['\\'] = true;
    return escaped;
  }();
  const auto needsEscape = [](char c) { return Escaped[static_cast<uint8_t>(c)]; };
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
    static const std::array<std::string, FieldCount> keys = Keys();
    line.clear();
    for (int i = 0; i < FieldCount; ++i) {
      line += keys[i];
      const FieldValue value = Fields[i].Of(record);
      if (value.Present)
        AppendValue(value, AppendJsonString, line);
      else
        line += "null";
    }
    line += "}\n";
  }

 private:
  // Each field's key with what goes before it: {"path": first, then ,"type": and so on (our
  // own names: nothing in them to escape).
  static std::array<std::string, FieldCount> Keys() {
    std::array<std::string, FieldCount> keys;
    for (int i = 0; i < FieldCount; ++i)
      keys[i] = std::string(i == 0 ? "{\"" : ",\"") + std::string(Fields[i].Name) + "\":";
    return keys;
  }
};

}  // namespace

std::unique_ptr<CatalogWriter> MakeJsonWriter(ByteSink& sink) {
  return std::make_unique<JsonWriter>(sink);
}

}  // namespace qel
