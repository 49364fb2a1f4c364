// Names as the volumes store them turned into the paths shown, and the Mac's type codes.
#include <algorithm>
#include <cstring>

#include "diskimage/name_tables.h"
#include "diskimage/volumes.h"
#include "platform/codepage.h"

namespace qel {

namespace {

// The last character of a UTF-8 text of at most three bytes, with its length; 0 when the
// text does not end in one.
char32_t LastCharacter(const std::string& text, size_t& length) {
  const size_t n = text.size();
  const auto at = [&](size_t back) { return static_cast<uint8_t>(text[n - back]); };
  if (n >= 1 && at(1) < 0x80) {
    length = 1;
    return at(1);
  }
  if (n >= 2 && (at(2) & 0xE0) == 0xC0 && (at(1) & 0xC0) == 0x80) {
    length = 2;
    return char32_t(at(2) & 0x1F) << 6 | (at(1) & 0x3F);
  }
  if (n >= 3 && (at(3) & 0xF0) == 0xE0 && (at(2) & 0xC0) == 0x80 && (at(1) & 0xC0) == 0x80) {
    length = 3;
    return char32_t(at(3) & 0x0F) << 12 | char32_t(at(2) & 0x3F) << 6 | (at(1) & 0x3F);
  }
  length = 0;
  return 0;
}

char32_t Composed(char32_t base, char32_t mark) {
  const CompositionRecord* end = Compositions + CompositionCount;
  const CompositionRecord* found =
      std::lower_bound(Compositions, end, CompositionRecord{uint16_t(base), uint16_t(mark), 0},
                       [](const CompositionRecord& a, const CompositionRecord& b) {
                         return a.Base != b.Base ? a.Base < b.Base : a.Mark < b.Mark;
                       });
  return found != end && found->Base == base && found->Mark == mark ? found->Composed : 0;
}

// Type codes of picture formats and the extension each stands for.
struct TypeCodeRecord {
  char Code[5];
  const char* Extension;
};
constexpr TypeCodeRecord TypeCodes[] = {
    {"GIFf", ".GIF"}, {"GIF ", ".GIF"}, {"JPEG", ".JPG"}, {"JFIF", ".JPG"}, {"TIFF", ".TIF"},
    {"BMPf", ".BMP"}, {"BMP ", ".BMP"}, {"BMPp", ".BMP"}, {"PICT", ".PCT"}, {"PCX ", ".PCX"},
    {"PCXf", ".PCX"}, {"TPIC", ".TGA"}, {"FLI ", ".FLI"}, {"FLC ", ".FLC"}, {"PNGf", ".PNG"},
    {"PNTG", ".MAC"}, {"8BPS", ".PSD"}, {"ILBM", ".IFF"}, {"SGI ", ".SGI"}, {"PPGM", ".PNM"},
};

}  // namespace

std::string NamePartText(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '/', ':');
  return text;
}

std::string MacRomanToUtf8(std::string_view macRoman) {
  std::string text;
  for (const char byte : macRoman) {
    const auto b = static_cast<uint8_t>(byte);
    if (b < 0x80)
      text += byte;
    else
      AppendUtf8(MacRomanHigh[b - 0x80], text);
  }
  return text;
}

std::string ComposedUtf8(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    // The combining marks that compose lie in U+0300..U+036F: 0xCC 0x80 to 0xCD 0xAF.
    if ((lead == 0xCC || lead == 0xCD) && i + 1 < utf8.size() &&
        (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
      const char32_t mark = char32_t(lead & 0x1F) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
      size_t length = 0;
      const char32_t base = LastCharacter(text, length);
      if (const char32_t composed = length > 0 ? Composed(base, mark) : 0; composed != 0) {
        text.resize(text.size() - length);
        AppendUtf8(composed, text);
        ++i;
        continue;
      }
    }
    text += utf8[i];
  }
  return text;
}

std::string TypeNameFor(std::string_view name, const uint8_t typeCode[4]) {
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) return std::string(name);
  for (const TypeCodeRecord& row : TypeCodes)
    if (std::memcmp(row.Code, typeCode, 4) == 0) return std::string(name) + row.Extension;
  return std::string(name);
}

int64_t MacTimeNanoseconds(uint32_t seconds) {
  if (seconds == 0) return 0;
  constexpr int64_t From1904To1970 = 2082844800;  // 66 years, 17 of them leap years
  return (int64_t{seconds} - From1904To1970) * 1000000000;
}

}  // namespace qel
