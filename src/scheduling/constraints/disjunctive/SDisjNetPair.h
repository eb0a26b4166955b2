// One pair of the disjunction network: two interval variables that must not
// overlap, with a minimal gap after whichever comes first, optionally
// reified by a boolean order variable (1: disjoint, 0: overlapping).
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

struct SDisjNetPair {
  // implicationFlags
  static constexpr std::uint8_t kFirstImpliesSecond = 0x01;
  static constexpr std::uint8_t kSecondImpliesFirst = 0x02;
  // options
  static constexpr std::uint8_t kShortLengthRule = 0x01;
  static constexpr std::uint8_t kBoundFirstLength = 0x02;
  static constexpr std::uint8_t kBoundSecondLength = 0x04;
  static constexpr std::uint8_t kAllOptions = 0x07;

  // The pair must stay in the network. Recomputes implicationFlags from the
  // logical network of the first interval's model.
  bool isUseful();
  // Narrows the two intervals and the order variable (through their
  // setters, which queue the variables and record conflicts).
  void propagate();
  // "[x = ]disjoint(a, b[, d12, d21])", names in their short form.
  std::string toString() const;

  SIntervalVar* first = nullptr;
  SIntervalVar* second = nullptr;
  // end(first) + delayFirstSecond <= start(second) when first comes first.
  std::int64_t delayFirstSecond = 0;
  // end(second) + delaySecondFirst <= start(first) when second comes first.
  std::int64_t delaySecondFirst = 0;
  std::uint8_t implicationFlags = 0;
  SIntegerVar* orderVar = nullptr;
  std::uint8_t options = kAllOptions;
};

}  // namespace vorlan
