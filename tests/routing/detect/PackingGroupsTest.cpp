// Item groups: the items find(F, i) == find(F, j) forces into one bin,
// merged in the order of their first item, on small bin packings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "routing/VrpHandOff.h"
#include "routing/detect/PackingPassModels.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace packing_groups_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;
using Groups = std::vector<std::vector<std::uint32_t>>;

// Checks how equalities between find expressions become item groups, and how those groups reach
// the packing model. Each table row writes its constraints on a fresh packing of twelve items,
// which is then run through the detector and compared with the full expected partition, single
// items included. The writing has to come before detectPacking, since that call closes the model.
// A second test goes on to buildPackingModel and checks that a group counts as one item with
// summed weight.
struct GroupCase {
  const char* name;
  std::function<void(PassModel&)> write;
  Groups expected;
};

// The equality is posted as a hard constraint; the first near miss below wraps the same equality
// in optional, so it no longer binds.
void together(PassModel& m, std::int64_t i, std::int64_t j) { m.constraint(m.w.expr(op::kEq, {m.find(i), m.find(j)})); }

TEST(PackingGroups, DetectionTable) {
  Groups chain(1);
  for (std::uint32_t i = 0; i < 12; ++i) chain[0].push_back(i);
  const std::vector<GroupCase> cases = {
      {"no pair", [](PassModel&) {}, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}}},
      {"two pairs sharing an item",
       [](PassModel& m) {
         together(m, 0, 3);
         together(m, 3, 5);
       },
       {{0, 3, 5}, {1}, {2}, {4}, {6}, {7}, {8}, {9}, {10}, {11}}},
      {"pairs met in any order",
       [](PassModel& m) {
         // Items 2 and 1 never meet directly: 11 links them. The group {1, 2, 11} takes the place
         // of item 1, right after {0}, and its items come out ascending whatever order the pairs
         // had.
         together(m, 9, 7);
         together(m, 2, 11);
         together(m, 11, 1);
       },
       {{0}, {1, 2, 11}, {3}, {4}, {5}, {6}, {7, 9}, {8}, {10}}},
      {"a chain over every item",
       [](PassModel& m) {
         // Pairs run from (11, 10) down to (1, 0), so item 0, which leads the group, is met last.
         for (std::int64_t i = 11; i > 0; --i) together(m, i, i - 1);
       },
       chain},
      // Near misses.
      {"a pair the model may break",
       [](PassModel& m) { m.constraint(m.optional(m.w.expr(op::kEq, {m.find(0), m.find(3)}))); },
       {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}}},
      {"a pair over the bins of another family",
       [](PassModel& m) {
         // The second family ranges over the same twelve items, so only the array read by find
         // tells this equality from one that groups 0 and 3.
         const Expr other = m.w.model.createExpression(op::kArray);
         for (int b = 0; b < 2; ++b) m.w.model.addOperand(other, m.w.expr(op::kSet, {m.w.constant(12)}));
         m.constraint(m.w.expr(op::kEq, {m.w.expr(op::kFind, {other, m.w.constant(0)}),
                                         m.w.expr(op::kFind, {other, m.w.constant(3)})}));
       },
       {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Twelve items of weight 1 against capacity 12: even the chain over every item fits in one
    // bin, so capacity rules out no row.
    auto m = packing_pass_models::binPacking(std::vector<std::int64_t>(12, 1), 3, 12);
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& k = d->candidates()[0];
    EXPECT_EQ(k.itemGroups, c.expected) << d->graphText();
    ASSERT_EQ(k.groupOfItem.size(), 12u);
    // Both lookups must agree with itemGroups, from group to items and from item back to its
    // group.
    for (std::uint32_t g = 0; g < k.itemGroups.size(); ++g) {
      EXPECT_EQ(k.itemsOfGroup.at(g), k.itemGroups[g]);
      for (const std::uint32_t i : k.itemGroups[g]) EXPECT_EQ(k.groupOfItem.at(i), g);
    }
  }
}

// Grouped items are one item of the packing model, weighing what its items
// weigh together.
TEST(PackingGroups, GroupsWeighTheirItems) {
  // The two pairs share item 1 and give groups {0, 1, 2}, {3} and {4}. The first weighs 2 + 2 + 2
  // = 6, exactly the capacity, so the merged item still fits.
  auto m = packing_pass_models::binPacking({2, 2, 2, 1, 1}, 3, 6);
  together(*m, 0, 1);
  together(*m, 1, 2);
  auto d = packing_models::detectPacking(m->w.model);
  ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
  const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
  ASSERT_EQ(model->nbItems, 3u);
  ASSERT_FALSE(model->capacityConstraints.empty());
  EXPECT_EQ(model->capacityConstraints[0].weights, (std::vector<double>{6, 1, 1}));
}

}  // namespace packing_groups_test
}  // namespace vorlan
