// The incremental minima and maxima against the recomputing reference
// handler, on random models of min, max, scalar_min and scalar_max over 1
// to 1,100 children (boolean, integer and float decisions with small
// domains so that ties are common, signed zeros, quotients of floats that
// give infinities and undefined values, extremum nodes over extremum
// nodes; coefficients of both signs and 0; constants finite or neutral;
// some node bounds tight enough to be reached) driven by random moves,
// commits and rollbacks through the commit engine. Half of the moves change
// a decision that supports a random extremum node, so that supports run out
// and nodes rescan. After every evaluation and commit each node equals the
// reference bit for bit; after every commit it is correctly committed and
// its supports and improve candidates hold exactly the positions their
// definitions name, as many as the reference counts.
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
#include "localsearch/nary/ExtremumRecord.h"
#include "localsearch/nary/NaryOracleModel.h"

namespace vorlan {
namespace node_scalar_min_max_template_oracle_test {

using namespace testing_oracle;
using nary_oracle_model::describeRow;
using nary_oracle_model::ReferenceDag;
using testing_extremum::isExtremumKind;
using testing_extremum::isMinimum;
using testing_extremum::membersOf;
using testing_extremum::recordDifference;
using testing_extremum::withRecord;

constexpr std::uint32_t kCounts[] = {1, 2, 3, 7, 8, 9, 16, 17, 33, 64, 65, 129, 300, 513, 1024, 1025, 1100};
constexpr NodeKind kKinds[] = {kind::kMin, kind::kMax, kind::kScalarMin, kind::kScalarMax};
constexpr NodeIndex kNone = ~NodeIndex{0};
constexpr double kFloatValues[] = {-0.0, 0.0, 0.5, -1.25, 2, 3, -3, 1.5};

// Decisions first, then quotients of float decisions, then extremum nodes
// over all of them and earlier extremum nodes; the last node is the
// objective.
class ExtremumModel {
public:
  // The first extremum node has `count` children.
  ExtremumModel(std::mt19937& rng, std::uint32_t count) : rng_(rng) {
    const std::uint32_t nbDecisions = 2 + count / (1 + pick(4)) + pick(6);
    for (std::uint32_t i = 0; i < nbDecisions; ++i) addDecision(i < 2 ? 13 + i : pick(16));
    const std::uint32_t nbQuotients = pick(3) == 0 ? 1 : 0;
    for (std::uint32_t i = 0; i < nbQuotients; ++i) addQuotient();
    const std::uint32_t nbNodes = 1 + pick(4);
    for (std::uint32_t s = 0; s < nbNodes; ++s) addExtremum(s == 0 ? count : kCounts[pick(std::size(kCounts))]);
    objective_ = {static_cast<NodeIndex>(rows_.size() - 1), static_cast<std::int32_t>(pick(2))};
  }

  // Every operator node may be undefined (0 / 0, 0 * inf) without a
  // violation.
  KernelDag kernel() const {
    std::vector<NodeIndex> failable;
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      if (!isDecision(n)) failable.push_back(n);
    }
    return buildKernel(rows_, {objective_}, 1, failable);
  }
  bool isExtremum(NodeIndex n) const { return isExtremumKind(rows_[n].kind); }
  bool isDecision(NodeIndex n) const {
    const NodeKind k = rows_[n].kind;
    return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
  }

  // A random value within the decision's bounds, from a few values so that
  // children tie.
  double randomValue(NodeIndex n) {
    const ModelRow& r = rows_[n];
    if (r.kind == kind::kFloat) {
      for (;;) {
        const double x = kFloatValues[pick(std::size(kFloatValues))];
        if (x >= r.lo && x <= r.hi) return x;
      }
    }
    const double lo = std::isinf(r.lo) ? r.hi - 6 : r.lo;
    const double hi = std::isinf(r.hi) ? lo + 6 : r.hi;
    return lo + static_cast<double>(pick(static_cast<std::uint32_t>(hi - lo) + 1));
  }

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex n = 0; n < rows_.size(); ++n) describeRow(os, n, rows_[n], !rows_[n].children.empty(), true);
    os << "  objective n" << objective_.node << (objective_.direction ? " max" : " min") << "\n";
    return os.str();
  }

