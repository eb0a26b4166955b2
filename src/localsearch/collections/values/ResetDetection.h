// Resets of values computed element by element along a list: a fun_array
// over a list L (or over range(0, count(L))), with or without the value
// before the first element as a third operand, whose step function (e, p)
// has the body if(condition, then, else), where the condition reads only
// the element (e itself, or L[i] in the range form) and constants, and the
// accumulated value p is used in exactly one of the two branches. The
// branch without p restarts the value; the elements taking it are the
// reset points.
//
// detectResets returns one entry per such expression, in node order; the
// graph is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;
struct PMatcherContext;

struct ResetCandidates {
  std::vector<std::uint32_t> lists;       // the list L whose elements are iterated
  std::vector<std::uint32_t> conditions;  // the condition of the step's if
  // True when p is used only in the else branch (the value restarts where
  // the condition holds), false when only in the then branch.
  std::vector<bool> resetWhenTrue;
  // The nodes through which the condition reads the element, in scan
  // order, repetitions kept.
  std::vector<std::vector<std::uint32_t>> conditionElements;

  std::size_t size() const noexcept { return lists.size(); }
};

ResetCandidates detectResets(PDag& graph);

// The rule callback: slots 1 to 6 hold X, the two arguments, the
// condition and the two branches.
void recordResetCandidate(const PMatcherContext& context, ResetCandidates& out);

// Scans of the sub-graph below `start` (not itself collected nor checked):
// false as soon as a decision or a function argument other than the
// collected ones is met.
// The condition in the list form: collects the first argument.
bool collectElementUses(PNode condition, PNode firstArgument, std::vector<std::uint32_t>& uses);
// The condition in the range form: collects L[firstArgument] (int at
// nodes, operands in either order).
bool collectIndexedElementUses(PNode condition, PNode list, PNode firstArgument, std::vector<std::uint32_t>& uses);
// A branch in the list form: collects both arguments.
bool collectBranchUses(PNode branch, PNode firstArgument, PNode secondArgument, std::vector<std::uint32_t>& uses);
// A branch in the range form: collects L[firstArgument] and the second
// argument.
bool collectIndexedBranchUses(PNode branch, PNode list, PNode firstArgument, PNode secondArgument,
                              std::vector<std::uint32_t>& uses);

}  // namespace vorlan
