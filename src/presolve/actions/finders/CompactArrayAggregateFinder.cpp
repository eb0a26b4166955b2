/*
 * Turns an aggregate over an interval, whose body reads an integer table at the running argument,
 * into one node over the range, a selector and compact arrays of the values read. `run` gathers
 * all matches first, then checks each range and find, obtains one array per possible find value
 * (or a single array without a find) and resets the root in place. Arrays are shared between
 * aggregates through `compactArrays_`, keyed by what they read, and `extend` lengthens a shared
 * array when a later match reaches further.
 */
#include "presolve/actions/finders/CompactArrayAggregateFinder.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace {

// Capture slots of the finder's pattern.
constexpr std::uint32_t kAggArgumentSlot = 1;
constexpr std::uint32_t kAggRangeSlot = 2;
constexpr std::uint32_t kAggFamilySlot = 3;
constexpr std::uint32_t kAggFindSlot = 4;
constexpr std::uint32_t kAggAtSlot = 5;

PSubValueTypePattern aggIntegral() { return PSubValueTypePattern({subvalue::kBool, subvalue::kInt}); }

// find(family of lists or sets, bool or int constant), in slot 4, its
// family in slot 3.
PAndPattern aggFindPattern() {
  const PPatternPtr listOrSet = copyPattern(PTypePattern({kind::kList, kind::kSet}));
  const PAndPattern family(PTypePattern({kind::kCollectionFamily}), PAllChildrenPattern(listOrSet, 1),
                           PSubMatchFilter(kAggFamilySlot));
  const PAndPattern value(PTypePattern({kind::kConstant}), aggIntegral());
  return PAndPattern(PTypePattern({kind::kFind}), PChildrenPattern(family, value), PSubMatchFilter(kAggFindSlot));
}

// The indices an aggregate's body may hold besides its argument: a
// non-negative constant (truncated toward zero, so -0.5 passes and NaN
// fails), the find, or a one-operand integer sum of the find.
POrPattern aggFixedIndexPattern() {
  const auto nonNegative = [](const PNode& n) { return toInt64Saturated(n.value()) >= 0; };
  const PAndPattern constant(PTypePattern({kind::kConstant}), aggIntegral(),
                             PLambdaPatternWithoutMatcher<decltype(nonNegative)>(nonNegative));
  const PAndPattern find = aggFindPattern();
  const PAndPattern shiftedFind(PTypePattern({kind::kSum}), PSubValueTypePattern({subvalue::kInt}),
                                PChildrenPattern(find));
  return POrPattern(constant, find, shiftedFind);
}

// agg(range, i => A[.., i, ..]) with agg one of fun_sum, fun_min, fun_max
// (integer values), fun_and, fun_or.
PAndPattern aggregatePattern() {
  const POrPattern root(PAndPattern(PTypePattern({kind::kFunSum, kind::kFunMin, kind::kFunMax}),
                                    PSubValueTypePattern({subvalue::kInt})),
                        PTypePattern({kind::kFunAnd, kind::kFunOr}));
  const auto nonEmpty = [](const PNode& n) { return n.upper() >= n.lower(); };
  const PAndPattern range(PValueTypePattern({NodeValueType::Interval}),
                          PLambdaPatternWithoutMatcher<decltype(nonEmpty)>(nonEmpty), PSubMatchFilter(kAggRangeSlot));
  const PAndPattern argument(PTypePattern({kind::kFunArg}), aggIntegral(), PSubMatchFilter(kAggArgumentSlot));
  const PAndPattern table(PTypePattern({kind::kConstArray, kind::kCompactArray}), aggIntegral());
  const AtPattern at(copyPattern(table), nullptr, copyPattern(aggFixedIndexPattern()),
                     {copyPattern(PSubMatchFilter(kAggArgumentSlot))});
  const PAndPattern function(PTypePattern({kind::kFunction}), aggIntegral(),
                             PChildrenPattern(argument, at.withSubMatch(kAggAtSlot)));
  return PAndPattern(root, PChildrenPattern(range, function));
}

// The pattern admits five root kinds, so only `fun_or` reaches the default. A kind added to the
// pattern needs its own case here.
NodeKind compactAggregateKind(NodeKind k) {
  switch (k) {
    case kind::kFunSum: return kind::kCompactArraySum;
    case kind::kFunMin: return kind::kCompactArrayMin;
    case kind::kFunMax: return kind::kCompactArrayMax;
    case kind::kFunAnd: return kind::kCompactArrayAnd;
    default: return kind::kCompactArrayOr;
  }
}

