// Records of the limited-memory rank-one cuts as the pricing reads them: a
// multiplier pattern (numerators per class over one denominator) and a cut
// on a subset of at most five customers with its memory. A cut with
// denominator 2 is a subset-row cut, whose state in a label is one bit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "routing/colgen/PricingBitset.h"

namespace vorlan {

struct RankOnePattern {
  std::int32_t size = 0;    // subset size
  std::int32_t family = 0;  // index of the list of class vectors
  double rhs = 0;
  std::int32_t denominator = 1;
  std::array<std::int32_t, 3> numerators{};                 // one per class
  std::vector<std::array<std::int32_t, 5>> classVectors;  // entry l: class of the l-th member
};

struct VrpColgenRankOneCut {
  const RankOnePattern* pattern = nullptr;
  std::int32_t classVector = 0;         // index into pattern->classVectors
  std::vector<std::uint32_t> members;   // pricing vertices c + 2, increasing
  PricingBitset memory;                 // over the pricing vertices, contains the members
  std::int32_t row = -1;                // master row, -1 until added

  std::int32_t denominator() const noexcept { return pattern->denominator; }
  // Numerator of the l-th member.
  std::int32_t numerator(std::size_t l) const noexcept {
    const auto& classes = pattern->classVectors[static_cast<std::size_t>(classVector)];
    return pattern->numerators[static_cast<std::size_t>(classes[l])];
  }
};

}  // namespace vorlan
