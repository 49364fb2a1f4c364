// SVG: the root element's width and height (in pixels, other units at 96 per inch), else its
// viewBox, from a bounded first look at the text; the XML prolog, comments and a DOCTYPE may
// come before it. A title element right inside the root is kept as the comment.
#include <cmath>

#include "exact/exact_formats.h"

namespace qel {

namespace {

// Where the root element's name begins (after "<"), passing over the prolog, comments,
// processing instructions and a DOCTYPE; npos when the text holds no element.
size_t RootElement(std::string_view text) {
  size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;  // a UTF-8 byte order mark
  for (;;) {
    at = text.find('<', at);
    if (at == std::string_view::npos || at + 1 >= text.size()) return std::string_view::npos;
    const std::string_view rest = text.substr(at);
    if (rest.substr(0, 4) == "<!--") {
      const size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return end;
      at = end + 3;
    } else if (rest[1] == '?' || rest[1] == '!') {
      const size_t end = text.find('>', at);
      if (end == std::string_view::npos) return end;
      at = end + 1;  // a DOCTYPE with an internal subset in brackets is not looked into
    } else {
      return at + 1;
    }
  }
}

// The value of the attribute name in the tag text; empty when it is not there.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const char before = at == 0 ? ' ' : tag[at - 1];
    if (!(before == ' ' || before == '\t' || before == '\n' || before == '\r')) continue;
    size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r'))
      ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r'))
      ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const size_t end = tag.find(tag[i], i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(i + 1, end - i - 1);
  }
  return std::nullopt;
}

// A number at the start of text, and what follows it.
std::optional<double> Number(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == ',' || text.front() == '\t' ||
                           text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  size_t i = 0;
  double value = 0, scale = 0;
  bool digits = false, negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && i < 32; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  text.remove_prefix(i);
  return negative ? -value : value;
}

// A length in pixels: a number, then no unit, px, or an absolute unit at 96 pixels per inch.
// Empty for a percentage, an em or a number that is not one.
std::optional<double> Length(std::string_view text) {
  std::optional<double> value = Number(text);
  if (!value) return std::nullopt;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  struct Unit {
    std::string_view name;
    double pixels;
  };
  constexpr Unit Units[] = {{"", 1},           {"px", 1},          {"in", 96},
                            {"cm", 96 / 2.54}, {"mm", 9.6 / 2.54}, {"pt", 96.0 / 72},
                            {"pc", 16}};
  for (const Unit& unit : Units)
    if (text == unit.name) return *value * unit.pixels;
  return std::nullopt;
}

std::optional<uint32_t> Pixels(std::optional<double> value) {
  if (!value || !(*value > 0) || *value > 4e9) return std::nullopt;
  return static_cast<uint32_t>(std::lround(*value));
}

}  // namespace

bool LooksSvg(const ContentHead& head) {
  // Only a text that begins with an element (after a byte order mark and blanks) is looked
  // into, as far as a prolog and a comment before the root usually reach.
  constexpr uint64_t MostLooked = 1024;
  uint64_t at = head.Has(0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.Length() &&
         (head.At(at) == ' ' || head.At(at) == '\n' || head.At(at) == '\r' || head.At(at) == '\t'))
    ++at;
  if (head.At(at) != '<') return false;
  std::string text;
  for (uint64_t i = 0; i < std::min(head.Size(), MostLooked); ++i)
    text += static_cast<char>(head.At(i));
  const size_t root = RootElement(text);
  return root != std::string::npos && text.compare(root, 3, "svg") == 0;
}

namespace {

bool SvgText(std::string_view text, ExactFactsRecord& facts) {
  const size_t at = RootElement(text);
  if (at == std::string_view::npos || text.compare(at, 3, "svg") != 0 ||
      (at + 3 < text.size() && text[at + 3] != ' ' && text[at + 3] != '>' && text[at + 3] != '\n' &&
       text[at + 3] != '\r' && text[at + 3] != '\t' && text[at + 3] != '/'))
    return NotValid(facts, "no SVG root element");
  const size_t end = text.find('>', at);
  if (end == std::string_view::npos) return NotValid(facts, "cut short in the SVG root element");
  const std::string_view tag = text.substr(at + 3, end - at - 3);
  std::optional<uint32_t> width, height;
  if (auto w = Attribute(tag, "width")) width = Pixels(Length(*w));
  if (auto h = Attribute(tag, "height")) height = Pixels(Length(*h));
  if (auto box = Attribute(tag, "viewBox"); box && (!width || !height)) {
    std::string_view values = *box;
    Number(values), Number(values);  // the origin
    const std::optional<double> boxWidth = Number(values), boxHeight = Number(values);
    if (!width) width = Pixels(boxWidth);
    if (!height) height = Pixels(boxHeight);
  }
  if (auto version = Attribute(tag, "version")) facts.Version = *version;
  const size_t title = text.find("<title>", end);
  if (title != std::string_view::npos) {
    const size_t close = text.find("</title>", title);
    if (close != std::string_view::npos)
      KeepComment(facts, text.substr(title + 7, close - title - 7));
  }
  facts.Width = width;
  facts.Height = height;
  facts.Compression = "None";
  return true;
}

}  // namespace

bool ExactSvg(ByteReader& file, ExactFactsRecord& facts) {
  return ReadTextFormat(file, facts, SvgText);
}

}  // namespace qel
