#include "presolve/actions/finders/CumulativeFinder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "core/RoundingModeGuard.h"
#include "presolve/actions/finders/IntCumulFinder.h"
#include "presolve/actions/finders/IntervalCumulFinder.h"
#include "presolve/actions/finders/StepCumulFinder.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "model/NodeKinds.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

// Capture slots of the constraint pattern.
constexpr std::uint32_t kTimeSlot = 0;
constexpr std::uint32_t kFixedCapacitySlot = 1;  // a constant or a table entry
constexpr std::uint32_t kExpressionCapacitySlot = 2;
constexpr std::uint32_t kConstantSlot = 3;  // the constant capacity, or the table entry's constant indices
constexpr std::uint32_t kTableSlot = 4;
constexpr std::uint32_t kComparisonSlot = 5;
constexpr std::uint32_t kSingleSumSlot = 6;
constexpr std::uint32_t kSumOfSumsSlot = 7;
constexpr std::uint32_t kOffsetSumSlot = 8;  // a table entry plus a constant, as a sum
constexpr std::uint32_t kOffsetSlot = 9;     // that constant, when it stands as an operand

// Below this depth, counted from the capacity's operands at depth 1, a
// capacity expression is searched for t; anything deeper counts as
// depending on it.
constexpr std::uint32_t kCapacitySearchDepth = 10;

const std::vector<SubValueType> kIntegralSubTypes = {subvalue::kBool, subvalue::kInt};

PAndPattern cumulativeTyped(std::vector<NodeKind> kinds) { return PAndPattern(PTypePattern(std::move(kinds))); }

PAndPattern cumulativeIntegral(std::vector<NodeKind> kinds) {
  return PAndPattern(PTypePattern(std::move(kinds)), PSubValueTypePattern(kIntegralSubTypes));
}

// t: a bool or int lambda argument, bound to slot 0.
PAndPattern cumulativeTimePattern() {
  return PAndPattern(PTypePattern({kind::kFunArg}), PSubValueTypePattern(kIntegralSubTypes),
                     PSubMatchFilter(kTimeSlot));
}

// Whether `node` is `target`, or reaches it through its operands, or lies
// at depth kCapacitySearchDepth or more below the capacity. `clearedDepth`
// keeps, per node index, the greatest depth at which the node was found
// clear (+1; 0 when never visited): a node clear at some depth is clear at
// every smaller one.
bool capacityMayDependOn(PNode node, PNode target, std::uint32_t depth, std::vector<std::uint32_t>& clearedDepth) {
  if (node == target || depth >= kCapacitySearchDepth) return true;
  if (clearedDepth[node.index] > depth) return false;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    if (capacityMayDependOn(node.operand(i), target, depth + 1, clearedDepth)) return true;
  }
  clearedDepth[node.index] = depth + 1;
  return false;
}

// The number of values of the table `array`: the constant values of a
// const_array or compact_array, the operand count of any other array.
std::uint64_t cumulativeTableSize(PNode array) {
  const NodeKind k = array.type();
  if (k == kind::kConstArray || k == kind::kCompactArray) return array.nbValues();
  return array.operandCount();
}

// At "lsVerbosity" 2, the capacity that kept a constraint over the times
// from becoming a cumulative, so that a user sees why it gets no cumul rule.
void traceCapacityStop(PNode constraint, PNode capacity) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  *os << "No cumul rule from constraint node " << constraint.index << ": its capacity node " << capacity.index << " ("
      << kernelKindName(capacity.type())
      << ") reads the time through an expression, no constant, table entry or table entry plus a constant\n";
}

// Whether `node` reads contains(x, t) for the loop's argument t among its
// operands, a few levels down: a load of pulses at the time.
bool readsPulseAt(PNode node, PNode t, std::uint32_t depth) {
  if (node.type() == kind::kContains && node.operandCount() == 2 && node.operand(1) == t) return true;
  if (depth >= 4) return false;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    if (readsPulseAt(node.operand(i), t, depth + 1)) return true;
  }
  return false;
}

