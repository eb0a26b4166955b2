// Guarded reads of optional intervals: iif(presence(I), start(I), k), the
// same with end or length, an offset added to the attribute, the condition
// negated with the branches swapped, or a condition on memberships
// equivalent to the presence of I, become one engine value expression with
// a value for the absent case.
#include "scheduling/condenser/bounds/SOptionalIntervalValues.h"

#include <cstdint>
#include <memory>
#include <string>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace optional_interval_values {

// Capture slots shared by the patterns and the rule callback. Both branch orders fill the same
// slots, so the callback need not know which one matched.
constexpr std::uint32_t kIntervalSlot = 1;
constexpr std::uint32_t kAttributeSlot = 2;
constexpr std::uint32_t kValueSlot = 3;
constexpr std::uint32_t kConstantSlot = 4;
constexpr std::uint32_t kConditionSlot = 5;

bool isIntValued(PNode n) { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

// a - b, or nothing when it leaves the 64-bit range.
bool differenceFits(std::int64_t a, std::int64_t b, std::int64_t& d) {
  // The subtraction is done in 128 bits because it can overflow in 64: INT64_MIN minus 1 is
  // detected here and gives false, with d left untouched.
  const __int128 x = static_cast<__int128>(a) - b;
  if (x > INT64_MAX || x < INT64_MIN) return false;
  d = static_cast<std::int64_t>(x);
  return true;
}

}  // namespace optional_interval_values

// Matches the guarded reads in the graph, proves through the implication network that the guard
// means presence of the interval read, and queues one CPNodeOptItvExpr per accepted match. A match
// that is rejected leaves no node behind.
void SCondenser::detectOptionalIntervalValues() {
  using namespace optional_interval_values;
  if (dag_ == nullptr) return;
  const PAndPattern interval(valueTypeInterval, PSubMatchFilter(kIntervalSlot));
  const PAndPattern attribute =
      PAndPattern(kindPattern({kind::kStart, kind::kEnd, kind::kLength}), PChildrenPattern(interval))
          .withSubMatch(kAttributeSlot);
  // The value branch is the bare attribute or a sum whose child is that attribute; the sum's
  // constant part stays in the node's own value. The attribute and the whole branch are captured
  // separately so that the offset can be read later.
  const PAndPattern value = POrPattern(attribute, PAndPattern(typeIntSum, PChildrenPattern(attribute)))
                                .withSubMatch(kValueSlot);
  const PAndPattern constant = PAndPattern(typeIntConstant).withSubMatch(kConstantSlot);
  const PAndPattern condition = presenceConditionPattern().withSubMatch(kConditionSlot);
  // With a negated guard the constant comes first and the read second. Accepting the swapped order
  // without the negation would exchange the present and absent cases.
  const POrPattern root(PAndPattern(typeIntIf, PChildrenPattern(condition, value, constant)),
                        PAndPattern(typeIntIf, PChildrenPattern(PAndPattern(typeNot, PChildrenPattern(condition)),
                                                                constant, value)));
  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(root, [this](const PMatcherContext& context) {
    const PNode i = context.capture(kIntervalSlot);
    const PNode x = context.capture(kAttributeSlot);
    const PNode w = context.capture(kValueSlot);
    const PNode k = context.capture(kConstantSlot);
    const PNode c = context.capture(kConditionSlot);
    if (i.isEmpty() || x.isEmpty() || w.isEmpty() || k.isEmpty() || c.isEmpty()) return;
    const auto [l1, l2] = presenceLiteralsOf(c);
    // The condition is a conjunction of up to two literals. If it holds, both hold, so it is
    // enough that one of them entails presence. With no literals at all, this direction needs
    // presence to be already true.
    const Literal p(i, -1);
    // The condition holds exactly when the interval is present.
    const bool conditionGivesPresence = literalIsTrue(p) || (!l1.node.isEmpty() && logNet.entails(l1, false, p)) ||
                                        (!l2.node.isEmpty() && logNet.entails(l2, false, p));
    // The other direction needs both literals to follow from presence; an empty literal asks for
    // nothing. Testing one direction alone would accept a guard that can be false while the
    // interval is present, and the constant would then be lost.
    const bool presenceGivesCondition = (l1.node.isEmpty() || logNet.entails(p, false, l1)) &&
                                        (l2.node.isEmpty() || logNet.entails(p, false, l2));
    if (!conditionGivesPresence || !presenceGivesCondition) return;
    // The attribute pattern admits three kinds, so whatever is neither end nor length is a start.
    const std::uint32_t code = x.type() == kind::kEnd      ? CPNodeOptItvExpr::kEnd
                               : x.type() == kind::kLength ? CPNodeOptItvExpr::kLength
                                                           : CPNodeOptItvExpr::kStart;
    const NodeKind wk = w.type();
    // A sum carries its constant part in its value, so start(I) + 5 gives offset 5. A bare
    // attribute gives 0.
    const std::int64_t offset =
        (wk == kind::kSum || wk == kind::kScalarSum) && isIntValued(w) ? toInt64Saturated(w.value()) : 0;
    auto node = std::make_unique<CPNodeOptItvExpr>(intervalVarOf(VarKey(i)), code, offset, toInt64Saturated(k.value()));
    node->defined.push_back(context.root);
    node->read.push_back(i);
    cpNodes.push_back(std::move(node));
  });
  matcher.matchAll();
}

// Returns false, before recording anything, when there is no defined node, no engine interval or
// an unknown attribute code.
bool CPNodeOptItvExpr::build(SchedulingTranslator& translator) {
  using namespace optional_interval_values;
  if (defined.empty()) return false;
  SModel& m = translator.model();
  SIntervalVar* j = translator.intervalVarOf(interval);
  if (j == nullptr) return false;
  SIntegerVar* a = nullptr;
  switch (attribute) {
    case kStart:
      a = m.createIntervalStart(j);
      break;
    case kEnd:
      a = m.createIntervalEnd(j);
      break;
    case kLength:
      a = m.createIntervalLength(j);
      break;
    default:
      return false;
  }
  SIntegerVar* e = nullptr;
  std::int64_t shifted = 0;
  // The engine expression substitutes the absent value before the offset is added, so the offset
  // is taken off first. For iif(presence(I), start(I) + 5, 3) shifted is 3 - 5 = -2, and the
  // absent case yields -2 + 5 = 3. Passing 3 unshifted would yield 8.
  if (offset == 0) {
    e = m.createEnumValueExpr(a, absentValue);
  } else if (differenceFits(absentValue, offset, shifted)) {
    e = m.createPlusConstant(m.createEnumValueExpr(a, shifted), offset);
  } else {
    // The absent value less the offset leaves the integers: shift the
    // attribute first, so that the absent value is taken as it is.
    e = m.createEnumValueExpr(m.createPlusConstant(a, offset), absentValue);
  }
  translator.recordTranslation(defined.front(), e, true, false);
  return true;
}

std::string CPNodeOptItvExpr::toString(const SCondenser&) const {
  std::string s = "value(";
  if (attribute == kStart) s += "start(";
  if (attribute == kEnd) s += "end(";
  if (attribute == kLength) s += "length(";
  s += "#" + (read.empty() ? std::string() : std::to_string(read.front().index)) + "), ";
  return s + std::to_string(absentValue) + " )";
}

}  // namespace vorlan
