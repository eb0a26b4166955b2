// Difference graph over presolve nodes: filling, commit and restore, and the
// longest-path question. See AtGraph.h for the contract.
#include "presolve/AtGraph.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/RelationGraph.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

std::string fixedText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return buffer;
}

}  // namespace

// ---- nodes and arcs ----

bool AtGraph::Node::setLowerBound(double v) {
  const double previous = lower_;
  // The NaN test comes first because std::max(lower_, NaN) would return lower_ and hide the NaN.
  lower_ = std::isnan(v) || std::isnan(lower_) ? std::numeric_limits<double>::quiet_NaN() : std::max(lower_, v);
  ++owner_.updateCount_;
  // An entry holds both bounds as they were before this change, so restore() can write the pair
  // back without knowing which one moved. The negated equality also trails a change to NaN.
  if (owner_.trailEnabled_ && !(lower_ == previous)) owner_.boundTrail_.push_back({number_, previous, upper_});
  return upper_ >= lower_;
}

bool AtGraph::Node::setUpperBound(double v) {
  const double previous = upper_;
  upper_ = std::isnan(v) || std::isnan(upper_) ? std::numeric_limits<double>::quiet_NaN() : std::min(upper_, v);
  ++owner_.updateCount_;
  if (owner_.trailEnabled_ && !(upper_ == previous)) owner_.boundTrail_.push_back({number_, lower_, previous});
  return upper_ >= lower_;
}

std::string AtGraph::Node::toString() const {
  return std::to_string(number_) + " : [" + fixedText(lower_) + " ; " + fixedText(upper_) + "] " + pnode_.toString();
}

std::string AtGraph::Arc::toString() const {
  return "from " + std::to_string(from_) + " to " + std::to_string(to_) + " : " + fixedText(length_);
}

// ---- construction and lookup ----

AtGraph::AtGraph(const PDag& dag) : nodeOfPNode_(dag.nodeCount(), kNoGraphNode) {}

AtGraph::~AtGraph() = default;

// Peels one layer per turn and adds up the constants: (x + 3) + 2 gives offset 2, then 5, and ends
// with base x.
AtGraph::Resolved AtGraph::resolve(PNode n) {
  double offset = 0.0;
  for (;;) {
    const NodeKind t = n.type();
    if (t == kind::kConstant) return {PNode{}, offset + n.value()};
    if (t == kind::kScalarSum || t == kind::kSum) {
      const std::uint32_t operands = n.operandCount();
      if (operands == 0) return {PNode{}, offset + n.value()};
      // Any other coefficient must stay in the base: 2 * x + 3 is not x plus a constant.
      if (operands == 1 && (t == kind::kSum || n.coefficient(0) == 1.0)) {
        offset += n.value();
        n = n.operand(0);
        continue;
      }
      // A sum of several operands is its own base and keeps its constant inside, so nothing is
      // added to the offset here.
      return {n, offset};
    }
    // The operand becomes the base as it is, without another turn of the loop.
    if ((t == kind::kCount || t == kind::kLength) && n.operandCount() != 0) return {n.operand(0), offset};
    return {n, offset};
  }
}

std::uint32_t AtGraph::graphNodeOf(PNode pnode) const noexcept {
  // A presolve node whose index lies past the table has no graph node yet; nodeFor() grows the
  // table when it adds one.
  return pnode.index < nodeOfPNode_.size() ? nodeOfPNode_[pnode.index] : kNoGraphNode;
}

std::uint32_t AtGraph::arcBetween(std::uint32_t from, std::uint32_t to) const {
  const auto& map = arcMaps_[from];
  const auto it = map.find(to);
  return it == map.end() ? kNoGraphNode : it->second;
}

AtGraph::Node* AtGraph::graphNode(PNode base) {
  const std::uint32_t known = graphNodeOf(base);
  if (known != kNoGraphNode) return nodes_[known].get();
  // The base must not be empty, since the optional is dereferenced unchecked; the infinite
  // interval itself is never refused.
  return nodes_[*nodeFor(base, {-kInf, kInf})].get();
}

// ---- filling ----

