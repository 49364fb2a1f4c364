// X pixmaps (XPM 3): "/* XPM */", then a C array whose first string holds the width, the
// height, the number of colours and the characters per pixel. Read from a bounded first look
// at the text.
#include "exact/exact_formats.h"

namespace qel {

bool LooksXpm(const ContentHead& head) { return head.Has(0, "/* XPM */"); }

namespace {

bool XpmText(std::string_view text, ExactFactsRecord& facts) {
  if (text.rfind("/* XPM */", 0) != 0) return NotValid(facts, "no XPM signature");
  const size_t brace = text.find('{');
  const size_t quote = brace == std::string_view::npos ? brace : text.find('"', brace);
  if (quote == std::string_view::npos) return NotValid(facts, "no XPM values");
  uint64_t values[4] = {};
  size_t at = quote + 1;
  for (uint64_t& value : values) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
      value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
    if (at == start || value > UINT32_MAX) return NotValid(facts, "bad XPM values");
  }
  if (values[0] == 0 || values[1] == 0 || values[2] == 0 || values[3] == 0)
    return NotValid(facts, "bad XPM values");
  facts.Width = static_cast<uint32_t>(values[0]);
  facts.Height = static_cast<uint32_t>(values[1]);
  facts.Colors = values[2];
  // The bits of an index into the colours: what a pixel needs, not the characters it takes.
  uint32_t bits = 1;
  while (bits < 32 && (uint64_t{1} << bits) < values[2]) ++bits;
  facts.Bits = bits;
  facts.Compression = "None";
  facts.Version = "XPM3";
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, bits));
  return true;
}

}  // namespace

bool ExactXpm(ByteReader& file, ExactFactsRecord& facts) {
  return ReadTextFormat(file, facts, XpmText);
}

}  // namespace qel
