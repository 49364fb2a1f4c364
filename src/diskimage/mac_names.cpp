// Names as the volumes store them turned into the paths shown, and the Mac's type codes.
#include <algorithm>
#include <cstring>

#include "diskimage/name_tables.h"
#include "diskimage/volumes.h"
#include "platform/codepage.h"

namespace qel {

namespace {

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

std::string Utf16BeToUtf8(const uint8_t* units, size_t count) {
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = Be16(units + 2 * i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const char32_t low = Be16(units + 2 * i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c, text);
  }
  return text;
}

std::string ComposedUtf8(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  // The last character written and where its bytes begin in text; 0 after bytes that are no
  // character (invalid UTF-8 is kept as it is, and nothing composes with it).
  char32_t last = 0;
  size_t lastAt = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8.substr(i), c);
    if (length == 0) {
      text += utf8[i++];
      last = 0;
      continue;
    }
    i += length;
    // The combining marks that compose lie in U+0300..U+036F.
    if (c >= 0x300 && c <= 0x36F && last != 0) {
      if (const char32_t composed = Composed(last, c); composed != 0) {
        text.resize(lastAt);
        AppendUtf8(composed, text);
        last = composed;
        continue;
      }
    }
    lastAt = text.size();
    AppendUtf8(c, text);
    last = c;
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