// Handles copied out of the matcher's context, so that the graph can be edited after matching has
// ended.
struct CompactAggMatch {
  PNode root;
  PNode argument;
  PNode range;
  PNode family;  // empty without a find
  PNode find;    // empty without a find
  PNode at;
};

}  // namespace

// Each element is mixed with the hash so far, so the order of the values matters as well as the
// values. The arithmetic is unsigned and wraps on overflow.
std::size_t CompactArrayAggregateFinder::KeyHash::operator()(const std::vector<std::int64_t>& key) const noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  for (const std::int64_t v : key) {
    h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  return static_cast<std::size_t>(h);
}

// The value of an index when the find returns position `chosen`. A sum with constant 2 over the
// find gives 2 + 3 = 5 for chosen = 3. One undefined operand makes the whole sum undefined.
std::int64_t CompactArrayAggregateFinder::indexValue(PNode index, std::int64_t chosen) {
  switch (index.type()) {
    case kind::kConstant:
      return toInt64Saturated(index.value());
    case kind::kSum: {
      std::int64_t v = toInt64Saturated(index.value());
      for (const PNode operand : index.operands()) {
        const std::int64_t x = indexValue(operand, chosen);
        if (x == kIntUndefined) return kIntUndefined;
        v = addIntValues(v, x);
      }
      return v;
    }
    case kind::kFind: {
      if (index.operandCount() == 0 || chosen < 0) return kIntUndefined;
      // A family of 4 collections has positions 0 to 3, so chosen = 4 is undefined.
      return chosen < static_cast<std::int64_t>(index.operand(0).operandCount()) ? chosen : kIntUndefined;
    }
    default:
      return kIntUndefined;
  }
}

// Refines flags in the graph as a side effect, and the refinement stays even when the caller then
// skips the match. The operands go before the find, whose failability depends on theirs.
bool CompactArrayAggregateFinder::findMayFail(PNode find) {
  // The finder runs before the first failability inference, while every
  // node still carries the failable flag it was created with. A find over a
  // family of lists or sets and a constant fails only when one of them
  // does, which the local rule of their kinds rules out: the flags of the
  // family, the value and the find are refined by that rule first.
  if (!find.isFailable()) return false;
  (void)find.operand(0).updateFailableByKind();
  (void)find.operand(1).updateFailableByKind();
  (void)find.updateFailableByKind();
  return find.isFailable();
}

// The key holds the table's node index, the value of each other index in order, and last the
// operand position of the argument. With table node 7 and chosen = 2, A[find, i] gives {7, 2, 2}
// and A[i, find] gives {7, 2, 1}, so a row and a column never share an array. A[i, 2] gives {7, 2,
// 1} too and shares the array of the find's position 2.
std::vector<std::int64_t> CompactArrayAggregateFinder::compactArrayKey(PNode at, PNode argument, std::int64_t chosen) {
  std::vector<std::int64_t> key{static_cast<std::int64_t>(at.operand(0).index)};
  std::int64_t argumentPosition = -1;
  for (std::uint32_t k = 1; k < at.operandCount(); ++k) {
    const PNode index = at.operand(k);
    if (index == argument && argumentPosition < 0) {
      argumentPosition = k;
      continue;
    }
    key.push_back(indexValue(index, chosen));
  }
  key.push_back(argumentPosition);
  return key;
}

