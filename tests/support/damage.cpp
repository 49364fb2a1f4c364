/*
 * Spoils a byte vector in place with small random edits, each drawn from the caller's generator,
 * so the same seed, input and special bytes give the same damage again.
 */
#include "support/damage.h"

#include <algorithm>
#include <cstddef>

namespace qel {

void DamageBytes(std::vector<uint8_t>& bytes, std::mt19937& random,
                 std::span<const uint8_t> special) {
  const int edits = 1 + static_cast<int>(random() % 12);
  // A cut at 0 empties the vector, and the loop must then stop, because an offset is drawn modulo
  // the current size.
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t limit = random() % 4 == 0 ? bytes.size() : std::min<size_t>(bytes.size(), 300);
    const size_t at = random() % limit;
    switch (random() % 4) {
      case 0:
        bytes[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        bytes[at] = special[random() % special.size()];
        break;
      case 2:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(bytes.size(), at + 1 + random() % 64)));
        break;
      case 3:
        bytes.resize(at);
        break;
    }
  }
}

}  // namespace qel
