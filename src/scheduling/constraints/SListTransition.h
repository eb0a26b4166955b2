// The transition rules of list-transition constraints: for two items that
// follow each other in a list, a rule decides from the items' numbers
// whether the pair is allowed, and filters the two items' interval domains
// accordingly. Rules are model objects (category ListTransitionPart),
// immutable once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantMatrix;
struct SIntervalDomain;
template <class T>
class SConstantArray;

// The value source of a transition: a matrix indexed by (previous, next),
// else an array indexed by the previous item, else one indexed by the next
// item, else a constant. The first table present answers.
struct STransitionValue {
  std::int64_t constant = 0;
  SConstantArray<long long>* prevArray = nullptr;
  SConstantArray<long long>* nextArray = nullptr;
  SConstantMatrix* matrix = nullptr;

  // Item numbers within the tables' bounds; not checked.
  std::int64_t at(std::int32_t iprev, std::int32_t inext) const noexcept;
  // "<matrix>[iprev,inext]", "<array>[iprev]", "<array>[inext]" or the
  // constant.
  std::string toString() const;
};

class SListTransition : public SObject {
 public:
  using SObject::SObject;

  SCategory category() const override { return SCategory::ListTransitionPart; }
  // The definition text (the same in both forms: transitions print inline).
  std::string print(bool verbose) const override = 0;
  virtual int transitionKind() const = 0;
  // Narrows the domains of the item numbered iprev (prev) directly followed
  // by the item numbered inext (next); true when one of them changed.
  virtual bool filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                          std::int32_t inext) const = 0;
};

// Allowed exactly when the value source is positive at the pair.
class SListTransitionConstant final : public SListTransition {
 public:
  SListTransitionConstant(SModel& model, const STransitionValue& value);

  std::string print(bool verbose) const override;
  int transitionKind() const override { return 0; }
  // A forbidden pair makes both items inconsistent (present and absent).
  bool filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                  std::int32_t inext) const override;

  STransitionValue value;
};

// The then-rule where the condition's value source is positive at the
// pair, the else-rule elsewhere.
class SListTransitionIif final : public SListTransition {
 public:
  SListTransitionIif(SModel& model, SListTransitionConstant* condition, SListTransition* thenRule,
                     SListTransition* elseRule);

  // "iif(" condition ", " then ", " else ")".
  std::string print(bool verbose) const override;
  int transitionKind() const override { return 1; }
  bool filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                  std::int32_t inext) const override;

  SListTransitionConstant* condition;
  SListTransition* thenRule;
  SListTransition* elseRule;
};

// Every child rule holds.
class SListTransitionAnd final : public SListTransition {
 public:
  SListTransitionAnd(SModel& model, const std::vector<SListTransition*>& children);

  // "and([" children ", "-separated "])".
  std::string print(bool verbose) const override;
  int transitionKind() const override { return 2; }
  // Each child filters in turn.
  bool filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                  std::int32_t inext) const override;

  std::vector<SListTransition*> children;
};

// Some child rule holds.
class SListTransitionOr final : public SListTransition {
 public:
  SListTransitionOr(SModel& model, const std::vector<SListTransition*>& children);

  // "or([" children ", "-separated "])".
  std::string print(bool verbose) const override;
  int transitionKind() const override { return 3; }
  // Each child filters a copy of the pair; the pair keeps the union of
  // what the children left (inconsistent only when every child empties
  // it). No child: the pair is forbidden.
  bool filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                  std::int32_t inext) const override;

  std::vector<SListTransition*> children;
};

}  // namespace vorlan
