// The transition rules of list-transition constraints: for two items that
// follow each other in a list, a rule decides from the items' numbers
// whether the pair is allowed, and filters the two items' interval domains
// accordingly. Rules are model objects (category ListTransitionPart),
// immutable once built; they hold no search state.
//
// Numeric rules compare a bound of one item (unary) or the difference of
// two bounds (binary) with a term. A binary rule from a bound of the
// previous item to a later bound of the next one, with non-negative terms
// that obey the triangle inequality (or whose shortest-path closure the
// model may use), holds between any item and any later item as well: such
// a rule is transitive and also filters distant pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantFunction;
class SConstantMatrix;
struct SIntervalDomain;
template <class T>
class SConstantArray;

// The value source of a transition: a matrix indexed by (previous, next),
// else an array indexed by the previous item, else one indexed by the next
// item, else a constant. The first table present answers.
struct SListTransitionTerm {
  std::int64_t constant = 0;
  SConstantArray<long long>* prevArray = nullptr;
  SConstantArray<long long>* nextArray = nullptr;
  SConstantMatrix* matrix = nullptr;

  // Item numbers within the tables' bounds; not checked.
  std::int64_t value(std::int32_t iprev, std::int32_t inext) const noexcept;
  std::int64_t at(std::int32_t iprev, std::int32_t inext) const noexcept { return value(iprev, inext); }
  // The value for an item followed, not necessarily directly, by another:
  // a matrix is read through the matrix its usability decision kept (itself
  // or its closure). Only after checkTriangleInequality passed.
  std::int64_t distantValue(std::int32_t iprev, std::int32_t inext) const noexcept;
  // Every value the term can give is >= 0.
  bool isNonNegative() const noexcept;
  // Passes without a matrix; otherwise decides once (cached on the matrix)
  // whether the matrix or its closure is usable for distant pairs.
  bool checkTriangleInequality() const;
  // "<matrix>[iprev,inext]", "<array>[iprev]", "<array>[inext]" or the
  // constant.
  std::string toString() const;
};
using STransitionValue = SListTransitionTerm;

namespace slisttransition {
// Operand codes: a range of the previous or of the next item.
inline constexpr std::uint8_t kStartPrev = 0;
inline constexpr std::uint8_t kEndPrev = 1;
inline constexpr std::uint8_t kLengthPrev = 2;
inline constexpr std::uint8_t kStartNext = 3;
inline constexpr std::uint8_t kEndNext = 4;
inline constexpr std::uint8_t kLengthNext = 5;
// Comparator codes; any other code is the empty relation.
inline constexpr std::uint8_t kLeq = 0;
inline constexpr std::uint8_t kEq = 1;
inline constexpr std::uint8_t kGeq = 2;

// "start(prev)", ..., "length(next)"; empty for another code.
const char* operandName(std::uint8_t operand) noexcept;
// "<=", "==", ">="; empty for another code.
const char* comparatorName(std::uint8_t comparator) noexcept;
// The values d allowed by "d <comparator> v": [-oo, v], [v, v], [v, +oo];
// empty for an unknown comparator and for an undefined v (an undefined
// term is never read as a number).
void relationRange(std::uint8_t comparator, std::int64_t v, std::int64_t& lo, std::int64_t& hi) noexcept;
// s + d over the ranges [sLo, sHi] and [dLo, dHi] (empty when either is):
// the bounds saturate, and an infinite operand bound makes the bound of
// its side infinite, so the result never excludes a sum.
void shiftedRange(std::int64_t sLo, std::int64_t sHi, std::int64_t dLo, std::int64_t dHi, std::int64_t& lo,
                  std::int64_t& hi) noexcept;
// Narrows the operand's range of prev or next to [lo, hi] when that range
// is not empty, then normalises the owning domain (an emptied range makes
// it absent). True when the range changed; nothing for a code above 5.
bool restrictOperand(SIntervalDomain& prev, SIntervalDomain& next, std::uint8_t operand, std::int64_t lo,
                     std::int64_t hi) noexcept;
}  // namespace slisttransition

class SListTransition : public SObject {
 public:
  using SObject::SObject;

  SCategory category() const override { return SCategory::ListTransitionPart; }
  // The definition text (the same in both forms: transitions print inline).
  std::string print(bool verbose) const override = 0;
  virtual int kind() const = 0;
  // Whether the relation, holding between each item and its direct
  // successor, implies its lower-bound form between any item and any later
  // one (filterDistant then applies).
  virtual bool isTransitive() const = 0;
  // Narrows the domains of the item numbered iprev (prev) directly followed
  // by the item numbered inext (next); true when a flag or a bound changed.
  // A pair that cannot occur leaves a domain inconsistent (present and
  // absent).
  virtual bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                      std::int32_t inext) const = 0;
  // The same for prev somewhere before next; nothing on a rule that is not
  // transitive.
  virtual bool filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                             std::int32_t inext) const = 0;
};

// The base of the rules the model builds: a rule is not transitive and
// filters no distant pair unless it says otherwise.
class SListTransitionImpl : public SListTransition {
 public:
  using SListTransition::SListTransition;

  bool isTransitive() const override { return false; }
  bool filterDistant(SIntervalDomain& /*prev*/, SIntervalDomain& /*next*/, std::int32_t /*iprev*/,
                     std::int32_t /*inext*/) const override {
    return false;
  }
};

