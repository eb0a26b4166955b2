// Bin-order precedences between items: find(F, a) <= find(F, b) and the
// max / min forms over a group of items, each on a small bin packing, the
// near misses that give nothing, and the pairs reaching the packing model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "routing/VrpHandOff.h"
#include "routing/detect/PackingPassModels.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace packing_precedences_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct PrecedenceCase {
  const char* name;
  std::function<void(PassModel&)> write;
  Pairs expected;  // (later, earlier)
};

TEST(PackingPrecedences, DetectionTable) {
  const std::vector<PrecedenceCase> cases = {
      {"at least the latest of a group",
       [](PassModel& m) { m.constraint(m.w.expr(op::kGeq, {m.find(4), m.w.expr(op::kMax, {m.find(1), m.find(2)})})); },
       {{4, 1}, {4, 2}}},
      {"at most the earliest of a group",
       [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.find(4), m.w.expr(op::kMin, {m.find(5), m.find(6)})})); },
       {{5, 4}, {6, 4}}},
      {"the group written first",
       [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.w.expr(op::kMax, {m.find(1), m.find(2)}), m.find(4)})); },
       {{4, 1}, {4, 2}}},
      {"a group of one",
       [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.w.expr(op::kMax, {m.find(1)}), m.find(4)})); },
       {{4, 1}}},
      {"pair, smaller first", [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.find(3), m.find(7)})); },
       {{7, 3}}},
      {"pair, larger first", [](PassModel& m) { m.constraint(m.w.expr(op::kGeq, {m.find(7), m.find(3)})); },
       {{7, 3}}},
      {"two pairs in order",
       [](PassModel& m) {
         m.constraint(m.w.expr(op::kLeq, {m.find(0), m.find(1)}));
         m.constraint(m.w.expr(op::kLeq, {m.find(1), m.find(2)}));
       },
       {{1, 0}, {2, 1}}},
      // Near misses.
      {"finds of two families",
       [](PassModel& m) {
         const Expr other = m.w.model.createExpression(op::kArray);
         for (int b = 0; b < 2; ++b) m.w.model.addOperand(other, m.w.expr(op::kSet, {m.w.constant(8)}));
         m.constraint(m.w.expr(op::kLeq, {m.find(3), m.w.expr(op::kFind, {other, m.w.constant(7)})}));
       },
       {}},
      {"a comparison the model may break",
       [](PassModel& m) { m.constraint(m.optional(m.w.expr(op::kLeq, {m.find(3), m.find(7)}))); }, {}},
      {"an item the bins cannot hold",
       [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.find(20), m.find(3)})); }, {}},
      {"a comparison with a constant",
       [](PassModel& m) { m.constraint(m.w.expr(op::kLeq, {m.find(3), m.w.constant(2)})); }, {}},
  };
  for (const PrecedenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = packing_pass_models::binPacking({3, 3, 2, 2, 2, 1, 1, 1}, 4, 6);
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    // Pairs come in the order of the constraints in the graph.
    Pairs found = d->candidates()[0].precedences;
    Pairs expected = c.expected;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << d->graphText();
    EXPECT_NO_THROW(buildPackingModel(*d->detector, 0));
  }
}

// The pairs become precedences between the model's items (the item
// groups); a pair inside one group is no precedence.
TEST(PackingPrecedences, ReachThePackingModel) {
  auto m = packing_pass_models::binPacking({3, 3, 2, 2, 2, 1}, 3, 6);
  m->constraint(m->w.expr(op::kLeq, {m->find(1), m->find(4)}));
  m->constraint(m->w.expr(op::kLeq, {m->find(2), m->find(3)}));
  m->constraint(m->w.expr(op::kEq, {m->find(2), m->find(3)}));
  auto d = packing_models::detectPacking(m->w.model);
  ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
  const PackingCandidate& c = d->candidates()[0];
  Pairs found = c.precedences;
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found, (Pairs{{3, 2}, {4, 1}}));
  const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
  const std::uint32_t g1 = c.groupOfItem.at(1);
  const std::uint32_t g4 = c.groupOfItem.at(4);
  EXPECT_EQ(model->itemPrecedences, (Pairs{{g4, g1}}));
}

