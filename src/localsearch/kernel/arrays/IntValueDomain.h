// The integer values a constant or compact array of booleans or integers
// may hold.
//
// A domain has inclusive bounds [lb, ub] and either a membership bitset
// over them (bit v - lb) or an explicit list of values stored as doubles;
// one with neither holds no value. The domain refers to the bitset and the
// list, it does not own them: they belong to the array's structure
// descriptor and outlive every reader.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class IntValueDomain {
public:
  IntValueDomain() = default;
  // A domain over a bitset (bit v - lb stands for v); `bits` must cover
  // ub - lb + 1 bits or fewer (bits beyond its count read as clear).
  static IntValueDomain overBitset(std::int64_t lb, std::int64_t ub, const KernelBitset* bits) noexcept;
  // A domain over an explicit list of values.
  static IntValueDomain overList(std::int64_t lb, std::int64_t ub, const double* values, std::uint32_t count) noexcept;

  std::int64_t lb() const noexcept { return lb_; }
  std::int64_t ub() const noexcept { return ub_; }
  bool usesBitset() const noexcept { return bits_ != nullptr; }
  const KernelBitset* bitset() const noexcept { return bits_; }
  std::uint32_t nbValues() const noexcept { return nbValues_; }
  const double* values() const noexcept { return values_; }

  // v lies in [lb, ub] and in the bitset, or in the list (each listed
  // double read in the integer value space; the undefined value never
  // matches).
  bool contains(std::int64_t v) const noexcept;
  // The index of the first listed value equal to v; -1 when v is outside
  // the bounds, outside the bitset when one is used, or not listed (a
  // domain kept as a bitset alone answers -1).
  std::int64_t indexOf(std::int64_t v) const noexcept;

private:
  std::int64_t lb_ = 0;
  std::int64_t ub_ = -1;
  const KernelBitset* bits_ = nullptr;
  const double* values_ = nullptr;
  std::uint32_t nbValues_ = 0;
};

}  // namespace vorlan
