// Handlers of the folds of a function over a collection (kinds fun_sum,
// fun_product, fun_min, fun_max, fun_and, fun_or and fun_xor): the sum,
// product, minimum, maximum, conjunction, disjunction or exclusive or of
// f(x) over the elements x of child #0 (an array, a list, a set or an
// interval), f being child #1, a function node called with one argument.
//
// Every class is NodeFunNary<T, Cumulator> over the cumulator of its kind.
// The node keeps a committed and a tentative cumulator. A move is folded
// in from what it changed, in this order:
//   - when f did not change in the move (its node is not dirty), f is
//     applied to the elements that entered the collection (folded in) and
//     then to those that left it (taken back);
//   - when f changed and is an array lookup, f(x) = A[g(x)] with an index
//     expression g that reads no decision, the node reads A instead of
//     calling f: each committed element whose position of A changed moves
//     its contribution from A's committed value to A's current one (the
//     position index tells which elements read which position), then the
//     entered and left elements are folded at A's current values.
// Everything else refolds the whole collection (evaluateFull): an
// untrusted cumulator (see Cumulators.h), a representation that lists no
// changes, a collection undefined at the last commit, a changed function
// that is not an array lookup. The refolded state is tested again after
// an incremental pass.
//
// The position index describes the committed collection after init and
// every commit: for each occurrence of an element x, one count of x under
// position g(x) (undefined positions are not kept); a rollback leaves it
// as it was. Only array lookups keep it; other functions record nothing.
//
// An undefined collection gives NaN in every class, and so does a present
// interval with a bound that is not finite (no finite list of elements).
// Invariants between moves: tentative == committed, no pending records,
// and the node's value is committed.value().
#pragma once

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/collections/Cumulators.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class CompiledSubDagFunction;
template <class T>
class CollectionData;

// The function node is an array lookup: one parameter, a body that is an
// at node with one index over an array node of scalars, and an integer
// index expression that depends on no decision. `index` receives the
// index expression, `array` the array node.
bool isArrayLookupFunction(const KernelDag& kernel, NodeIndex function, NodeIndex* array = nullptr,
                           NodeIndex* index = nullptr);

template <class T, class Cumulator>
class NodeFunNary : public NodeValue<T> {
public:
  // (position, element), both as 64-bit integers.
  struct IndexRecord {
    std::int64_t position;
    std::int64_t element;
    bool operator==(const IndexRecord&) const = default;
  };
  // Position -> element -> number of occurrences.
  using PositionIndex = std::unordered_map<std::int64_t, std::unordered_map<std::int64_t, std::uint32_t>>;

  // The argument type an external function receives: 1 (integer) for the
  // integer sum, 2 (float) otherwise.
  static constexpr std::uint8_t kArgumentType = std::is_same_v<T, long long> ? 1 : 2;

  // Two children, child #0 an array, list, set or interval, child #1 a
  // function (KernelError): "Node <d> must have two children.", "Child #0
  // of <d> must be iterable.", "Child #1 of <d> must be a function.".
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // One step: the collection, the function, then the node's value.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  // The fold from scratch into a local cumulator; touches no field.
  double computeTValue(Dag& dag, NodeIndex node) override;
  // An and fold used as a constraint that must hold (minBound 1) is
  // violated by the number of its false and undefined results, one that
  // must fail (maxBound 0) by 1 when it holds; an or fold that must hold by
  // 1 when it fails, one that must fail by the number of its true and
  // undefined results. An undefined value counts 1 unless the node may be
  // undefined. The other folds: the scalar amounts.
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;

  // tentative := the fold of the whole current collection; the pending
  // records := one per element for an array lookup; the next commit
  // rebuilds the position index from them.
  void evaluateFull(Dag& dag, NodeIndex node);

  const Cumulator& committedCumulator() const noexcept { return committed_; }
  const Cumulator& tentativeCumulator() const noexcept { return tentative_; }
  const PositionIndex& positionIndex() const noexcept { return positionIndex_; }
  const std::vector<IndexRecord>& pendingInserts() const noexcept { return pendingInserts_; }
  const std::vector<IndexRecord>& pendingRemovals() const noexcept { return pendingRemovals_; }
  bool rebuildIndex() const noexcept { return rebuildIndex_; }
  bool isArrayLookup() const noexcept { return lookup_; }
  // How the last evaluate went.
  enum class Path : std::uint8_t { Full, Changes, Lookup };
  Path lastPath() const noexcept { return lastPath_; }
  // The position an array lookup reads for the element x.
  std::int64_t lookupPosition(Dag& dag, double x) const;

protected:
  Cumulator committed_;
  Cumulator tentative_;

private:
  double apply(Dag& dag, double x) const;
  void addElements(Dag& dag);
  void removeElements(Dag& dag);
  void applyArrayChanges();
  void addLookupElements(Dag& dag);
  void removeLookupElements(Dag& dag);
  // The collection went undefined in the move: one undefined term, and the
  // index is emptied at commit (an undefined value has no elements).
  void foldUndefined();
  void flushPositionIndex();

  PositionIndex positionIndex_;
  std::vector<IndexRecord> pendingInserts_;
  std::vector<IndexRecord> pendingRemovals_;
  bool rebuildIndex_ = false;

  // Found in init.
  const CollectionData<double>* view_ = nullptr;  // null: the child holds no numbers
  NodeIndex function_ = 0;
  bool lookup_ = false;
  const CollectionData<double>* arrayView_ = nullptr;  // A, for an array lookup
  CompiledSubDagFunction* indexFunction_ = nullptr;    // g; null when g is the parameter itself
  Path lastPath_ = Path::Full;
};

template <class T>
class NodeFunSum final : public NodeFunNary<T, SumCumulator<T>> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunProduct final : public NodeFunNary<double, ProductIncrementalCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunMin final : public NodeFunNary<double, MinCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunMax final : public NodeFunNary<double, MaxCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunAnd final : public NodeFunNary<double, AndCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunOr final : public NodeFunNary<double, OrCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

class NodeFunXor final : public NodeFunNary<double, XorCumulator> {
public:
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

extern template class NodeFunNary<long long, SumCumulator<long long>>;
extern template class NodeFunNary<double, SumCumulator<double>>;
extern template class NodeFunNary<double, ProductIncrementalCumulator>;
extern template class NodeFunNary<double, MinCumulator>;
extern template class NodeFunNary<double, MaxCumulator>;
extern template class NodeFunNary<double, AndCumulator>;
extern template class NodeFunNary<double, OrCumulator>;
extern template class NodeFunNary<double, XorCumulator>;
extern template class NodeFunNary<long long, AndCumulator>;
extern template class NodeFunSum<long long>;
extern template class NodeFunSum<double>;

}  // namespace vorlan