// At "lsVerbosity" 2, each constraint over the times whose comparison reads
// pulses of intervals in no form the finder takes (the load times a factor
// the normal form keeps, a load on both sides), so that a user sees why it
// gets no cumul rule. `matched` holds the constraints the pattern took:
// what stopped those is said where it is found.
void traceUnreadLoads(PDag& dag, std::uint32_t nodes, const std::vector<std::uint32_t>& matched) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const PNode n = dag.node(i);
    if (n.type() != kind::kFunAnd || !n.isConstraint() || n.operandCount() != 2) continue;
    if (std::find(matched.begin(), matched.end(), i) != matched.end()) continue;
    const PNode lambda = n.operand(1);
    if (lambda.type() != kind::kFunction || lambda.operandCount() != 2) continue;
    const PNode t = lambda.operand(0);
    const PNode body = lambda.operand(1);
    const NodeKind k = body.type();
    const bool comparison = k == kind::kLeq || k == kind::kLt || k == kind::kGeq || k == kind::kGt ||
                            k == kind::kDoubleLeq || k == kind::kDoubleLt || k == kind::kDoubleGeq ||
                            k == kind::kDoubleGt;
    if (!comparison || !readsPulseAt(body, t, 0)) continue;
    *os << "No cumul rule from constraint node " << n.index << ": its comparison node " << body.index << " ("
        << kernelKindName(k)
        << ") reads pulses of intervals at the time in no load against a capacity (a sum of pulses, or of such sums, "
           "below a constant, a table entry or a table entry plus a constant)\n";
  }
}

// The comparison kind with its two operands swapped.
NodeKind mirroredComparison(NodeKind k) noexcept {
  switch (k) {
    case kind::kGeq: return kind::kLeq;
    case kind::kGt: return kind::kLt;
    case kind::kLeq: return kind::kGeq;
    case kind::kLt: return kind::kGt;
    default: return k;
  }
}

}  // namespace

// The recognised sums of one run, with their finders, and the context of
// the constraint being rewritten.
struct CumulativeFinder::Run {
  struct Record {
    PMatcherContext context;
    CumulFinder* finder = nullptr;
  };

  explicit Run(PDag& dag) : intFinder(dag), intervalFinder(dag), stepFinder(dag) {}

  IntCumulFinder intFinder;
  IntervalCumulFinder intervalFinder;
  StepCumulFinder stepFinder;
  std::unordered_map<std::uint32_t, Record> records;  // by node index of the sum
  PNode t;
  PNode range;
};

void CumulativeFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  const std::uint32_t firstNewNode = dag_->nodeCount();
  auto state = std::make_unique<Run>(*dag_);
  const auto* records = &state->records;

  // The constraint pattern.
  const PAndPattern t = cumulativeTimePattern();
  const PLambdaPatternWithoutMatcher recorded(
      [records](const PNode& node) { return records->find(node.index) != records->end(); });
  const POrPattern cumulSide(
      PAndPattern(recorded, PSubMatchFilter(kSingleSumSlot)),
      PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PSubValueTypePattern({subvalue::kInt}),
                  PAllChildrenPattern(copyPattern(recorded), 1), PSubMatchFilter(kSumOfSumsSlot)));
  const PAndPattern constantCapacity = cumulativeIntegral({kind::kConstant}).withSubMatch(kConstantSlot);
  const AtPattern tableCapacity(
      copyPattern(cumulativeIntegral({kind::kConstArray, kind::kCompactArray}).withSubMatch(kTableSlot)), nullptr,
      copyPattern(constantCapacity), {copyPattern(t)});
  // cap[t] + c, c an integer constant: the table's profile with c moved to
  // the load's side. The sum holds c as its value or as an operand.
  const PAndPattern offsetEntry(tableCapacity, PSubMatchFilter(kFixedCapacitySlot));
  const PAndPattern offsetConstant = cumulativeIntegral({kind::kConstant}).withSubMatch(kOffsetSlot);
  const PAndPattern offsetCapacity(
      cumulativeIntegral({kind::kSum, kind::kScalarSum}),
      POrPattern(PAllChildrenPattern(copyPattern(offsetEntry), 1, 1), PUnorderedChildrenPattern(offsetEntry, offsetConstant)),
      PSubMatchFilter(kOffsetSumSlot));
  const POrPattern capacitySide(
      PAndPattern(POrPattern(constantCapacity, tableCapacity), PSubMatchFilter(kFixedCapacitySlot)), offsetCapacity,
      PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern(kIntegralSubTypes),
                  PSubMatchFilter(kExpressionCapacitySlot)));
  const PTypePattern comparisonKinds({kind::kLeq, kind::kGeq, kind::kLt, kind::kGt, kind::kEq, kind::kNeq});
  const PAndPattern comparison(POrPattern(PAndPattern(comparisonKinds, PChildrenPattern(cumulSide, capacitySide)),
                                          PAndPattern(comparisonKinds, PChildrenPattern(capacitySide, cumulSide))),
                               PSubMatchFilter(kComparisonSlot));
  const PAndPattern lambda(cumulativeIntegral({kind::kFunction}), PChildrenPattern(t, comparison));
  const PAndPattern constraint(cumulativeTyped({kind::kFunAnd}),
                               PChildrenPattern(PValueTypePattern({NodeValueType::Interval}), lambda));

  const PDagTypeCounts counts(*dag_);
  if (!constraint.canOccur(counts)) return;

  // The sums, each recorded with the first finder whose rule matches it.
  {
    PMatcher sums(*dag_, counts);
    const auto recordWith = [&state](CumulFinder& finder) {
      return [&state, &finder](const PMatcherContext& m) {
        state->records.try_emplace(m.root.index, Run::Record{m, &finder});
      };
    };
    sums.addRule(POrPattern(IntCumulFinder::sumPattern(t), IntCumulFinder::funSumPattern(t)),
                 recordWith(state->intFinder));
    sums.addRule(POrPattern(IntervalCumulFinder::sumPattern(t), IntervalCumulFinder::funSumPattern(t)),
                 recordWith(state->intervalFinder));
    sums.addRule(POrPattern(StepCumulFinder::explicitStepSumPattern(t), StepCumulFinder::aggregateStepSumPattern(t)),
                 recordWith(state->stepFinder));
    sums.matchAll();
  }

  std::vector<std::uint32_t> matched;
  if (!state->records.empty()) {
    std::vector<PMatcherContext> matches;
    {
      PMatcher constraints(*dag_, counts);
      constraints.addRule(constraint, [&matches](const PMatcherContext& m) { matches.push_back(m); });
      constraints.matchAll();
    }
    for (const PMatcherContext& m : matches) {
      matched.push_back(m.root.index);
      (void)rewrite(*state, m);
    }
  }
  state.reset();
  traceUnreadLoads(*dag_, firstNewNode, matched);

  // The nodes built by the finders go unless a rewrite kept them: every
  // one is a seed, and the cleaner keeps those that still have a parent
  // (an index array goes with the cumul node that held it).
  std::vector<PNode> built;
  for (std::uint32_t i = firstNewNode; i < dag_->nodeCount(); ++i) {
    const PNode n = dag_->node(i);
    if (!n.isConstraint() && !n.isObjective()) built.push_back(n);
  }
  if (!built.empty()) {
    PDagCleaner cleaner;
    cleaner.collectRemovable(*dag_, built);
    removeNodes(*dag_, cleaner.output());
  }
}

