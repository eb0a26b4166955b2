// The and, or and product handlers against recomputation, on random models
// and random moves driven through the evaluation context: after every
// evaluation each such node's tentative value equals the recomputing
// reference handler's fold bit for bit; after every commit every value
// equals a context built from scratch on the same decisions, every handler
// passes its consistency check, and the candidate counts, random candidates
// and decision searches answer as the reference handler (whose sets are
// recomputed from the committed values) on the same generator state. Node
// sizes cover every subset representation, including the borders 8, 9, 64,
// 65, 1024 and 1025.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/nary/NodeAndOr.h"
#include "localsearch/nary/NodeProduct.h"
#include "localsearch/nary/NaryOracleModel.h"

namespace vorlan {
namespace and_or_product_oracle_test {

using namespace testing_oracle;
using nary_oracle_model::finderDifferences;
using nary_oracle_model::setMoveDecisions;
using nary_oracle_model::unsettledNode;

constexpr double kTwo40 = 1099511627776.0;

// Decisions, constants 1 and -1, modulo and not nodes (which bring NaN
// in), then and, or, integer and double products over many children drawn
// with repetition from what precedes them; nested products meet infinite
// children.
class LogicProductModel {
public:
  explicit LogicProductModel(std::mt19937& rng) : rng_(rng) {
    const int nbBools = 2 + pick(10);
    for (int i = 0; i < nbBools; ++i) add({kind::kBoolean, kBool, 0, 1}, bools_);
    const int nbInts = 2 + pick(6);
    for (int i = 0; i < nbInts; ++i) add({kind::kInteger, kInt, -kTwo40, kTwo40}, intDecisions_);
    ints_ = intDecisions_;
    add({kind::kFloat, kFloat, -3, 3}, floats_);
    add({kind::kConstant, kInt, 1, 1, {}, {}, 1}, ones_);
    add({kind::kConstant, kInt, -1, -1, {}, {}, -1}, ones_);
    for (int i = 0; i < 2; ++i) {
      const NodeIndex modulo = add({kind::kModulo, kInt, -kInf, kInf, {anyOf(ints_), anyOf(ints_)}}, ints_);
      add({kind::kNot, kBool, 0, 1, {modulo}}, bools_);
    }
    const int nbNary = 2 + pick(4);
    for (int i = 0; i < nbNary; ++i) addNary();
    // An and/or constraint or two, so that feasibility passes stop early.
    for (NodeIndex n : logic_) {
      if (pick(3) == 0) {
        rows_[n].constraint = true;
        rows_[n].lo = rows_[n].hi = 1;
      }
    }
    objectives_.push_back({ints_.back(), pick(2)});
  }

  // Every operator node may be undefined (a modulo by zero travels up).
  KernelDag kernel() const {
    KernelDag k = buildKernel(rows_, objectives_, 1);
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      if (!rows_[n].children.empty()) k.failable.set(n);
    }
    return k;
  }

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      const ModelRow& r = rows_[n];
      os << "  n" << n << " kind " << int(r.kind) << " type " << int(r.valueType) << " [" << r.lo << ", " << r.hi
         << "]" << (r.constraint ? " checked" : "") << " const " << r.constant << " (";
      for (std::size_t k = 0; k < r.children.size(); ++k) os << (k ? " n" : "n") << r.children[k];
      os << ")\n";
    }
    os << "  objective n" << objectives_[0].node << "\n";
    return os.str();
  }

