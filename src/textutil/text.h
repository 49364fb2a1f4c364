// A text of at most N code page 437 characters, held in place (no allocation).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qel {

// A text with a declared maximum length N (1 to 255). Assigning a longer value keeps its
// first N characters. Characters are single bytes of code page 437.
template <int N>
class BoundedText {
  static_assert(N >= 1 && N <= 255);

 public:
  BoundedText() = default;
  BoundedText(std::string_view s) { Assign(s); }
  BoundedText(const char* s) { Assign(s); }
  BoundedText(const std::string& s) { Assign(s); }
  template <int M>
  BoundedText(const BoundedText<M>& t) {
    Assign(t.View());
  }

  // A longer value keeps its first N characters. An empty view may carry a null pointer,
  // which memcpy must not be given even for no bytes.
  void Assign(std::string_view s) {
    length_ = static_cast<uint8_t>(std::min<size_t>(s.size(), N));
    if (length_ != 0) std::memcpy(chars_, s.data(), length_);
  }
  // Appends one character; a full text stays as it is. Returns false when it was full.
  bool Append(char c) {
    if (length_ >= N) return false;
    chars_[length_++] = c;
    return true;
  }
  // Appends as many of the characters as fit.
  void Append(std::string_view s) {
    const size_t count = std::min<size_t>(s.size(), N - length_);
    if (count != 0) std::memcpy(chars_ + length_, s.data(), count);
    length_ = static_cast<uint8_t>(length_ + count);
  }
  // Appends count blanks, as many as fit.
  void AppendBlanks(size_t count) {
    count = std::min<size_t>(count, N - length_);
    std::memset(chars_ + length_, ' ', count);
    length_ = static_cast<uint8_t>(length_ + count);
  }
  void Clear() { length_ = 0; }

  std::string_view View() const { return {chars_, length_}; }
  std::string String() const { return std::string(View()); }
  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == N; }
  static constexpr int MaxLength = N;

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.View() == b; }

 private:
  char chars_[N];  // only the first length_ are ever read; not cleared, for speed
  uint8_t length_ = 0;
};

// The program's general text: at most 255 characters.
using Text = BoundedText<255>;

}  // namespace qel
