// Handlers of interval-valued operators: the value is a half-open range of
// integers [start, end) with a presence flag.
//
// NodeInterval holds the committed and the tentative interval and shows
// both through its collection view, of the Range kind, built at init
// (Empty before). Start and end are integers held in doubles, with the
// kernel's specials (NaN undefined, the infinities). A present interval
// holds start .. end - 1, so [a, a) is present and empty; an absent one
// (presence false) holds nothing. The operators below give an undefined
// interval (a NaN bound) presence true: it is undefined, not absent, and
// counts as violated unless the node is failable.
//
// NodeRange (kind range): the integers between its two scalar children,
// range(a, b) = [a, b), absent when b < a.
//
// NodeIntervalFunCall (kind interval_fun_call): the interval an interval
// function (child #0) returns for the other children's values, as many as
// the function has parameters. A result with an undefined bound gives
// (NaN, NaN, present).
//
// NodeAtInterval (at_interval), NodeBinaryIntervalIntersection
// (interval_intersection of two intervals) and NodeIntervalFunction
// (interval_function, which holds no value) are described below; the
// interval decision is NodeIntervalVar (NodeIntervalVar.h), the scalar
// readers of intervals are in NodeIntervalReaders.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {

// The tentative (committed) interval shown by a view of the Range kind:
// an interval node's view or an interval cell's record inside a function
// body. (NaN, NaN, present), the undefined interval, for a null view and
// for a view of another kind.
IntervalCell tentativeIntervalOf(const CollectionDataBase* view) noexcept;
IntervalCell committedIntervalOf(const CollectionDataBase* view) noexcept;

// An interval is defined when its start and its end are numbers.
inline bool isDefinedInterval(const IntervalCell& c) noexcept { return c.start == c.start && c.end == c.end; }

// The views of the first (up to two) interval children of a node, looked
// up once, at the node's init.
class IntervalOperandViews {
public:
  void bind(const Dag& dag, NodeIndex node);
  IntervalCell tentative(std::uint32_t position) const noexcept { return tentativeIntervalOf(views_[position]); }
  IntervalCell committed(std::uint32_t position) const noexcept { return committedIntervalOf(views_[position]); }

private:
  std::array<const CollectionDataBase*, 2> views_{};
};

// The intersection of two intervals: undefined (NaN, NaN, present) when a
// bound of either is NaN; for two present intervals (max start, min end),
// present when it is not empty (end >= start: touching intervals meet in
// a present interval of length 0); otherwise the absent (+inf, -inf).
IntervalCell intersectIntervals(const IntervalCell& a, const IntervalCell& b) noexcept;

// The child checks of the interval handlers built over many intervals.
// Hull of intervals: any number of children, each an interval ("Child #<j>
// of <d> must be an interval.", j one-based).
void checkHullChildren(const KernelDag& kernel, NodeIndex node);
// Intersection of intervals: "Node<d> must have at least one child." (no
// blank after "Node") without children, then the hull's check.
void checkIntersectionTemplateChildren(const KernelDag& kernel, NodeIndex node);

class NodeInterval : public NodeIndexable<double> {
public:
  // The tentative interval becomes the committed one, and back.
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // An interval with a NaN bound, unless the node is failable.
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  double committedStart() const noexcept { return committedStart_; }
  double committedEnd() const noexcept { return committedEnd_; }
  bool committedPresent() const noexcept { return committedPresent_; }
  double tentativeStart() const noexcept { return tentativeStart_; }
  double tentativeEnd() const noexcept { return tentativeEnd_; }
  bool tentativePresent() const noexcept { return tentativePresent_; }

  // The presence of [start, end): true with a NaN bound, else end >= start.
  static bool presenceOf(double start, double end) noexcept;

protected:
  // Points the view at the six fields (Range representation).
  void bindView() noexcept;
  void setTentative(double start, double end, bool present) noexcept;
  void setCommitted(double start, double end, bool present) noexcept;

private:
  double committedStart_ = 0;
  double committedEnd_ = 0;
  bool committedPresent_ = true;
  double tentativeStart_ = 0;
  double tentativeEnd_ = 0;
  bool tentativePresent_ = true;
};

class NodeRange final : public NodeInterval {
public:
  // Exactly two children, each a boolean or integer scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // Both intervals from the children: the committed one from their
  // committed values, the tentative one from their tentative values.
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: start, end, then the node's interval.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // As evaluate, then the view.
  void init(Dag& dag, NodeIndex node) override;
};

// The interval function node's body evaluated on args[0 .. count - 1]
// (bound to its parameters in order), outside any running call: the
// result's tentative start, end and presence, (NaN, NaN, present) when it
// is undefined or the node has no compiled body.
IntervalCell evaluateIntervalFunction(Dag& dag, NodeIndex function, const double* args, std::uint32_t count);

class NodeIntervalFunCall final : public NodeInterval {
public:
  // At least one child; child #0 an interval function whose parameter
  // count is the number of the other children; each of those a scalar.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The tentative interval from the arguments' tentative values; the
  // committed one stays.
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the nested function, each argument, then the node's
  // interval.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Sizes the argument buffer, evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;

private:
  std::vector<double> arguments_;  // one per argument child, overwritten by each evaluation
};

// at_interval (kind at_interval): child #1 an array of intervals
// (interval_array or at_interval_array, possibly nested), the others its
// indices. The interval is a copy of the designated interval node's; the
// undefined interval (NaN, NaN, present) when an index is NaN or out of
// range, an array on the way is undefined, or the designated node shows
// no defined interval.
class NodeAtInterval final : public NodeInterval {
public:
  // Throws KernelError, in this order: "Node <d> must have at least two
  // children."; "Child #<j> of <d> must be an integer." (index j, one-based,
  // not a boolean or integer scalar); "Child #1 of <d> must be an interval
  // array."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The tentative interval from the tentative indices and the designated
  // interval's tentative value.
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: every child, then the node's interval.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;
};

// interval_intersection of exactly two intervals (intersectIntervals).
class NodeBinaryIntervalIntersection final : public NodeInterval {
public:
  // Throws KernelError "Node<d> must have exactly 2 children." (no blank
  // after "Node"), then "Child #<j> of <d> must be an interval."
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: both children, then the node's interval.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Finds the children's views, evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;
  // The committed interval is the intersection of the children's current
  // intervals: both undefined, or both empty (absent), or the same bounds
  // and present.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;

private:
  IntervalOperandViews operands_;
};

// interval_function: a function whose last child, the body, is an interval
// expression and whose other children are its scalar parameters (fun_arg).
// It holds no value: interval calls run its compiled body.
class NodeIntervalFunction final : public NodeSetAnyType {
public:
  // Throws KernelError, in this order: "Node <d> must have at least 1
  // child."; "Last child of <d> must be an interval." (its kind not of the
  // interval class); "Child <index> of <d> must be a scalar function
  // argument." (a parameter not of kind fun_arg).
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Nothing: readers compile the body as a function child.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
};

}  // namespace vorlan
