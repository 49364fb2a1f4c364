// Building header bytes for the generator and the micro-benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::bench {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& b, unsigned v) {  // low byte first
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutLong(Bytes& b, uint32_t v) {
  PutWord(b, v & 0xFFFF);
  PutWord(b, v >> 16);
}
inline void PutWordHighFirst(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void PutText(Bytes& b, const char* s) {
  while (*s) b.push_back(uint8_t(*s++));
}

}  // namespace qel::bench
