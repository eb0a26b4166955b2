// Evaluation contexts for the tests of function arrays and array
// functions: rows of a model (lists over 0 .. n - 1), a trailing constant
// row as the objective, the node factory's handlers unless the test puts
// its own, the function bodies compiled and the engine initialised.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_fun_array {

using testing_adj_sum::CustomHandlers;
using testing_engine::kInf;
using testing_engine::ModelRow;

inline constexpr std::uint8_t kInt = 1;
inline constexpr std::uint8_t kFloat = 2;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// extend(a, x): the array a followed by x; a step inside function bodies
// only (in the Dag its view stays empty).
class ExtendByElement final : public NodeIndexable<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void init(Dag&, NodeIndex) override {}
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    compiler.beginStep(node, step);
    compiler.registerNode(kernel.child(node, 0));
    compiler.registerNode(kernel.child(node, 1));
    compiler.registerCollectionOutput(node);
  }

private:
  static void step(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
    auto& out = *static_cast<UndefinableVector<double>*>(slots[2].value);
    out.values.clear();
    out.undefined = false;
    appendCollectionElements(*slots[0].collection(), out.values);
    out.values.push_back(slots[1].scalar());
  }
};

struct Context {
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The rows, then the objective row.
inline Context contextOf(std::vector<ModelRow> rows, std::uint32_t listDomain = 8,
                         const std::vector<NodeIndex>& failable = {}, const CustomHandlers& custom = {}) {
  rows.push_back({kind::kConstant, kInt, 0, 0, {}, {}, 0});
  Context c;
  c.kernel = testing_adj_sum::kernelOf(rows, listDomain, failable);
  c.dag = testing_adj_sum::engineContext(*c.kernel, custom);
  return c;
}

// The tentative elements of a number view.
inline std::vector<double> tentativeOf(const Dag& dag, NodeIndex node) {
  std::vector<double> out;
  collectionDataOf<double>(dag, node)->forEachTentative([&out](double x) { out.push_back(x); });
  return out;
}

// The two arrays hold the same numbers, NaN matching NaN.
inline bool sameArrays(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

inline std::string textOf(const std::vector<double>& v) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i == 0 ? "" : ", ") << v[i];
  os << "]";
  return os.str();
}

}  // namespace vorlan::testing_fun_array
