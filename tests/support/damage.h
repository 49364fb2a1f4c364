// Seeded damage to real images for the robustness tests of the header readers.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace qel {

// One to twelve edits, most of them in the first 300 bytes, where the headers are: a byte
// overwritten with a random value or with one of special, a run of up to 64 bytes dropped,
// or the rest cut off.
void DamageBytes(std::vector<uint8_t>& bytes, std::mt19937& random,
                 std::span<const uint8_t> special);

}  // namespace qel
