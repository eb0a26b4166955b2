// Handler of sort nodes (kind sort): the elements of a one-dimensional
// array, a list or a set (child #0) in ascending order, or in ascending
// order of a key function (child #1, a function of one argument).
//
// The value is a pair of vectors of doubles, committed and tentative, shown
// to readers through a VectorPair view: readers of the current value see
// the tentative vector while the modified flag is set, the committed one
// otherwise. The value is undefined (flag set, vector empty) when child #0
// is undefined, when an element is NaN (without key) or when a key is NaN.
//
// Order: a stable sort by value, or by key. With a key, equal keys keep
// the order of child #0, except over a set, where they are ordered by
// value.
//
// Sorting anew costs O(n log n) per move; two cases reuse the committed
// vector instead when a move changed few elements:
// - child #0 is a set decision: the values that left the set are erased
//   and those that entered it inserted at their place (by value or by
//   key), unless fewer than kMinPatchedSetSize elements remain or more
//   than kPatchFraction of them entered;
// - child #0 is an array of more than kLargeArrayChildren scalar children
//   and there is no key: for each changed position the committed element
//   is taken out and the current one put in, unless more than
//   kPatchFraction of the positions changed.
// Both give the sorted vector a fresh sort would give (up to the relative
// order of -0 and +0); a NaN met on the way makes the node sort anew, which
// then yields the undefined value. A change inside the key function's body
// (the function node itself evaluated in the move) also makes it sort anew:
// the committed order then follows keys that no longer hold.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

class NodeSort final : public NodeIndexable<double> {
public:
  static constexpr std::uint32_t kLargeArrayChildren = 40;
  static constexpr std::int64_t kMinPatchedSetSize = 40;
  static constexpr double kPatchFraction = 0.2;

  // How the last evaluation computed the tentative vector.
  enum class Evaluation : std::uint8_t { None, FullSort, SetPatch, ArrayPatch };

  // One or two children; child #0 a list, a set or a numeric array; child
  // #1 a function of one argument whose value type is child #0's.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The committed vector equals a fresh sort of child #0 (same bits, or
  // both NaN), or both are undefined; false in the middle of a move.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  // Undefined and not failable.
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: child #0, the key function when there is one, the output.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Sorts anew, commits, then builds the view.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  const std::vector<double>& committedValues() const noexcept { return committed_; }
  const std::vector<double>& tentativeValues() const noexcept { return tentative_; }
  bool committedUndefined() const noexcept { return committedUndefined_; }
  bool tentativeUndefined() const noexcept { return tentativeUndefined_; }
  bool modified() const noexcept { return modified_; }
  Evaluation lastEvaluation() const noexcept { return lastEvaluation_; }

private:
  // Child #0 sorted anew into `out`; false (out empty) when undefined.
  bool sortAfresh(Dag& dag, NodeIndex node, std::vector<double>& out);
  // keys_ := the key of every element of `values`; at the first NaN key
  // both are cleared and false is returned.
  bool computeKeys(Dag& dag, std::vector<double>& values);
  double keyOf(Dag& dag, double x);
  bool evaluateSetPatch(Dag& dag, NodeIndex node);
  bool evaluateArrayPatch(Dag& dag, NodeIndex node);
  bool fullSortIntoTentative(Dag& dag, NodeIndex node);

  std::vector<double> committed_;
  std::vector<double> tentative_;
  bool committedUndefined_ = false;
  bool tentativeUndefined_ = false;
  bool modified_ = false;
  Evaluation lastEvaluation_ = Evaluation::None;

  const CollectionData<double>* source_ = nullptr;  // child #0's view; null: undefined
  NodeIndex function_ = ~NodeIndex{0};             // the key function, or none
  std::uint8_t argumentType_ = 0;                  // the value type of its argument
  bool tiesByValue_ = false;                       // child #0 is a set
  std::vector<double> keys_;                       // parallel to the vector being patched
  std::vector<std::pair<double, double>> byKey_;   // scratch of the keyed sort
  std::vector<double> check_;                      // scratch of isCorrectlyCommitted
};

// Reorders `values` by ascending keys (keys[i] the key of values[i]),
// stably; equal keys by ascending value when `tiesByValue`. `scratch` is
// working storage.
void sortByKeys(std::vector<double>& values, const double* keys, bool tiesByValue,
                std::vector<std::pair<double, double>>& scratch);

}  // namespace vorlan
