// The objective a packing candidate serves: the cost terms of the chosen
// sum split out into a node to minimize with the weight of each term, the
// most important objective kept, the used-bin count as the cost when no
// term is left, and candidates with nothing to optimize dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/PackingPassModels.h"

namespace vorlan {
namespace packing_objective_choice_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;

// Tests which objective a packing candidate is given and how its bin costs are recorded. The
// helpers write cost terms over the bins of a model, and each table row combines them into
// objectives on the same three-bin packing. After detection, the row is compared with the
// candidate's objective position, flags and per-bin weights, and the split-out node is then
// matched operand by operand with the recorded terms. A last test follows one maximized sum and
// checks the rewritten objective as well as the new node.
Expr usedIndicator(PassModel& m, int b) {
  return m.w.expr(op::kGt, {m.w.expr(op::kCount, {m.bins.sets[b]}), m.w.constant(0)});
}

// The opening terms cost[b] * (bin b used), in a new sum.
Expr openingCosts(PassModel& m, const std::vector<std::int64_t>& cost) {
  // The index in cost is also the bin index, and the sets are read unchecked, so cost must not be
  // longer than the list of bins.
  const Expr sum = m.w.model.createExpression(op::kSum);
  for (std::size_t b = 0; b < cost.size(); ++b) {
    m.w.model.addOperand(sum, m.w.expr(op::kProd, {m.w.constant(cost[b]), usedIndicator(m, static_cast<int>(b))}));
  }
  return sum;
}

// 3 * count(b) over every bin.
Expr countCosts(PassModel& m) {
  const Expr sum = m.w.model.createExpression(op::kSum);
  for (const Expr s : m.bins.sets) m.w.model.addOperand(sum, m.w.expr(op::kProd, {m.w.constant(3), m.w.expr(op::kCount, {s})}));
  return sum;
}

// An integer decision that reads no bin. It serves as a profit, or as an objective the packing has
// no part in.
Expr freeInt(PassModel& m, std::int64_t lo, std::int64_t hi) {
  return m.w.expr(op::kInt, {m.w.constant(lo), m.w.constant(hi)});
}

// One row of the table. When kept is false the remaining expectations are not read, and when
// noCostTerms is true the two weight lists are not read either. Weights are written as costs to
// minimize, whatever the direction of the user's objective.
struct ObjectiveCase {
  const char* name;
  std::function<void(PassModel&)> write;
  bool kept = true;
  std::uint32_t objectivePosition = 0;
  bool noCostTerms = false;
  std::vector<double> openingWeights;  // per bin, when opening terms are kept
  std::vector<double> countWeights;    // per bin, when count terms are kept
  bool usedBinsFirst = false;          // fewer bins before a lower cost
};

TEST(PackingObjectiveChoice, Table) {
  const std::vector<ObjectiveCase> cases = {
      {"minimize opening costs",
       [](PassModel& m) { m.w.model.addObjective(openingCosts(m, {10, 12, 10}), ObjectiveDirection::Minimize); }, true,
       0, false, {10, 12, 10}, {}},
      {"maximize the negated opening costs",
       [](PassModel& m) {
         // Maximizing -(4 u0 + 5 u1 + 6 u2), with u the used indicators, is minimizing the sum
         // inside, so the expected weights are positive.
         m.w.model.addObjective(m.w.expr(op::kProd, {m.w.constant(-1), openingCosts(m, {4, 5, 6})}),
                                ObjectiveDirection::Maximize);
       },
       true, 0, false, {4, 5, 6}, {}},
      {"maximize a profit less opening costs",
       [](PassModel& m) {
         // The profit shares the sum with the opening terms but belongs to no bin, so it must stay
         // out of the recorded terms; each -5 under maximization becomes a cost of 5.
         const Expr profit = freeInt(m, 0, 50);
         const Expr total = m.w.model.createExpression(op::kSum);
         m.w.model.addOperand(total, profit);
         for (int b = 0; b < 3; ++b) {
           m.w.model.addOperand(total, m.w.expr(op::kProd, {m.w.constant(-5), usedIndicator(m, b)}));
         }
         m.w.model.addObjective(total, ObjectiveDirection::Maximize);
       },
       true, 0, false, {5, 5, 5}, {}},
      {"the first of two objectives wins",
       [](PassModel& m) {
         // Both objectives carry bin terms. Only the count terms of the first are expected, so the
         // opening weights stay empty.
         m.w.model.addObjective(countCosts(m), ObjectiveDirection::Minimize);
         m.w.model.addObjective(openingCosts(m, {7, 7, 8}), ObjectiveDirection::Minimize);
       },
       true, 0, false, {}, {3, 3, 3}},
      {"opening costs as the second objective",
       [](PassModel& m) {
         // The first objective reads no bin, so the candidate is expected to serve position 1.
         m.w.model.addObjective(freeInt(m, 0, 9), ObjectiveDirection::Minimize);
         m.w.model.addObjective(openingCosts(m, {7, 7, 8}), ObjectiveDirection::Minimize);
       },
       true, 1, false, {7, 7, 8}, {}},
      {"fewer bins first, then opening costs",
       [](PassModel& m) {
         // The used-bin count comes first but is not the cost here: the position points to the
         // opening costs, and the flag alone records that fewer bins matter more.
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
         m.w.model.addObjective(openingCosts(m, {7, 7, 8}), ObjectiveDirection::Minimize);
       },
       true, 1, false, {7, 7, 8}, {}, true},
      {"the used bins as the only objective",
       [](PassModel& m) {
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
       },
       true, 0, true, {}, {}, true},
      {"the used bins as the second objective",
       [](PassModel& m) {
         // Same count as in the row above, but behind another objective: the position moves to 1
         // and the flag for fewer bins first is expected to be off.
         m.w.model.addObjective(freeInt(m, 0, 9), ObjectiveDirection::Minimize);
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
       },
       true, 1, true, {}, {}},
      {"costs in a sum no objective reads",
       [](PassModel& m) {
         m.constraint(m.w.expr(op::kLeq, {openingCosts(m, {3, 4, 5}), m.w.constant(10)}));
         m.w.model.addObjective(freeInt(m, 0, 9), ObjectiveDirection::Minimize);
       },
       false, 0, false, {}, {}},
  };
  for (const ObjectiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The packing is written by hand because binPacking would add its own used-bin objective ahead
    // of the row's. The family array is not set here, so rows cannot use find or binOf.
    auto m = std::make_unique<PassModel>();
    m->bins = packing_models::writeBins(m->w, 6, 3);
    const Expr weights = m->constArray({4, 3, 3, 2, 2, 1});
    for (const Expr s : m->bins.sets) m->constraint(m->w.expr(op::kLeq, {m->w.load(s, weights), m->w.constant(6)}));
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    if (!c.kept) {
      EXPECT_TRUE(d->candidates().empty()) << d->graphText();
      continue;
    }
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& k = d->candidates()[0];
    EXPECT_EQ(k.objectivePosition, c.objectivePosition);
    EXPECT_EQ(k.noCostTerms, c.noCostTerms);
    EXPECT_EQ(k.minimizesUsedBins, c.usedBinsFirst);
    // With no cost terms there is no front entry to read below, so the row ends here.
    if (c.noCostTerms) {
      EXPECT_TRUE(k.costTerms.empty());
      continue;
    }
    ASSERT_EQ(k.costTerms.size(), 1u) << d->graphText();
    // The entry pairs the split-out node with its terms, which are looked up by bin.
    const PNode key = k.costTerms.front().first;
    const PackingCostTerms& terms = k.costTerms.front().second;
    std::vector<double> opening, count;
    // Walking the candidate's bins puts the weights in bin order. A bin without a term adds
    // nothing, so a missing term shortens the list and fails the comparison.
    for (const PNode b : k.bins) {
      if (const PackingBinTerm* t = terms.openingTerms.find(b)) opening.push_back(t->coefficient);
      if (const PackingBinTerm* t = terms.countTerms.find(b)) count.push_back(t->coefficient);
    }
    EXPECT_EQ(opening, c.openingWeights) << d->graphText();
    EXPECT_EQ(count, c.countWeights) << d->graphText();
    // The key holds the terms and nothing else, with their weights.
    ASSERT_TRUE(key.type() == kind::kSum || key.type() == kind::kScalarSum) << key.toString();
    EXPECT_EQ(key.value(), 0.0);
    for (std::uint32_t i = 0; i < key.operandCount(); ++i) {
      const PNode o = key.operand(i);
      // A plain sum is read as having weight 1 on each operand; only a scalar sum is asked for
      // coefficients.
      const double w = key.type() == kind::kScalarSum ? key.coefficient(i) : 1.0;
      const PackingBinTerm* entry = nullptr;
      // Search from the operand back to its recorded term. An operand that matches neither map
      // leaves entry null, which means the node holds something besides the cost terms.
      for (const auto& [bin, t] : terms.openingTerms) {
        if (t.term == o) entry = &t;
      }
      for (const auto& [bin, t] : terms.countTerms) {
        if (t.term == o) entry = &t;
      }
      ASSERT_NE(entry, nullptr) << o.toString();
      EXPECT_EQ(entry->coefficient, w);
    }
  }
}

// Splitting the terms out of a maximized sum keeps the sum's value: the
// sum holds the profit and minus the new node, the node the terms with
// negated weights.
TEST(PackingObjectiveChoice, SplitKeepsTheSum) {
  // The sum is profit - 5 u0 - 5 u1 - 5 u2. With a profit of 20 and three used bins it is worth 20
  // - 15 = 5; after the split the node is worth 15 and the objective 1 * 20 - 1 * 15, again 5.
  auto m = std::make_unique<PassModel>();
  m->bins = packing_models::writeBins(m->w, 6, 3);
  const Expr weights = m->constArray({4, 3, 3, 2, 2, 1});
  for (const Expr s : m->bins.sets) m->constraint(m->w.expr(op::kLeq, {m->w.load(s, weights), m->w.constant(6)}));
  const Expr profit = freeInt(*m, 0, 50);
  const Expr total = m->w.model.createExpression(op::kSum);
  m->w.model.addOperand(total, profit);
  for (int b = 0; b < 3; ++b) m->w.model.addOperand(total, m->w.expr(op::kProd, {m->w.constant(-5), usedIndicator(*m, b)}));
  m->w.model.addObjective(total, ObjectiveDirection::Maximize);
  auto d = packing_models::detectPacking(m->w.model);
  ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
  const PNode key = d->candidates()[0].costTerms.front().first;
  ASSERT_EQ(key.type(), kind::kScalarSum) << d->graphText();
  ASSERT_EQ(key.operandCount(), 3u);
  // The weights change sign from -5 to 5 because the new node is to be minimized.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(key.coefficient(i), 5.0);
  // The objective sum: the profit with weight 1, then the key with -1.
  const PNode objective(&d->dag(), d->dag().objectives().at(0));
  ASSERT_EQ(objective.type(), kind::kScalarSum) << d->graphText();
  ASSERT_EQ(objective.operandCount(), 2u) << d->graphText();
  // The objective must refer to the very node the candidate holds, not to an equal copy, so that
  // both speak of the same cost.
  EXPECT_EQ(objective.operand(1), key);
  EXPECT_EQ(objective.coefficient(0), 1.0);
  EXPECT_EQ(objective.coefficient(1), -1.0);
}

}  // namespace packing_objective_choice_test
}  // namespace vorlan
