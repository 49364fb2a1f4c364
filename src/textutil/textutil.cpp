// Case mapping, trimming and column fitting over code page 437 texts.
#include "textutil/textutil.h"

#include <algorithm>

namespace qel {
namespace {

// The explicit cast lets codes above 0x7F stand in a braced char table, where a plain int would be
// a narrowing error if char is signed.
constexpr char Cp437(unsigned code) { return static_cast<char>(code); }

// The three umlaut pairs, upper case first.
constexpr char UmlautPairs[][2] = {
    {Cp437(0x8E), Cp437(0x84)}, {Cp437(0x99), Cp437(0x94)}, {Cp437(0x9A), Cp437(0x81)}};

// A negative width has to become 0 before the callers cast it to size_t, where it would turn into
// a huge number; 255 is the most a Text holds.
int ClampWidth(int width) { return std::clamp(width, 0, 255); }

}  // namespace

char LowerChar(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  // Codes below 0x80 skip the umlaut search. The cast matters where char is signed, since 0x8E
  // would then be negative and pass as less than 0x80.
  if (static_cast<unsigned char>(c) < 0x80) return c;
  for (const auto& pair : UmlautPairs)
    if (c == pair[0]) return pair[1];
  return c;
}

char UpperChar(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (static_cast<unsigned char>(c) < 0x80) return c;
  for (const auto& pair : UmlautPairs)
    if (c == pair[1]) return pair[0];
  return c;
}

Text LowerText(std::string_view text) {
  Text result;
  // Append ignores characters once the result is full, so anything after the first 255 is dropped.
  for (char c : text) result.Append(LowerChar(c));
  return result;
}

Text UpperText(std::string_view text) {
  Text result;
  for (char c : text) result.Append(UpperChar(c));
  return result;
}

Text TrimLeft(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  // Blanks go before the cut to 255, so leading blanks cost no room: 10 blanks and 255 letters
  // keep all the letters.
  return Text(text.substr(first));
}

Text TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return Text(text.substr(0, end));
}

Text PadLeft(std::string_view text, int width) {
  const size_t n = static_cast<size_t>(ClampWidth(width));
  if (text.size() >= n) return Text(text.substr(0, n));
  Text result;
  for (size_t i = text.size(); i < n; ++i) result.Append(' ');
  result.Append(text);
  return result;
}

Text PadRight(std::string_view text, int width) {
  const size_t n = static_cast<size_t>(ClampWidth(width));
  if (text.size() >= n) return Text(text.substr(0, n));
  Text result(text);
  for (size_t i = text.size(); i < n; ++i) result.Append(' ');
  return result;
}

// The name is cut to 255 characters by UpperText, so the result has at most 257 with its quotes.
std::string QuotedName(std::string_view name) { return "\"" + UpperText(name).String() + "\""; }

Text LeftColumn(std::string_view text, int width) { return PadRight(TrimLeft(text).View(), width); }

Text RightColumn(std::string_view text, int width) {
  return PadLeft(TrimRight(text).View(), width);
}

void AppendLeftColumn(Text& line, std::string_view text, int width) {
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  text = text.substr(first, Text::MaxLength);  // what TrimLeft's text holds
  const size_t n = static_cast<size_t>(ClampWidth(width));
  if (text.size() >= n) return line.Append(text.substr(0, n));
  line.Append(text);
  line.AppendBlanks(n - text.size());
}

void AppendRightColumn(Text& line, std::string_view text, int width) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  text = text.substr(0, std::min<size_t>(end, Text::MaxLength));  // what TrimRight's text holds
  const size_t n = static_cast<size_t>(ClampWidth(width));
  if (text.size() >= n) return line.Append(text.substr(0, n));
  // The blanks come first and can use up the line: with 250 characters in it, "12" at width 8
  // needs 6 blanks, 5 fit, and the digits are lost, just as when the finished column is appended.
  line.AppendBlanks(n - text.size());
  line.Append(text);
}

void AppendHexEscape(unsigned char byte, std::string& out) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  out += "\\x";
  // The unsigned type keeps both indexes within 0 to 15: 0x1B gives 1 and 11, the digits "1B".
  out += Hex[byte >> 4];
  out += Hex[byte & 15];
}

}  // namespace qel
