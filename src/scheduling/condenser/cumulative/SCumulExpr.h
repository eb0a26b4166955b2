// Cumul expressions of the condenser: an integer function of time written
// as a sum of terms, each a height times an indicator of t read off an
// interval (a pulse while it runs, a step from its start or its end on) or
// off an integer expression (a step from its value on).
//
// The recognisers fill an expression term by term, bring it to its
// canonical form with normalize (terms sorted, the terms of one time object
// merged, the flags and the hash computed) and intern it in the condenser,
// so that equal functions share one index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

enum class CumulTermKind : std::uint8_t {
  stepAtStart = 0,  // height from start(interval) + offset on
  stepAtEnd = 1,    // height from end(interval) + offset on
  stepAtValue = 2,  // height from value(expression) + offset on
  pulse = 3,        // height while start(interval) <= t < end(interval)
};

// coefficient x (value of `variable`, when set) x (value at t of constant
// function `function`, when not -1).
struct CumulHeight {
  std::int64_t coefficient = 0;
  PNode variable;
  std::int32_t function = -1;

  friend bool operator==(const CumulHeight&, const CumulHeight&) = default;
};

// One term. The time key names the interval (steps at start or end,
// pulses) or the integer expression (steps at a value); with a collection
// it names the optional copy present while the collection holds the key's
// element, and the term counts only while that copy is present.
struct CumulTerm {
  SCondenser::VarKey timeKey;
  CumulHeight height;
  std::int64_t offset = 0;
  CumulTermKind kind = CumulTermKind::pulse;

  friend bool operator==(const CumulTerm& a, const CumulTerm& b) noexcept {
    return a.timeKey == b.timeKey && a.height == b.height && a.offset == b.offset && a.kind == b.kind;
  }
};

class SCondenser::CumulExpr : public SCondenser::Var {
 public:
  static constexpr std::uint8_t kNormalized = 0x01;
  static constexpr std::uint8_t kPositivePulses = 0x02;  // every term is a pulse
  static constexpr std::uint8_t kVariableHeight = 0x04;  // some term has a variable factor
  static constexpr std::uint8_t kFunctionHeight = 0x08;  // some term has a function factor
  static constexpr std::uint8_t kHashValid = 0x10;
  static constexpr std::uint8_t kFlagBits = 0x1F;

  CumulExpr() = default;
  // Copies the base, the node, the terms, the hash and the five flag bits.
  CumulExpr(const CumulExpr& other);
  CumulExpr& operator=(const CumulExpr& other);

  // "c12", detailed "c12 sum([3 * v4, 2 * (end(v5) + 1)])".
  std::string toString(const SCondenser& condenser, bool detailed) const override;

  // Appends a term; the flags are left as they are.
  static void addTerm(CumulExpr& expr, const VarKey& timeKey, const CumulHeight& height, std::int64_t offset,
                      CumulTermKind kind);
  // The canonical form: the terms sorted by termLess; the terms that agree
  // on time key, offset, variable factor and function factor merged into
  // one pulse, or a start step and an end step, or one value step; the
  // flags recomputed; the hash computed.
  static void normalize(CumulExpr& expr);
  // Computes the hash unless the hash-valid flag says it is current.
  void computeHash();
  // A strict total order of the terms: time key (node, collection, element
  // as unsigned), offset, function factor (unsigned), variable factor,
  // kind, coefficient. The terms normalize merges are neighbours in it.
  static bool termLess(const CumulTerm& a, const CumulTerm& b) noexcept;

  // The negation of the saturated encoding: undefined stays undefined and
  // each infinity becomes the other.
  static std::int64_t negated(std::int64_t v) noexcept;

  bool hasFlag(std::uint8_t bit) const noexcept { return (flags & bit) != 0; }

  PNode node;
  std::vector<CumulTerm> terms;
  std::uint64_t hash = 0;
  std::uint8_t flags = kPositivePulses;
};

// The order of cumul expressions as keys of ordered maps: number of terms,
// hash, positive-pulses flag, then the terms in termLess order.
struct CumulExprOrder {
  bool operator()(const SCondenser::CumulExpr& a, const SCondenser::CumulExpr& b) const noexcept;
};

}  // namespace vorlan
