/*
 * Cuts a copy of a presolve graph down to what links bound nodes to objectives, then moves
 * interval bounds through it in either direction. extract marks the nodes to keep in the source's
 * numbering, turns cut nodes into decisions, compacts the copy and translates its lists into the
 * new numbering. A caller raises roots and calls propagateUp before reading objective bounds, or
 * restricts objectives and calls propagateDown before reading root bounds. Narrowings pile up in
 * dag_ until reset.
 */
#include "routing/ObjectiveBoundGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

namespace {

constexpr double kBoundGraphInf = std::numeric_limits<double>::infinity();

// Marks `from` and everything reachable from it through operand slots.
void markBoundGraphCone(const PDag& dag, std::uint32_t from, std::vector<char>& mark) {
  // A node can be pushed several times before its first visit, hence the second test after the
  // pop. The walk also stops at nodes marked by earlier calls, so one mark array can collect
  // several cones.
  std::vector<std::uint32_t> stack{from};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    if (mark[i]) continue;
    mark[i] = 1;
    for (const std::uint32_t x : dag.operands(i)) {
      if (!mark[x]) stack.push_back(x);
    }
  }
}

// The decision kind that stands for a node whose operands are cut off.
NodeKind boundGraphLeafKind(SubValueType s) {
  if (s == subvalue::kBool) return kind::kBoolean;
  if (s == subvalue::kInt) return kind::kInteger;
  return kind::kFloat;
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares PDag, and
// unique_ptr needs the full type to delete it.
ObjectiveBoundGraph::ObjectiveBoundGraph() = default;
ObjectiveBoundGraph::~ObjectiveBoundGraph() = default;

// Copies both graphs in depth; the node indices in roots_ and inner_ hold for the new copies too.
ObjectiveBoundGraph::ObjectiveBoundGraph(const ObjectiveBoundGraph& other)
    : dag_(std::make_unique<PDag>(*other.dag_)),
      initial_(std::make_unique<PDag>(*other.initial_)),
      roots_(other.roots_),
      inner_(other.inner_) {}

std::unique_ptr<ObjectiveBoundGraph> ObjectiveBoundGraph::extract(const PDag& source,
                                                                  const std::vector<PNode>& boundNodes) {
  if (boundNodes.empty()) return nullptr;
  const std::uint32_t n = source.nodeCount();
  for (const PNode b : boundNodes) {
    // The graph is compared by address, so a handle into an equal copy of the source is refused as
    // well.
    if (b.dag != &source || b.index >= n)
      throw std::invalid_argument("A bound node is not a node of the presolve graph.");
  }
  auto copy = std::make_unique<PDag>(source);
  copy->rebuildParents();
  PDag& g = *copy;

  // The part: above some bound node and below some objective.
  std::vector<char> isRoot(n, 0), above(n, 0), below(n, 0), part(n, 0);
  std::vector<std::uint32_t> stack;
  for (const PNode b : boundNodes) {
    isRoot[b.index] = 1;
    stack.push_back(b.index);
  }
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    if (above[i]) continue;
    above[i] = 1;
    for (const std::uint32_t p : g.parents(i)) {
      if (!above[p]) stack.push_back(p);
    }
  }
  for (const std::uint32_t o : g.objectives()) markBoundGraphCone(g, o, below);
  // A bound node belongs to the part even when no objective reaches it, so each root index has a
  // node.
  for (std::uint32_t i = 0; i < n; ++i) part[i] = isRoot[i] || (above[i] && below[i]);

  // Part nodes reading a part node keep all their operands with what lies
  // below them; the other part nodes and the objectives outside the part
  // become leaves.
  std::vector<char> keep(n, 0), inner(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!part[i]) continue;
    keep[i] = 1;
    // Take an objective o = r + c with r a bound node and c unrelated: o becomes inner, r a leaf,
    // and c is kept with its whole cone because o still reads it.
    for (const std::uint32_t x : g.operands(i)) inner[i] |= part[x];
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!inner[i]) continue;
    for (const std::uint32_t x : g.operands(i)) {
      if (!part[x]) markBoundGraphCone(g, x, keep);
    }
  }
  std::vector<std::uint32_t> leaves;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (part[i] && !inner[i]) leaves.push_back(i);
  }
  // An objective already kept lies below an inner node, which needs its operands, so only the
  // unkept ones are cut.
  for (const std::uint32_t o : g.objectives()) {
    if (!part[o] && !keep[o]) {
      keep[o] = 1;
      leaves.push_back(o);
    }
  }
  // Leaves drop their operands before the removal, as those operands may be among the nodes taken
  // out.
  for (const std::uint32_t i : leaves) {
    const PNode node = g.node(i);
    resetNodeContent(node, boundGraphLeafKind(node.subValueType()), node.subValueType(),
                     kResetDropOperands | kResetDropValue);
  }

  for (std::uint32_t i = 0; i < n; ++i) {
    if (!keep[i]) g.setFlag(i, PNodeFlag::MarkedForRemoval);
  }
  g.compact();
  const std::vector<std::uint32_t> renumbering = g.renumbering();

  auto result = std::unique_ptr<ObjectiveBoundGraph>(new ObjectiveBoundGraph());
  // Intersecting a non-float node with its own interval rounds the ends inward: [0.5, 3.2] becomes
  // [1, 3].
  for (std::uint32_t i = 0; i < g.nodeCount(); ++i) {
    const PNode node = g.node(i);
    if (node.subValueType() != subvalue::kFloat && !node.getBounds().isEmpty())
      (void)node.intersectBoundsTyped(node.getBounds());
  }
  // A bound node listed twice gets two entries, so root i stays boundNodes[i].
  for (const PNode b : boundNodes) result->roots_.push_back(renumbering[b.index]);
  PDagLevels levels(g);
  levels.computeLevels();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (inner[i]) result->inner_.push_back(renumbering[i]);
  }
  // Levels are those of the compacted graph, so the indices must be renumbered before this sort.
  std::stable_sort(result->inner_.begin(), result->inner_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return levels.level(a) < levels.level(b); });
  // Taken after the rounding and before any propagation, so reset returns to exactly this state.
  result->initial_ = std::make_unique<PDag>(g);
  result->dag_ = std::move(copy);
  return result;
}