// Random orders over small packings of alike bins: every assignment of the
// items to the bins is a packing the model accepts exactly when the user's
// model accepts it in some order of the bins (capacities and every order
// between bin positions).
TEST(PackingPrecedences, ModelAcceptsWhatTheUserAccepts) {
  std::mt19937 rng(145);
  int orderedRounds = 0;
  for (int round = 0; round < 20; ++round) {
    const int n = std::uniform_int_distribution<int>(3, 6)(rng);
    std::vector<std::int64_t> weights;
    for (int i = 0; i < n; ++i) weights.push_back(std::uniform_int_distribution<std::int64_t>(1, 4)(rng));
    const std::int64_t capacity = std::uniform_int_distribution<std::int64_t>(5, 9)(rng);
    Pairs orders;  // (later, earlier)
    std::uniform_int_distribution<std::uint32_t> item(0, static_cast<std::uint32_t>(n - 1));
    for (int k = std::uniform_int_distribution<int>(1, 3)(rng); k > 0; --k) {
      const std::uint32_t a = item(rng), b = item(rng);
      if (a != b) orders.emplace_back(a, b);
    }
    std::ostringstream text;
    text << "weights";
    for (const auto w : weights) text << ' ' << w;
    text << " capacity " << capacity << " orders";
    for (const auto& [a, b] : orders) text << " (" << a << " after " << b << ")";
    SCOPED_TRACE(text.str());

    auto m = packing_pass_models::binPacking(weights, 3, capacity);
    for (std::size_t k = 0; k < orders.size(); ++k) {
      const auto [later, earlier] = orders[k];
      // Alternate the pair form and the group form.
      if (k % 2 == 0) {
        m->constraint(m->w.expr(op::kLeq, {m->find(earlier), m->find(later)}));
      } else {
        m->constraint(m->w.expr(op::kGeq, {m->find(later), m->w.expr(op::kMax, {m->find(earlier)})}));
      }
    }
    auto d = packing_models::detectPacking(m->w.model);
    if (d->candidates().empty()) continue;  // presolve may prove the instance infeasible
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    orderedRounds += d->candidates()[0].precedences.empty() ? 0 : 1;
    const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
    std::size_t total = 1;
    for (int i = 0; i < n; ++i) total *= 3;
    for (std::size_t code = 0; code < total; ++code) {
      std::vector<int> binOf(static_cast<std::size_t>(n));
      std::size_t x = code;
      for (int i = 0; i < n; ++i, x /= 3) binOf[static_cast<std::size_t>(i)] = static_cast<int>(x % 3);
      VrpListValues lists;
      std::vector<std::int64_t> load(3, 0);
      for (int b = 0; b < 3; ++b) lists[m->bins.sets[b]];
      for (int i = 0; i < n; ++i) {
        const int b = binOf[static_cast<std::size_t>(i)];
        lists[m->bins.sets[b]].push_back(static_cast<std::uint32_t>(i));
        load[static_cast<std::size_t>(b)] += weights[static_cast<std::size_t>(i)];
      }
      // The bins are alike: the model's packing stands for the user's
      // assignments that differ from it by an order of the bins, and is
      // written back in an order the precedences allow.
      bool user = false;
      std::vector<int> position = {0, 1, 2};
      do {
        bool holds = std::all_of(load.begin(), load.end(), [capacity](std::int64_t l) { return l <= capacity; });
        for (const auto& [later, earlier] : orders) {
          holds = holds && position[static_cast<std::size_t>(binOf[later])] >= position[static_cast<std::size_t>(binOf[earlier])];
        }
        user = user || holds;
      } while (std::next_permutation(position.begin(), position.end()));
      // Two opposite orders tie their items into one group, which the
      // model holds as one item: an assignment that splits a group is one
      // the user refuses and the model cannot write.
      const PackingCandidate& candidate = d->candidates()[0];
      const bool splitsAGroup = std::any_of(candidate.itemGroups.begin(), candidate.itemGroups.end(), [&](const auto& group) {
        return std::any_of(group.begin(), group.end(), [&](std::uint32_t i) { return binOf[i] != binOf[group.front()]; });
      });
      if (splitsAGroup) {
        EXPECT_FALSE(user) << "assignment " << code;
        continue;
      }
      EXPECT_EQ(model->isFeasible(model->solutionFromLists(lists)), user) << "assignment " << code;
    }
  }
  EXPECT_GE(orderedRounds, 10);
}

}  // namespace packing_precedences_test
}  // namespace vorlan