private:
  std::uint32_t pick(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  void addDecision(std::uint32_t shape) {
    if (shape < 3) {
      rows_.push_back({kind::kBoolean, kBool, 0, 1});
    } else if (shape < 7) {
      rows_.push_back({kind::kInteger, kInt, -3, 4});
    } else if (shape < 8) {
      rows_.push_back({kind::kInteger, kInt, 2, 2});
    } else if (shape < 9) {
      rows_.push_back({kind::kInteger, kInt, 0, kInf});
    } else if (shape < 10) {
      rows_.push_back({kind::kInteger, kInt, -kInf, 1});
    } else if (shape < 11) {
      rows_.push_back({kind::kInteger, kInt, -1000, 1000});
    } else if (shape < 14) {
      rows_.push_back({kind::kFloat, kFloat, -3, 3});
    } else {
      rows_.push_back({kind::kFloat, kFloat, -0.0, 2});
    }
  }

  NodeIndex anyFloatDecision() {
    for (;;) {
      const NodeIndex c = pick(rows_.size());
      if (rows_[c].kind == kind::kFloat) return c;
    }
  }

  // a / b: infinite when b is a zero, undefined when both are.
  void addQuotient() {
    rows_.push_back({kind::kDoubleDivide, kFloat, -kInf, kInf, {anyFloatDecision(), anyFloatDecision()}});
  }

  void addExtremum(std::uint32_t n) {
    const NodeKind k = kKinds[pick(std::size(kKinds))];
    const bool weighted = k == kind::kScalarMin || k == kind::kScalarMax;
    const bool withRow = weighted ? pick(6) != 0 : pick(4) == 0;  // min and max ignore their row
    ModelRow row{k, kInt, -kInf, kInf};
    bool floating = false;
    while (row.children.size() < n) {
      const NodeIndex c = pick(rows_.size());
      row.children.push_back(c);
      if (rows_[c].valueType == kFloat) floating = true;
      if (withRow) {
        const std::uint32_t r = pick(9);
        const double coefficient = r < 2 ? 0.0 : r < 3 ? -0.5 : r < 4 ? 1.5 : static_cast<double>(r) - 6;
        if (coefficient != std::floor(coefficient) && weighted) floating = true;
        row.coefficients.push_back(coefficient);
      }
    }
    if (floating) row.valueType = kFloat;
    const bool minimum = isMinimum(k);
    switch (pick(4)) {
      case 0: row.constant = static_cast<double>(pick(9)) - 4; break;
      case 1: row.constant = minimum ? -kInf : kInf; break;  // the constant is the extremum
      default: row.constant = minimum ? kInf : -kInf; break;
    }
    if (pick(3) == 0) {
      row.constraint = true;
      row.lo = -static_cast<double>(pick(4));
      row.hi = static_cast<double>(pick(4));
    }
    rows_.push_back(std::move(row));
  }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
  ModelObjective objective_{0, 0};
};

// Empty when the record agrees with its definitions and with the
// reference's counts of supports and improve candidates.
std::string candidateDifference(const Dag& dag, const Dag& ref, NodeIndex n) {
  const std::string own = recordDifference(dag.handler(n), dag, n);
  if (!own.empty()) return own;
  const Node& r = ref.handler(n);
  const bool minimum = isMinimum(dag.kernel().kind[n]);
  const std::uint32_t supports = minimum ? r.nbIncreaseCandidates(ref, n) : r.nbDecreaseCandidates(ref, n);
  const std::uint32_t improvers = minimum ? r.nbDecreaseCandidates(ref, n) : r.nbIncreaseCandidates(ref, n);
  std::string out;
  withRecord(dag.handler(n), dag.kernel(), n, [&](const auto& record) {
    if (record.supports.count() != supports) out = "supports count " + std::to_string(record.supports.count());
    if (record.improveCandidates.count() != improvers) {
      out = "improveCandidates count " + std::to_string(record.improveCandidates.count());
    }
  });
  return out;
}

// A decision among the children of a random extremum node that currently
// supports it; none when that node has no decision support.
NodeIndex supportingDecision(std::mt19937& rng, const Dag& dag, const ExtremumModel& model,
                             const std::vector<NodeIndex>& extrema) {
  const NodeIndex n = extrema[rng() % extrema.size()];
  std::vector<std::uint32_t> supports;
  withRecord(dag.handler(n), dag.kernel(), n,
             [&](const auto& record) { supports = membersOf(record.supports, dag.kernel().nbChildren(n)); });
  if (supports.empty()) return kNone;
  const NodeIndex child = dag.kernel().child(n, supports[rng() % supports.size()]);
  return model.isDecision(child) ? child : kNone;
}

