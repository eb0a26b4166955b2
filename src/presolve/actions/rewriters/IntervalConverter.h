// Turns every interval decision that can never be absent into range(s, e)
// of two integer expressions, so that engines knowing only integers can
// handle the model.
//
// From the decision's domain (start range S, end range E, length range L):
// s is the constant of a fixed S, else a new integer decision bounded by S;
// e is, in this order, the constant of a fixed E; s + L for a fixed L; s +
// T when a constraint length(X) == T names a T that does not depend on X
// and whose own bounds lie within L; else a new integer decision, with a
// parentless scalar_sum e - s bounded by L that restricts the graph to the
// lengths the decision allowed. e is bounded by E in every case. The
// decision keeps its index and becomes the range. Optional intervals stay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

// Depth-first search over operands: whether a target is reachable from a
// start node (the start itself counts). The buffers are kept between
// searches and sized to the graph on demand.
class OperandReachability {
public:
  bool reaches(PNode from, PNode target);
  void clear() noexcept;

private:
  std::vector<std::uint8_t> visited_;
  std::vector<std::uint32_t> visitedList_;
  std::vector<std::uint32_t> stack_;
};

class IntervalConverter final : public PAction<void> {
public:
  explicit IntervalConverter(PDag& dag) : dag_(dag) {}

  // Converts every eligible interval decision present at the start.
  void run() override;
  std::string name() const override { return "IntervalConverter"; }

private:
  void convert(PNode x);
  // The T of a constraint length(x) == T usable as the length of x.
  PNode lengthTerm(PNode x, Int64Interval length);

  PDag& dag_;  // not owned
  OperandReachability search_;
};

}  // namespace vorlan
