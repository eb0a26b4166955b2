// Kernel models calling host functions, for the tests of the external-call
// handlers, their argument lists and the API views of node values.
//
// A host function is a test callable behind a model function object
// (BExternalFunctionData / BArrayExternalFunctionData) that counts its
// calls and may keep a copy of what it read. Models are rows (one per
// node) plus the structure of each function leaf and collection decision;
// contexts are bare, with every handler made by the node factory, the
// function bodies compiled and the engine initialised.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BNativeFunctionData.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_external {

using testing_engine::kInf;
using testing_engine::ModelRow;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

// A scalar host function returning T (std::int64_t or double).
template <class T>
class ScalarHost {
public:
  using Body = std::function<T(const BArguments&)>;

  explicit ScalarHost(Body body) : body_(std::move(body)), data_(nullptr, this, 0) { data_.setFunction(&call); }
  ScalarHost(const ScalarHost&) = delete;
  ScalarHost& operator=(const ScalarHost&) = delete;

  const BFunctionData* data() const noexcept { return &data_; }
  int calls() const noexcept { return calls_; }

private:
  static T call(BSolver*, const BArguments* arguments, void* self) {
    auto* host = static_cast<ScalarHost*>(self);
    ++host->calls_;
    return host->body_(*arguments);
  }

  Body body_;
  BExternalFunctionData<T> data_;
  int calls_ = 0;
};

// An array host function filling an int (T = std::int64_t) or double array.
template <class T>
class ArrayHost {
public:
  using Result = typename BArrayExternalFunctionData<T>::Result;
  using Body = std::function<void(const BArguments&, Result&)>;

  explicit ArrayHost(Body body) : body_(std::move(body)), data_(nullptr, this, 0) { data_.setFunction(&call); }
  ArrayHost(const ArrayHost&) = delete;
  ArrayHost& operator=(const ArrayHost&) = delete;

  const BFunctionData* data() const noexcept { return &data_; }
  int calls() const noexcept { return calls_; }

private:
  static void call(BSolver*, const BArguments* arguments, Result* result, void* self) {
    auto* host = static_cast<ArrayHost*>(self);
    ++host->calls_;
    host->body_(*arguments, *result);
  }

  Body body_;
  BArrayExternalFunctionData<T> data_;
  int calls_ = 0;
};

// The structure of a scalar function leaf over `function`.
template <class T>
std::unique_ptr<NodeStructure> scalarFunction(const BFunctionData* function, T lo, T hi, bool failable) {
  auto s = std::make_unique<NodeExternalStructure<T>>();
  s->function = function;
  s->range = {lo, hi};
  s->failable = failable;
  return s;
}

template <class T>
std::unique_ptr<NodeStructure> arrayFunction(const BFunctionData* function, T lo, T hi, bool failable) {
  auto s = std::make_unique<NodeExternalArrayStructure<T>>();
  s->function = function;
  s->range = {lo, hi};
  s->failable = failable;
  return s;
}

// The structure of a list or set decision over 0 .. n - 1 (any size).
template <class Structure>
std::unique_ptr<NodeStructure> collectionDecision(NodeIndex node, std::uint32_t n) {
  auto s = std::make_unique<Structure>();
  s->node = node;
  s->domainSize = n;
  s->minSize = 0;
  s->maxSize = n;
  return s;
}

struct Structured {
  NodeIndex node;
  std::unique_ptr<NodeStructure> structure;
};

// The structures given, in a vector (they move: no initializer list).
template <class... S>
std::vector<Structured> structuresOf(S&&... s) {
  std::vector<Structured> v;
  (v.push_back(std::forward<S>(s)), ...);
  return v;
}

// The kernel of `rows` minimising the last row; `structures` by node.
inline std::unique_ptr<KernelDag> kernelOf(const std::vector<ModelRow>& rows, std::vector<Structured> structures,
                                           const std::vector<NodeIndex>& failable = {}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    testing_engine::appendRowColumns(b, i, rows[i]);
    b.constantValues.push_back(rows[i].constant);
  }
  b.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i : failable) b.failable.set(i);
  b.structures.resize(rows.size());
  for (Structured& s : structures) b.structures[s.node] = std::move(s.structure);
  return std::make_unique<KernelDag>(std::move(b));
}

// A bare context: handlers by the factory, bodies compiled, engine set up.
inline std::unique_ptr<Dag> contextOf(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  return dag;
}

struct Model {
  Model(const std::vector<ModelRow>& rows, std::vector<Structured> structures,
        const std::vector<NodeIndex>& failable = {})
      : kernel(kernelOf(rows, std::move(structures), failable)), dag(contextOf(*kernel)) {}

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// What one argument looked like to the host: its tag and its value in
// text ("3", "0.5", "[0, -1)", "{ 3, 1, 2 }", "none").
inline std::string describeArgument(const BArguments& a, std::uint32_t i) {
  const auto tag = std::to_string(static_cast<int>(a.type(i)));
  switch (a.type(i)) {
    case PublicType::Bool: case PublicType::Int: return tag + ":" + std::to_string(a.getInt(i));
    case PublicType::Double: {
      std::string text = std::to_string(a.getDouble(i));
      return tag + ":" + text;
    }
    case PublicType::Interval: {
      const BInterval v = a.getInterval(i);
      return tag + ":{" + std::to_string(v.start) + ", " + std::to_string(v.end) + "}";
    }
    case PublicType::Collection:
      return tag + ":" + (a.getCollection(i) != nullptr ? a.getCollection(i)->toString() : "none");
    case PublicType::Array: return tag + ":" + (a.getArray(i) != nullptr ? a.getArray(i)->toString() : "none");
    default: return tag;
  }
}

}  // namespace vorlan::testing_external
