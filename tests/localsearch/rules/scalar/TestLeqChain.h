// A chain rule for the tests of the shared chain operations: over a list
// decision of n elements (node 0) and one integer decision per element
// (nodes 1 .. n), term t asks x[prev] + offset(t) <= x[next] for the
// elements at its previous and next positions, with unit coefficients. A
// term is repaired by raising the next decision, then lowering the previous
// one, as far as their bounds and the move's directions allow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/scalar/RuleChainBase.h"
#include "localsearch/rules/scalar/RuleChainStructure.h"
#include "localsearch/rules/RuleBench.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_chain {

// A list of elements or values as the failure messages print them.
inline std::string show(const std::vector<std::int64_t>& v) {
  // An empty vector prints as [], since the separator is written only before the second and later
  // entries.
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i ? ", " : "") << v[i];
  os << "]";
  return os.str();
}

// Describes the terms by list positions, not by elements: entry t of prev and entry t of next
// belong together, so both vectors need the same length.
struct ChainSpec {
  std::vector<std::uint32_t> prev, next;  // one entry per term
  std::vector<double> data;               // per element, or empty
  std::vector<std::uint32_t> indicesData;
  std::optional<ConstantMatrix> matrix;   // read at (prev, next) when set
};

// Control goes back and forth between the two bases. The Rule overrides hand over to the shared
// chain operations, and those call back here for what depends on the shape of a term: which
// positions it reads, whether it holds, and how it is exchanged or repaired. The term functions
// read the tentative list and values, so their answers change as soon as a term is exchanged or
// repaired.
class TestLeqChain final : public Rule, public RuleChainBase {
public:
  // decisions is indexed by element, so it needs an entry for every element the list can hold. The
  // positions go to the base only when there is a matrix to read at them; without one it receives
  // empty vectors. The spec is copied from, not moved, because its vectors are read several times.
  TestLeqChain(NodeIndex listId, std::uint32_t domainSize, std::vector<NodeIndex> decisions, ChainSpec spec,
               std::uint32_t matrixId)
      : Rule(RuleType::LeqChainInt),
        RuleChainBase(listId, domainSize, spec.data, matrixId, spec.indicesData,
                      matrixId == kNoMatrix ? std::vector<std::uint32_t>{} : spec.prev,
                      matrixId == kNoMatrix ? std::vector<std::uint32_t>{} : spec.next),
        decisions_(std::move(decisions)),
        prev_(spec.prev),
        next_(spec.next) {
    // The reverse lookups are built from the members, so they must follow the initialiser list:
    // position to terms for each side, and node to elements.
    byPrev_ = termsByPosition(prev_);
    byNext_ = termsByPosition(next_);
    elements_ = elementsByNode(decisions_);
    initMaxIndices({&prev_, &next_});
    hasStructure_ = true;
  }