bool CumulativeFinder::rewrite(Run& run, const PMatcherContext& match) {
  const PNode n = match.root;
  const PNode range = n.operand(0);
  const PNode lambda = n.operand(1);
  const PNode t = match.capture(kTimeSlot);
  const PNode fixedCapacity = match.capture(kFixedCapacitySlot);
  const PNode expressionCapacity = match.capture(kExpressionCapacitySlot);
  const PNode comparison = match.capture(kComparisonSlot);

  ValueSetState profile;
  if (fixedCapacity.isEmpty()) {
    if (expressionCapacity == t) return false;
    std::vector<std::uint32_t> clearedDepth(dag_->nodeCount(), 0);
    for (std::uint32_t i = 0; i < expressionCapacity.operandCount(); ++i) {
      if (capacityMayDependOn(expressionCapacity.operand(i), t, 1, clearedDepth)) {
        traceCapacityStop(n, expressionCapacity);
        return false;
      }
    }
  } else {
    profile = capacityProfile(range, fixedCapacity, t);
    if (profile.length() == 0) return false;
  }

  cumuls_.clear();
  constant_ = 0;
  run.t = t;
  run.range = range;
  if (match.isBound(kSingleSumSlot)) {
    if (!addCumul(run, match.capture(kSingleSumSlot), 1.0)) return false;
  } else {
    const PNode sum = match.capture(kSumOfSumsSlot);
    const bool weighted = sum.type() == kind::kScalarSum;
    for (std::uint32_t k = 0; k < sum.operandCount(); ++k) {
      const double coefficient = weighted ? static_cast<double>(sum.getIntCoefficient(k)) : 1.0;
      if (!addCumul(run, sum.operand(k), coefficient)) return false;
    }
    constant_ += int64ToDouble(toInt64Saturated(sum.value()));
  }

  PNode capacityNode = fixedCapacity.isEmpty() ? expressionCapacity : fixedCapacity;
  if (match.isBound(kOffsetSumSlot)) {
    const PNode sum = match.capture(kOffsetSumSlot);
    double offset = 0;
    if (!capacityOffset(sum, fixedCapacity, offset)) {
      traceCapacityStop(n, sum);
      return false;
    }
    constant_ -= offset;
    capacityNode = sum;
  }
  const PNode capacityOperand = !fixedCapacity.isEmpty() ? (match.isBound(kTableSlot) ? match.capture(kTableSlot)
                                                                                        : match.capture(kConstantSlot))
                                                         : expressionCapacity;
  const NodeKind stored =
      comparison.operand(1) == capacityNode ? comparison.type() : mirroredComparison(comparison.type());
  resetNodeWith(n, kind::kFunCumulative, subvalue::kBool, [&] {
    n.addOperand(range);
    n.addOperand(lambda);
    n.addOperand(capacityOperand);
    for (const PNode c : cumuls_) n.addOperand(c);
    auto& data = static_cast<CumulativeDataSet&>(*n.dataSet());
    data.profile = std::move(profile);
    data.firstFlag = fixedCapacity.isEmpty();
    data.secondFlag = stored;
    data.value = constant_;
  });
  return true;
}

