/*
 * Filters the interval domains of two neighbouring list items through a tree of rules. A call to
 * filterPair descends through the iif, and, and or rules until constant rules look up a number for
 * the pair and, if it forbids the pair, write to the domains. The rules themselves stay unchanged;
 * results travel only through the two domains and the returned flag, which reports a change and
 * not whether the pair is allowed.
 */
#include "scheduling/constraints/SListTransition.h"

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SIntervalVar.h"

namespace vorlan {

std::int64_t STransitionValue::at(std::int32_t iprev, std::int32_t inext) const noexcept {
  if (matrix != nullptr) return matrix->at(iprev, inext);
  if (prevArray != nullptr) return prevArray->at(iprev);
  if (nextArray != nullptr) return nextArray->at(inext);
  return constant;
}

// Tests the sources in the same order as at(), so that the text names the one that answers; the
// two orders must be changed together.
std::string STransitionValue::toString() const {
  if (matrix != nullptr) return matrix->print(false) + "[iprev,inext]";
  if (prevArray != nullptr) return prevArray->print(false) + "[iprev]";
  if (nextArray != nullptr) return nextArray->print(false) + "[inext]";
  return formatValue(constant);
}

// Sets both presence flags of the domain (an inconsistent domain); true
// when one of them was not set.
static bool forbidTransitionItem(SIntervalDomain& domain) {
  // Read before the flags are written, since afterwards it would be false every time. A domain
  // that is already inconsistent reports no change, so repeated filtering settles.
  const bool changed = domain.present == 0 || domain.absent == 0;
  domain.present = 1;
  domain.absent = 1;
  return changed;
}

// Both calls run before the results are combined; joined directly by ||, a change in prev would
// leave next untouched.
static bool forbidTransitionPair(SIntervalDomain& prev, SIntervalDomain& next) {
  const bool changedPrev = forbidTransitionItem(prev);
  const bool changedNext = forbidTransitionItem(next);
  return changedPrev || changedNext;
}

static bool transitionItemInconsistent(const SIntervalDomain& domain) {
  return domain.present != 0 && domain.absent != 0;
}

static std::string transitionChildList(const std::vector<SListTransition*>& children) {
  std::string text;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) text += ", ";
    text += children[i]->print(false);
  }
  return text;
}

// ---------------------------------------------------------------------------

SListTransitionConstant::SListTransitionConstant(SModel& model, const STransitionValue& valueIn)
    : SListTransition(model), value(valueIn) {}

std::string SListTransitionConstant::print(bool) const { return value.toString(); }

bool SListTransitionConstant::filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                         std::int32_t inext) const {
  // Zero forbids just as a negative value does: 1 leaves both domains alone, 0 makes both
  // inconsistent.
  if (value.at(iprev, inext) > 0) return false;
  return forbidTransitionPair(prev, next);
}

// ---------------------------------------------------------------------------

SListTransitionIif::SListTransitionIif(SModel& model, SListTransitionConstant* conditionIn, SListTransition* thenIn,
                                       SListTransition* elseIn)
    : SListTransition(model), condition(conditionIn), thenRule(thenIn), elseRule(elseIn) {}

std::string SListTransitionIif::print(bool) const {
  return "iif(" + condition->print(false) + ", " + thenRule->print(false) + ", " + elseRule->print(false) + ")";
}

bool SListTransitionIif::filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                    std::int32_t inext) const {
  // Only the condition's number is read, its own filterPair is not called, so a condition that
  // fails selects a rule without forbidding the pair. A value of 3 picks thenRule, 0 picks
  // elseRule.
  const SListTransition* rule = condition->value.at(iprev, inext) > 0 ? thenRule : elseRule;
  return rule->filterPair(prev, next, iprev, inext);
}

// ---------------------------------------------------------------------------

SListTransitionAnd::SListTransitionAnd(SModel& model, const std::vector<SListTransition*>& childrenIn)
    : SListTransition(model), children(childrenIn) {}

std::string SListTransitionAnd::print(bool) const { return "and([" + transitionChildList(children) + "])"; }

bool SListTransitionAnd::filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                    std::int32_t inext) const {
  bool changed = false;
  for (const SListTransition* child : children) {
    // The child call stands left of || so that it still runs once changed is true. Each child sees
    // the domains as narrowed by those before it; with no children the pair stays as it was.
    changed = child->filterPair(prev, next, iprev, inext) || changed;
  }
  return changed;
}

// ---------------------------------------------------------------------------

SListTransitionOr::SListTransitionOr(SModel& model, const std::vector<SListTransition*>& childrenIn)
    : SListTransition(model), children(childrenIn) {}

std::string SListTransitionOr::print(bool) const { return "or([" + transitionChildList(children) + "])"; }

bool SListTransitionOr::filterPair(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                   std::int32_t inext) const {
  bool anyAllowed = false;
  SIntervalDomain unionPrev;
  SIntervalDomain unionNext;
  for (const SListTransition* child : children) {
    // Every child starts from the original pair, so the narrowing of one alternative does not leak
    // into the next. The child's return value is not needed, because the final union is compared
    // with the original below.
    SIntervalDomain p = prev;
    SIntervalDomain n = next;
    child->filterPair(p, n, iprev, inext);
    // A child that makes either item inconsistent rules the pair out.
    if (transitionItemInconsistent(p) || transitionItemInconsistent(n)) continue;
    // The first surviving child seeds the union; uniting into the default-constructed domains
    // would mix their initial values into the result.
    if (!anyAllowed) {
      unionPrev = p;
      unionNext = n;
      anyAllowed = true;
    } else {
      // The two items are united separately, so the result can combine a prev left by one child
      // with a next left by another, a pair that neither child need allow.
      unionPrev.unite(p);
      unionNext.unite(n);
    }
  }
  if (!anyAllowed) return forbidTransitionPair(prev, next);
  // Must be computed before the assignments below, which overwrite the domains it compares
  // against.
  const bool changed = !(unionPrev == prev) || !(unionNext == next);
  prev = unionPrev;
  next = unionNext;
  return changed;
}

}  // namespace vorlan
