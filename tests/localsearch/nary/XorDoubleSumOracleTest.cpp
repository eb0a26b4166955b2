// The incremental xor and double sum handlers against recomputation, on
// random models (double sums and scalar sums over numbers, booleans,
// undefined and infinite values and other double sums, coefficients of
// both signs and 0; xors over booleans, undefined booleans and other xors;
// 1 to 1,100 children) driven by random moves, commits and rollbacks
// through the evaluation context.
//
// After every evaluation each node's tentative value equals the reference
// handler's recomputation from the node's children bit for bit (NaNs of
// either sign and payload count as equal). A double
// sum is held to the compensated sum it defines: when the recomputed sum is
// itself unstable (its error bound could move its rounding) a sum kept
// incrementally may be the better rounded one, so there the value must lie
// within one double of the recomputation; the run counts such states.
// After every commit each node passes its consistency check, its candidate
// sets hold exactly the positions the reference names, its draws and
// decision searches answer as the reference's, and the whole model equals
// a context served by the reference handler built on the same decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/nary/NaryOracleModel.h"
#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"
#include "localsearch/nary/NodeXorTemplate.h"
#include "model/ExactSum.h"

namespace vorlan {
namespace xor_double_sum_oracle_test {

using namespace nary_oracle_model;
using testing_oracle::decisionsOf;
using testing_oracle::sameBits;
using testing_oracle::show;

bool isDoubleSum(const KernelDag& k, NodeIndex n) {
  return (k.kind[n] == kind::kSum || k.kind[n] == kind::kScalarSum) && k.valueType[n] == KernelDag::kFloatType;
}
bool isServed(const KernelDag& k, NodeIndex n) { return isDoubleSum(k, n) || k.kind[n] == kind::kXor; }

// Adds `count` nodes over the model's pools: double sums and scalar sums
// (each joins the numbers) and xors (each joins the booleans). The first
// node has `firstSize` children.
void addServedNodes(NaryModel& model, std::mt19937& rng, std::uint32_t firstSize, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t n = i == 0 ? firstSize : model.childCount();
    const int shape = static_cast<int>(rng() % 3);
    std::vector<NodeIndex> children;
    if (shape == 0) {
      for (std::uint32_t c = 0; c < n; ++c) children.push_back(model.anyBool());
      static constexpr double kConstants[] = {0, 1, 0, 1, 1, std::numeric_limits<double>::quiet_NaN()};
      model.add({kind::kXor, kBool, 0, 1, children, {}, kConstants[rng() % 6]}, model.booleans());
      continue;
    }
    std::vector<double> coefficients;
    for (std::uint32_t c = 0; c < n; ++c) {
      children.push_back(rng() % 5 == 0 ? model.anyBool() : model.anyNumber());
      coefficients.push_back(model.coefficient());
    }
    const bool weighted = shape == 1;
    // A sum ignores a row it carries.
    if (!weighted && rng() % 2 == 0) coefficients.clear();
    const double constant = rng() % 2 ? 0 : model.coefficient();
    model.add({weighted ? kind::kScalarSum : kind::kSum, kFloat, -kInf, kInf, children, coefficients, constant},
              model.numbers());
  }
}

// The compensated sum a double sum defines, over its children's tentative
// values.
ExactSum scratchSum(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const auto row = k.coefficientsOf(node);
  const bool weighted = k.kind[node] == kind::kScalarSum && !row.empty();
  ExactSum e;
  e.add(k.extraAsDouble(node));
  for (std::uint32_t i = 0; i < k.nbChildren(node); ++i) {
    e.add((weighted ? row[i] : 1.0) * doubleOperandTValue(dag, k.child(node, i)));
  }
  return e;
}

// Bit for bit, except that NaNs need not share their sign and payload: the
// compiler may order the operands of an addition either way, and which NaN
// operand an addition passes on depends on that order.
bool sameBitsOrBothNaN(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

bool withinOneDouble(double a, double b) {
  return sameBits(a, b) || std::nextafter(a, kInf) == b || std::nextafter(a, -kInf) == b;
}

TEST(XorDoubleSumOracleTest, IncrementalHandlersEqualRecomputation) {
  std::mt19937 rng(20261219);
  NodeNaryReference reference;
  int checkedValues = 0;
  int commits = 0;
  int undefinedOrInfinite = 0;  // double sums recomputed from a NaN or infinite state
  int unstableScratch = 0;      // states where the recomputed sum itself was unstable
  int xorNodes = 0;
  int sumNodes = 0;
  for (int round = 0; round < 70; ++round) {
    NaryModel model(rng);
    addServedNodes(model, rng, kBorderCounts[static_cast<std::size_t>(round) % std::size(kBorderCounts)],
                   2 + static_cast<int>(rng() % 5));
    const KernelDag kernel = model.kernel();
    Dag dag(kernel, nullptr, DagSettings{});
    ReferenceDag full(kernel, [&](NodeIndex n) { return isServed(kernel, n); });
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::vector<NodeIndex> served;
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (!isServed(kernel, n)) continue;
      served.push_back(n);
      Node* h = &dag.handler(n);
      const bool incremental = isDoubleSum(kernel, n) ? dynamic_cast<NodeDoubleScalarSum*>(h) != nullptr
                                                      : dynamic_cast<NodeXor*>(h) != nullptr;
      ASSERT_TRUE(incremental) << "n" << n << " is served by another handler";
      (isDoubleSum(kernel, n) ? sumNodes : xorNodes) += 1;
    }
    std::ostringstream moves;
    moves.precision(17);
    const auto context = [&] { return "model:\n" + model.describe() + "moves:\n" + moves.str(); };

    for (int step = 0; step < 30; ++step) {
      setMoveDecisions(dag, decisions, step, rng, moves, [&](NodeIndex d) { return model.decisionValue(d); });
      ASSERT_TRUE(dag.evaluateUpToLevel({kernel.nbPriorities, false}));
      bool exact = true;  // no recomputed sum was unstable in this state
      for (NodeIndex n : served) {
        const double expected = reference.computeTValue(dag, n);
        const double got = dag.tValue(n);
        if (isDoubleSum(kernel, n)) {
          const ExactSum s = scratchSum(dag, n);
          ASSERT_TRUE(sameBitsOrBothNaN(s.value(), expected)) << "the oracle's sum of n" << n << "\n" << context();
          if (!std::isfinite(s.value())) ++undefinedOrInfinite;
          if (std::isfinite(s.value()) && isCompensatedSumUnstable(s)) {
            ++unstableScratch;
            exact = false;
            ASSERT_TRUE(withinOneDouble(got, expected))
                << "tentative n" << n << ": " << show(got) << " vs " << show(expected) << "\n" << context();
            continue;
          }
        }
        ASSERT_TRUE(sameBitsOrBothNaN(got, expected))
            << "tentative n" << n << ": " << show(got) << " vs " << show(expected) << "\n" << context();
        ++checkedValues;
      }
      if (rng() % 2 == 0) {
        moves << " commit\n";
        dag.commit();
        ++commits;
        for (NodeIndex n : served) {
          ASSERT_TRUE(sameBits(dag.value(n), dag.tValue(n))) << "n" << n << "\n" << context();
          ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << " not committed\n" << context();
          const std::string diff = queryDifference(dag, n, static_cast<std::uint32_t>(rng()));
          ASSERT_EQ(diff, "") << "queries of n" << n << "\n" << context();
        }
        if (exact) {
          const Dag& ref = full.rebuild(decisionsOf(dag, false));
          for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
            ASSERT_TRUE(sameBitsOrBothNaN(dag.value(n), ref.value(n)))
                << "n" << n << ": " << show(dag.value(n)) << " vs " << show(ref.value(n)) << "\n" << context();
          }
        }
      } else {
        moves << " rollback\n";
        dag.rollback();
        ASSERT_EQ(unsettledNode(dag, served), "") << "after rollback\n" << context();
      }
    }
  }
  EXPECT_GT(checkedValues, 5000);
  EXPECT_GT(commits, 700);
  EXPECT_GT(undefinedOrInfinite, 50);
  EXPECT_GT(xorNodes, 50);
  EXPECT_GT(sumNodes, 100);
  RecordProperty("unstableScratch", unstableScratch);
}

}  // namespace xor_double_sum_oracle_test
}  // namespace vorlan