std::uint32_t ObjectiveBoundGraph::objectiveCount() const noexcept {
  return static_cast<std::uint32_t>(dag_->objectives().size());
}

std::int32_t ObjectiveBoundGraph::objectiveDirection(std::uint32_t i) const {
  return dag_->objectiveDirections().at(i);
}

DoubleInterval ObjectiveBoundGraph::rootBounds(std::uint32_t root) const {
  return dag_->node(roots_.at(root)).getBounds();
}

DoubleInterval ObjectiveBoundGraph::objectiveBounds(std::uint32_t objective) const {
  return dag_->node(dag_->objectives().at(objective)).getBounds();
}

double ObjectiveBoundGraph::rootValue(std::uint32_t root) const {
  const DoubleInterval b = rootBounds(root);
  return b.isEmpty() ? kBoundGraphInf : b.hi;
}

bool ObjectiveBoundGraph::isInconsistent() const {
  return std::any_of(roots_.begin(), roots_.end(),
                     [&](std::uint32_t r) { return dag_->node(r).getBounds().isEmpty(); });
}

void ObjectiveBoundGraph::reset() {
  PDag fresh(*initial_);
  dag_->swap(fresh);  // handles keep naming dag_, which now holds the fresh content
}

void ObjectiveBoundGraph::raiseLowerBound(std::uint32_t root, double x) {
  const PNode node = dag_->node(roots_.at(root));
  if (std::isnan(x)) {
    (void)node.intersectBounds(DoubleInterval::empty());
    return;
  }
  // The margin keeps numerical noise from costing a whole unit: for an integer root, x = 3.0000004
  // gives 3 rather than 4, while 3.2 still gives 4.
  double lo = x - 1e-6;
  if (node.subValueType() != subvalue::kFloat) lo = std::ceil(lo);
  (void)node.intersectBounds({lo, kBoundGraphInf});
}

void ObjectiveBoundGraph::restrictObjective(std::uint32_t objective, double v) {
  const std::int32_t direction = objectiveDirection(objective);
  const PNode node = dag_->node(dag_->objectives()[objective]);
  if (std::isnan(v)) {
    (void)node.intersectBounds(DoubleInterval::empty());
    return;
  }
  const DoubleInterval allowed =
      direction == 0 ? DoubleInterval{-kBoundGraphInf, v} : DoubleInterval{v, kBoundGraphInf};
  (void)node.intersectBoundsTyped(allowed);
}

void ObjectiveBoundGraph::propagateUp() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // Ascending levels refresh a node after the inner nodes it reads, so one sweep carries a raised
  // root up to the objectives.
  for (const std::uint32_t i : inner_) forwardRefresh(dag_->node(i));
}

void ObjectiveBoundGraph::propagateDown() {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // In reverse order a node has been narrowed by its inner readers before it narrows its own
  // operands.
  for (auto it = inner_.rbegin(); it != inner_.rend(); ++it) (void)dag_->node(*it).propagateOperandBounds();
}

}  // namespace vorlan