private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  NodeIndex add(ModelRow row, std::vector<NodeIndex>& pool) {
    const auto n = static_cast<NodeIndex>(rows_.size());
    rows_.push_back(std::move(row));
    pool.push_back(n);
    return n;
  }
  NodeIndex anyOf(const std::vector<NodeIndex>& pool) { return pool[pick(static_cast<int>(pool.size()))]; }

  std::uint32_t childCount() {
    static constexpr std::uint32_t kBorders[] = {1, 2, 3, 8, 9, 64, 65, 1024, 1025, 1100};
    return pick(3) == 0 ? 1 + static_cast<std::uint32_t>(pick(1100)) : kBorders[pick(10)];
  }

  void addNary() {
    const std::uint32_t n = childCount();
    std::vector<NodeIndex> children;
    switch (pick(5)) {
      case 0:
      case 1: {
        for (std::uint32_t i = 0; i < n; ++i) children.push_back(anyOf(bools_));
        const NodeIndex node = add({pick(2) ? kind::kAnd : kind::kOr, kBool, 0, 1, children}, bools_);
        logic_.push_back(node);
        break;
      }
      case 2:
      case 3: {
        // Mostly constant factors 1 and -1, so that the product is neither
        // always zero nor always saturated.
        for (std::uint32_t i = 0; i < n; ++i) {
          // Small products take big integer factors, large ones few.
          const int r = n < 10 ? pick(8) : 4 + pick(12);
          children.push_back(r <= 4 ? anyOf(intDecisions_)
                             : r == 5 ? anyOf(ints_)
                             : r == 6 ? anyOf(bools_)
                                      : anyOf(ones_));
        }
        static constexpr double kConstants[] = {1, -1, 3, 0};
        add({kind::kProduct, kInt, -kInf, kInf, children, {}, kConstants[pick(4)]}, ints_);
        break;
      }
      default: {
        for (std::uint32_t i = 0; i < n; ++i) {
          children.push_back(pick(4) == 0 ? anyOf(floats_) : pick(4) == 0 ? anyOf(ints_) : anyOf(bools_));
        }
        add({kind::kProduct, kFloat, -kInf, kInf, children, {}, 0.5}, floats_);
        break;
      }
    }
  }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
  std::vector<ModelObjective> objectives_;
  std::vector<NodeIndex> bools_;
  std::vector<NodeIndex> intDecisions_;
  std::vector<NodeIndex> ints_;
  std::vector<NodeIndex> floats_;
  std::vector<NodeIndex> ones_;
  std::vector<NodeIndex> logic_;
};

double decisionValue(std::mt19937& rng, const KernelDag& k, NodeIndex node) {
  switch (k.valueType[node]) {
    case KernelDag::kBooleanType: return static_cast<double>(rng() % 2);
    case KernelDag::kIntegerType: {
      const int r = static_cast<int>(rng() % 10);
      if (r == 0) return 0;
      if (r <= 3) return (rng() % 2 ? 1 : -1) * kTwo40;
      return static_cast<double>(static_cast<int>(rng() % 9) - 4);
    }
    default: return 0.25 * (static_cast<int>(rng() % 25) - 12);
  }
}

bool isServedKind(NodeKind k) { return k == kind::kAnd || k == kind::kOr || k == kind::kProduct; }

// The candidate queries and decision searches of `node` against the
// reference on the same generator state; "" when they agree.
std::string compareQueries(Dag& dag, NodeNaryReference& reference, NodeIndex node, std::uint32_t seed) {
  Node& h = dag.handler(node);
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  std::ostringstream out;
  if (h.nbIncreaseCandidates(dag, node) != reference.nbIncreaseCandidates(dag, node)) out << "nbIncrease ";
  if (h.nbDecreaseCandidates(dag, node) != reference.nbDecreaseCandidates(dag, node)) out << "nbDecrease ";
  // Sparse sets draw in their own order: the answer must be a member and
  // the state must move as the reference's.
  const bool sameOrder = n <= 1024;
  for (bool up : {true, false}) {
    std::uint32_t s1 = seed;
    std::uint32_t s2 = seed;
    const std::uint32_t mine = up ? h.randomIncreaseCandidate(dag, s1, node) : h.randomDecreaseCandidate(dag, s1, node);
    const std::uint32_t ref =
        up ? reference.randomIncreaseCandidate(dag, s2, node) : reference.randomDecreaseCandidate(dag, s2, node);
    const bool product = k.kind[node] == kind::kProduct;
    if (product ? mine != Node::kNoCandidate : s1 != s2) out << "random state " << up << " ";
    if (!product && (ref == Node::kNoCandidate) != (mine == Node::kNoCandidate)) out << "random none " << up << " ";
    if (!product && mine != Node::kNoCandidate) {
      const double v = dag.value(k.child(node, mine));
      const bool isAnd = k.kind[node] == kind::kAnd;
      const bool fromMembers = up == isAnd;
      const bool member = isAnd ? v == 0 : (v == v && v != 0);
      if (fromMembers && !member) out << "random not a member " << up << " ";
      if (sameOrder && mine != ref) out << "random " << mine << " vs " << ref << " ";
    }
  }
  if (sameOrder) {
    for (const bool differs : finderDifferences(dag, h, reference, node, seed)) {
      if (differs) out << "finder ";
    }
  }
  return out.str();
}