std::optional<std::uint32_t> AtGraph::nodeFor(PNode base, DoubleInterval bounds) {
  // The negated comparison refuses NaN bounds as well as crossing ones, before anything is
  // changed.
  if (base.isEmpty() || !(bounds.lo <= bounds.hi)) return std::nullopt;
  const std::uint32_t known = graphNodeOf(base);
  if (known == kNoGraphNode) {
    const auto number = static_cast<std::uint32_t>(nodes_.size());
    if (base.index >= nodeOfPNode_.size()) nodeOfPNode_.resize(base.index + 1, kNoGraphNode);
    nodeOfPNode_[base.index] = number;
    // The network and the arcs' owners keep plain pointers to these objects. Holding each in a
    // unique_ptr keeps its address fixed while the vector grows. The node's number is its position
    // here and in arcMaps_, so both must grow together.
    nodes_.push_back(std::make_unique<Node>(*this, number, bounds, base));
    network_.addNode(nodes_.back().get());
    arcMaps_.emplace_back();
    return number;
  }
  Node& node = *nodes_[known];
  const double lower = node.lower_;
  const double upper = node.upper_;
  bool consistent = node.setLowerBound(bounds.lo);
  // After the commit the network is told which bound moved, so that propagate() can work
  // incrementally; commit() itself propagates in place.
  if (trailEnabled_ && node.lower_ != lower) network_.noteLowerBoundRaised(known);
  // The setter stands left of the && so that the upper bound is narrowed even when the lower one
  // already crossed.
  consistent = node.setUpperBound(bounds.hi) && consistent;
  if (trailEnabled_ && node.upper_ != upper) network_.noteUpperBoundLowered(known);
  if (!consistent) failed_ = true;
  return known;
}

void AtGraph::addArc(std::uint32_t from, std::uint32_t to, double length) {
  if (std::isnan(length)) return;
  if (from == to) {
    // to >= to + length: void unless positive, then a contradiction.
    if (length > 0) failed_ = true;
    return;
  }
  const std::uint32_t known = arcBetween(from, to);
  if (known == kNoGraphNode) {
    const auto number = static_cast<std::uint32_t>(arcs_.size());
    arcs_.push_back(std::make_unique<Arc>(number, from, to, length));
    arcMaps_[from].emplace(to, number);
    network_.addArc(from, to, arcs_.back().get());
    return;
  }
  Arc& arc = *arcs_[known];
  // The longer of two constraints implies the other: with to >= from + 5 recorded, a length of 3
  // adds nothing and 7 replaces the 5. The old length goes on the trail before it is overwritten.
  if (!(length > arc.length_)) return;
  if (trailEnabled_) lengthTrail_.push_back({known, arc.length_});
  arc.length_ = length;
  if (trailEnabled_) network_.noteArcChanged(known);
}

bool AtGraph::addDifference(PNode a, PNode b, double x) {
  const Resolved ra = resolve(a);
  const Resolved rb = resolve(b);
  if (ra.base.isEmpty() && rb.base.isEmpty()) return false;
  // With a constant on one side the constraint is a bound. For 4 + 1 <= y + 2, y gets the lower
  // bound 4 + 1 - 2 = 3.
  if (ra.base.isEmpty()) return nodeFor(rb.base, {ra.offset + x - rb.offset, kInf}).has_value();
  if (rb.base.isEmpty()) return nodeFor(ra.base, {-kInf, rb.offset - x - ra.offset}).has_value();
  if (ra.base == rb.base) return false;
  // Moves both offsets into the length: (x + 3) + 1 <= y + 2 becomes y >= x + 2, as 3 + 1 - 2 = 2.
  const double length = ra.offset + x - rb.offset;
  if (std::isnan(length)) return false;
  const std::uint32_t from = graphNode(ra.base)->number_;
  const std::uint32_t to = graphNode(rb.base)->number_;
  addArc(from, to, length);
  return true;
}

bool AtGraph::addBounds(PNode p, DoubleInterval bounds) {
  const Resolved r = resolve(p);
  return nodeFor(r.base, {bounds.lo - r.offset, bounds.hi - r.offset}).has_value();
}

