// The sub-DAG evaluation context (arena) of one Dag: the frame-local
// storage of the nodes that compiled functions compute, the innermost
// running frame, the compiled body of every function node and the cache of
// functions compiled from definitions.
//
// While a compiled function runs, its nodes must not touch the Dag's value
// pairs or the collection views their handlers keep for the main model:
// the same body is evaluated many times with different arguments, often in
// the middle of a move. Each body node therefore gets storage of its own
// here, created on first request and kept, keyed by node, for the
// context's life: a scalar cell (0.0 when new), or for a collection node
// its storage and the CollectionData record through which parents inside
// a body read it. Every compiled function containing the node shares that
// storage, and each run overwrites it in place.
//
// Storage by kind (records of numbers unless said):
//   array                          a children array: the children's values
//                                  read through the current frame; the
//                                  node's own step writes nothing
//   array_fun_arg, fun_array, pure_fun_array, array_fun_call,
//   array_external_eval, sort, int_cumul, interval_cumul, step_cumul,
//   fun_distinct, distinct, intersection, union
//                                  a vector and a Vector record over it
//   array_fun_array                a vector of vectors and a Vector record
//                                  of vectors over it
//   interval kinds (value kind 4)  an IntervalCell and a Range record
//   at_scalar_array, at_list, at_set
//                                  an alias cell (null: no target yet) and
//                                  an Alias record over it
//   at_array_of_arrays, at_interval_array
//                                  the same, with a record of node ids
//   at_fun_array                   a vector and an undefinable vector pair
//                                  record over it (twice the same vector)
//   any other kind                 none (null references)
// Both states of every record are the same storage: a frame has one state.
//
// The context belongs to one Dag, built by the Dag before any handler and
// destroyed with it; only the Dag's thread uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

class Dag;
class SubDagFunctionDefinition;
template <class T>
class CollectionData;

class SubDagEvaluationContext {
public:
  explicit SubDagEvaluationContext(Dag& dag);
  ~SubDagEvaluationContext();
  SubDagEvaluationContext(const SubDagEvaluationContext&) = delete;
  SubDagEvaluationContext& operator=(const SubDagEvaluationContext&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const KernelDag& kernel() const noexcept;

  // --- References handed to the compiler; each carries the node's value
  // kind and number type.

  // The node's scalar cell, created holding 0.0.
  ValueSlot scalarRef(NodeIndex node);
  // The record through which parents inside a body read the node (null
  // for kinds without storage).
  ValueSlot collectionRef(NodeIndex node);
  // The storage the node's own step writes: the vector, vector of vectors,
  // interval cell or element vector, or the current alias target (null
  // while the node's step has not run); null for an array and for kinds
  // without storage.
  ValueSlot outputRef(NodeIndex node);

  // The alias cell of an indexing node, which its step sets to the view it
  // designates (null: none). Created with the node's storage.
  const CollectionDataBase*& aliasTarget(NodeIndex node);

  // --- Frames.

  EvaluationFrame* currentFrame() const noexcept { return currentFrame_; }
  void setCurrentFrame(EvaluationFrame* frame) noexcept { currentFrame_ = frame; }
  // A cell holding this context's address, for the children-array records
  // that reach the current frame through it.
  const SubDagEvaluationContext* const* selfCell() const noexcept { return &self_; }

  // What a parameter slot designates until it is bound: a NaN cell for a
  // scalar parameter, an undefined collection for the others.
  double* unboundScalar() noexcept { return &unboundScalar_; }
  const CollectionDataBase* unboundCollection() const noexcept;

  // --- Compiled functions.

  // Compiles the body of every function, array_function and
  // interval_function node of the model, at the node's position among the
  // function nodes, checking the children of each function node and of
  // each node it registers (KernelError). Called by the Dag set-up once
  // the handlers exist and before they are initialised: a call's init
  // evaluates its function.
  void compileFunctionBodies();
  // The compiled body of a function node; null before compileFunctionBodies
  // or for another kind.
  CompiledSubDagFunction* functionBody(NodeIndex functionNode) const noexcept;
  // The compiled body of the function node with parameter i bound to
  // args[i] for every i < count (the others keep their binding).
  CompiledSubDagFunction* bindArguments(NodeIndex functionNode, const double* args, std::uint32_t count);
  // The function compiled for a definition equal to `definition` (same
  // parameter list, same root list), compiled and cached on the first
  // request. The cache keeps its own copies of both lists, so the caller's
  // definition may die at once. Compilation errors leave the cache as it
  // was. The result stays valid for the context's life.
  CompiledSubDagFunction* getOrCompileSubDagFunction(const SubDagFunctionDefinition& definition);
  // As above, but null when some node of the body has no evaluation step
  // (the sub-DAGs that routing detection cuts out of a model may hold one).
  CompiledSubDagFunction* tryCompileSubDagFunction(const SubDagFunctionDefinition& definition);
  std::size_t cachedFunctionCount() const noexcept { return cacheSize_; }

private:
  struct NodeStorage;
  struct CacheEntry {
    std::vector<NodeIndex> parameters;
    std::vector<NodeIndex> roots;
    std::unique_ptr<CompiledSubDagFunction> function;
  };

  ValueSlot referenceTo(NodeIndex node, void* value) const noexcept;
  NodeStorage& storageOf(NodeIndex node);

  Dag* dag_;
  std::unordered_map<NodeIndex, std::unique_ptr<double>> scalarCells_;
  std::unordered_map<NodeIndex, std::unique_ptr<NodeStorage>> storage_;
  EvaluationFrame* currentFrame_ = nullptr;
  const SubDagEvaluationContext* self_ = this;
  double unboundScalar_;
  UndefinableVector<double> unboundVector_;
  std::unique_ptr<CollectionData<double>> unboundCollection_;
  std::vector<std::unique_ptr<CompiledSubDagFunction>> functionBodies_;
  // By definition hash; entries with equal hashes share the bucket.
  std::unordered_map<std::uint64_t, std::vector<CacheEntry>> compiledCache_;
  std::size_t cacheSize_ = 0;
};

}  // namespace vorlan
