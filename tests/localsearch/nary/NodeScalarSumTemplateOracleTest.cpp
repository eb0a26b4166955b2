// The incremental integer sums against the recomputing reference handler,
// on random models of sums and scalar sums over 1 to 1,100 children
// (boolean and integer children, bounded and unbounded, a few of magnitude
// up to 2^50 so that updates cross 2^52; coefficients of both signs and 0;
// sums of sums) driven by random moves, commits and rollbacks through the
// commit engine. After every evaluation and commit each sum equals the
// reference bit for bit; after every commit it is correctly committed and
// its candidate sets hold exactly the positions the reference names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/nary/NaryOracleModel.h"

namespace vorlan {
namespace node_scalar_sum_template_oracle_test {

using namespace testing_oracle;
using nary_oracle_model::describeRow;
using nary_oracle_model::ReferenceDag;

constexpr double kLarge = 1125899906842624.0;  // 2^50
constexpr std::uint32_t kCounts[] = {1, 2, 3, 7, 8, 9, 16, 17, 33, 64, 65, 129, 300, 513, 1024, 1025, 1100};

// Decisions first, then sums over decisions and earlier sums; the last sum
// is the objective and some sums are checked against a range.
class SumModel {
public:
  // The first sum has `count` children.
  SumModel(std::mt19937& rng, std::uint32_t count) : rng_(rng) {
    const std::uint32_t nbDecisions = 1 + count / (1 + pick(3)) + pick(8);
    for (std::uint32_t i = 0; i < nbDecisions; ++i) addDecision(i == 0 ? 0 : pick(20));
    const std::uint32_t nbSums = 1 + pick(4);
    for (std::uint32_t s = 0; s < nbSums; ++s) addSum(s == 0 ? count : kCounts[pick(std::size(kCounts))]);
    objective_ = {static_cast<NodeIndex>(rows_.size() - 1), static_cast<std::int32_t>(pick(2))};
  }

  KernelDag kernel() const { return buildKernel(rows_, {objective_}, 1); }
  bool isSum(NodeIndex n) const { return rows_[n].kind == kind::kSum || rows_[n].kind == kind::kScalarSum; }

