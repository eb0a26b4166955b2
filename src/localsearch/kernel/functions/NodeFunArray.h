// Handlers of function arrays: a function of the model applied to every
// element of a domain, an interval (its integers in ascending order) or a
// list (in list order).
//
//   fun_array        NodeFunArray       numbers, recomputed whole at each evaluation
//   pure_fun_array   NodePureFunArray   numbers over a list, recomputed where the list changed
//   array_fun_array  NodeArrayFunArray  arrays: element i is the array an array function returns
//
// Children: #0 the domain, #1 the function, #2 (optional) the initial
// previous value. A function that takes the previous value (an external
// function, or a model function with two parameters) turns the array into
// a scan: a[i] = f(x_i, a[i - 1]), with a[-1] the value of child #2. A model
// function of one parameter gives a[i] = f(x_i). Only the first two
// parameters of a function receive arguments; the others read as
// undefined. An external function receives the element as an integer and
// the previous value as a float, in a pure function array too.
//
// An undefined domain makes the whole array undefined; an undefined
// function result is an element value (NaN, or the undefined flag of an
// element array) and leaves the array defined.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/arrays/NodeResizableArray.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

// The function node `function` takes the previous value: an external
// function, or a model function with at least two parameters.
bool functionUsesPrevious(const KernelDag& kernel, NodeIndex function) noexcept;

// The shared part of fun_array and pure_fun_array: the child checks, the
// argument window, the full computation and the compiled step.
class NodeFunArrayBase : public NodeResizableArray<double> {
public:
  // Throws KernelError, first failing check first: two or three children;
  // child #0 an interval or a list (a list decision for pure_fun_array);
  // child #1 a function or an external function; a function taking the
  // previous value needs a scalar child #2.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The array is undefined and the node is not failable.
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  // Step: domain, nested function, child #2 when present, then the node's
  // vector. Only model functions can be called inside a function body.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // evaluate, commit, then the view.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // The argument types passed with each call: 1 (integer) for the element,
  // 2 (float) for the previous value.
  const std::vector<std::uint8_t>& argumentTypes() const noexcept { return argumentTypes_; }
  // Number of function calls since the Dag was built (the cost of the
  // evaluations).
  std::uint64_t callCount() const noexcept { return calls_; }

protected:
  explicit NodeFunArrayBase(bool listOnly) noexcept : listOnly_(listOnly) {}

  // Sets up the window (the element, then the initial previous value when
  // the function takes it) and the argument types.
  void prepareWindow(Dag& dag, NodeIndex node);
  // Calls the function on the window for element x and moves the window.
  double call(Dag& dag, NodeIndex function, double x);
  // Makes t the previous value of the next call.
  void moveWindow(double t) noexcept {
    if (args_.size() > 1) args_[1] = t;
  }
  // Appends f(x_i) for positions [from, to) of the domain to `out`.
  void computeRange(Dag& dag, NodeIndex node, const CollectionData<double>& domain, std::int64_t from,
                    std::int64_t to, std::vector<double>& out);

  std::vector<double> args_;               // the argument window
  std::vector<std::uint8_t> argumentTypes_;
  std::uint64_t calls_ = 0;

private:
  bool listOnly_;
};

class NodeFunArray final : public NodeFunArrayBase {
public:
  NodeFunArray() noexcept : NodeFunArrayBase(false) {}
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

// The function is pure: its values depend only on the element and on the
// previous value. An evaluation copies from the committed array the
// positions the list's changes cannot reach: the stretch before the first
// changed position, and each stretch after a run of changed positions once
// a recomputed value equals the committed one (at once for a function that
// ignores the previous value). A change of the function or of child #2
// during the move (a body or an initial value reading a decision) makes the
// evaluation recompute everything.
class NodePureFunArray final : public NodeFunArrayBase {
public:
  NodePureFunArray() noexcept : NodeFunArrayBase(true) {}
  void evaluate(Dag& dag, NodeIndex node) override;
  // A change of the function or of the initial value.
  void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // Clean, and the committed values equal a full recomputation over the
  // list (a NaN value compares unequal).
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;

  // Values copied from the committed array by the last evaluation.
  std::uint64_t copiedCount() const noexcept { return copied_; }

private:
  // The list positions the current move changed, ascending, each once.
  void collectChangedPositions(const CollectionData<double>& list);
  void copyCommitted(std::int64_t from, std::int64_t to);

  std::vector<std::int64_t> changed_;
  std::vector<double> scratch_;
  std::uint64_t copied_ = 0;
  bool recomputeAll_ = false;
};

class NodeArrayFunArray final : public NodeResizableArray<UndefinableVector<double>> {
public:
  NodeArrayFunArray();
  NodeArrayFunArray(const NodeArrayFunArray&) = delete;
  NodeArrayFunArray& operator=(const NodeArrayFunArray&) = delete;

  // Throws KernelError, first failing check first: two or three children;
  // child #0 an interval or a list; child #1 an array function; an array
  // function taking the previous array needs three children, an
  // array_fun_arg second parameter and a 1D numeric array child #2.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;
  bool holdsVectors() const override { return true; }

private:
  double currentElement_ = 0.0;
  UndefinableVector<double> previous_;
  CollectionData<double> previousView_;
};

}  // namespace vorlan