void AtGraph::addConstraintList(const ConstraintList& list) {
  for (const DifferenceConstraint& c : list.inequalities) addDifference(c.q, c.p, c.x);
  for (const DifferenceConstraint& c : list.equalities) {
    // An equality p == q + x is the pair q + x <= p and p - x <= q, hence the swapped nodes and
    // the negated x.
    if (addDifference(c.q, c.p, c.x)) addDifference(c.p, c.q, -c.x);
  }
  for (const BoundConstraint& c : list.lowerBounds) addBounds(c.p, {c.v, kInf});
  for (const BoundConstraint& c : list.upperBounds) addBounds(c.p, {-kInf, c.v});
}

void AtGraph::addRelations(const RelationGraph& relations) {
  for (const DifferenceRelation& r : relations.equalities) {
    if (addDifference(r.first.node, r.second.node, r.offset)) addDifference(r.second.node, r.first.node, -r.offset);
  }
  for (const DifferenceRelation& r : relations.inequalities) addDifference(r.first.node, r.second.node, r.offset);
  for (const BoundRelation& r : relations.equalBounds) {
    if (addBounds(r.term.node, {-kInf, r.value})) addBounds(r.term.node, {r.value, kInf});
  }
  for (const BoundRelation& r : relations.lowerBounds) addBounds(r.term.node, {r.value, kInf});
  for (const BoundRelation& r : relations.upperBounds) addBounds(r.term.node, {-kInf, r.value});
}

// ---- commit, restore, propagation ----

void AtGraph::commit() {
  // Propagation runs before the save and before the trails are cleared, so the bounds it derives
  // belong to the committed state and no restore undoes them.
  if (!network_.propagateInPlace()) failed_ = true;
  network_.save();
  savedNodeCount_ = nodeCount();
  savedArcCount_ = arcCount();
  committedSize_ = static_cast<std::int64_t>(savedNodeCount_) + savedArcCount_;
  boundTrail_.clear();
  lengthTrail_.clear();
  trailEnabled_ = true;
  committedFailed_ = failed_;
}

// The order matters. The network goes back first, while the newer nodes and arcs it points to
// still exist. The trails come next, since their entries may name newer nodes or arcs, and the
// removals come last.
void AtGraph::restore() {
  if (!trailEnabled_) return;
  network_.restore();
  // Entries are undone newest first, so when a bound moved several times the oldest entry, holding
  // the committed value, is written last.
  for (; !boundTrail_.empty(); boundTrail_.pop_back()) {
    const BoundTrailEntry& entry = boundTrail_.back();
    nodes_[entry.node]->lower_ = entry.lower;
    nodes_[entry.node]->upper_ = entry.upper;
  }
  for (; !lengthTrail_.empty(); lengthTrail_.pop_back()) {
    arcs_[lengthTrail_.back().arc]->length_ = lengthTrail_.back().length;
  }
  // Newer arcs go before newer nodes because erasing an arc reads the map of its source node,
  // which the next loop may remove.
  while (arcs_.size() > savedArcCount_) {
    arcMaps_[arcs_.back()->from_].erase(arcs_.back()->to_);
    arcs_.pop_back();
  }
  while (nodes_.size() > savedNodeCount_) {
    // Clears the lookup as well; otherwise a later nodeFor() would find the number of a node that
    // is gone.
    nodeOfPNode_[nodes_.back()->pnode_.index] = kNoGraphNode;
    arcMaps_.pop_back();
    nodes_.pop_back();
  }
  failed_ = committedFailed_;
}

bool AtGraph::isAtCommit() const noexcept {
  return trailEnabled_ && boundTrail_.empty() && lengthTrail_.empty() && nodes_.size() == savedNodeCount_ &&
         arcs_.size() == savedArcCount_;
}

bool AtGraph::propagate() {
  // A failure sticks: until a restore, further calls return false without touching the network.
  if (failed_) return false;
  const bool ok = network_.fullPropagationPending() ? network_.propagateInPlace() : network_.propagateIncremental();
  if (!ok) failed_ = true;
  return ok;
}

// ---- the question ----

