// The Netpbm family: PBM, PGM and PPM (P1 to P6, plain and raw), PAM (P7, a header of named
// lines) and PFM (PF colour, Pf grey, floating point). Read from a bounded first look at the
// text; comments are kept.
#include "exact/exact_formats.h"

namespace qel {

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next decimal number of a P1 to P6 or PF header, passing over blanks and comments
// (kept in facts); false when there is none.
bool NextNumber(std::string_view text, size_t& at, uint64_t& value, ExactFactsRecord& facts) {
  // Blanks and comments may alternate before a number, so the loop goes round again after each
  // comment and leaves only at a character that is neither, or at the end of the text.
  for (;;) {
    while (at < text.size() && Blank(text[at])) ++at;
    if (at < text.size() && text[at] == '#') {
      const size_t end = std::min(text.find('\n', at), text.size());
      std::string_view comment = text.substr(at + 1, end - at - 1);
      if (!comment.empty() && comment.back() == '\r') comment.remove_suffix(1);
      if (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
      KeepComment(facts, comment);
      at = end;
      continue;
    }
    break;
  }
  const size_t start = at;
  value = 0;
  // At most ten digits are taken, so value stays below 10^10 and cannot overflow 64 bits. An
  // eleventh digit makes the return below false instead of splitting the number in two. Ten digits
  // can still exceed 32 bits, so callers compare with UINT32_MAX or a smaller limit before
  // narrowing.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
    value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
  return at > start && (at == text.size() || !(text[at] >= '0' && text[at] <= '9'));
}

// The bits a sample of maxval needs.
uint32_t BitsOf(uint64_t maxval) {
  // Counts up until 2^bits is greater than maxval: 255 gives 8, 256 gives 9, 1 gives 1 and 0 gives
  // 0. The cap of 32 is enough for the largest maxval ReadPam lets through.
  uint32_t bits = 0;
  while (bits < 32 && (uint64_t{1} << bits) <= maxval) ++bits;
  return bits;
}

// Starts after the magic and the blank that PnmText has checked, and takes the header line by line
// until ENDHDR. Fields may come in any order, and a repeated one replaces the earlier value.
bool ReadPam(std::string_view text, ExactFactsRecord& facts) {
  uint64_t width = 0, height = 0, depth = 0, maxval = 0;
  size_t at = 3;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return NotValid(facts, "cut short in the PAM header");
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      KeepComment(facts, line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1));
      continue;
    }
    if (line == "ENDHDR") {
      // The four values start at zero, so this refuses a missing field as well as one given as 0.
      if (width == 0 || height == 0 || depth == 0 || maxval == 0)
        return NotValid(facts, "PAM header without a size");
      facts.Width = static_cast<uint32_t>(width);
      facts.Height = static_cast<uint32_t>(height);
      facts.Samples = static_cast<uint32_t>(depth);
      facts.BitsPerSample = BitsOf(maxval);
      facts.Bits = static_cast<uint32_t>(depth * *facts.BitsPerSample);
      return true;
    }
    const size_t blank = line.find(' ');
    const std::string_view key = line.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    // The pointer lets one parse and one range check serve all four fields. A key without a value
    // leaves value empty, so NextNumber fails and the header is refused.
    uint64_t* field = key == "WIDTH"    ? &width
                      : key == "HEIGHT" ? &height
                      : key == "DEPTH"  ? &depth
                      : key == "MAXVAL" ? &maxval
                                        : nullptr;
    if (field == nullptr) continue;  // TUPLTYPE and others
    size_t v = 0;
    if (!NextNumber(value, v, *field, facts) || *field > UINT32_MAX)
      return NotValid(facts, "bad PAM header field");
  }
  return NotValid(facts, "cut short in the PAM header");
}

}  // namespace

bool LooksPnm(const ContentHead& head) {
  const uint8_t kind = head.At(1);
  return head.At(0) == 'P' && ((kind >= '1' && kind <= '7') || kind == 'F' || kind == 'f') &&
         Blank(static_cast<char>(head.At(2)));
}

namespace {

bool PnmText(std::string_view text, ExactFactsRecord& facts) {
  if (text.size() < 3 || text[0] != 'P' || !Blank(text[2]))
    return NotValid(facts, "no Netpbm magic");
  const char kind = text[1];
  facts.Version = text.substr(0, 2);
  facts.Frames = 1;
  if (kind == '7') {
    if (!ReadPam(text, facts)) return false;
    facts.Compression = "None";
  } else if ((kind >= '1' && kind <= '6') || kind == 'F' || kind == 'f') {
    size_t at = 2;
    // maxval stays 1 for P1 and P4, whose headers have no maximum, so BitsOf gives them one bit a
    // sample.
    uint64_t width = 0, height = 0, maxval = 1;
    const bool bitmap = kind == '1' || kind == '4';
    const bool floating = kind == 'F' || kind == 'f';
    // The position at carries on from one call to the next, so the width has to be read before the
    // height.
    if (!NextNumber(text, at, width, facts) || !NextNumber(text, at, height, facts))
      return NotValid(facts, "no Netpbm size");
    if (!bitmap && !floating && !NextNumber(text, at, maxval, facts))
      return NotValid(facts, "no Netpbm maximum value");
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX)
      return NotValid(facts, "Netpbm image of no pixels");
    if (!bitmap && !floating && (maxval == 0 || maxval > 65535))
      return NotValid(facts, "bad Netpbm maximum value");
    const bool colour = kind == '3' || kind == '6' || kind == 'F';
    facts.Width = static_cast<uint32_t>(width);
    facts.Height = static_cast<uint32_t>(height);
    facts.Samples = colour ? 3 : 1;
    facts.BitsPerSample = floating ? 32 : BitsOf(maxval);
    // For P6 with maxval 255 this is 3 samples of 8 bits, 24 in all; with maxval 1023 it is 30.
    facts.Bits = *facts.Samples * *facts.BitsPerSample;
    if (!colour) facts.Colors = PowerOfTwo(*facts.Bits);
    facts.Compression = kind >= '1' && kind <= '3' ? "ASCII" : floating ? "Float" : "None";
  } else {
    return NotValid(facts, "unknown Netpbm magic");
  }
  // Both branches that reach this point have set width, height and bits, which the dereferences
  // need; the others have returned.
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, *facts.Bits));
  return true;
}

}  // namespace

bool ExactPnm(ByteReader& file, ExactFactsRecord& facts) {
  return ReadTextFormat(file, facts, PnmText);
}

}  // namespace qel