TEST(NodeScalarMinMaxTemplateOracleTest, IncrementalExtremaEqualTheReference) {
  std::mt19937 rng(20261219);
  int checkedCommits = 0;
  int rescans = 0;  // extrema made worse: every support changed, the node rescanned
  int undefined = 0;
  for (int round = 0; round < 150; ++round) {
    ExtremumModel model(rng, kCounts[static_cast<std::size_t>(round) % std::size(kCounts)]);
    const KernelDag kernel = model.kernel();
    Dag dag(kernel, nullptr, DagSettings{});
    ReferenceDag reference(kernel, [&](NodeIndex n) { return model.isExtremum(n); });
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::vector<NodeIndex> extrema;
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (model.isExtremum(n)) extrema.push_back(n);
    }
    std::ostringstream moves;
    const auto context = [&] { return "model:\n" + model.describe() + "moves:\n" + moves.str(); };
    {
      const Dag& initial = reference.rebuild(decisionsOf(dag, false));
      for (NodeIndex n : extrema) {
        ASSERT_TRUE(sameBits(dag.value(n), initial.value(n))) << "n" << n << " initially\n" << context();
        ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << " initially\n" << context();
        ASSERT_EQ(candidateDifference(dag, initial, n), "") << "n" << n << " initially\n" << context();
      }
    }

    for (int step = 0; step < 40; ++step) {
      std::vector<double> before;
      for (NodeIndex n = 0; n < kernel.nbNodes; ++n) before.push_back(dag.value(n));
      const int nbChanges = 1 + static_cast<int>(rng() % 4);
      moves << "  move " << step << ":";
      for (int c = 0; c < nbChanges; ++c) {
        NodeIndex d = rng() % 2 == 0 ? supportingDecision(rng, dag, model, extrema) : kNone;
        if (d == kNone) d = decisions.at(static_cast<std::uint32_t>(rng() % decisions.count()));
        const double x = model.randomValue(d);
        dag.setScalarValue(d, x);
        moves << " n" << d << "=" << show(x);
      }
      ASSERT_TRUE(dag.evaluateUpToLevel({kernel.nbPriorities, false}));
      const Dag& tentative = reference.rebuild(decisionsOf(dag, true));
      for (NodeIndex n : extrema) {
        if (kernel.priority[n] > kernel.nbPriorities) continue;
        ASSERT_TRUE(sameBits(dag.tValue(n), tentative.value(n)))
            << "tentative value of n" << n << ": " << show(dag.tValue(n)) << " vs " << show(tentative.value(n))
            << "\n" << context();
      }
      if (rng() % 3 != 0) {
        moves << " commit\n";
        dag.commit();
        const Dag& committed = reference.rebuild(decisionsOf(dag, false));
        for (NodeIndex n : extrema) {
          ASSERT_TRUE(sameBits(dag.value(n), committed.value(n)) && sameBits(dag.tValue(n), committed.value(n)))
              << "n" << n << ": " << show(dag.value(n)) << " vs " << show(committed.value(n)) << "\n" << context();
          ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << "\n" << context();
          ASSERT_EQ(candidateDifference(dag, committed, n), "") << "n" << n << "\n" << context();
          const double now = dag.value(n);
          if (isMinimum(kernel.kind[n]) ? now > before[n] : now < before[n]) ++rescans;
          if (std::isnan(dag.value(n))) ++undefined;
        }
        ++checkedCommits;
      } else {
        moves << " rollback\n";
        dag.rollback();
        for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
          ASSERT_TRUE(sameBits(dag.value(n), before[n]) && sameBits(dag.tValue(n), before[n]))
              << "n" << n << " after rollback\n" << context();
        }
        for (NodeIndex n : extrema) {
          ASSERT_TRUE(dag.handler(n).isCorrectlyCommitted(dag, n)) << "n" << n << " after rollback\n" << context();
        }
      }
    }
  }
  EXPECT_GT(checkedCommits, 3000);
  EXPECT_GT(rescans, 600);
  EXPECT_GT(undefined, 100);
}

}  // namespace node_scalar_min_max_template_oracle_test
}  // namespace vorlan
