// Search contexts over hand-written models with set operators (union,
// distinct, fun_distinct), one row per node, children first, for the tests
// of those nodes. Set and list decisions get their descriptors; a function
// row may carry the argument range of its table. The context is the search
// context (every handler built by the factory, function bodies compiled,
// the engine initialised) with the given collection thresholds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_set_operators {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The limits the search uses by default.
inline CollectionEvalThresholds defaultThresholds() {
  CollectionEvalThresholds t;
  t.maxSizeIterableBitSet = 500000;
  t.maxNbChildrenUnionContainsEval = 10;
  t.containsComplexityThreshold = 300;
  return t;
}

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  double lo = 0;
  double hi = 10;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};  // a const_array's elements
  double constant = 0;                    // a constant's value
  // Set and list decisions: the domain size n (values 0 .. n - 1).
  std::uint32_t domainSize = 0;
  // Function rows: the argument range [tableLo, tableHi] of its table when
  // tableLo <= tableHi.
  std::int64_t tableLo = 1;
  std::int64_t tableHi = 0;
  bool failable = false;  // modulo rows always are
  // Const-array rows: a membership bitset of its values over [lo, hi].
  bool bitsetDomain = false;
};

inline std::unique_ptr<NodeStructure> structureOf(const Row& row, NodeIndex node) {
  if (row.kind == kind::kSet || row.kind == kind::kList) {
    std::unique_ptr<NodeCollectionStructure> s;
    if (row.kind == kind::kSet) {
      s = std::make_unique<NodeSetStructure>();
    } else {
      s = std::make_unique<NodeListStructure>();
    }
    s->node = node;
    s->domainSize = row.domainSize;
    s->minSize = 0;
    s->maxSize = row.domainSize;
    return s;
  }
  if (row.kind == kind::kConstArray && row.bitsetDomain) {
    auto s = std::make_unique<NodeConstArrayStructure>();
    s->node = node;
    s->lo = static_cast<std::int64_t>(row.lo);
    s->hi = static_cast<std::int64_t>(row.hi);
    s->members.resize(static_cast<std::uint32_t>(s->hi - s->lo + 1));
    for (double v : row.coefficients) s->members.set(static_cast<std::uint32_t>(static_cast<std::int64_t>(v) - s->lo));
    return s;
  }
  if (row.kind == kind::kFunction && row.tableLo <= row.tableHi) {
    auto s = std::make_unique<NodeFunctionStructure>();
    s->lo = row.tableLo;
    s->hi = row.tableHi;
    return s;
  }
  return nullptr;
}

// The model of `rows` with node `objective` minimized (one priority).
inline std::unique_ptr<KernelDag> kernelOf(const std::vector<Row>& rows, NodeIndex objective) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : row.coefficients) b.coefficients.back().push_back(c);
    b.constantValues.push_back(row.constant);
    b.structures.push_back(structureOf(row, i));
  }
  b.objectives = {objective};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  // A modulo by zero is undefined: the tests' modulo nodes may fail, so
  // that only the operators' own undefined values count as violations.
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    if (rows[i].failable || rows[i].kind == kind::kModulo) b.failable.set(i);
  }
  return std::make_unique<KernelDag>(std::move(b));
}

// The kernel and the search context over it, in that order of construction.
struct SetOperatorModel {
  SetOperatorModel(const std::vector<Row>& rows, NodeIndex objective,
                   const CollectionEvalThresholds& thresholds = defaultThresholds())
      : kernel(kernelOf(rows, objective)),
        dag(std::make_unique<Dag>(*kernel, nullptr, DagSettings{0, nullptr, thresholds})) {}

  template <class Handler>
  Handler& handler(NodeIndex node) const {
    return dynamic_cast<Handler&>(dag->handler(node));
  }
  const CollectionData<double>& view(NodeIndex node) const { return *collectionDataOf<double>(*dag, node); }
  // Evaluates every level of the move.
  void evaluate() const { dag->evaluateUpToLevel(EvaluationRequest{kernel->nbPriorities, false}); }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The tentative (committed) elements of a view, each as often as the view
// lists it, sorted.
inline std::vector<double> tentativeElements(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachTentative([&out](double x) { out.push_back(x); });
  std::sort(out.begin(), out.end());
  return out;
}
inline std::vector<double> committedElements(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachCommitted([&out](double x) { out.push_back(x); });
  std::sort(out.begin(), out.end());
  return out;
}

// The value of `root` computed by a function compiled over it (decisions
// read from the context), sorted unless `keepOrder`; `undefined` receives
// the flag.
inline std::vector<double> compiledValue(Dag& dag, NodeIndex root, bool& undefined, bool keepOrder = false) {
  PureSubDagFunctionBuilderFromRoots builder(dag.kernel());
  builder.reset();
  builder.markDecisions();
  builder.addRoot(root);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* f = dag.subDagContext().getOrCompileSubDagFunction(*definition);
  UndefinableVector<double> result;
  f->evaluateArray(result, nullptr);
  // The node's own output, which keeps its defined values beside the flag.
  UndefinableVector<double> out = *static_cast<const UndefinableVector<double>*>(dag.subDagContext().outputRef(root).value);
  undefined = out.undefined;
  if (!keepOrder) std::sort(out.values.begin(), out.values.end());
  return out.values;
}

// The message of the KernelError the context set-up raises over `rows`
// ("" when none), with every "%" of `expected` replaced by the description
// of node `described`, in `expectedOut`.
inline std::string setUpError(const std::vector<Row>& rows, NodeIndex objective, NodeIndex described,
                              const std::string& expected, std::string& expectedOut) {
  const std::unique_ptr<KernelDag> kernel = kernelOf(rows, objective);
  expectedOut.clear();
  for (char c : expected) {
    if (c == '%') {
      expectedOut += kernel->describeNode(described);
    } else {
      expectedOut += c;
    }
  }
  try {
    Dag dag(*kernel, nullptr, DagSettings{0, nullptr, defaultThresholds()});
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

inline std::string text(const std::vector<double>& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

}  // namespace vorlan::testing_set_operators
