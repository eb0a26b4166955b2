// A plain evaluator of fun_cumulative nodes, for oracles: given values for
// the decisions (scalars by model expression index, present intervals as
// [start, end) by model expression index), it tells whether the node's
// constraint holds, reading only the node's operands and the data sets of
// the node and of its cumul operands.
//
// It is written from the meaning of the nodes, not from the presolve code:
//
//   fun_cumulative(R, lambda, capacity, cumul_1, ..., cumul_k) holds when, at
//   every integer time t of the range R = [from, to),
//     cmp(value + cumul_1(t) + ... + cumul_k(t), capacity(t))
//   where cmp is the comparison kind in secondFlag and value the data set's
//   value; capacity(t) is the value of operand 2 when firstFlag is set, else
//   the profile's value at t (its last value past its end, so that the one
//   run of a constant serves every time).
//
//   A cumul node (operands: R, the index array, the items, then the height
//   expressions) is the sum over its items k of height_k times its height
//   expression (1 when there are none) when item k is active at t; the
//   heights hold one value per item or one shared value.
//     interval_cumul  item k: an interval, active when start <= t < end;
//     int_cumul       items: (start, end) operand pairs; active when start
//                     <= t (start < t when startExcluded, firstValues) and
//                     t < end (t <= end when endIncluded, secondValues);
//                     heights in thirdValues;
//     step_cumul      item k: a position x; active when x + offset <= t
//                     (mark false) or t <= x + offset (mark true); offsets
//                     in secondValues, marks one per item or one shared.
// Scalar operands (capacity, positions, heights, range ends) are evaluated
// by the rewrite tests' term evaluator; any other kind throws
// std::logic_error naming it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/PDag.h"

namespace vorlan::cumulative_test_evaluator {

struct Point {
  std::vector<double> scalars;                                        // by model expression index
  std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> intervals;  // by model expression index
};

inline double scalarValue(PNode n, const Point& p) { return rewrite_test::evaluate(n, p.scalars); }

inline std::pair<std::int64_t, std::int64_t> intervalValue(PNode n, const Point& p) {
  if (n.type() != kind::kInterval) {
    throw std::logic_error(std::string("cumulative evaluator: no interval value for ") + kernelKindName(n.type()));
  }
  return p.intervals.at(n.modelIndex());
}

// Entry k of a per-item list, or its only entry when the items share it.
inline double perItem(const std::vector<double>& values, std::size_t k) {
  if (values.empty()) throw std::logic_error("cumulative evaluator: an empty per-item list");
  return values.size() == 1 ? values[0] : values.at(k);
}

inline bool perItemMark(const std::vector<bool>& marks, std::size_t k) {
  if (marks.empty()) throw std::logic_error("cumulative evaluator: no marks");
  return marks.size() == 1 ? marks[0] : marks.at(k);
}

// The value of the cumul node `c` at time t.
inline double cumulValue(PNode c, std::int64_t t, const Point& p) {
  const auto heightExpression = [&](std::uint32_t first, std::int64_t count, std::size_t k) {
    return count == 0 ? 1.0 : scalarValue(c.operand(first + static_cast<std::uint32_t>(k)), p);
  };
  const double time = static_cast<double>(t);
  double total = 0;
  switch (c.type()) {
    case kind::kIntervalCumul: {
      const auto& d = static_cast<const IntervalCumulDataSet&>(*c.dataSet());
      for (std::int64_t k = 0; k < d.firstGroupSize; ++k) {
        const auto [start, end] = intervalValue(c.operand(2 + static_cast<std::uint32_t>(k)), p);
        if (start <= t && t < end) {
          total += perItem(d.values, k) * heightExpression(2 + static_cast<std::uint32_t>(d.firstGroupSize),
                                                           d.secondGroupSize, k);
        }
      }
      return total;
    }
    case kind::kIntCumul: {
      const auto& d = static_cast<const IntCumulDataSet&>(*c.dataSet());
      for (std::int64_t k = 0; k < d.firstGroupSize; ++k) {
        const double start = scalarValue(c.operand(2 + 2 * static_cast<std::uint32_t>(k)), p);
        const double end = scalarValue(c.operand(3 + 2 * static_cast<std::uint32_t>(k)), p);
        const bool afterStart = perItem(d.firstValues, k) != 0 ? start < time : start <= time;
        const bool beforeEnd = perItem(d.secondValues, k) != 0 ? time <= end : time < end;
        if (afterStart && beforeEnd) {
          total += perItem(d.thirdValues, k) * heightExpression(2 + 2 * static_cast<std::uint32_t>(d.firstGroupSize),
                                                                d.secondGroupSize, k);
        }
      }
      return total;
    }
    case kind::kStepCumul: {
      const auto& d = static_cast<const StepCumulDataSet&>(*c.dataSet());
      for (std::int64_t k = 0; k < d.firstGroupSize; ++k) {
        const double x = scalarValue(c.operand(2 + static_cast<std::uint32_t>(k)), p) + perItem(d.secondValues, k);
        const bool active = perItemMark(d.marks, k) ? time <= x : x <= time;
        if (active) {
          total += perItem(d.firstValues, k) * heightExpression(2 + static_cast<std::uint32_t>(d.firstGroupSize),
                                                                d.secondGroupSize, k);
        }
      }
      return total;
    }
    default:
      throw std::logic_error(std::string("cumulative evaluator: not a cumul node: ") + kernelKindName(c.type()));
  }
}

inline bool compare(NodeKind k, double a, double b) {
  switch (k) {
    case kind::kLeq: return a <= b;
    case kind::kGeq: return a >= b;
    case kind::kLt: return a < b;
    case kind::kGt: return a > b;
    case kind::kEq: return a == b;
    case kind::kNeq: return a != b;
    default: throw std::logic_error(std::string("cumulative evaluator: not a comparison: ") + kernelKindName(k));
  }
}

// Whether the constraint of the fun_cumulative node `n` holds at `p`.
inline bool holds(PNode n, const Point& p) {
  if (n.type() != kind::kFunCumulative) {
    throw std::logic_error(std::string("cumulative evaluator: not a fun_cumulative node: ") + kernelKindName(n.type()));
  }
  const auto& d = static_cast<const CumulativeDataSet&>(*n.dataSet());
  const PNode range = n.operand(0);
  if (range.type() != kind::kRange) throw std::logic_error("cumulative evaluator: the range is no range node");
  const auto from = static_cast<std::int64_t>(scalarValue(range.operand(0), p));
  const auto to = static_cast<std::int64_t>(scalarValue(range.operand(1), p));
  for (std::int64_t t = from; t < to; ++t) {
    double capacity = 0;
    if (d.firstFlag) {
      capacity = scalarValue(n.operand(2), p);
    } else {
      if (d.profile.length() == 0) throw std::logic_error("cumulative evaluator: an empty capacity profile");
      capacity = static_cast<double>(d.profile.valueAt(std::min(t, d.profile.length() - 1)));
    }
    double load = d.value;
    for (std::uint32_t i = 3; i < n.operandCount(); ++i) load += cumulValue(n.operand(i), t, p);
    if (!compare(static_cast<NodeKind>(d.secondFlag), load, capacity)) return false;
  }
  return true;
}

}  // namespace vorlan::cumulative_test_evaluator
