// Search contexts over stock models for the stock-move tests: decisions,
// flows (weighted sums of decisions), stocks over the flows with per-step
// level bounds (checked constraints), and the minimized sum of the
// decisions as the objective. A StockModel describes one; StockContext
// builds the kernel, the search context and the stock-move structure.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/stock/StockMoveStructure.h"
#include "localsearch/moves/stock/StockSumIndex.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_stock {

struct Decision {
  // By default a decision is a float in [-100, 100] starting at 0. Any type other than kFloatType
  // is built as an integer node.
  std::uint8_t valueType = KernelDag::kFloatType;
  double lo = -100;
  double hi = 100;
  double value = 0;
};

struct Term {
  // Index into StockModel::decisions. StockContext also uses it directly as a node index.
  std::uint32_t decision;
  double coefficient;
};

struct Flow {
  // The flow is the sum of coefficient times decision: terms {0, 2} and {1, -1} stand for 2*x0 -
  // x1.
  std::vector<Term> terms;
};

struct Stock {
  std::vector<Flow> flows;
  // Entry i of lower and upper belongs to step i, the step of flows[i], so the three vectors need
  // the same length.
  std::vector<double> lower;
  std::vector<double> upper;
};

struct StockModel {
  std::vector<Decision> decisions;
  std::vector<Stock> stocks;

  // Readable dump for failure messages, with lines such as "x0 int [0, 5] = 2". It reads a lower
  // and an upper bound for each flow.
  std::string describe() const {
    std::ostringstream os;
    for (std::size_t d = 0; d < decisions.size(); ++d) {
      const Decision& x = decisions[d];
      os << "x" << d << (x.valueType == KernelDag::kFloatType ? " float" : " int") << " [" << x.lo << ", " << x.hi
         << "] = " << x.value << "\n";
    }
    for (std::size_t s = 0; s < stocks.size(); ++s) {
      os << "stock " << s << ":\n";
      for (std::size_t i = 0; i < stocks[s].flows.size(); ++i) {
        os << "  flow " << i << " [" << stocks[s].lower[i] << ", " << stocks[s].upper[i] << "] =";
        for (const Term& t : stocks[s].flows[i].terms) os << " " << t.coefficient << "*x" << t.decision;
        os << "\n";
      }
    }
    return os.str();
  }
};

// Node layout: decisions 0 .. D-1, then per stock its flows and the stock
// node, then the objective.
class StockContext {
public:
  // Nodes are appended children first, because a row names its children by index. The kernel is
  // then built from the finished rows, and the search objects after it, since each one refers to
  // those before.
  StockContext(const StockModel& model, std::uint32_t seed) : model_(model), random_(seed) {
    KernelDagBuilder b;
    // Appends one row and returns its node index, which later rows use as a child.
    auto add = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                   std::vector<double> coefficients, std::unique_ptr<NodeStructure> structure, bool constraint) {
      return testing_kernel::appendKernelRow(
          b, {k, type, lo, hi, std::move(children), std::move(coefficients), 0, std::move(structure), constraint});
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<NodeIndex> all;
    for (const Decision& d : model.decisions) {
      const NodeKind k = d.valueType == KernelDag::kFloatType ? kind::kFloat : kind::kInteger;
      all.push_back(add(k, d.valueType, d.lo, d.hi, {}, {}, nullptr, false));
    }
    for (const Stock& s : model.stocks) {
      std::vector<NodeIndex> flowNodes;
      for (const Flow& f : s.flows) {
        std::vector<NodeIndex> children;
        std::vector<double> coefficients;
        for (const Term& t : f.terms) {
          // A decision number works as a node index only because the decisions were appended
          // first, starting from 0.
          children.push_back(t.decision);
          coefficients.push_back(t.coefficient);
        }
        // Flows have infinite bounds and are no constraints; the limits act through the stock node
        // alone.
        flowNodes.push_back(add(kind::kScalarSum, KernelDag::kFloatType, -kInf, kInf, children, coefficients,
                                nullptr, false));
      }
      flows_.push_back(flowNodes);
      auto levels = std::make_unique<NodeStockStructure>();
      levels->lowerBounds = s.lower;
      levels->upperBounds = s.upper;
      // The tree shape follows from the number of steps, taken from the upper bounds.
      std::tie(levels->treeSize, levels->firstLeaf) = NodeStockStructure::treeShape(s.upper.size());
      // The only row added as a constraint. The structure is moved in, so it has to be complete by
      // now.
      stocks_.push_back(add(kind::kStock, KernelDag::kFloatType, -kInf, kInf, flowNodes, {}, std::move(levels), true));
    }
    // Sums every decision of the model, including those that occur in no flow.
    const NodeIndex objective = add(kind::kSum, KernelDag::kFloatType, -kInf, kInf, all, {}, nullptr, false);
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized only after the last row, so that there is one bit per node.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    // Sized before the index is built over it, with one bit per node of the finished kernel.
    marked_.resize(kernel_->nbNodes);
    index_ = std::make_unique<StockSumIndex>(*kernel_, marked_);
    targeting_ = std::make_unique<TargetingManager>(*dag_, random_);
    structure_ = std::make_unique<StockMoveStructure>(*dag_, *index_, *targeting_, random_);
    // The start values are set on the dag and then committed, so tentative and committed values
    // agree when a test begins.
    for (NodeIndex d = 0; d < model.decisions.size(); ++d) dag_->setScalarValue(d, model.decisions[d].value);
    dag_->commit();
  }

  const StockModel& model() const { return model_; }
  const KernelDag& kernel() const { return *kernel_; }
  Dag& dag() { return *dag_; }
  RandomGenerator& random() { return random_; }
  StockMoveStructure& structure() { return *structure_; }
  NodeIndex stock(std::size_t s) const { return stocks_[s]; }
  NodeIndex flow(std::size_t s, std::size_t i) const { return flows_[s][i]; }
  std::uint32_t nbDecisions() const { return static_cast<std::uint32_t>(model_.decisions.size()); }

  // Tentative values of all decisions.
  std::vector<double> decisionValues() const {
    // Reads tValue, so changes of a move that is not yet committed are included; committedValues
    // reads value instead and covers all nodes, not just the decisions.
    std::vector<double> v;
    for (NodeIndex d = 0; d < nbDecisions(); ++d) v.push_back(dag_->tValue(d));
    return v;
  }
  // Committed values of every node.
  std::vector<double> committedValues() const {
    std::vector<double> v;
    for (NodeIndex i = 0; i < kernel_->nbNodes; ++i) v.push_back(dag_->value(i));
    return v;
  }

private:
  // A copy, so the model passed to the constructor need not outlive the context.
  StockModel model_;
  RandomGenerator random_;
  // Members are destroyed in reverse order of declaration, so the structure, the targeting and the
  // index go before the bitset, the dag and the kernel they were built on. Keep this order when
  // adding members.
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  KernelBitset marked_;
  std::unique_ptr<StockSumIndex> index_;
  std::unique_ptr<TargetingManager> targeting_;
  std::unique_ptr<StockMoveStructure> structure_;
  // Indexed by stock, then by step.
  std::vector<std::vector<NodeIndex>> flows_;
  std::vector<NodeIndex> stocks_;
};

}  // namespace vorlan::testing_stock
