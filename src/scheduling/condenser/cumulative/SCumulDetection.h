// Recognition of bounded cumul functions.
//
// A cumul function is written as an integer expression of a time t: a sum
// of terms, each a height times an indicator of t (contains(x, t), the pair
// start(x) <= t and t < end(x), or a step u <= t or u < t for u a start, an
// end or an integer expression), or a fun_sum of such terms over a list, a
// set or a constant range. Two places bound one:
//   - a window: fun_and(R, t => cmp) or fun_cumulative(R, t => cmp, ...),
//     cmp comparing the function of t with a lower bound, an upper bound,
//     both (contains(range(lo, hi), f)) or an equality;
//   - points: the same function evaluated at two or more constant times,
//     each evaluation an integer sum with bounds in the graph.
// Each becomes one CPNodeCumulCt over an interned cumul expression.
//
// Capture slots: 0 window, 1 time (the lambda argument, or the constant time
// of a point), 2 the cumul sum, 3 lower side, 4 upper side, 5 comparison;
// in a term: 6 list or set, 7 constant range, 8 fun_sum argument, 9
// interval, 10 step value, 11 start, 12 end, 13 value, 14 step comparison,
// 15 term, 16 and 17 height factors, 18 contains.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/cumulative/SCumulCt.h"
#include "scheduling/condenser/cumulative/SCumulExpr.h"

namespace vorlan {

// The most times a recogniser reads one by one: the width of a window over
// which a bound or a height is read as a function of time, and the number
// of elements a fun_sum over a constant range expands into. Wider ones are
// declined (traced at condenser verbosity 2), so that memory stays in the
// size of the model rather than in the horizon.
inline constexpr std::int64_t kMaxCumulReadWidth = std::int64_t{1} << 22;

// The cumul function of the time pattern T: a term or a fun_sum of terms,
// or an integer sum or scalar sum of at least one operand, each such. Only
// filters.
POrPattern cumulSumPattern(const PAndPattern& t);
// One term over the interval X, the step value H and the time T; with
// capture, the parts go to slots 11 to 18.
// fixedTime: the time of a parse that knows it (a constant time may then be
// folded into the elapsed time c - start(x) of a pulse).
PAndPattern cumulTermPattern(const PAndPattern& x, const PAndPattern& h, const PAndPattern& t, bool capture,
                             PNode fixedTime = PNode());
// An integer fun_sum of terms over a list, a set or a constant range; with
// capture, slots 6 to 18.
PAndPattern funSumTermPattern(const PAndPattern& t, bool capture);
// The comparison of a window lambda's body (slots 2 to 5).
PAndPattern cumulWindowBodyPattern(const PAndPattern& t);
// The window rule (slots 0 to 5).
PAndPattern cumulWindowPattern();
// The point rule (slot 1 the time constant).
PAndPattern cumulPointPattern();

// Unwraps the time object of a term: a one-operand integer sum gives its
// operand (its constant part added to the offset), then start(y) gives y
// with a start step and end(y) y with an end step.
void normalizeTimeObject(PNode& node, std::int64_t& offset, CumulTermKind& kind);

// The working state of one run of the cumul recogniser.
class CumulDetection {
 public:
  explicit CumulDetection(SCondenser& condenser) : condenser_(&condenser) { reset(); }

  // The working expression empty (node none, positive pulses only) and the
  // accumulator 0.
  void reset();

  // Appends the terms of a cumul function of t bounded by `window` (a
  // range, or the constant time itself) and adds its constant parts to the
  // accumulator. False when some part is not a term this recogniser reads.
  bool parseSum(PNode window, PNode t, PNode node);
  bool parseTerm(PNode window, PNode t, PNode node, std::int64_t coefficient);
  bool parseFunSumTerm(PNode window, PNode t, PNode node, std::int64_t coefficient);

  // The height of a term: the coefficient times each factor present (a
  // constant, a constant function of t, or one integer expression that does
  // not depend on t). Nothing on failure.
  std::optional<CumulHeight> termHeight(PNode window, PNode t, const SCondenser::VarKey& key,
                                        std::int64_t coefficient, PNode factor1, PNode factor2);
  // The index of a constant function equal to side + offset at every time
  // of the window, side being an element of a constant array read at an
  // affine expression of t; nothing when there is none.
  std::optional<std::int32_t> timeFunction(PNode side, PNode window, PNode t, std::int64_t offset);
  // Gives the height the function factor fn; false when it already has one,
  // when the key is not an interval, or when the function may be negative or
  // does not cover the times the interval may span.
  bool setHeightFunction(CumulHeight& height, const SCondenser::VarKey& key, std::int32_t fn);
  // One side of a comparison, shifted by offset; nothing when the side
  // depends on t without being a function of time this recogniser reads.
  std::optional<CumulBound> boundSide(PNode window, PNode t, PNode side, std::int64_t offset);

  void onWindowMatch(const PMatcherContext& match);
  void onPointMatch(const PMatcherContext& match);
  // One node per cumul function evaluated at two or more distinct times.
  void finishPointEvaluations();

  SCondenser::CumulExpr& expression() noexcept { return expression_; }
  std::int64_t accumulator() const noexcept { return accumulator_; }

 private:
  struct ElementRecord {
    SCondenser::VarKey key;
    std::int64_t offset = 0;
    CumulTermKind kind = CumulTermKind::pulse;
    std::int64_t value = 0;  // the element value the record stands for
  };
  struct PointEvaluation {
    PNode root;
    Int64Interval bounds;
    std::int64_t time = 0;
  };

  std::optional<std::vector<ElementRecord>> expandFunSumTerms(const PMatcherContext& match, PNode t, std::int64_t lo,
                                                              std::int64_t hi);
  std::optional<std::vector<CumulHeight>> funSumHeights(const std::vector<ElementRecord>& records,
                                                        std::int64_t coefficient, PNode factor1, PNode factor2,
                                                        PNode window, PNode t, PNode argument);
  bool applyElementFactor(std::vector<CumulHeight>& heights, const std::vector<ElementRecord>& records, PNode factor,
                          PNode window, PNode t, PNode argument);
  // The per-element profiles of a factor at(table, i + a, t + b) over an
  // array of constant rows: true when f has that shape (then `ok` says
  // whether every element took its row's function).
  bool applyTimeProfileFactor(std::vector<CumulHeight>& heights, const std::vector<ElementRecord>& records, PNode f,
                              PNode window, PNode t, PNode argument, bool& ok);
  // Moves the evaluations of an expression into the evaluations of a
  // larger one when the larger one only adds pulses that cannot run at any
  // of their times: a capacity written time by time, where the terms of
  // the tasks that cannot be there were dropped, is one function.
  void mergePointGroups();
  // Whether the term contributes nothing at `time`: a pulse of constant
  // height of an interval that cannot run then.
  static bool zeroAt(const CumulTerm& term, std::int64_t time);
  // Traces a declined read of `width` times at condenser verbosity 2.
  void traceDecline(const char* what, std::int64_t width) const;

  SCondenser* condenser_;
  SCondenser::CumulExpr expression_;
  std::int64_t accumulator_ = 0;
  std::map<SCondenser::CumulExpr, std::vector<PointEvaluation>, CumulExprOrder> points_;
};

}  // namespace vorlan