// Allowed exactly when the value source is positive at the pair.
class SListTransitionConstant final : public SListTransitionImpl {
 public:
  SListTransitionConstant(SModel& model, const SListTransitionTerm& value);

  std::string print(bool verbose) const override;
  int kind() const override { return 0; }
  // A forbidden pair makes both items inconsistent (present and absent).
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;

  SListTransitionTerm value;
};

// operand <comparator> term.
class SListTransitionUnary final : public SListTransitionImpl {
 public:
  SListTransitionUnary(SModel& model, std::uint8_t operand, std::uint8_t comparator, const SListTransitionTerm& term);

  // "<operand> <comparator> <term>".
  std::string print(bool verbose) const override;
  int kind() const override { return 1; }
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;

  std::uint8_t operand;
  std::uint8_t comparator;
  SListTransitionTerm term;
};

// The work of an intensity function over the span of one item's interval,
// [start, end), compared with the term: a task that pauses while the
// function is 0 and works at its rate elsewhere. Only whether the operand
// is one of prev (0 to 2) or of next (3 to 5) matters. A function with a
// negative value gives no monotone work and filters nothing.
class SListTransitionUnarySuspended final : public SListTransitionImpl {
 public:
  SListTransitionUnarySuspended(SModel& model, std::uint8_t operand, SConstantFunction* function,
                                std::uint8_t comparator, const SListTransitionTerm& term);

  // "sum(prev,<function>) <comparator> <term>", "sum(next,..." for next.
  std::string print(bool verbose) const override;
  int kind() const override { return 2; }
  // Moves the start and end bounds of the item in place, without
  // normalising its domain.
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;

  std::uint8_t operand;
  SConstantFunction* function;
  std::uint8_t comparator;
  SListTransitionTerm term;
};

// The work of an intensity function from the from operand to the to
// operand, [from, to), compared with the term: a setup between two items
// that pauses over the function's breaks. Same proviso on negative values.
class SListTransitionBinarySuspended final : public SListTransitionImpl {
 public:
  SListTransitionBinarySuspended(SModel& model, std::uint8_t from, std::uint8_t to, SConstantFunction* function,
                                 std::uint8_t comparator, const SListTransitionTerm& term);

  // "sum(<from>...<to>,<function>) <comparator> <term>".
  std::string print(bool verbose) const override;
  int kind() const override { return 4; }
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;

  std::uint8_t from;
  std::uint8_t to;
  SConstantFunction* function;
  std::uint8_t comparator;
  SListTransitionTerm term;
};

// to - from <comparator> term.
class SListTransitionBinary final : public SListTransitionImpl {
 public:
  SListTransitionBinary(SModel& model, std::uint8_t from, std::uint8_t to, std::uint8_t comparator,
                        const SListTransitionTerm& term);

  // "<to>-<from> <comparator> <term>".
  std::string print(bool verbose) const override;
  int kind() const override { return 3; }
  // From start(prev) to start(next), end(prev) to start(next) or end(prev)
  // to end(next), "==" or ">=", terms never negative and a usable matrix.
  bool isTransitive() const override;
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;
  // The lower-bound form to - from >= term, a matrix read through its
  // usable form (the closure when the matrix itself violates the triangle
  // inequality).
  bool filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                     std::int32_t inext) const override;

  std::uint8_t from;
  std::uint8_t to;
  std::uint8_t comparator;
  SListTransitionTerm term;

 private:
  bool filterWith(SIntervalDomain& prev, SIntervalDomain& next, std::int64_t lo, std::int64_t hi) const;
};

// The then-rule where the condition's value source is positive at the
// pair, the else-rule elsewhere. The condition is always a constant node.
class SListTransitionIif final : public SListTransitionImpl {
 public:
  SListTransitionIif(SModel& model, SListTransitionConstant* condition, SListTransition* thenRule,
                     SListTransition* elseRule);

  // "iif(" condition ", " then ", " else ")".
  std::string print(bool verbose) const override;
  int kind() const override { return 5; }
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;

  SListTransitionConstant* condition;
  SListTransition* thenRule;
  SListTransition* elseRule;
};

// Every child rule holds.
class SListTransitionAnd final : public SListTransitionImpl {
 public:
  SListTransitionAnd(SModel& model, const std::vector<SListTransition*>& children);

  // "and([" children ", "-separated "])".
  std::string print(bool verbose) const override;
  int kind() const override { return 6; }
  // Some child is transitive.
  bool isTransitive() const override;
  // The children filter in turn, pass after pass until a pass changes
  // nothing; stops at once when an item became inconsistent.
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;
  // One pass over the transitive children.
  bool filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                     std::int32_t inext) const override;

  std::vector<SListTransition*> children;
};

// Some child rule holds.
class SListTransitionOr final : public SListTransitionImpl {
 public:
  SListTransitionOr(SModel& model, const std::vector<SListTransition*>& children);

  // "or([" children ", "-separated "])".
  std::string print(bool verbose) const override;
  int kind() const override { return 7; }
  // Every child is transitive (so is an Or without children).
  bool isTransitive() const override;
  // Each child filters a copy of the pair; each item is narrowed to the
  // hull of what the children that keep the pair possible left, pass after
  // pass while that changes something. No child: both items absent.
  bool filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
              std::int32_t inext) const override;
  bool filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                     std::int32_t inext) const override;

  std::vector<SListTransition*> children;

 private:
  bool filterUnion(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev, std::int32_t inext,
                   bool distant) const;
};

}  // namespace vorlan
