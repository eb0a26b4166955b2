// Bin-order precedences between items: find(F, a) <= find(F, b) and the
// max / min forms over a group of items, each on a small bin packing, the
// near misses that give nothing, and the pairs reaching the packing model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "routing/VrpHandOff.h"
#include "routing/detect/PackingPassModels.h"
#include "routing/packing/PackingModel.h"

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

}  // namespace packing_precedences_test
}  // namespace vorlan
