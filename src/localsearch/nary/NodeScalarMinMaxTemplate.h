// The incremental handlers of the minimum and maximum kinds: min and max
// (every child weighs 1) and scalar_min and scalar_max (child i weighs
// coefficient i), value
//   min (or max) of the constant and c(i) * x(i) over the positions i,
// folded in position order with the signed-zero minimum (maximum): NaN at
// the first NaN child and for a NaN product (0 * inf), -0 below +0. A
// double-valued node reads an integral child as a double operand (the
// integer infinities as -2^63 and 2^63), as the recomputing handler does.
//
// The extremum is kept by one ExtremumSupport record whose views are the
// children's terms c(i) * x(i) and whose full scan is the fold above: a move
// costs constant time per changed child unless every child attaining the
// extremum changed and none of the changed ones reached it. The record's
// supports are the positions attaining the committed extremum, its improve
// candidates the positions whose term can pass it within the child's
// static bounds while the extremum is strictly inside the node's own bound
// (the lower one for a minimum, the upper one for a maximum).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/nary/ExtremumSupport.h"
#include "localsearch/nary/NaryFrame.h"

namespace vorlan {

// The minimum nodes seen through one class, whatever their representation
// and selector pair.
class NodeScalarMin : public NodeValue<double> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // The weight of child `position`: 1 for min, the kernel coefficient for
  // scalar_min.
  virtual double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const = 0;

  // The committed supports: their number, and one drawn at random
  // (kNoCandidate when there is none; see NodeScalarMinMaxCandidates.h).
  virtual std::uint32_t supportCount() const = 0;
  virtual std::uint32_t randomSupport(std::uint32_t& randomState, std::uint32_t n) const = 0;
};

// The maximum nodes likewise.
class NodeScalarMax : public NodeValue<double> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  virtual double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const = 0;

  virtual std::uint32_t supportCount() const = 0;
  virtual std::uint32_t randomSupport(std::uint32_t& randomState, std::uint32_t n) const = 0;
};

// The handler of both operators: D is decrease for a minimum, increase for
// a maximum. NodeScalarMinTemplate and NodeScalarMaxTemplate name its two
// halves.
template <SupportDirection D, typename S, typename C, typename W, typename T>
class NodeScalarExtremumTemplate final
    : public std::conditional_t<D == SupportDirection::decrease, NodeScalarMin, NodeScalarMax> {
public:
  // The record's subsets sized for n positions and empty.
  explicit NodeScalarExtremumTemplate(std::uint32_t n);

  // At least one child, an empty coefficient row or one coefficient per
  // child, scalar children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The tentative extremum from the children notified in the move.
  void evaluate(Dag& dag, NodeIndex node) override;
  void childModified(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  // Keeps the position's support membership when the value stays.
  void childCommitted(Dag& dag, NodeIndex node, std::uint32_t position, NodeIndex child) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The value check, then the record's check against a rescan.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // The value dump, then the record's lines.
  void writeDump(Dag& dag, NodeIndex node, std::ostream& os) override;

  // The n-ary step of registerNaryStep, the fold computeTValue makes.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // The fold over the children's tentative values.
  double computeTValue(Dag& dag, NodeIndex node) override;
  double coefficientAt(const KernelDag& kernel, NodeIndex node, std::uint32_t position) const override;

  // ---- Move queries (NodeScalarMinMaxCandidates.h) ----
  // On the committed record: a minimum rises through its supports and
  // falls through its improve candidates, a maximum the other way round.
  // The finders draw a member of that set and ask its child; the changing
  // finder moves a node that sits at one of its bounds away from it.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  std::uint32_t nbIncreaseCandidates(const Dag& dag, NodeIndex node) const override;
  std::uint32_t nbDecreaseCandidates(const Dag& dag, NodeIndex node) const override;
  // The member of rank k (kNoCandidate for k at or past the count).
  std::uint32_t increaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override;
  std::uint32_t decreaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const override;
  bool isIncreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const override;
  bool isDecreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const override;
  std::uint32_t randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;
  std::uint32_t randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const override;
  std::uint32_t supportCount() const override;
  std::uint32_t randomSupport(std::uint32_t& randomState, std::uint32_t n) const override;
  // ---- End of the move queries ----

  // The record, for the move queries and the tests.
  const ExtremumSupport<S>& extremum() const { return extremum_; }
  ExtremumSupport<S>& extremum() { return extremum_; }

  // The record's views of this node in `dag`.
  class Views {
  public:
    Views(const Dag& dag, NodeIndex node);
    std::uint32_t size() const { return n_; }
    double committedView(std::uint32_t p) const;
    double tentativeView(std::uint32_t p) const;
    double fullScan() const;
    double nodeBound() const;
    double childBound(std::uint32_t p) const;

  private:
    double term(std::uint32_t p, double x) const;

    const Dag& dag_;
    const KernelDag& kernel_;
    NodeIndex node_;
    std::uint32_t n_;
    bool doubleOperands_;
  };

private:
  // The sets the move queries read for each direction.
  const S& increaseCandidates() const;
  const S& decreaseCandidates() const;
  bool findDirectedDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node, bool up);

  ExtremumSupport<S> extremum_;
};

template <typename S, typename C, typename W, typename T>
using NodeScalarMinTemplate = NodeScalarExtremumTemplate<SupportDirection::decrease, S, C, W, T>;
template <typename S, typename C, typename W, typename T>
using NodeScalarMaxTemplate = NodeScalarExtremumTemplate<SupportDirection::increase, S, C, W, T>;

// The factory's builders for min, max, scalar_min and scalar_max nodes.
Node& createMinTemplate(Dag& dag, NodeIndex node);
Node& createMaxTemplate(Dag& dag, NodeIndex node);
Node& createScalarMinTemplate(Dag& dag, NodeIndex node);
Node& createScalarMaxTemplate(Dag& dag, NodeIndex node);

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_EXTREMUM_TEMPLATES(DECLARE, S)                                                                 \
  DECLARE template class NodeScalarExtremumTemplate<SupportDirection::decrease, S, ConstantSelector,             \
                                                    OneCoefficientSelector, double>;                            \
  DECLARE template class NodeScalarExtremumTemplate<SupportDirection::decrease, S, CoefficientConstantSelector,  \
                                                    CoefficientSelector, double>;                               \
  DECLARE template class NodeScalarExtremumTemplate<SupportDirection::increase, S, ConstantSelector,             \
                                                    OneCoefficientSelector, double>;                            \
  DECLARE template class NodeScalarExtremumTemplate<SupportDirection::increase, S, CoefficientConstantSelector,  \
                                                    CoefficientSelector, double>;
#define VORLAN_EXTREMUM_INSTANCES(S) VORLAN_EXTREMUM_TEMPLATES(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_EXTREMUM_INSTANCES)
#undef VORLAN_EXTREMUM_INSTANCES

}  // namespace vorlan