bool CumulativeFinder::capacityOffset(PNode sum, PNode entry, double& offset) {
  const bool weighted = sum.type() == kind::kScalarSum;
  offset = int64ToDouble(toInt64Saturated(sum.value()));
  for (std::uint32_t k = 0; k < sum.operandCount(); ++k) {
    const std::int64_t a = weighted ? sum.getIntCoefficient(k) : 1;
    const PNode operand = sum.operand(k);
    if (operand == entry) {
      // A scaled table is another profile.
      if (a != 1) return false;
    } else {
      offset += int64ToDouble(a) * int64ToDouble(toInt64Saturated(operand.value()));
    }
  }
  return std::isfinite(offset) && std::fabs(offset) < 0x1p53;
}

bool CumulativeFinder::addCumul(Run& run, PNode sum, double coefficient) {
  const auto it = run.records.find(sum.index);
  if (it == run.records.end()) return false;
  CumulFinder& finder = *it->second.finder;
  PNode cumul;
  double outside = 0;
  if (!finder.run(it->second.context, run.t, run.range, coefficient, cumul, outside)) return false;
  const auto& heights = finder.heights();
  const bool anyHeight =
      std::any_of(heights.begin(), heights.end(), [](std::int64_t h) { return static_cast<double>(h) != 0.0; });
  if (anyHeight || !finder.heightExpressions().empty()) cumuls_.push_back(cumul);
  constant_ += outside;
  return true;
}

ValueSetState CumulativeFinder::capacityProfile(PNode range, PNode capacity, PNode t) {
  ValueSetState profile;
  if (capacity.type() == kind::kConstant) {
    const SubValueType s = capacity.subValueType();
    if (s == subvalue::kBool || s == subvalue::kInt) profile.appendStep(1, toInt64Saturated(capacity.value()));
    return profile;
  }
  range.refreshFloatBounds();
  if (range.domain() != nullptr) propagateDomainBounds(range, *range.domain());
  const auto* domain = dynamic_cast<const IntervalDomain*>(range.domain());
  if (domain == nullptr) return profile;
  const IntervalBounds& b = domain->bounds();
  if (b.void_.lo == 1 && b.void_.hi == 1) return profile;
  const std::int64_t lo = toInt64Saturated(b.start.lo);
  const std::int64_t hi = toInt64Saturated(b.end.hi);
  if (lo < 0) return profile;
  return tableProfile(capacity, t, lo, hi);
}

ValueSetState CumulativeFinder::tableProfile(PNode entry, PNode t, std::int64_t lo, std::int64_t hi) {
  ValueSetState profile;
  PNode current = entry.operand(0);
  for (std::uint32_t i = 1; i < entry.operandCount(); ++i) {
    const PNode index = entry.operand(i);
    if (index == t) {
      const std::uint64_t size = cumulativeTableSize(current);
      if (size <= 1) return profile;
      // Both ends compare as signed 64-bit integers: a start of 2^32 or
      // more lies past any table.
      const std::int64_t end =
          std::min(hi, static_cast<std::int64_t>(std::min<std::uint64_t>(size, kIntPlusInfinity)));
      if (lo > end) return profile;
      SumTermsMatch<std::int64_t> match(entry, {t}, &intConstantValue);
      const TermRange span{t, lo, end};
      const std::optional<ValueSetState> values = match.matchProfile(std::span<const TermRange>(&span, 1), false);
      if (!values) return profile;
      if (lo > 0) profile.appendStep(lo, 0);
      profile.appendAll(*values);
      return profile;
    }
    const double v = index.value();
    const std::int64_t c = std::isnan(v) ? 0 : toInt64Saturated(v);
    if (c < 0 || static_cast<std::uint64_t>(c) >= current.operandCount()) return profile;
    current = current.operand(static_cast<std::uint32_t>(c));
  }
  return profile;
}

}  // namespace vorlan
