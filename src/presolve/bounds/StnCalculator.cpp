// Temporal-network bounds: detection, loading, propagation, hull lengths.
//
// Detection runs three matchers from one set of type counts. The first
// seeds a node group with the integer and interval decisions; without any
// the calculator stops at once, so models with no such decision pay one
// walk over the graph. The second collects difference relations: the
// integer ones shared with the other difference-graph detection, and the
// interval ones read here (start and end as integers, lengths, before,
// contains, interval_contains, interval_eq, intersections and hulls). The
// group grows through the relations and every relation starting outside it
// is dropped. The third collects the hulls of the group, whose minimum
// length is raised after a consistent propagation.
//
// A relation first + offset <= second becomes the arc first -> second of
// length floor(offset + 1e-6); an equality also the arc back of length
// -offset. Lengths that are undefined or infinite give no arc.
#include "presolve/bounds/StnCalculator.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/RelationGraph.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/NodeGroup.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/RelationRules.h"

namespace vorlan {

namespace {

// The summary level shows the relations that survive filtering and the network size; the detail
// level adds the relations as collected, before the group filter.
constexpr std::int32_t kStnSummaryLevel = 4;
constexpr std::int32_t kStnDetailLevel = 7;
constexpr double kStnInfinity = std::numeric_limits<double>::infinity();

using Network = StnCalculator::Network;

// --- Conversions between graph doubles and network integers ---

std::int64_t toNetwork(double x) noexcept { return toInt64Saturated(x); }

// [v, +inf) (lower) or (-inf, v] (upper); empty for an undefined v. A v
// past 2^53 that no double holds gives the double beyond it.
DoubleInterval halfLine(std::int64_t v, bool lower) noexcept {
  // The undefined value is a marker, not a number, so it has to be caught before the conversion
  // below.
  if (v == kIntUndefined) return DoubleInterval::empty();
  // The two ends enclose v, and each direction takes the end that keeps v inside. For v = 2^53 + 1
  // a lower bound starts at 2^53, so rounding can loosen a bound but does not cut off v itself.
  const DoubleInterval x = toFloatInterval({v, v});
  return lower ? DoubleInterval{x.lo, kStnInfinity} : DoubleInterval{-kStnInfinity, x.hi};
}

// floor(x + 1e-6), undefined for a NaN or infinite x or one beyond the
// integers.
std::int64_t arcLength(double x) noexcept {
  // The tolerance absorbs noise just under an integer: 2.9999999 gives 3. A true fraction rounds
  // down in both directions, so x + 2.5 = y gives lengths 2 and -3, that is y between x + 2 and x
  // + 3.
  const std::int64_t length = floorToInt64Checked(x);
  // An infinite length carries no information, so it is folded into the one marker that addArcs
  // tests.
  return length == kIntPlusInfinity || length == kIntMinusInfinity ? kIntUndefined : length;
}

// --- Node tests ---

bool isIntervalNode(PNode n) { return nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

bool isIntScalarNode(PNode n) {
  return nodeValueTypeOf(n.type()) == NodeValueType::Scalar &&
         (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

// Null when the node's domain is of another class; callers must test it before use.
IntervalDomain* intervalDomainOfNode(PNode n) { return dynamic_cast<IntervalDomain*>(n.domain()); }

// The network has a node for the term: the value of a scalar node, the
// start or end of an interval node with an interval domain.
bool hasNetworkNode(const RelationTerm& t) {
  switch (t.kind) {
    case RelationTerm::kValue:
      return nodeValueTypeOf(t.node.type()) == NodeValueType::Scalar;
    case RelationTerm::kStart:
    case RelationTerm::kEnd:
      return isIntervalNode(t.node) && intervalDomainOfNode(t.node) != nullptr;
    default:
      return false;
  }
}

// With v = 0 the interval is certainly present, with v = 1 certainly void. An optional interval
// has [0, 1] and matches neither.
bool voidFixedTo(const IntervalDomain& d, double v) { return d.bounds().void_.lo == v && d.bounds().void_.hi == v; }

// A constraint, or a node fixed to [1, 1] that cannot fail.
POrPattern assertedPattern() { return orOf(andNonFailable(fixedToOnePattern()), constraintPattern()); }

// --- Relations ---

RelationTerm termOf(std::int32_t kind, PNode n) { return {kind, n}; }

// The offset belongs to the first term, so an upper limit is written with the terms swapped and
// the offset negated: b <= a + 10 becomes b - 10 <= a.
void addLessEq(RelationGraph& g, RelationTerm first, double offset, RelationTerm second) {
  g.inequalities.push_back({first, second, offset, DifferenceRelation::kLessEq});
}

void addEqual(RelationGraph& g, RelationTerm first, double offset, RelationTerm second) {
  g.equalities.push_back({first, second, offset, DifferenceRelation::kEqual});
}

// START(a) + minimum length <= END(a), and END(a) - maximum length <=
// START(a) when that maximum is finite.
void addLengthRelations(RelationGraph& g, PNode a) {
  const IntervalDomain* d = intervalDomainOfNode(a);
  // A certainly void interval has no start or end to relate.
  if (d == nullptr || voidFixedTo(*d, 1)) return;
  const DoubleInterval length = d->bounds().length;
  // A length range of [3, 10] gives START + 3 <= END here and END - 10 <= START below.
  addLessEq(g, termOf(RelationTerm::kStart, a), length.lo, termOf(RelationTerm::kEnd, a));
  if (length.hi < kStnInfinity) {
    addLessEq(g, termOf(RelationTerm::kEnd, a), -length.hi, termOf(RelationTerm::kStart, a));
  }
}

// Each operand b of a hull (intersection) n lies within (around) n.
void addEnvelopeRelations(RelationGraph& g, PNode n, bool hull) {
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    const PNode b = n.operand(i);
    // The operand test skips non-interval operands and the node itself, which would only give
    // relations from a term to itself.
    if (b == n || !isIntervalNode(b)) continue;
    const PNode outer = hull ? n : b;
    const PNode inner = hull ? b : n;
    addLessEq(g, termOf(RelationTerm::kStart, outer), 0, termOf(RelationTerm::kStart, inner));
    addLessEq(g, termOf(RelationTerm::kEnd, inner), 0, termOf(RelationTerm::kEnd, outer));
  }
}

// Rules for before, contains, interval_contains and interval_eq require an asserted node, because
// their relations hold only when the constraint does. Starts, ends, lengths, hulls and
// intersections hold by definition and are read wherever they occur.
void addIntervalRelationRules(PMatcher& matcher, RelationGraph& g) {
  const PAndPattern startOrEnd(orOf(typeStart, typeEnd), valueTypePattern());
  matcher.addRule(startOrEnd, [&g](const PMatcherContext& m) {
    const PNode s = m.root;
    if (s.operandCount() < 1 || !isIntervalNode(s.operand(0))) return;
    // Ties the scalar node to the interval's own start or end, so bounds found through integer
    // relations reach the interval's domain and the reverse.
    addEqual(g, termOf(RelationTerm::kValue, s), 0,
          termOf(s.type() == kind::kStart ? RelationTerm::kStart : RelationTerm::kEnd, s.operand(0)));
  });
  const PAndPattern sameInterval(typeIntervalEq, assertedPattern());
  matcher.addRule(sameInterval, [&g](const PMatcherContext& m) {
    if (m.root.operandCount() < 2) return;
    const PNode a = m.root.operand(0);
    const PNode b = m.root.operand(1);
    if (a == b || !isIntervalNode(a) || !isIntervalNode(b)) return;
    addEqual(g, termOf(RelationTerm::kStart, a), 0, termOf(RelationTerm::kStart, b));
    addEqual(g, termOf(RelationTerm::kEnd, a), 0, termOf(RelationTerm::kEnd, b));
  });
  matcher.addRule(valueTypeInterval, [&g](const PMatcherContext& m) { addLengthRelations(g, m.root); });
  const PAndPattern before(typeBefore, assertedPattern());
  matcher.addRule(before, [&g](const PMatcherContext& m) {
    if (m.root.operandCount() < 2 || !isIntervalNode(m.root.operand(0)) || !isIntervalNode(m.root.operand(1))) {
      return;
    }
    addLessEq(g, termOf(RelationTerm::kEnd, m.root.operand(0)), 0, termOf(RelationTerm::kStart, m.root.operand(1)));
  });
  const PAndPattern contains(typeContains, assertedPattern());
  matcher.addRule(contains, [&g](const PMatcherContext& m) {
    if (m.root.operandCount() < 2) return;
    const PNode a = m.root.operand(0);
    const PNode t = m.root.operand(1);
    if (!isIntervalNode(a) || !isIntScalarNode(t)) return;
    addLessEq(g, termOf(RelationTerm::kStart, a), 0, termOf(RelationTerm::kValue, t));
    // The end is exclusive, and t is an integer, so t < END becomes t + 1 <= END. An interval with
    // start 2 and end 5 contains 2, 3 and 4.
    addLessEq(g, termOf(RelationTerm::kValue, t), 1, termOf(RelationTerm::kEnd, a));
  });
  const PAndPattern within(typeIntervalContains, assertedPattern());
  matcher.addRule(within, [&g](const PMatcherContext& m) {
    if (m.root.operandCount() < 2) return;
    const PNode a = m.root.operand(0);
    const PNode b = m.root.operand(1);
    if (a == b || !isIntervalNode(a) || !isIntervalNode(b)) return;
    addLessEq(g, termOf(RelationTerm::kStart, a), 0, termOf(RelationTerm::kStart, b));
    addLessEq(g, termOf(RelationTerm::kEnd, b), 0, termOf(RelationTerm::kEnd, a));
  });
  matcher.addRule(typeIntervalIntersection,
                  [&g](const PMatcherContext& m) { addEnvelopeRelations(g, m.root, false); });
  matcher.addRule(typeHull, [&g](const PMatcherContext& m) { addEnvelopeRelations(g, m.root, true); });
}

// --- Detection helpers ---

void seedWithDecisions(PDag& dag, const PDagTypeCounts& counts, NodeGroup& group) {
  PMatcher matcher(dag, counts);
  matcher.addRule(orOf(typeInteger, typeInterval),
                  [&group](const PMatcherContext& m) { group.add(m.root.index); });
  matcher.matchAll();
}

// Both families of rules write into the same relation graph during one walk, so the later
// filtering treats integer and interval relations alike.
void collectRelations(PDag& dag, const PDagTypeCounts& counts, RelationGraph& relations) {
  PMatcher matcher(dag, counts);
  const RelationRuleTarget target{matcher, relations};
  const PPatternPtr operands = copyPattern(valueTypePattern());
  addEqualityRelationRules(target, operands);
  addOrderRelationRules(target, operands);
  addIntervalRelationRules(matcher, relations);
  matcher.matchAll();
}

// Must run after the group has grown; otherwise hulls connected only through a relation would be
// missed.
std::vector<PNode> collectHulls(PDag& dag, const PDagTypeCounts& counts, const NodeGroup& group) {
  std::vector<PNode> hulls;
  PMatcher matcher(dag, counts);
  matcher.addRule(PAndPattern(typeHull, PConnectedNodesToGroupPattern<>(group)),
                  [&hulls](const PMatcherContext& m) { hulls.push_back(m.root); });
  matcher.matchAll();
  return hulls;
}

bool relationTouchesGroup(const RelationGraph& relations, const NodeGroup& group) {
  const auto touches = [&group](const DifferenceRelation& r) {
    return group.contains(r.first.node.index) || group.contains(r.second.node.index);
  };
  return std::any_of(relations.equalities.begin(), relations.equalities.end(), touches) ||
         std::any_of(relations.inequalities.begin(), relations.inequalities.end(), touches);
}

// Copies the membership into a vector indexed by node number, the form keepFirstTermsIn takes.
std::vector<bool> membersOf(const NodeGroup& group) {
  std::vector<bool> members(group.nodeCount());
  for (std::uint32_t i = 0; i < members.size(); ++i) members[i] = group.contains(i);
  return members;
}

void traceStnLine(std::int32_t level, const char* text) {
  if (auto* os = trace(TraceChannel::Preprocessing, level)) *os << text << std::endl;
}

// The relation text, whose lines already end with a newline.
void traceStnRelations(std::int32_t level, const RelationGraph& relations) {
  if (auto* os = trace(TraceChannel::Preprocessing, level)) {
    const std::string text = relations.toString();
    *os << text;
    if (!text.empty() && text.back() != '\n') *os << '\n';
    *os << std::flush;
  }
}

}  // namespace

// ---- network nodes ----

std::int64_t StnCalculator::StnIntNode::lowerBound() const { return toNetwork(node_.getBounds().lo); }
// An infinite bound saturates to the network's infinity. The value is read from the graph on each
// call, so a change made through another network node is seen at once.
std::int64_t StnCalculator::StnIntNode::upperBound() const { return toNetwork(node_.getBounds().hi); }

// Raising the lower bound above the upper one would saturate at +inf and
// leave the non-empty [+inf, +inf]: the bounds are emptied directly.
bool StnCalculator::StnIntNode::onInconsistent() {
  node_.intersectBounds(DoubleInterval::empty());
  return false;
}

bool StnCalculator::StnIntNode::setLowerBound(std::int64_t v) {
  // The typed intersection rounds to the node's integer values. With bounds [0, 5] and v = 7 the
  // result is empty and the caller gets false.
  node_.intersectBoundsTyped(halfLine(v, true));
  return !node_.getBounds().isEmpty();
}

bool StnCalculator::StnIntNode::setUpperBound(std::int64_t v) {
  node_.intersectBoundsTyped(halfLine(v, false));
  return !node_.getBounds().isEmpty();
}

// An optional interval is neither active nor ignored: its own bounds can be tightened, but its
// arcs do not push bounds to other nodes until it is known to be present.
bool StnCalculator::StnIntervalNode::isActive() const { return voidFixedTo(*domain_, 0); }
bool StnCalculator::StnIntervalNode::isIgnored() const { return voidFixedTo(*domain_, 1); }

bool StnCalculator::StnIntervalNode::setPresent() {
  domain_->requirePresent(node_);
  return !domain_->isEmpty();
}

// Unlike the integer node, an optional interval survives a contradiction: it becomes void and true
// is returned. False remains for an interval that had to be present.
bool StnCalculator::StnIntervalNode::onInconsistent() {
  domain_->requireAbsent(node_);
  return !domain_->isEmpty();
}

std::int64_t StnCalculator::StnIntervalSNode::lowerBound() const { return toNetwork(domain_->bounds().start.lo); }
std::int64_t StnCalculator::StnIntervalSNode::upperBound() const { return toNetwork(domain_->bounds().start.hi); }

// The result tests the whole domain, not just the start range. An optional interval whose start
// range runs empty can still be void, which is not an empty domain.
bool StnCalculator::StnIntervalSNode::setLowerBound(std::int64_t v) {
  domain_->restrictStart(node_, halfLine(v, true));
  return !domain_->isEmpty();
}

bool StnCalculator::StnIntervalSNode::setUpperBound(std::int64_t v) {
  domain_->restrictStart(node_, halfLine(v, false));
  return !domain_->isEmpty();
}

std::int64_t StnCalculator::StnIntervalENode::lowerBound() const { return toNetwork(domain_->bounds().end.lo); }
std::int64_t StnCalculator::StnIntervalENode::upperBound() const { return toNetwork(domain_->bounds().end.hi); }

// Works on the same domain object as the start node of this interval, so both see each other's
// changes and the same presence state.
bool StnCalculator::StnIntervalENode::setLowerBound(std::int64_t v) {
  domain_->restrictEnd(node_, halfLine(v, true));
  return !domain_->isEmpty();
}

bool StnCalculator::StnIntervalENode::setUpperBound(std::int64_t v) {
  domain_->restrictEnd(node_, halfLine(v, false));
  return !domain_->isEmpty();
}

// ---- the calculator ----

StnCalculator::StnCalculator(PDag& dag) : dag_(&dag), network_(std::make_unique<Network>()) {}

StnCalculator::~StnCalculator() = default;

// The listener has to exist before propagation, since the setters write straight into the graph.
// The result of buildGraph needs no test: with no nodes built, propagateNetwork returns true and
// boundHulls does nothing.
void StnCalculator::run(BoundsCalculatorState& state) {
  BoundsCalculatorListener listener(state);
  buildGraph();
  if (propagateNetwork()) boundHulls();
}

StnCalculator::Propagation StnCalculator::propagateOnly() {
  buildGraph();
  const bool consistent = propagateNetwork();
  return {nodes_.size(), consistent};
}

// The network keeps raw pointers to the nodes and arcs owned here, so all of them are reset
// together. After an early return the calculator is empty and counts as consistent.
bool StnCalculator::buildGraph() {
  nodeRefs_.clear();
  arcs_.clear();
  nodes_.clear();
  hulls_.clear();
  network_ = std::make_unique<Network>();
  loaded_ = false;
  consistent_ = true;

  const PDagTypeCounts counts(*dag_);
  NodeGroup group(dag_->nodeCount());
  seedWithDecisions(*dag_, counts, group);
  if (group.count() == 0) {
    traceStnLine(kStnSummaryLevel, "Fast detection for STN failed.");
    return false;
  }

  RelationGraph relations;
  collectRelations(*dag_, counts, relations);
  if (auto* os = trace(TraceChannel::Preprocessing, kStnDetailLevel)) {
    *os << "Detection for STN before filtering:" << std::endl;
    traceStnRelations(kStnDetailLevel, relations);
  }
  traceStnLine(kStnSummaryLevel, "Detection for STN after filtering:");
  // Tested before the group grows: if no relation has a term among the decisions, there is nothing
  // to grow through.
  if (!relationTouchesGroup(relations, group)) return false;

  group.absorbRelations(relations);
  // The snapshot must follow absorbRelations. Taken earlier, it would hold only the decisions, and
  // relations starting at an absorbed node would be dropped.
  const std::vector<bool> members = membersOf(group);
  RelationGraph::keepFirstTermsIn(relations.equalities, members);
  RelationGraph::keepFirstTermsIn(relations.inequalities, members);
  relations.normalizeDifferences();
  traceStnRelations(kStnSummaryLevel, relations);

  // The flag asks for arcs in both directions. Node and arc numbers are given out as relations are
  // read, so those from equalities come first.
  addArcs(relations.equalities, true);
  addArcs(relations.inequalities, false);
  hulls_ = collectHulls(*dag_, counts, group);
  return true;
}

bool StnCalculator::propagateNetwork() {
  // Also records the result, as boundHulls reads consistent_ later.
  if (nodes_.empty()) return consistent_ = true;
  // Loading happens once per build; a second call only propagates again, from the bounds the graph
  // has by then.
  if (!loaded_) {
    // Nodes go in by creation order, which makes the network's index equal to the number stored in
    // the arcs. They must all be present before the first arc names them.
    for (const auto& node : nodes_) network_->addNode(node.get());
    // The network is handed the address of each arc, so arcs_ must not be changed by anything but
    // a rebuild after this point.
    for (StnArc& arc : arcs_) network_->addArc(arc.sourceNumber(), arc.targetNumber(), &arc);
    loaded_ = true;
    if (auto* os = trace(TraceChannel::Preprocessing, kStnSummaryLevel)) {
      *os << std::endl << "Stn graph has " << nodes_.size() << " nodes and " << arcs_.size() << " arcs" << std::endl;
    }
  }
  consistent_ = network_->propagate();
  return consistent_;
}

void StnCalculator::boundHulls() {
  if (nodes_.empty() || !consistent_) return;
  for (const PNode hull : hulls_) boundHull(hull);
}

// The longest path from the hull's start to its end, over the components
// from the start's on (no earlier one can be reached).
void StnCalculator::boundHull(PNode hull) {
  const NodeRefs refs = refsOf(hull.index);
  // A hull that took part in no arc has no network nodes, so there is no path to measure.
  if (refs.start == Network::kNone || refs.end == Network::kNone) return;
  // Minus infinity marks a node not yet reached from the hull's start, which itself lies at
  // distance 0.
  std::vector<std::int64_t> distances(nodes_.size(), kIntMinusInfinity);
  distances[refs.start] = 0;
  // Component numbers are read just below, so the ordering has to be done first.
  network_->orderComponents();
  const std::uint32_t first = nodes_[refs.start]->component();
  // Going through the components in order lets each one start from finished distances. Take a hull
  // over a and b with minimum lengths 3 and 4, where a ends before b starts: the path start, a, b,
  // end adds up to 0 + 3 + 0 + 4 + 0 = 7, so the hull is at least 7 long.
  for (auto c = first; c < static_cast<std::uint32_t>(network_->nbComponents()); ++c) {
    network_->propagateComponent(c, distances);
  }
  const std::int64_t c = distances[refs.end];
  DoubleInterval length = DoubleInterval::empty();
  // An end that was not reached gives the whole line, which restricts nothing. An undefined
  // distance leaves the range empty, and any other value c gives [c, +inf).
  if (c == kIntMinusInfinity) {
    length = {-kStnInfinity, kStnInfinity};
  } else if (c != kIntUndefined) {
    length = {toFloatInterval({c, c}).lo, kStnInfinity};
  }
  // The cast holds because refsFor is the one place that sets refs.start, and it always puts a
  // start node there.
  auto& domain = static_cast<StnIntervalNode&>(*nodes_[refs.start]).domain();
  domain.restrictCount(hull, length);
}

StnCalculator::NodeRefs StnCalculator::refsOf(std::uint32_t index) const {
  const auto found = nodeRefs_.find(index);
  return found == nodeRefs_.end() ? NodeRefs{} : found->second;
}

// The returned pointer stays valid while more nodes are added, because an unordered_map does not
// move its elements when it rehashes. addArcs relies on this when it looks up the second term
// while holding the refs of the first.
const StnCalculator::NodeRefs* StnCalculator::refsFor(PNode node) {
  if (const auto found = nodeRefs_.find(node.index); found != nodeRefs_.end()) return &found->second;
  NodeRefs refs;
  // Has to be called before the push_back it numbers, as it returns the index the next node will
  // get.
  const auto next = [this] { return static_cast<std::uint32_t>(nodes_.size()); };
  if (isIntervalNode(node)) {
    IntervalDomain* domain = intervalDomainOfNode(node);
    if (domain == nullptr) return nullptr;
    // Start and end are created together with consecutive numbers, even if only one is used in a
    // relation, so an interval has both or neither.
    refs.start = next();
    nodes_.push_back(std::make_unique<StnIntervalSNode>(node, *domain));
    refs.end = next();
    nodes_.push_back(std::make_unique<StnIntervalENode>(node, *domain));
  } else {
    refs.value = next();
    nodes_.push_back(std::make_unique<StnIntNode>(node));
  }
  return &nodeRefs_.emplace(node.index, refs).first->second;
}

// Asking for a part the node lacks, such as the start of a scalar, returns the kNone that NodeRefs
// is initialised with.
std::uint32_t StnCalculator::termNode(std::int32_t kind, const NodeRefs& refs) const {
  switch (kind) {
    case RelationTerm::kValue:
      return refs.value;
    case RelationTerm::kStart:
      return refs.start;
    case RelationTerm::kEnd:
      return refs.end;
    default:
      return Network::kNone;
  }
}

void StnCalculator::addArcs(const std::vector<DifferenceRelation>& relations, bool both) {
  for (const DifferenceRelation& r : relations) {
    const std::int64_t length = arcLength(r.offset);
    // For an inequality the back length is a plain 0, which passes the test below and is not used
    // further.
    const std::int64_t backLength = both ? arcLength(-r.offset) : 0;
    // An equality is dropped as a whole if either direction has no usable length.
    if (length == kIntUndefined || backLength == kIntUndefined) continue;
    // Both terms are checked before refsFor is called, so a relation that cannot become an arc
    // does not leave unused nodes in the network.
    if (!hasNetworkNode(r.first) || !hasNetworkNode(r.second)) continue;
    const NodeRefs* firstRefs = refsFor(r.first.node);
    const NodeRefs* secondRefs = refsFor(r.second.node);
    if (firstRefs == nullptr || secondRefs == nullptr) continue;
    const std::uint32_t from = termNode(r.first.kind, *firstRefs);
    const std::uint32_t to = termNode(r.second.kind, *secondRefs);
    // A relation between a quantity and itself gives no arc.
    if (from == Network::kNone || to == Network::kNone || from == to) continue;
    const auto add = [this](std::uint32_t source, std::uint32_t target, std::int64_t d) {
      // The arc refers to the node objects, not to slots of nodes_, so it stays valid when that
      // vector grows. Its number is its position in arcs_.
      arcs_.emplace_back(static_cast<std::uint32_t>(arcs_.size()), *nodes_[source], source, *nodes_[target], target, d);
    };
    add(from, to, length);
    // For x + 5 = y the arcs are x to y with length 5 and y to x with length -5, which together
    // fix the difference.
    if (both) add(to, from, backLength);
  }
}

}  // namespace vorlan
