// Code page 437 and host text.
//
// Host text (names, parameters) is decoded as UTF-8 whatever the locale. Inside the program a
// name is a code page 437 text that turns back into exactly the same host bytes:
// - ASCII (0x00 to 0x7F) stays as it is: host control characters remain control characters
//   (the screen symbols of 0x01 to 0x1F and 0x7F are for display only).
// - A character that code page 437 holds in 0x80 to 0xFE becomes that byte ("ü" is 0x81).
// - Byte 0xFF (a no-break space on the screen, U+00A0) starts an escape:
//     U+00A0 itself                    -> 0xFF 0xFF
//     a character 437 cannot hold      -> 0xFF 'u' <code point in upper-case hex> ';'
//                                         ("日" is "\xFFu65E5;")
//     a byte that is not valid UTF-8   -> 0xFF 'x' <two upper-case hex digits>
//   Going back, 'u'/'x' and the hex digits are accepted in either case, since names shown
//   and logged are upper-cased. A 0xFF that starts no valid escape is a plain U+00A0.
// - Both "/" and "\" separate directories in the program's paths, so a plain "\" goes out
//   as "/". A name found in a directory may hold a real backslash: it comes in as the escape
//   0xFF 'x' "5C" and goes out as that backslash again.
// UTF-8 is read strictly: overlong forms, surrogates and values above U+10FFFF are invalid
// bytes, each kept as its own 'x' escape.
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qel {

namespace {

constexpr uint8_t EscapeByte = 0xFF;

// The screen symbols of 0x00 to 0x1F (0x00 a blank).
constexpr char16_t LowSymbols[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t DeleteSymbol = 0x2302;  // 0x7F

// 0x80 to 0xFF.
constexpr char16_t HighChars[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct HighEntry {
  char16_t character;
  uint8_t byte;
};

// 0x80 to 0xFE sorted by character, for the way in (0xFF is the escape byte).
constexpr std::array<HighEntry, 127> SortedHighChars() {
  std::array<HighEntry, 127> entries{};
  for (int i = 0; i < 127; ++i) entries[i] = {HighChars[i], static_cast<uint8_t>(0x80 + i)};
  std::sort(entries.begin(), entries.end(),
            [](const HighEntry& a, const HighEntry& b) { return a.character < b.character; });
  return entries;
}
constexpr std::array<HighEntry, 127> HighByChar = SortedHighChars();

// The code page 437 byte of a non-ASCII character, 0 when it has none.
uint8_t HighByteOf(char32_t c) {
  if (c > 0xFFFF) return 0;
  auto it = std::lower_bound(HighByChar.begin(), HighByChar.end(), c,
                             [](const HighEntry& e, char32_t v) { return e.character < v; });
  return (it != HighByChar.end() && it->character == c) ? it->byte : 0;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}


enum class EscapeKind { Nbsp, Character, Byte };

struct Escape {
  EscapeKind kind;
  size_t length;   // bytes of the code page 437 text, 0xFF included
  char32_t value;  // the character, or the byte of a Byte escape
};

// The escape at the start of text, which begins with 0xFF. A 0xFF that starts no valid escape
// is a Nbsp of length 1.
Escape ReadEscape(std::string_view text) {
  if (text.size() >= 2 && static_cast<uint8_t>(text[1]) == EscapeByte)
    return {EscapeKind::Nbsp, 2, 0xA0};
  if (text.size() >= 4 && (text[1] == 'x' || text[1] == 'X')) {
    const int hi = HexValue(text[2]), lo = HexValue(text[3]);
    const int value = hi * 16 + lo;
    // Only bytes 0x80 and up are escaped, and the backslash of a found name.
    if (hi >= 0 && lo >= 0 && (value >= 0x80 || value == '\\'))
      return {EscapeKind::Byte, 4, static_cast<char32_t>(value)};
  }
  if (text.size() >= 4 && (text[1] == 'u' || text[1] == 'U')) {
    char32_t value = 0;
    size_t i = 2;
    for (; i < text.size() && i < 2 + 6; ++i) {
      const int digit = HexValue(text[i]);
      if (digit < 0) break;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    if (i > 2 && i < text.size() && text[i] == ';' && value >= 0x80 && value <= 0x10FFFF &&
        !(value >= 0xD800 && value <= 0xDFFF))
      return {EscapeKind::Character, i + 1, value};
  }
  return {EscapeKind::Nbsp, 1, 0xA0};
}

void AppendByteEscape(uint8_t byte, std::string& cp437) {
  cp437 += static_cast<char>(EscapeByte);
  cp437 += 'x';
  cp437 += HexDigits[byte >> 4];
  cp437 += HexDigits[byte & 15];
}

void HostToCp437(std::string_view host, std::string& cp437, bool escapeBackslash) {
  if (IsAscii(host) && (!escapeBackslash || host.find('\\') == std::string_view::npos)) {
    cp437.assign(host);
    return;
  }
  cp437.clear();
  for (size_t i = 0; i < host.size();) {
    char32_t c;
    const size_t length = DecodeUtf8(host.substr(i), c);
    if (length == 0 || (escapeBackslash && c == '\\')) {
      const uint8_t byte = static_cast<uint8_t>(host[i]);
      AppendByteEscape(byte, cp437);
      ++i;
      continue;
    }
    i += length;
    if (c < 0x80) {
      cp437 += static_cast<char>(c);
    } else if (c == 0xA0) {
      cp437 += static_cast<char>(EscapeByte);
      cp437 += static_cast<char>(EscapeByte);
    } else if (const uint8_t byte = HighByteOf(c); byte != 0) {
      cp437 += static_cast<char>(byte);
    } else {
      cp437 += static_cast<char>(EscapeByte);
      cp437 += 'u';
      char digits[8];
      int n = 0;
      for (char32_t v = c; v != 0; v >>= 4) digits[n++] = HexDigits[v & 15];
      while (n > 0) cp437 += digits[--n];
      cp437 += ';';
    }
  }
}

}  // namespace

size_t DecodeUtf8(std::string_view text, char32_t& c) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, c = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void HostToCp437Into(std::string_view host, std::string& cp437) { HostToCp437(host, cp437, false); }

void HostNameToCp437Into(std::string_view host, std::string& cp437) {
  HostToCp437(host, cp437, true);
}

std::string HostToCp437(std::string_view host) {
  std::string cp437;
  HostToCp437Into(host, cp437);
  return cp437;
}

void Cp437ToHostInto(std::string_view cp437, std::string& host) {
  if (IsAscii(cp437) && cp437.find('\\') == std::string_view::npos) {
    host.assign(cp437);
    return;
  }
  host.clear();
  for (size_t i = 0; i < cp437.size();) {
    const uint8_t byte = static_cast<uint8_t>(cp437[i]);
    if (byte < 0x80) {
      host += byte == '\\' ? '/' : static_cast<char>(byte);
      ++i;
    } else if (byte != EscapeByte) {
      AppendUtf8(HighChars[byte - 0x80], host);
      ++i;
    } else {
      const Escape escape = ReadEscape(cp437.substr(i));
      if (escape.kind == EscapeKind::Byte)
        host += static_cast<char>(escape.value);
      else
        AppendUtf8(escape.value, host);
      i += escape.length;
    }
  }
}

std::string Cp437ToHost(std::string_view cp437) {
  std::string host;
  Cp437ToHostInto(cp437, host);
  return host;
}

char32_t Cp437Symbol(uint8_t byte) {
  if (byte < 0x20) return LowSymbols[byte];
  if (byte == 0x7F) return DeleteSymbol;
  if (byte < 0x80) return byte;
  return HighChars[byte - 0x80];
}

size_t Cp437CharLength(std::string_view cp437) {
  if (cp437.empty()) return 0;
  if (static_cast<uint8_t>(cp437[0]) != EscapeByte) return 1;
  return ReadEscape(cp437).length;
}

void AppendUtf8Display(std::string_view cp437, std::string& out) {
  for (size_t i = 0; i < cp437.size();) {
    const uint8_t byte = static_cast<uint8_t>(cp437[i]);
    if (byte != EscapeByte) {
      AppendUtf8(Cp437Symbol(byte), out);
      ++i;
      continue;
    }
    const Escape escape = ReadEscape(cp437.substr(i));
    i += escape.length;
    // A raw byte has no character; nor is a C1 control passed on, since a terminal may act on
    // it.
    if (escape.kind == EscapeKind::Byte && escape.value == '\\')
      out += '\\';
    else if (escape.kind == EscapeKind::Byte || (escape.value >= 0x80 && escape.value < 0xA0))
      AppendUtf8(0xFFFD, out);
    else
      AppendUtf8(escape.value, out);
  }
}

}  // namespace qel
