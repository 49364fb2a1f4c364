// MatchWildcard against a reference matcher written for this target: a table over the
// characters of pattern and name, with the documented rules: "*" any run of characters, "?"
// one character, every other character the same without regard to case (A to Z, and Ä, Ö, Ü
// with ä, ö, ü), an escape of a name that code page 437 cannot hold one character.
//
// Pattern and name are made as the program makes them: the name from host bytes as a
// directory gives it (no "/"), the wildcard from host bytes as a parameter gives it (its last
// component: no "/" or "\"). Half the inputs build the pattern from the name, so that
// matches are common. Raw bytes (escapes cut short, a lone 0xFF) are matched too, for
// termination and memory safety only: the reference is not defined for them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/search.h"

namespace qel {
namespace {

// Upper case of A to Z and of the three umlaut pairs; every other code unchanged.
char FoldCase(char c) {
  switch (static_cast<uint8_t>(c)) {
    case 0x84:  // ä
      return '\x8E';
    case 0x94:  // ö
      return '\x99';
    case 0x81:  // ü
      return '\x9A';
  }
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The other case of a letter; every other code unchanged.
char OtherCase(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return static_cast<char>(c ^ 0x20);
  constexpr char Pairs[][2] = {{'\x84', '\x8E'}, {'\x94', '\x99'}, {'\x81', '\x9A'}};
  for (const auto& pair : Pairs) {
    if (c == pair[0]) return pair[1];
    if (c == pair[1]) return pair[0];
  }
  return c;
}

// A text cut into its characters: an escape whole, every other byte alone.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  while (!text.empty()) {
    const size_t length = Cp437CharLength(text);
    characters.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return characters;
}

bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// match[i][j]: pattern characters from i on match name characters from j on.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  const std::vector<std::string_view> p = Characters(pattern), n = Characters(name);
  std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(n.size() + 1, 0));
  match[p.size()][n.size()] = 1;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      if (p[i] == "*")
        match[i][j] = match[i + 1][j] || (j < n.size() && match[i][j + 1]);
      else if (j < n.size() && (p[i] == "?" || SameCharacter(p[i], n[j])))
        match[i][j] = match[i + 1][j + 1];
    }
  }
  return match[0][0] != 0;
}

std::string Without(std::string text, std::string_view drop) {
  std::erase_if(text, [&](char c) { return drop.find(c) != std::string_view::npos; });
  return text;
}

// A pattern made from the name: each character kept, changed in case, made "?" or swallowed
// by a "*", with a "*" put in now and then; the input's next bytes choose.
std::string PatternFromName(std::string_view name, FuzzedDataProvider& input) {
  std::string pattern;
  for (std::string_view c : Characters(name)) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0:
        pattern += '?';
        break;
      case 1:
        if (pattern.empty() || pattern.back() != '*') pattern += '*';
        break;
      case 2:
        pattern += '*';
        pattern += c;
        break;
      case 3:
        for (char b : c) pattern += OtherCase(b);
        break;
      default:
        pattern += c;
    }
  }
  if (input.ConsumeBool()) pattern += '*';
  return pattern;
}

void Check(std::string_view pattern, std::string_view name) {
  const bool got = MatchWildcard(pattern, name);
  if (got == ReferenceMatch(pattern, name)) return;
  std::fprintf(stderr, "MatchWildcard gives %d for pattern \"", got);
  for (char c : pattern) std::fprintf(stderr, "\\x%02X", static_cast<uint8_t>(c));
  std::fprintf(stderr, "\" and name \"");
  for (char c : name) std::fprintf(stderr, "\\x%02X", static_cast<uint8_t>(c));
  std::fprintf(stderr, "\"\n");
  std::abort();
}

}  // namespace
}  // namespace qel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel;
  FuzzedDataProvider input(data, size);
  const int mode = input.ConsumeIntegralInRange(0, 2);
  if (mode == 2) {  // raw bytes: must end, and read nothing outside the texts
    const std::string pattern = input.ConsumeRandomLengthString(64);
    const std::string name = input.ConsumeRemainingBytesAsString();
    MatchWildcard(pattern, name);
    return 0;
  }
  std::string name, pattern;
  if (mode == 0) {
    const std::string hostPattern = Without(input.ConsumeRandomLengthString(64), "/\\");
    HostNameToCp437Into(Without(input.ConsumeRemainingBytesAsString(), "/"), name);
    pattern = HostToCp437(hostPattern);
  } else {
    HostNameToCp437Into(Without(input.ConsumeRandomLengthString(64), "/"), name);
    pattern = PatternFromName(name, input);
  }
  Check(pattern, name);
  return 0;
}
