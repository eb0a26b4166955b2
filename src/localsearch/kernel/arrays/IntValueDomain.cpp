/*
 * Builds integer domains over a bitset or a value list and answers membership and position
 * queries. Both queries test the inclusive bounds first, so a default domain, with bounds 0 and
 * -1, rejects every value.
 */
#include "localsearch/kernel/arrays/IntValueDomain.h"

#include "core/NumericHelpers.h"

namespace vorlan {

IntValueDomain IntValueDomain::overBitset(std::int64_t lb, std::int64_t ub, const KernelBitset* bits) noexcept {
  IntValueDomain domain;
  domain.lb_ = lb;
  domain.ub_ = ub;
  domain.bits_ = bits;
  return domain;
}

IntValueDomain IntValueDomain::overList(std::int64_t lb, std::int64_t ub, const double* values,
                                        std::uint32_t count) noexcept {
  IntValueDomain domain;
  domain.lb_ = lb;
  domain.ub_ = ub;
  domain.values_ = values;
  domain.nbValues_ = count;
  return domain;
}

namespace {

// Bit v - lb of the bitset; v lies in [lb, ub].
bool bitOf(const KernelBitset& bits, std::int64_t lb, std::int64_t v) noexcept {
  // Unsigned subtraction avoids signed overflow on wide bounds: lb = -3 and v = 2 give bit 5. The
  // count is tested before narrowing to 32 bits, which could otherwise wrap a large offset onto a
  // wrong bit.
  const auto offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lb);
  return offset < bits.bitCount && bits.test(static_cast<std::uint32_t>(offset));
}

}  // namespace

bool IntValueDomain::contains(std::int64_t v) const noexcept {
  if (v < lb_ || v > ub_) return false;
  // Must precede the call to indexOf, which answers -1 for a bitset domain.
  if (bits_ != nullptr) return bitOf(*bits_, lb_, v);
  return indexOf(v) != -1;
}

std::int64_t IntValueDomain::indexOf(std::int64_t v) const noexcept {
  if (v < lb_ || v > ub_ || v == kIntUndefined) return -1;
  if (bits_ != nullptr) return -1;
  for (std::uint32_t i = 0; i < nbValues_; ++i) {
    if (toInt64Saturated(values_[i]) == v) return i;
  }
  return -1;
}

}  // namespace vorlan
