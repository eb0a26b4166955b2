/*
 * Fits a proposed interval into a descriptor's ranges and stores the search's direct changes of an
 * interval decision. A node starts with equal committed and tentative intervals; later changes go
 * to the tentative one through setTentativeInterval, whose result tells whether anything moved.
 * That setter stores what it is given and does not clamp.
 */
#include "localsearch/kernel/intervals/NodeIntervalVar.h"

#include <cmath>
#include <limits>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"

namespace vorlan {

namespace {

// NaN differs from itself under ==, so without the second test an undefined bound would count as
// changed every time.
bool sameBound(double a, double b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

IntervalCell clampToIntervalDomain(const NodeIntervalStructure* domain, double start, double end,
                                   bool present) noexcept {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const DoubleInterval starts = domain != nullptr ? domain->start : DoubleInterval{-inf, inf};
  const DoubleInterval ends = domain != nullptr ? domain->end : DoubleInterval{-inf, inf};
  const DoubleInterval lengths = domain != nullptr ? domain->length : DoubleInterval{0, inf};
  const std::int32_t mode = domain != nullptr ? domain->presenceMode : NodeIntervalStructure::kOptional;
  if (mode == NodeIntervalStructure::kAlwaysAbsent) return IntervalCell{starts.lo, ends.hi, false};
  IntervalCell cell;
  // fmin and fmax pass over a NaN: an undefined proposal is clamped as if
  // it proposed nothing.
  cell.start = std::fmin(starts.hi, std::fmax(starts.lo, start));
  // Uses the clamped start, so the start must be settled first. With starts [2, 10], ends [0, 20]
  // and lengths [3, 5], the proposal (0, 0) gives start 2 and end min(7, 5) = 5; a proposed end of
  // 30 gives 7.
  cell.end = std::fmin(std::fmin(ends.hi, cell.start + lengths.hi),
                       std::fmax(end, std::fmax(ends.lo, cell.start + lengths.lo)));
  cell.present = mode == NodeIntervalStructure::kAlwaysPresent ? true : present;
  return cell;
}

const NodeIntervalStructure* intervalDomainOf(const KernelDag& kernel, NodeIndex node) noexcept {
  return dynamic_cast<const NodeIntervalStructure*>(kernel.structure(node));
}

void NodeIntervalVar::checkChildren(const Dag&, NodeIndex) const {}

void NodeIntervalVar::evaluate(Dag&, NodeIndex) {}

void NodeIntervalVar::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeIntervalVar::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeIntervalVar::init(Dag& dag, NodeIndex node) {
  const IntervalCell cell = dag.intervalDefault(node, 0, 0, false);
  setCommitted(cell.start, cell.end, cell.present);
  setTentative(cell.start, cell.end, cell.present);
  bindView();
}

bool NodeIntervalVar::setTentativeInterval(double start, double end, bool present) noexcept {
  // Compared with the tentative interval, so going back to the committed one within a move still
  // counts as a change.
  if (sameBound(start, tentativeStart()) && sameBound(end, tentativeEnd()) && present == tentativePresent()) {
    return false;
  }
  setTentative(start, end, present);
  return true;
}

}  // namespace vorlan
