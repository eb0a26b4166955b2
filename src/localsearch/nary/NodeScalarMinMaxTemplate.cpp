/*
 * Connects the graph's callbacks for minimum and maximum nodes to the extremum record. Each
 * callback that needs child data builds a short-lived Views object, which turns child values and
 * bounds into weighted terms, and hands it to the record, which keeps the supports and candidates.
 * During a move, childModified updates the record alone and evaluate then writes the node's
 * tentative value; commit or rollback settles the record and the value pair together. The end of
 * the file makes the explicit instances and the factory functions that build them.
 */
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"

#include <cmath>
#include <ostream>
#include <string>

#include "core/NumericConstants.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/nary/NodeScalarMinMaxCandidates.h"

namespace vorlan {

// The static type of *this selects the visit overload, so a visitor meets every minimum handler as
// a NodeScalarMin, whatever its subset and selectors.
void NodeScalarMin::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeScalarMax::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// ---- Views ----

template <SupportDirection D, typename S, typename C, typename W, typename T>
NodeScalarExtremumTemplate<D, S, C, W, T>::Views::Views(const Dag& dag, NodeIndex node)
    : dag_(dag),
      kernel_(dag.kernel()),
      node_(node),
      n_(kernel_.nbChildren(node)),
      doubleOperands_(isDoubleValued(kernel_, node)) {}

// Committed and tentative views and the full scan all go through here, so their terms are
// comparable: with coefficient -2 a child value of 3 becomes -6 in each of them.
template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::term(std::uint32_t p, double x) const {
  // The conversion has to precede the weighting: an infinite integer child read as 2^63 gives 0
  // under a coefficient of 0, where infinity itself would give NaN.
  if (doubleOperands_) x = asDoubleOperand(kernel_, kernel_.child(node_, p), x);
  if constexpr (W::kWeighted) {
    return W::coefficient(kernel_, node_, p) * x;
  } else {
    return x;
  }
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::committedView(std::uint32_t p) const {
  return term(p, dag_.value(kernel_.child(node_, p)));
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::tentativeView(std::uint32_t p) const {
  return term(p, dag_.tValue(kernel_.child(node_, p)));
}

// The constant is the fold's starting value and has no position of its own: a minimum with
// constant 10 and terms 4 and 7 goes 10, 4, 4. With no children the result is the constant.
template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::fullScan() const {
  double acc = C::constant(kernel_, node_);
  for (std::uint32_t p = 0; p < n_; ++p) {
    const double x = dag_.tValue(kernel_.child(node_, p));
    // The raw child value is tested, before the conversion and weighting in term.
    if (std::isnan(x)) return numeric_constants::kNaN;
    acc = betterOf<D>(acc, term(p, x));  // a NaN product keeps acc NaN
  }
  return acc;
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::nodeBound() const {
  return D == SupportDirection::increase ? kernel_.maxBound[node_] : kernel_.minBound[node_];
}

// The best term child p can offer within its bounds: the bound in the
// direction, or for a weighted position the bound its coefficient's sign
// turns there (a coefficient of 0 takes the other bound; 0 * inf is NaN).
template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::Views::childBound(std::uint32_t p) const {
  const NodeIndex x = kernel_.child(node_, p);
  const double ahead = D == SupportDirection::increase ? kernel_.maxBound[x] : kernel_.minBound[x];
  if constexpr (W::kWeighted) {
    const double behind = D == SupportDirection::increase ? kernel_.minBound[x] : kernel_.maxBound[x];
    const double c = W::coefficient(kernel_, node_, p);
    // For a minimum, a child within [2, 5] and coefficient -3, ahead is 2 and behind is 5; the
    // negative sign picks behind and gives -15, lower than the -6 that ahead would give. The
    // bounds are used as stored, without the operand conversion made in term.
    return c > 0 ? c * ahead : c * behind;
  } else {
    return ahead;
  }
}

// ---- Handler ----

template <SupportDirection D, typename S, typename C, typename W, typename T>
NodeScalarExtremumTemplate<D, S, C, W, T>::NodeScalarExtremumTemplate(std::uint32_t n) {
  // The template keyword is required because the type of extremum_ depends on S; without it the <
  // would parse as a comparison.
  extremum_.template allocate<D>(n);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::checkChildren(const Dag& dag, NodeIndex node) const {
  checkWeightedChildren(dag.kernel(), node, " must have the same number of children and coefficients", isScalar,
                        " must have an integer or double domain.");
}

// Reads nothing from the record, so the result is independent of the incremental state.
template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::computeTValue(Dag& dag, NodeIndex node) {
  return Views(dag, node).fullScan();
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::init(Dag& dag, NodeIndex node) {
  const Views views(dag, node);
  extremum_.template init<D>(views);
  // Both halves of the pair get the record's tentative extremum, so the node starts with equal
  // committed and tentative values. The record must be initialised first, as it supplies that
  // number.
  dag.values(node) = ValuePair{extremum_.tSupportValue, extremum_.tSupportValue};
}

// Only the record changes here; the node's tentative value stays as it was until evaluate runs.
template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::childModified(Dag& dag, NodeIndex node, std::uint32_t position,
                                                               NodeIndex) {
  extremum_.template childModified<D>(Views(dag, node), position);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::evaluate(Dag& dag, NodeIndex node) {
  // The committed half of the pair is left alone, so the move can still be rolled back.
  dag.values(node).tValue = extremum_.template tentativeValue<D>(Views(dag, node));
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::childCommitted(Dag& dag, NodeIndex node, std::uint32_t position,
                                                                NodeIndex) {
  extremum_.template refreshSupport<D>(Views(dag, node), position);
}

// The record and the value pair must move together: findChangingDecision reads the committed value
// from the graph to test the bounds, then draws from the record's sets, and would mix two states
// if one step were missing.
template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::commit(Dag& dag, NodeIndex node) {
  extremum_.template commit<D>(Views(dag, node));
  // The explicit qualification calls the base version directly; a plain commit call would come
  // back to this override and recurse.
  NodeValue<double>::commit(dag, node);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::rollback(Dag& dag, NodeIndex node) {
  NodeValue<double>::rollback(dag, node);
  // The record gets no views here, so restoring it does not depend on whether the children have
  // been rolled back yet.
  extremum_.template rollback<D>();
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
bool NodeScalarExtremumTemplate<D, S, C, W, T>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  // The record's check runs only if the value check succeeds.
  return NodeValue<double>::isCorrectlyCommitted(dag, node) &&
         extremum_.template isCorrectlyCommitted<D>(Views(dag, node));
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  NodeValue<double>::writeDump(dag, node, os);
  extremum_.template writeDump<D>(Views(dag, node), dag.kernel(), node, os);
}

// Nothing of the record is passed on, so the registered step does not depend on the supports or on
// the state of a move.
template <SupportDirection D, typename S, typename C, typename W, typename T>
void NodeScalarExtremumTemplate<D, S, C, W, T>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                                  SubDagFunctionCompiler& compiler) {
  registerNaryStep(kernel, node, compiler);
}

template <SupportDirection D, typename S, typename C, typename W, typename T>
double NodeScalarExtremumTemplate<D, S, C, W, T>::coefficientAt(const KernelDag& kernel, NodeIndex node,
                                                                 std::uint32_t position) const {
  return W::coefficient(kernel, node, position);
}

// The empty first argument makes DECLARE vanish, turning the header's extern declarations into
// instantiation definitions, four for each S. This has to follow the member definitions above and
// those of the included candidates header, since a class instantiation covers only members already
// defined at that point.
#define VORLAN_EXTREMUM_INSTANCES(S) VORLAN_EXTREMUM_TEMPLATES(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_EXTREMUM_INSTANCES)
#undef VORLAN_EXTREMUM_INSTANCES
#undef VORLAN_EXTREMUM_TEMPLATES

namespace {

// These aliases leave S as the single open parameter, the form in which emplaceOverSubset takes
// them. Their selector pairs match those of VORLAN_EXTREMUM_TEMPLATES, so the factories build
// classes that are explicitly instantiated above.
template <typename S>
using MinOf = NodeScalarMinTemplate<S, ConstantSelector, OneCoefficientSelector, double>;
template <typename S>
using MaxOf = NodeScalarMaxTemplate<S, ConstantSelector, OneCoefficientSelector, double>;
// The weighted kinds change both selectors at once: the constant comes from
// CoefficientConstantSelector whenever the weights come from CoefficientSelector.
template <typename S>
using ScalarMinOf = NodeScalarMinTemplate<S, CoefficientConstantSelector, CoefficientSelector, double>;
template <typename S>
using ScalarMaxOf = NodeScalarMaxTemplate<S, CoefficientConstantSelector, CoefficientSelector, double>;

}  // namespace

// Each factory fixes the direction and the selectors and leaves the choice of S to
// emplaceOverSubset.
Node& createMinTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<MinOf>(dag, node); }
Node& createMaxTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<MaxOf>(dag, node); }
Node& createScalarMinTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<ScalarMinOf>(dag, node); }
Node& createScalarMaxTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<ScalarMaxOf>(dag, node); }

}  // namespace vorlan
