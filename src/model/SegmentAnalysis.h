// Segment analysis of a lambda aggregate over a long integer interval.
//
// An aggregate such as sum(range(a, b), x => body) would evaluate the body
// once per integer point of [a, b). When the body's value can only change at
// a few points (comparisons of x with constants, reads of a constant array
// at x + d, membership in a constant interval, nested iterations of those),
// the analysis finds those points: ordered breakpoints b0 = a < b1 < ... such
// that the body has one value on each segment [bk, bk+1). The aggregate then
// evaluates the body once per segment. Any other use of x (x * 2, x != 7,
// ...) makes the analysis fail, and the aggregate goes point by point.
//
// It gives up early and cheaply: below the model's stepEvalMinSize points it
// is not tried, the body's argument-dependent nesting is limited to 15
// levels and its paths to the argument to 10000000, and it stops as soon as
// there are more breakpoints than half the interval's length. The analysis
// closes every scope it opens; expressions it had evaluated stay evaluated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "model/BModel.h"

namespace vorlan {

class BArray;
class BModelPropagator;
class BSolutionPropagator;

class SegmentAnalysis {
public:
  static constexpr std::uint32_t kMaxDepth = 15;
  static constexpr std::uint64_t kMaxPathCount = 10000000;

  // Runs the analysis of `aggregate` (operand 0 an evaluated interval,
  // operand 1 a one-argument lambda) at construction.
  SegmentAnalysis(BSolutionPropagator& evaluator, std::uint32_t aggregate);

  bool usable() const noexcept { return usable_ != 0; }
  // Valid when usable: the segments' first points, in increasing order.
  const std::set<std::int64_t>& breakpoints() const noexcept { return breakpoints_; }
  std::int64_t start() const noexcept { return start_; }
  std::int64_t end() const noexcept { return end_; }

  // Requires usable(). Evaluates the lambda's body once per segment, at its
  // first point, and calls visit(segment length, body) while that use is
  // open. Polls the interruption request.
  void forEachSegment(const std::function<void(std::int64_t length, std::uint32_t body)>& visit);

private:
  // An array read at(R, ..., x + offset, fixed...) of a constant array R.
  struct AccessShape {
    std::uint32_t array = kNoExpression;
    std::int64_t offset = 0;
    std::vector<std::int64_t> fixed;
    friend bool operator==(const AccessShape&, const AccessShape&) = default;
  };
  struct AccessShapeHash {
    std::size_t operator()(const AccessShape& s) const noexcept;
  };

  bool countPaths(std::uint32_t e, std::uint32_t depth);
  bool dependsOnArgument(std::uint32_t e) const;
  bool addBreakpoint(std::int64_t v);
  // Sets k when e is x + k with k from constants known now.
  bool affineOffset(std::uint32_t e, std::int64_t& k);
  // Evaluates an integral expression and gives its value.
  bool knownIntegral(std::uint32_t e, std::int64_t& v);

  bool analyse(std::uint32_t e);
  bool handledByPattern(std::uint32_t e);
  bool containsPattern(std::uint32_t e);
  bool comparisonPattern(std::uint32_t e);
  bool accessPattern(std::uint32_t e);
  bool nestedIteration(std::uint32_t e);
  // One inner use of `lambda` at v: its body analysed in a value scope.
  bool analyseInnerUse(std::uint32_t lambda, std::int64_t v);
  bool analyseInnerUse(std::uint32_t lambda, double v);

  bool isConstantIntArray(std::uint32_t a) const;
  // The constant array that `a` stands for, or kNoExpression.
  std::uint32_t resolveConstantArray(std::uint32_t a);
  bool accessShape(std::uint32_t e, AccessShape& shape);
  bool addArrayBreakpoints(const AccessShape& shape);
  bool addStepArrayBreakpoints(const AccessShape& shape, const BArray& value, std::int64_t lo, std::int64_t hi);

  BModelPropagator& types_;
  BSolutionPropagator& evaluator_;
  std::uint32_t aggregate_;
  std::int64_t start_;
  std::int64_t end_;
  std::uint32_t lambda_ = kNoExpression;
  std::uint32_t argument_ = kNoExpression;
  std::map<std::uint32_t, std::uint64_t> pathCounts_;
  std::unordered_set<AccessShape, AccessShapeHash> doneAccesses_;
  std::set<std::int64_t> breakpoints_;
  std::uint8_t usable_ = 0;
};

}  // namespace vorlan