void CompactArrayAggregateFinder::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // Node handles of an earlier run may have been renumbered since.
  compactArrays_.clear();
  std::vector<CompactAggMatch> matches;
  PMatcher matcher(dag_);
  matcher.addRule(aggregatePattern(), [&matches](const PMatcherContext& context) {
    matches.push_back({context.root, context.capture(kAggArgumentSlot), context.capture(kAggRangeSlot),
                       context.capture(kAggFamilySlot), context.capture(kAggFindSlot), context.capture(kAggAtSlot)});
  });
  matcher.matchAll();

  for (const CompactAggMatch& m : matches) {
    const auto* domain = dynamic_cast<const IntervalDomain*>(m.range.domain());
    if (domain == nullptr) continue;
    const IntervalBounds& d = domain->bounds();
    if (d.isEmpty() || d.void_ == DoubleInterval{1, 1}) continue;
    // The arrays must serve the longest range possible: an end within [3, 8] needs the values at
    // positions 0 to 7.
    const std::int64_t end = toIntInterval(d.end).hi;

    PNode selector;
    std::vector<PNode> arrays;
    if (!m.find.isEmpty()) {
      const auto nbCollections = static_cast<std::int64_t>(m.family.operandCount());
      const Int64Interval positions = toIntInterval(m.find.getBounds());
      // The aggregate stays as it is when the find may fail or when none of its possible positions
      // lies in the family.
      if (findMayFail(m.find) || positions.hi < 0 || positions.lo >= nbCollections) continue;
      const std::int64_t last = std::min(positions.hi, nbCollections - 1);
      // Starts at 0 even when the find's lower bound is higher, because the find itself becomes
      // the selector and its value must match the array's place in the list. Bounds [1, 5] over 4
      // collections give arrays 0 to 3.
      for (std::int64_t i = 0; i <= last; ++i) arrays.push_back(compactArrayFor(m.at, m.argument, i, end));
      selector = m.find;
    } else {
      // Without a find there is one array, at place 0. The -1 passed as `chosen` is no valid
      // position.
      selector = dag_.addIntConstant(0);
      arrays.push_back(compactArrayFor(m.at, m.argument, -1, end));
    }

    const PNode root = m.root;
    const PNode range = m.range;
    // The new kind and the value type are computed from the root before the reset starts. The
    // arrays are complete by then too, since building them reads the old body through `m.at`.
    resetNodeWith(root, compactAggregateKind(root.type()), root.subValueType(), [&]() {
      root.addOperand(range);
      root.addOperand(selector);
      for (const PNode array : arrays) root.addOperand(array);
    });
    root.refreshFloatBounds();
    (void)root.propagateOperandBounds();
  }
}

PNode CompactArrayAggregateFinder::compactArrayFor(PNode at, PNode argument, std::int64_t chosen, std::int64_t end) {
  const PNode table = at.operand(0);
  // A table that is already a compact array of non-float values is used directly, with no cache
  // entry and no extension.
  if (table.type() == kind::kCompactArray && table.subValueType() != subvalue::kFloat) return table;
  auto [entry, inserted] = compactArrays_.try_emplace(compactArrayKey(at, argument, chosen));
  if (inserted) {
    const PNode array = dag_.addNode(kind::kCompactArray, table.subValueType());
    array.setFailable(false);
    // The bounds of the whole table hold for any part of it; `extend` then sets them from the
    // values stored.
    array.setBoundsRounded(table.getBounds());
    entry->second = array;
  }
  // Runs on a cache hit as well, since the cached array may have been built for a shorter range.
  extend(entry->second, at, argument, chosen, end);
  return entry->second;
}

void CompactArrayAggregateFinder::extend(PNode array, PNode at, PNode argument, std::int64_t chosen,
                                         std::int64_t end) {
  auto* data = dynamic_cast<CompactArrayDataSet<std::int64_t>*>(array.dataSet());
  if (data == nullptr) return;
  const std::int64_t covered = data->array.length();
  // Only the missing tail is read: an array built for end 5 and now needed up to 8 gets positions
  // 5, 6 and 7. An end of 0 or less needs no values.
  if (end <= 0 || covered >= end) return;
  // The argument is the only index left to vary; the callback fixes the others for this `chosen`.
  SumTermsMatch<std::int64_t> match(at, {argument},
                                     [chosen](PNode index) { return CompactArrayAggregateFinder::indexValue(index, chosen); });
  if (!match.valid()) return;
  const TermRange range{argument, covered, end};
  const std::optional<ValueSetState> profile = match.matchProfile(std::span<const TermRange>(&range, 1), true);
  if (!profile) return;
  const auto& runs = profile->runs();
  // A run's length is the distance to the start of the next one, so the last run only closes the
  // one before it. Starts 0, 3, 5 with values 4 and 9 on the first two append three 4s and two 9s.
  // Comparing k + 1 with the size also keeps an empty list from wrapping.
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    data->array.appendStep(runs[k + 1].start - runs[k].start, runs[k].value);
  }
  // Taken over the whole array, earlier values included, not just the part appended now.
  const Int64Interval values = data->array.bounds();
  (void)array.setIntBounds(values.lo, values.hi);
}

}  // namespace vorlan