TEST(AndOrProductOracleTest, IncrementalHandlersEqualRecomputation) {
  std::mt19937 rng(20261217);
  NodeNaryReference reference;
  int checkedNodes = 0;
  int commits = 0;
  int recoveries = 0;  // products evaluated back from an infinite value
  for (int round = 0; round < 100; ++round) {
    LogicProductModel model(rng);
    const KernelDag kernel = model.kernel();
    Dag dag(kernel, nullptr, DagSettings{});
    Reference scratch(kernel);
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::vector<NodeIndex> served;
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (!isServedKind(kernel.kind[n])) continue;
      served.push_back(n);
      Node* h = &dag.handler(n);
      const bool incremental = dynamic_cast<NodeAnd*>(h) || dynamic_cast<NodeOr*>(h) ||
                               dynamic_cast<NodeProduct*>(h) || dynamic_cast<NodeDoubleProduct*>(h);
      ASSERT_TRUE(incremental) << "n" << n << " is served by the reference handler";
    }
    std::ostringstream moves;
    const auto context = [&] { return "model:\n" + model.describe() + "moves:\n" + moves.str(); };

    for (int step = 0; step < 30; ++step) {
      setMoveDecisions(dag, decisions, step, rng, moves, [&](NodeIndex d) { return decisionValue(rng, kernel, d); });
      const bool feasibility = dag.commitEngine().nbViolatedConstraints() == 0 && rng() % 2 == 0;
      const bool ok = dag.evaluateUpToLevel({kernel.nbPriorities, feasibility});
      moves << " eval" << (feasibility ? "(feasibility)" : "") << (ok ? "" : "=false");
      if (ok) {
        for (NodeIndex n : served) {
          const double expected = reference.computeTValue(dag, n);
          if (kernel.kind[n] == kind::kProduct && std::isinf(dag.value(n)) && std::isfinite(expected)) ++recoveries;
          ASSERT_TRUE(sameBits(dag.tValue(n), expected))
              << "tentative n" << n << ": " << show(dag.tValue(n)) << " vs " << show(expected) << "\n" << context();
          ++checkedNodes;
        }
      }
      if (rng() % 3 != 0) {
        moves << " commit\n";
        dag.commit();
        ++commits;
        const Dag& full = scratch.rebuild(decisionsOf(dag, false));
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          ASSERT_TRUE(sameBits(dag.value(n), full.value(n)) && sameBits(dag.tValue(n), full.value(n)))
              << "n" << n << ": " << show(dag.value(n)) << " vs " << show(full.value(n)) << "\n" << context();
          ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << " not committed\n" << context();
        }
        for (NodeIndex n : served) {
          const std::string diff = compareQueries(dag, reference, n, static_cast<std::uint32_t>(rng()));
          ASSERT_EQ(diff, "") << "queries of n" << n << "\n" << context();
        }
      } else {
        moves << " rollback\n";
        dag.rollback();
        ASSERT_EQ(unsettledNode(dag, served), "") << "after rollback\n" << context();
      }
    }
  }
  EXPECT_GT(checkedNodes, 2000);
  EXPECT_GT(commits, 500);
  EXPECT_GT(recoveries, 10);
}

}  // namespace
}  // namespace vorlan
