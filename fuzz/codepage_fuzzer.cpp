// The code page conversions over any bytes:
// - a name found in a directory (HostNameToCp437Into) turns back into the same host bytes;
// - a parameter or path (HostToCp437) turns back into the same bytes, except that a "\",
//   which separates directories in the program's paths, goes out as "/";
// - the Into forms give what the plain forms give, whatever their buffer held before;
// - Cp437CharLength cuts a text into characters of at least one byte that cover it exactly;
// - what AppendUtf8Display makes of any code page 437 bytes is strict UTF-8 that holds no
//   control character (C0, DEL or C1), so nothing from outside can drive a terminal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace qel {
namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// Strict UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF) with no code below
// U+0020, no U+007F and nothing in U+0080 to U+009F.
bool IsDisplaySafeUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length;
    char32_t c, min;
    if (lead < 0x80) {
      length = 1, c = lead, min = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    i += length;
  }
  return true;
}

bool CoveredByCharacters(std::string_view text) {
  while (!text.empty()) {
    const size_t length = Cp437CharLength(text);
    if (length == 0 || length > text.size()) return false;
    text.remove_prefix(length);
  }
  return Cp437CharLength(text) == 0;
}

}  // namespace
}  // namespace qel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string dirty = "\xFFu41;stale bytes of an earlier name";

  std::string name = dirty;
  HostNameToCp437Into(bytes, name);
  Check(Cp437ToHost(name) == bytes, "a found name turns back into its host bytes");
  std::string host = dirty;
  Cp437ToHostInto(name, host);
  Check(host == bytes, "Cp437ToHostInto gives what Cp437ToHost gives");
  Check(CoveredByCharacters(name), "the characters of a name cover it");

  const std::string parameter = HostToCp437(bytes);
  std::string parameterInto = dirty;
  HostToCp437Into(bytes, parameterInto);
  Check(parameterInto == parameter, "HostToCp437Into gives what HostToCp437 gives");
  std::string expected(bytes);
  for (char& c : expected)
    if (c == '\\') c = '/';
  Check(Cp437ToHost(parameter) == expected, "a parameter turns back into its host bytes");

  std::string display;
  AppendUtf8Display(bytes, display);
  Check(IsDisplaySafeUtf8(display), "any code page 437 bytes display as safe UTF-8");
  display.clear();
  AppendUtf8Display(name, display);
  Check(IsDisplaySafeUtf8(display), "a name displays as safe UTF-8");
  Check(CoveredByCharacters(bytes), "the characters of any bytes cover them");
  return 0;
}
