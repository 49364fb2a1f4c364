// X bitmaps: C source whose #define lines give NAME_width and NAME_height, and NAME_x_hot and
// NAME_y_hot for a cursor. Read from a bounded first look at the text.
#include "exact/exact_formats.h"

namespace qel {

namespace {

// The value of the first "#define ..._suffix N" line of text; empty when there is none.
std::optional<uint32_t> Defined(std::string_view text, std::string_view suffix) {
  for (size_t at = text.find("#define"); at != std::string_view::npos;
       at = text.find("#define", at + 7)) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at + 7, end - at - 7);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t nameStart = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    const std::string_view name = line.substr(nameStart, i - nameStart);
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    uint64_t value = 0;
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - digits < 10)
      value = value * 10 + static_cast<uint64_t>(line[i++] - '0');
    if (i == digits || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
  }
  return std::nullopt;
}

}  // namespace

bool LooksXbm(const ContentHead& head) {
  size_t at = 0;
  while (at < head.Length() &&
         (head.At(at) == ' ' || head.At(at) == '\n' || head.At(at) == '\r' || head.At(at) == '\t'))
    ++at;
  if (!head.Has(at, "#define ")) return false;
  std::string line;
  for (size_t i = at; i < head.Length() && head.At(i) != '\n'; ++i)
    line += static_cast<char>(head.At(i));
  return line.find("width") != std::string::npos;
}

namespace {

bool XbmText(std::string_view text, ExactFactsRecord& facts) {
  const std::optional<uint32_t> width = Defined(text, "width");
  const std::optional<uint32_t> height = Defined(text, "height");
  if (!width || !height) return NotValid(facts, "no XBM width and height");
  if (text.find("_bits") == std::string_view::npos) return NotValid(facts, "no XBM bits");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = 1;
  facts.Colors = 2;
  facts.Compression = "None";
  facts.Version = text.find("short") != std::string_view::npos ? "X10" : "X11";
  SetRawAndRatio(facts, RowBytesTotal(*width, *height, 1));
  return true;
}

}  // namespace

bool ExactXbm(ByteReader& file, ExactFactsRecord& facts) {
  return ReadTextFormat(file, facts, XbmText);
}

}  // namespace qel
