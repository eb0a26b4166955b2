// Shared pieces of the capacity checks of the scheduling detection: the
// task-usage sum over a small collection, the reading of a capacity array
// along the time axis, and the step function built from its values.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// Capture slots of the task-usage sum.
namespace usage_slots {
inline constexpr std::uint32_t kCollection = 1;
inline constexpr std::uint32_t kTime = 2;
inline constexpr std::uint32_t kArgument = 3;
inline constexpr std::uint32_t kStart = 4;
inline constexpr std::uint32_t kEnd = 5;
inline constexpr std::uint32_t kWeight = 6;
inline constexpr std::uint32_t kProduct = 7;
inline constexpr std::uint32_t kSum = 8;
inline constexpr std::uint32_t kFamily = 13;
inline constexpr std::uint32_t kEndComparison = 15;
}  // namespace usage_slots

// fun_sum(C, i -> running(i, t)) with C a list or set of fewer than
// `maxCollectionSize` values (slot 1), i the element argument (slot 3) and
// running(i, t) one of
//   start[i] <= t and t < end[i]          (or t <= end[i]; `and` or product)
//   product(running), product(d[i], running), product(d[i], start <= t, t < end)
// with the start access in slot 4, the end access in slot 5, the end
// comparison in slot 15, the demand access d in slot 6 and the product in
// slot 7; the sum itself in slot 8. `timeTerm` is the time t; it is bound
// to slot 2 here.
PAndPattern taskUsageSumPattern(const PAndPattern& timeTerm, std::uint32_t maxCollectionSize);

// a <= b written either way round: leq or double_leq (a, b), geq or
// double_geq (b, a). a < b: lt or double_lt (a, b), gt or double_gt (b, a).
POrPattern notAbovePattern(const PPatternPtr& a, const PPatternPtr& b);
POrPattern belowPattern(const PPatternPtr& a, const PPatternPtr& b);

// The values of the capacity access `capacity` = at(array, i1 .. im) for
// the time argument `time` taking a, a + 1, .., b - 1 (the first index
// operand that is `time` takes the time; every other index is evaluated
// for `collection`, which may be empty). Nullopt when an index leaves its
// array, an element is undetermined, or a value is below `offset`.
std::optional<std::vector<std::int64_t>> evaluateCapacityArray(PNode capacity, PNode time, std::int64_t a,
                                                               std::int64_t b, std::int64_t offset,
                                                               PNode collection);

// The capacity steps of values v(a) .. v(b - 1) lowered by `offset`: (a,
// v(a) - offset), then (t, v(t) - offset) wherever the value changes, then
// (b, INT64_MAX).
std::vector<std::pair<std::int64_t, std::int64_t>> capacityStepsOf(std::int64_t a, std::int64_t b,
                                                                   const std::vector<std::int64_t>& values,
                                                                   std::int64_t offset);

// Whether a comparison of kind `k` is strict (lt, gt or their double forms).
bool isStrictOrderKind(NodeKind k);

// Whether `n` is an integer array access (at, not of floats).
bool isIntegerAccess(PNode n);

// Whether every index operand of the start access, and of the end access
// when it is an integer access, other than `argument` resolves over the
// `domainSize` values of `collection`.
bool usageIndexOperandsResolvable(PNode startAccess, PNode endAccess, PNode collection, PNode argument,
                                  std::uint32_t domainSize);

// The tasks of a usage sum over the `n` values of `collection`: the end and
// start of each element (`endAccess` and `startAccess` unrolled for
// `argument`), each end never before its start, and each duration end -
// start, plus one unless `endComparison` is strict. False (the outputs then
// partly filled) when the end is no integer access, a node cannot be read,
// an end may precede its start or a duration is unbounded or negative.
bool readTaskSpans(PNode startAccess, PNode endAccess, PNode endComparison, PNode collection, PNode argument,
                   std::int64_t n, std::vector<PNode>& starts, std::vector<PNode>& ends,
                   std::vector<std::int64_t>& durations);

}  // namespace vorlan