  // A random value within the decision's bounds (a window of 20 next to a
  // finite bound when the other one is infinite).
  double randomValue(NodeIndex n) {
    const ModelRow& r = rows_[n];
    if (r.hi == kLarge) return pick(2) ? (pick(2) ? kLarge : -kLarge) : static_cast<double>(pick(2001)) - 1000;
    const double lo = std::isinf(r.lo) ? r.hi - 20 : r.lo;
    const double hi = std::isinf(r.hi) ? lo + 20 : r.hi;
    return lo + static_cast<double>(pick(static_cast<std::uint32_t>(hi - lo) + 1));
  }

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex n = 0; n < rows_.size(); ++n) describeRow(os, n, rows_[n], isSum(n), true);
    os << "  objective n" << objective_.node << (objective_.direction ? " max" : " min") << "\n";
    return os.str();
  }

private:
  std::uint32_t pick(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  void addDecision(std::uint32_t shape) {
    if (shape < 10) {
      rows_.push_back({kind::kBoolean, kBool, 0, 1});
    } else if (shape < 13) {
      rows_.push_back({kind::kInteger, kInt, -3, 5});
    } else if (shape < 14) {
      rows_.push_back({kind::kInteger, kInt, 2, 2});
    } else if (shape < 16) {
      rows_.push_back({kind::kInteger, kInt, 0, kInf});
    } else if (shape < 18) {
      rows_.push_back({kind::kInteger, kInt, -kInf, 4});
    } else {
      rows_.push_back({kind::kInteger, kInt, -kLarge, kLarge});
    }
    small_.push_back(rows_.back().hi != kLarge);
  }

  // At most two children of magnitude 2^50 per sum keep every partial sum
  // of a recomputation below 2^53, where integer arithmetic is exact; a sum
  // with such a child is not used as a child itself.
  void addSum(std::uint32_t n) {
    const bool weighted = pick(3) != 0;
    const bool withRow = weighted || pick(4) == 0;  // a sum ignores its row
    ModelRow row{weighted ? kind::kScalarSum : kind::kSum, kInt, -kInf, kInf};
    std::uint32_t nbLarge = 0;
    bool small = true;
    while (row.children.size() < n) {
      const NodeIndex c = pick(rows_.size());
      if (!small_[c] && (nbLarge == 2 || isSum(c))) continue;
      if (!small_[c]) {
        ++nbLarge;
        small = false;
      }
      row.children.push_back(c);
      if (withRow) row.coefficients.push_back(static_cast<double>(pick(7)) - 3);
    }
    row.constant = static_cast<double>(pick(11)) - 5;
    if (pick(3) == 0) {
      row.constraint = true;
      row.lo = -static_cast<double>(pick(30));
      row.hi = static_cast<double>(pick(30));
    }
    rows_.push_back(std::move(row));
    small_.push_back(small);
  }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
  std::vector<bool> small_;
  ModelObjective objective_{0, 0};
};

// Empty when the sum's sets hold exactly the reference's candidates.
std::string candidateDifference(const Dag& dag, const Dag& ref, NodeIndex n) {
  const Node& h = dag.handler(n);
  const Node& r = ref.handler(n);
  const std::uint32_t size = dag.kernel().nbChildren(n);
  for (const bool up : {true, false}) {
    const char* side = up ? "increase" : "decrease";
    std::vector<bool> listed(size, false);
    const std::uint32_t count = up ? h.nbIncreaseCandidates(dag, n) : h.nbDecreaseCandidates(dag, n);
    if (count != (up ? r.nbIncreaseCandidates(ref, n) : r.nbDecreaseCandidates(ref, n))) {
      return std::string(side) + " count " + std::to_string(count);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t p = up ? h.increaseCandidateAt(dag, n, k) : h.decreaseCandidateAt(dag, n, k);
      if (p >= size || listed[p]) return std::string(side) + " member " + std::to_string(k) + " is " + std::to_string(p);
      listed[p] = true;
    }
    for (std::uint32_t p = 0; p < size; ++p) {
      const bool expected = up ? r.isIncreaseCandidate(ref, n, p) : r.isDecreaseCandidate(ref, n, p);
      const bool member = up ? h.isIncreaseCandidate(dag, n, p) : h.isDecreaseCandidate(dag, n, p);
      if (member != expected || listed[p] != expected) return std::string(side) + " position " + std::to_string(p);
    }
  }
  return "";
}

TEST(NodeScalarSumTemplateOracleTest, IncrementalSumsEqualTheReference) {
  std::mt19937 rng(20261217);
  int checkedCommits = 0;
  int beyondExactUpdates = 0;  // tentative sums of 2^52 or more, where updates give up
  for (int round = 0; round < 60; ++round) {
    SumModel model(rng, kCounts[static_cast<std::size_t>(round) % std::size(kCounts)]);
    const KernelDag kernel = model.kernel();
    Dag dag(kernel, nullptr, DagSettings{});
    ReferenceDag reference(kernel, [&](NodeIndex n) { return model.isSum(n); });
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::ostringstream moves;
    const auto context = [&] { return "model:\n" + model.describe() + "moves:\n" + moves.str(); };

    for (int step = 0; step < 30; ++step) {
      const std::vector<double> before = [&] {
        std::vector<double> v;
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) v.push_back(dag.value(n));
        return v;
      }();
      const int nbChanges = 1 + static_cast<int>(rng() % 4);
      moves << "  move " << step << ":";
      for (int c = 0; c < nbChanges; ++c) {
        const NodeIndex d = decisions.at(static_cast<std::uint32_t>(rng() % decisions.count()));
        const double x = model.randomValue(d);
        dag.setScalarValue(d, x);
        moves << " n" << d << "=" << show(x);
      }
      ASSERT_TRUE(dag.evaluateUpToLevel({kernel.nbPriorities, false}));
      const Dag& tentative = reference.rebuild(decisionsOf(dag, true));
      for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
        if (!model.isSum(n) || kernel.priority[n] > kernel.nbPriorities) continue;
        ASSERT_TRUE(sameBits(dag.tValue(n), tentative.value(n)))
            << "tentative value of n" << n << ": " << show(dag.tValue(n)) << " vs " << show(tentative.value(n))
            << "\n" << context();
        if (std::fabs(dag.tValue(n)) >= 4 * kLarge) ++beyondExactUpdates;
      }
      if (rng() % 2 == 0) {
        moves << " commit\n";
        dag.commit();
        const Dag& committed = reference.rebuild(decisionsOf(dag, false));
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          if (!model.isSum(n)) continue;
          ASSERT_TRUE(sameBits(dag.value(n), committed.value(n)) && sameBits(dag.tValue(n), committed.value(n)))
              << "n" << n << ": " << show(dag.value(n)) << " vs " << show(committed.value(n)) << "\n" << context();
          ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << "\n" << context();
          ASSERT_EQ(candidateDifference(dag, committed, n), "") << "n" << n << "\n" << context();
        }
        ++checkedCommits;
      } else {
        moves << " rollback\n";
        dag.rollback();
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          ASSERT_TRUE(sameBits(dag.value(n), before[n]) && sameBits(dag.tValue(n), before[n]))
              << "n" << n << " after rollback\n" << context();
        }
      }
    }
  }
  EXPECT_GT(checkedCommits, 500);
  EXPECT_GT(beyondExactUpdates, 10);
}

}  // namespace
}  // namespace vorlan
