// Finalised kernel models for the tests of the collection queries and the
// collection families, written as one row per node (children first), and
// the contexts over them: every handler from the node factory unless a
// test puts its own, the engine initialised as the search context's is.
// Also a plain recomputation of lists and sets from their decisions, and
// a stand-in collection whose value is undefined.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_family {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  double lo = 0;
  double hi = 10;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};  // a const_array's constants
  double constant = 0;
  std::uint32_t domainSize = 0;           // list and set decisions: the values 0 .. n - 1
  bool constraint = false;
};

inline Row setRow(std::uint32_t n) { return Row{kind::kSet, kInt, 0, 0, {}, {}, 0, n}; }
inline Row listRow(std::uint32_t n) { return Row{kind::kList, kInt, 0, 0, {}, {}, 0, n}; }
inline Row intRow(double lo, double hi) { return Row{kind::kInteger, kInt, lo, hi}; }
inline Row boolRow(NodeKind k, std::vector<NodeIndex> children) { return Row{k, kBool, 0, 1, std::move(children)}; }
inline Row intOf(NodeKind k, std::vector<NodeIndex> children) {
  return Row{k, kInt, -1e9, 1e9, std::move(children)};
}

inline std::unique_ptr<KernelDag> kernelOf(const std::vector<Row>& rows) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    testing_engine::appendRowColumns(b, i, row);
    b.constantValues.push_back(row.constant);
    std::unique_ptr<NodeStructure> structure;
    if (row.kind == kind::kSet || row.kind == kind::kList) {
      std::unique_ptr<NodeCollectionStructure> c;
      if (row.kind == kind::kSet) {
        c = std::make_unique<NodeSetStructure>();
      } else {
        c = std::make_unique<NodeListStructure>();
      }
      c->node = i;
      c->domainSize = row.domainSize;
      c->minSize = 0;
      c->maxSize = row.domainSize;
      structure = std::move(c);
    } else if (row.kind == kind::kCollectionFamily && !row.children.empty()) {
      auto f = std::make_unique<NodeCollectionFamilyStructure>();
      f->node = i;
      f->nbValues = rows[row.children[0]].domainSize;
      structure = std::move(f);
    }
    b.structures.push_back(std::move(structure));
  }
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return std::make_unique<KernelDag>(std::move(b));
}

// A collection of numbers whose value is undefined: an alias designating
// nothing.
class UndefinedCollection final : public NodeIndexable<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {
    AliasFields fields;
    fields.tentativeTarget = &target_;
    fields.committedTarget = &target_;
    view_.copyFrom(CollectionData<double>::ofAlias(fields));
  }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }

private:
  const CollectionDataBase* target_ = nullptr;
};

// A collection of numbers holding fixed elements, whatever they are: a
// constant array over them.
class FixedCollection final : public NodeIndexable<double> {
public:
  explicit FixedCollection(std::vector<double> elements) : elements_(std::move(elements)) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {
    ConstArrayFields<double> fields;
    fields.count = static_cast<std::int64_t>(elements_.size());
    fields.first = elements_.data();
    view_.copyFrom(CollectionData<double>::ofConstArray(fields));
  }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }

private:
  std::vector<double> elements_;
};

// The kernel and its context; `place` may put a handler of its own at a
// node (true when it did).
struct Model {
  using Placer = std::function<bool(Dag&, NodeIndex)>;

  explicit Model(const std::vector<Row>& rows, const Placer& place = {}) : kernel(kernelOf(rows)) {
    dag = std::make_unique<Dag>(*kernel);
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) {
      if (!place || !place(*dag, node)) createNode(*dag, node);
    }
    dag->commitEngine().initialize(*dag);
  }

  NodeSetVar& set(NodeIndex node) const { return static_cast<NodeSetVar&>(dag->handler(node)); }
  NodeListVar& list(NodeIndex node) const { return static_cast<NodeListVar&>(dag->handler(node)); }

  // The tentative members of a set, ascending; the tentative list.
  std::vector<std::int64_t> setMembers(NodeIndex node) const {
    std::vector<std::int64_t> out;
    for (std::uint32_t v = 0; v < set(node).domainSize(); ++v) {
      if (set(node).isTentativeMember(v)) out.push_back(v);
    }
    return out;
  }
  std::vector<std::int64_t> listElements(NodeIndex node) const {
    std::vector<std::int64_t> out;
    for (std::uint32_t p = 0; p < list(node).tentativeLength(); ++p) {
      const double x = list(node).tentativeElementAt(p);
      out.push_back(x == x ? static_cast<std::int64_t>(x) : std::numeric_limits<std::int64_t>::min());
    }
    return out;
  }
  // The tentative content of a list or set decision.
  std::vector<std::int64_t> content(NodeIndex node) const {
    return kernel->kind[node] == kind::kSet ? setMembers(node) : listElements(node);
  }

  void setList(NodeIndex node, const std::vector<std::int64_t>& elements) {
    dag->truncateList(node, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
      dag->setListElement(node, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
    }
  }
  void setSet(NodeIndex node, const std::vector<std::int64_t>& members) {
    dag->clearSet(node);
    for (std::int64_t v : members) dag->addSetElement(node, static_cast<double>(v));
  }

  // Every handler but the scalar decisions' (set out of bounds or to NaN
  // by the tests) finds its committed state correct; "" or the first node
  // that does not.
  std::string firstIncorrectlyCommitted() const {
    for (NodeIndex node = 0; node < kernel->nbNodes; ++node) {
      if (kernel->kind[node] == kind::kInteger || kernel->kind[node] == kind::kBoolean) continue;
      if (!dag->handler(node).isCorrectlyCommitted(*dag, node)) return "node " + std::to_string(node);
    }
    return "";
  }

  // The function computing `root` from the model's decisions, compiled
  // once per root.
  CompiledSubDagFunction& compiled(NodeIndex root) {
    SubDagFunctionBuilderFromParams builder(*kernel);
    builder.reset();
    builder.markDecisions();
    builder.addRoot(root);
    const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
    return *dag->subDagContext().getOrCompileSubDagFunction(*definition);
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// One edit of a list decision over 0 .. n - 1 that keeps its elements
// distinct and defined: append a value it lacks, overwrite a position with
// a value it lacks, or drop the last element.
template <class Rng>
void randomListEdit(Model& m, NodeIndex list, std::uint32_t n, Rng& rng) {
  const std::vector<std::int64_t> elements = m.listElements(list);
  std::vector<std::int64_t> absent;
  for (std::int64_t v = 0; v < static_cast<std::int64_t>(n); ++v) {
    if (std::find(elements.begin(), elements.end(), v) == elements.end()) absent.push_back(v);
  }
  const auto length = static_cast<std::uint32_t>(elements.size());
  const std::uint32_t what = static_cast<std::uint32_t>(rng() % 3);
  if (!absent.empty() && what < 2) {
    const double x = static_cast<double>(absent[rng() % absent.size()]);
    if (what == 0 || length == 0) {
      m.dag->truncateList(list, length + 1);
      m.dag->setListElement(list, length, x);
    } else {
      m.dag->setListElement(list, static_cast<std::uint32_t>(rng() % length), x);
    }
  } else if (length > 0) {
    m.dag->truncateList(list, length - 1);
  }
}

// Equal doubles, NaN equal to NaN.
inline bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

inline std::string text(const std::vector<std::int64_t>& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

}  // namespace vorlan::testing_family