// Label-correcting longest paths from u over the components in topological
// order, as the network's own component pass does, with a positive-cycle
// test: a label inside a component reached over as many arcs of that
// component as it has nodes repeats a node, and a walk of strict
// improvements only repeats a node around a positive cycle.
std::optional<double> AtGraph::longestPath(std::uint32_t u, std::uint32_t v) {
  // Component numbers and member lists are read below, so the order must be brought up to date
  // first.
  network_.orderComponents();
  const std::size_t n = nodes_.size();
  distances_.assign(n, -kInf);
  pathEdges_.assign(n, 0);
  queued_.assign(n, 0);
  std::deque<Stn<double>::Node*> queue;
  distances_[u] = 0.0;
  const auto first = static_cast<std::int32_t>(nodes_[u]->component());
  // Components before that of u cannot be reached from it. The loop does not end at v's component,
  // so a positive cycle further on that u reaches also gives nullopt.
  for (std::int32_t c = first; c < network_.nbComponents(); ++c) {
    const auto members = network_.component(static_cast<std::uint32_t>(c));
    const auto size = static_cast<std::int32_t>(members.size());
    for (Stn<double>::Node* m : members) {
      // Nodes still at -inf are not reachable from u and are left out; the others got their labels
      // from earlier components or are u itself.
      if (distances_[m->index()] > -kInf) {
        queue.push_back(m);
        queued_[m->index()] = 1;
      }
    }
    while (!queue.empty()) {
      Stn<double>::Node* x = queue.front();
      queue.pop_front();
      queued_[x->index()] = 0;
      for (const Stn<double>::Arc* arc : x->outArcs()) {
        const std::uint32_t y = arc->target()->index();
        const double g = distances_[x->index()] + arc->length();
        if (!(g > distances_[y])) continue;
        distances_[y] = g;
        // A target in a later component only gets its label here and is queued when that
        // component's turn comes. Its arc count stays 0, as the count covers arcs inside one
        // component.
        if (arc->target()->component() != static_cast<std::uint32_t>(c)) continue;
        pathEdges_[y] = pathEdges_[x->index()] + 1;
        // A better label for u means a cycle through u longer than 0. Otherwise the count decides:
        // in a component of 2 nodes entered at A with label 5, arcs A to B and B to A of length 1
        // give B 6 after one arc and A 7 after two, and 2 >= 2 stops the search.
        if (y == u || pathEdges_[y] >= size) return std::nullopt;
        if (!queued_[y]) {
          queued_[y] = 1;
          queue.push_back(arc->target());
        }
      }
    }
  }
  return distances_[v];
}

bool AtGraph::isLess(PNode a, PNode b) {
  if (failed_) return false;
  const Resolved ra = resolve(a);
  const Resolved rb = resolve(b);
  const double gap = ra.offset - rb.offset;  // a < b iff gap < b's base - a's base
  // Equal bases cancel out, so x + 2 < x + 3 needs no graph node. Two constants also end here,
  // both having an empty base.
  if (ra.base == rb.base) return ra.offset < rb.offset;
  if (ra.base.isEmpty()) {
    const std::uint32_t k = graphNodeOf(rb.base);
    return k != kNoGraphNode && gap < nodes_[k]->lower_;
  }
  if (rb.base.isEmpty()) {
    const std::uint32_t k = graphNodeOf(ra.base);
    return k != kNoGraphNode && -gap > nodes_[k]->upper_;
  }
  const std::uint32_t u = graphNodeOf(ra.base);
  const std::uint32_t v = graphNodeOf(rb.base);
  // A base without a graph node has no recorded constraint, so nothing can be proven.
  if (u == kNoGraphNode || v == kNoGraphNode) return false;
  const std::optional<double> w = longestPath(u, v);
  if (!w) {
    failed_ = true;
    // Found on the committed constraints alone: no restore mends it.
    if (isAtCommit()) committedFailed_ = true;
    return false;
  }
  // The path gives v >= u + w. For x + 2 < y + 5 the gap is -3, and a path of -2 proves it because
  // -3 < -2. Without a path w is -inf and this test fails.
  if (gap < *w) return true;
  // The bounds can still separate the two: the largest u plus the gap must stay below the smallest
  // v.
  return gap + nodes_[u]->upper_ < nodes_[v]->lower_;
}

}  // namespace vorlan
