// The cumulative finder: recognises resource constraints stated over time
// and rewrites each into one fun_cumulative node.
//
// The recognised constraint is
//
//   fun_and(R, t => cmp(cumul side, capacity side))   (sides in either order)
//
// where R is a range of times, cmp one of leq, geq, lt, gt, eq, neq, the
// cumul side one sum that a cumul finder recognises (interval indicators,
// start <= t < end pairs, steps of t against positions) or an integer sum or
// scalar_sum of such sums, and the capacity side an integer constant, an
// entry at(table, t) of a constant integer table, or any integer expression
// that does not involve t.
//
// The fun_and is reset in place into
//
//   fun_cumulative(R, lambda, capacity, cumul_1, ..., cumul_k)
//
// whose CumulativeDataSet holds:
//   profile     the capacity over the times 0 .. end as runs: one run of
//               length 1 for a constant, 0 up to the range's first time and
//               then the table's values for a table (a compact array is
//               sliced, never expanded); empty for an expression capacity;
//   firstFlag   true when the capacity is an expression (operand 2);
//   secondFlag  the comparison's kind, oriented cumul side first (a capacity
//               written first mirrors leq/geq and lt/gt);
//   value       the constant added to the cumul side (the sums' constants).
// At every time t of R the node holds when
//   cmp(value + sum_k cumul_k(t), capacity(t)).
//
// The sums are recognised once, in a first walk over the graph; the
// constraints are collected in a second walk before any is rewritten. A
// constraint that cannot be rewritten (capacity depending on t, capacity
// profile covering no time, a finder that fails) is left as it was. The
// nodes the finders built for failed rewrites, or for cumuls left out
// because all their heights are zero, are removed at the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

class PDag;
struct PMatcherContext;

class CumulativeFinder final : public PAction<void> {
public:
  explicit CumulativeFinder(PDag& dag) : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "CumulativeFinder"; }

  // The capacity over time of a constant (one run of length 1 holding its
  // value) or of a table entry `capacity` read at t over the range R (see
  // tableProfile, with lo and hi the range's smallest start and largest
  // end). Empty when the range is surely void or may start below 0.
  static ValueSetState capacityProfile(PNode range, PNode capacity, PNode t);
  // The profile of the table entry `entry` (an `at` whose indices are
  // constants and t) for t in [lo, hi): 0 over [0, lo), then the table's
  // values up to min(hi, table size). Empty when t is not an index, a
  // constant index falls outside its array, the innermost table holds at
  // most one value, or lo lies past the end.
  static ValueSetState tableProfile(PNode entry, PNode t, std::int64_t lo, std::int64_t hi);

private:
  struct Run;

  bool rewrite(Run& run, const PMatcherContext& match);
  bool addCumul(Run& run, PNode sum, double coefficient);
  // The constant c of a capacity `sum` = entry + c (the sum's value and its
  // constant operands); false when the entry is scaled or c is no exact
  // integer of a double.
  static bool capacityOffset(PNode sum, PNode entry, double& offset);

  PDag* dag_;  // not owned
  // The cumul nodes and the constant of the constraint being rewritten.
  std::vector<PNode> cumuls_;
  double constant_ = 0;
};

}  // namespace vorlan