  // Rule.
  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(decisions_.size()) + 1; }
  // The decisions come first and the list last, which matches the extra 1 in nbNodes: with four
  // decisions, node(4) is the list.
  NodeIndex node(std::int32_t i) const override {
    return static_cast<std::size_t>(i) < decisions_.size() ? decisions_[static_cast<std::size_t>(i)] : listId_;
  }
  RuleStatus propagate(RulesNetwork& network) const override { return propagateChain(network); }
  void schedule(RulesNetwork& network, NodeIndex node) const override {
    scheduleChain(network, node, RuleChainStructure::kNoSkip);
  }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t) const override {
    return std::make_unique<RuleChainStructure>(network, listId_, level());
  }
  bool isSatisfied(const RulesNetwork& network) const override { return isChainSatisfied(network); }

  // RuleChainBase.
  const Rule& chainRule() const noexcept override { return *this; }
  // The same element map is passed for both sides, because x[prev] and x[next] are read from one
  // decision array; the position maps differ.
  bool watchesNode(RuleChainStructure& s, NodeIndex node) const override {
    return watchesNodeThrough(s, node, elements_, elements_, byPrev_, byNext_);
  }
  TermRange rangeForListChange(RuleChainStructure& s) const override {
    return rangeForListChangeThrough(s, byPrev_, byNext_);
  }
  TermRange rangeForNodeChange(RuleChainStructure& s, NodeIndex node) const override {
    return rangeForNodeChangeThrough(s, node, elements_, elements_, byPrev_, byNext_);
  }
  // Tells where a position is read once term t is exchanged. With prev 0 and next 1, position 0
  // maps to 1, 1 maps to 0, and 2 stays 2.
  std::uint32_t swappedPosition(std::uint32_t t, std::uint32_t p) const override {
    return p == prev_[t] ? next_[t] : p == next_[t] ? prev_[t] : p;
  }
  bool isTermSatisfied(const RulesNetwork& n, std::uint32_t t) const override {
    return excess(n, prevNode(n, t), nextNode(n, t), termOffset(n, t)) <= 0;
  }
  // Tries the exchange without touching the list: the two nodes trade roles, and the offset is
  // taken anew because it may depend on which element stands where.
  bool isTermSatisfiedIfSwapped(const RulesNetwork& n, std::uint32_t t) const override {
    return excess(n, nextNode(n, t), prevNode(n, t), swappedTermOffset(n, t)) <= 0;
  }
  // Compares the total room of both decisions with the excess. With 3 + 1 against 2 the excess is
  // 2, so a room of 1 on each side is just enough.
  bool isTermRepairable(const RulesNetwork& n, std::uint32_t t) const override {
    return room(n, prevNode(n, t), nextNode(n, t)) >= excess(n, prevNode(n, t), nextNode(n, t), termOffset(n, t));
  }
  bool isTermRepairableIfSwapped(const RulesNetwork& n, std::uint32_t t) const override {
    return room(n, nextNode(n, t), prevNode(n, t)) >=
           excess(n, nextNode(n, t), prevNode(n, t), swappedTermOffset(n, t));
  }
  void swapTerm(RulesNetwork& n, std::uint32_t t) const override {
    // Both decisions are looked up before the exchange, while the positions still hold the old
    // elements.
    const NodeIndex noted[2] = {prevNode(n, t), nextNode(n, t)};
    exchangeElements(n, t, prev_[t], next_[t], noted);
  }
  // Takes the excess first from the next decision, then from the previous one. For 3 + 1 <= 2 with
  // an upper bound of 3 on the next decision, that one rises by 1 and the previous one falls from
  // 3 to 2, giving 2 + 1 <= 3. When the room is too small it returns false but keeps the moves
  // made so far, so isTermRepairable is the test to make beforehand.
  bool repairTerm(RulesNetwork& n, std::uint32_t t) const override {
    const NodeIndex a = prevNode(n, t);
    const NodeIndex b = nextNode(n, t);
    double e = excess(n, a, b, termOffset(n, t));
    const KernelDag& kernel = n.dag().kernel();
    if (e > 0 && RulesNetwork::canIncrease(n, b)) {
      // The step is capped by the distance to the bound, so a value inside its range stays inside.
      const double up = std::min(e, kernel.maxBound[b] - n.dag().tValue(b));
      n.dag().setScalarValue(b, n.dag().tValue(b) + up);
      e -= up;
      // Reported after the new value is set, so whoever reacts to the report reads the new value.
      reportChange(n, b);
    }
    // Skipped when the raise has already absorbed everything; otherwise e holds just the part
    // still left.
    if (e > 0 && RulesNetwork::canDecrease(n, a)) {
      const double down = std::min(e, n.dag().tValue(a) - kernel.minBound[a]);
      n.dag().setScalarValue(a, n.dag().tValue(a) - down);
      e -= down;
      reportChange(n, a);
    }
    return e <= 0;
  }

  // Goes from term to position, from position to the element now there, and from element to its
  // decision. The position must lie inside the current list, so this is meant for active terms.
  NodeIndex prevNode(const RulesNetwork& n, std::uint32_t t) const { return decisions_[elementAt(n, prev_[t])]; }
  NodeIndex nextNode(const RulesNetwork& n, std::uint32_t t) const { return decisions_[elementAt(n, next_[t])]; }
  const TermsByPosition& byPrev() const noexcept { return byPrev_; }
  const TermsByPosition& byNext() const noexcept { return byNext_; }
  const std::vector<std::uint32_t>& prev() const noexcept { return prev_; }
  const std::vector<std::uint32_t>& next() const noexcept { return next_; }

private:
  // How far the left side exceeds the right: positive when the term is broken, zero or negative
  // when it holds.
  static double excess(const RulesNetwork& n, NodeIndex a, NodeIndex b, double offset) {
    return n.dag().tValue(a) + offset - n.dag().tValue(b);
  }
  // How much of an excess the two decisions could absorb together. A decision that may not go the
  // useful way adds nothing, and unit coefficients let the two distances be summed as they are.
  static double room(const RulesNetwork& n, NodeIndex a, NodeIndex b) {
    const KernelDag& kernel = n.dag().kernel();
    double r = 0;
    if (RulesNetwork::canIncrease(n, b)) r += kernel.maxBound[b] - n.dag().tValue(b);
    if (RulesNetwork::canDecrease(n, a)) r += n.dag().tValue(a) - kernel.minBound[a];
    return r;
  }

  // Indexed by element, not by list position.
  std::vector<NodeIndex> decisions_;
  std::vector<std::uint32_t> prev_, next_;
  TermsByPosition byPrev_, byNext_;
  ElementsByNode elements_;
};

// Node 0: a list over 0 .. n - 1; nodes 1 .. n: integer decisions in
// [lo, hi]; node n + 1: an integer decision, the objective.
inline KernelDagBuilder chainModel(std::uint32_t n, double lo, double hi) {
  KernelDagBuilder b;
  b.kinds.push_back(kind::kList);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(0);
  // Runs up to and including n: n decisions for the elements plus one for the objective, which
  // makes n + 2 nodes with the list.
  for (std::uint32_t e = 0; e <= n; ++e) {
    b.kinds.push_back(kind::kInteger);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
  }
  // No node has children; the vector still needs one entry per node, like failable below.
  b.children.resize(n + 2);
  b.objectives = {n + 1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(n + 2);
  auto structure = std::make_unique<NodeListStructure>();
  structure->node = 0;
  structure->domainSize = n;
  // Any length from empty to all n elements is allowed, so tests can use lists too short for some
  // terms.
  structure->minSize = 0;
  structure->maxSize = n;
  b.structures.push_back(std::move(structure));
  return b;
}

// The context over the chain kernel brought to a committed list and
// committed decisions, then the network over the chain (and `extraWatchers`
// more chains over the same list, which turn the position cache off).
struct ChainBench : testing_rule_bench::RuleBench {
  static constexpr NodeIndex kList = 0;

  ChainBench(std::uint32_t n, double lo, double hi, const std::vector<std::int64_t>& list,
             const std::vector<double>& values, const ChainSpec& spec, int extraWatchers = 0)
      : RuleBench(
            chainModel(n, lo, hi),
            [&](Dag& d) {
              // This callback is handed to the base constructor, before the members of this struct
              // exist. It therefore uses the parameter n and static functions, not n_.
              setListOn(d, list);
              for (std::uint32_t e = 0; e < n; ++e) d.setScalarValue(decision(e), values[e]);
            },
            true, 17),
        n_(n) {
    DetectedRules detected;
    // The matrix is registered before the rules are made, since each rule is given its id.
    const std::uint32_t matrixId =
        spec.matrix ? static_cast<std::uint32_t>(detected.matrices->add(spec.matrix)) : RuleChainBase::kNoMatrix;
    std::vector<NodeIndex> decisions;
    for (std::uint32_t e = 0; e < n; ++e) decisions.push_back(decision(e));
    // Builds one chain even with no extra watchers; that first one is what chain() returns by
    // default.
    for (int i = 0; i <= extraWatchers; ++i) {
      detected.rules.push_back(std::make_unique<TestLeqChain>(kList, n, decisions, spec, matrixId));
    }
    startDetected(std::move(detected));
  }

  // Element e lives at node e + 1, as node 0 is the list.
  static NodeIndex decision(std::uint32_t e) { return e + 1; }
  const TestLeqChain& chain(std::size_t i = 0) const {
    // The cast holds because the constructor adds rules of this one type; i must not exceed the
    // number of extra watchers.
    return static_cast<const TestLeqChain&>(*fixedFields->rules()[i]);
  }
  RuleChainStructure& structure(std::size_t i = 0) const { return chain(i).structureIn(*network); }

  // The move makes the tentative list `list`.
  void setList(const std::vector<std::int64_t>& list) { setListOn(dag, list); }
  static void setListOn(Dag& d, const std::vector<std::int64_t>& list) {
    // Cutting to the new length first drops the old tail, so a shorter list keeps no stale
    // elements.
    d.truncateList(kList, static_cast<std::uint32_t>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      d.setListElement(kList, static_cast<std::uint32_t>(i), static_cast<double>(list[i]));
    }
  }
  std::vector<std::int64_t> tentativeList() const {
    std::vector<std::int64_t> out;
    // Read through the view of the first chain's structure, so the result is the list as that rule
    // sees it.
    const auto& view = chain().structureIn(*network).view();
    const std::int64_t size = view.size();
    for (std::int64_t p = 0; p < size; ++p) out.push_back(view.elementAt(p));
    return out;
  }
  // Ordered by element and not by list position, with the objective left out.
  std::vector<double> tentativeValues() const {
    std::vector<double> out;
    for (std::uint32_t e = 0; e < n_; ++e) out.push_back(dag.tValue(decision(e)));
    return out;
  }
  void evaluate() { dag.evaluateUpToLevel({kernel.nbPriorities, false}); }

  std::uint32_t n_;
};

}  // namespace vorlan::testing_chain
