// Items forbidden in a bin and items that may not share a bin, on small
// bin packings: contains fixed by presolve, find(F, i) != find(F, j), and
// count(intersection(F[find(F, c)], A)) == 0; the near misses that give
// nothing; and an oracle over every packing of random instances that the
// packing model refuses exactly the bins the user's model refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "routing/VrpHandOff.h"
#include "routing/detect/PackingPassModels.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace packing_exclusions_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;
using Conflicts = std::map<std::uint32_t, std::set<std::uint32_t>>;

struct ExclusionCase {
  const char* name;
  std::function<void(PassModel&)> write;
  std::vector<std::set<std::int32_t>> forbidden;  // per bin
  Conflicts conflicts;
  std::vector<std::uint32_t> constrained;  // items that left the unconstrained ones
  // Every item did: a bound on the number of items of a bin (which
  // presolve may draw from the rule) constrains them all.
  bool everyItem = false;
};

std::vector<std::set<std::int32_t>> forbiddenPerBin(const PackingCandidate& c) {
  std::vector<std::set<std::int32_t>> out;
  for (const PNode b : c.bins) {
    const std::set<std::int32_t>* items = c.forbiddenItems.find(b);
    out.push_back(items != nullptr ? *items : std::set<std::int32_t>{});
  }
  return out;
}

Conflicts conflictsOf(const PackingCandidate& c) {
  Conflicts out;
  for (const auto& [k, others] : c.conflicts) out[k] = std::set<std::uint32_t>(others.begin(), others.end());
  return out;
}

TEST(PackingExclusions, DetectionTable) {
  // Eight items of weight 1 in three bins of capacity 8: no capacity binds,
  // so every item starts unconstrained.
  const std::vector<ExclusionCase> cases = {
      {"contains fixed to false",
       [](PassModel& m) { m.constraint(m.w.expr(op::kNot, {m.w.expr(op::kContains, {m.bins.sets[1], m.w.constant(5)})})); },
       {{}, {5}, {}},
       {},
       {}},
      {"contains fixed to true",
       [](PassModel& m) { m.constraint(m.w.expr(op::kContains, {m.bins.sets[1], m.w.constant(5)})); },
       {{5}, {}, {5}},
       {},
       {},
       true},
      {"pair conflict",
       [](PassModel& m) { m.constraint(m.w.expr(op::kNeq, {m.find(1), m.find(4)})); },
       {{}, {}, {}},
       {{1, {4}}, {4, {1}}},
       {1, 4}},
      {"set conflict",
       [](PassModel& m) {
         m.constraint(m.w.expr(op::kEq, {m.sharedCount(m.binOf(2), m.constArray({5, 6})), m.w.constant(0)}));
       },
       {{}, {}, {}},
       {{2, {5, 6}}, {5, {2}}, {6, {2}}},
       {2, 5, 6}},
      {"set conflict written as at most 0",
       [](PassModel& m) {
         m.constraint(m.w.expr(op::kLeq, {m.sharedCount(m.binOf(0), m.constArray({7})), m.w.constant(0)}));
       },
       {{}, {}, {}},
       {{0, {7}}, {7, {0}}},
       {0, 7}},
      // Near misses.
      {"contains the model may break",
       [](PassModel& m) { m.constraint(m.optional(m.w.expr(op::kContains, {m.bins.sets[1], m.w.constant(5)}))); },
       {{}, {}, {}},
       {},
       {}},
      {"pair conflict the model may break",
       [](PassModel& m) { m.constraint(m.optional(m.w.expr(op::kNeq, {m.find(1), m.find(4)}))); },
       {{}, {}, {}},
       {},
       {}},
      {"sharing limited to one, not forbidden",
       [](PassModel& m) {
         m.constraint(m.w.expr(op::kLeq, {m.sharedCount(m.binOf(2), m.constArray({5, 6})), m.w.constant(1)}));
       },
       {{}, {}, {}},
       {},
       {}},
  };
  for (const ExclusionCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = packing_pass_models::binPacking(std::vector<std::int64_t>(8, 1), 3, 8);
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& k = d->candidates()[0];
    EXPECT_EQ(forbiddenPerBin(k), c.forbidden) << d->graphText();
    EXPECT_EQ(conflictsOf(k), c.conflicts) << d->graphText();
    for (std::uint32_t i = 0; i < 8; ++i) {
      const bool constrained =
          c.everyItem || std::find(c.constrained.begin(), c.constrained.end(), i) != c.constrained.end();
      EXPECT_EQ(k.unconstrainedItems.test(i), !constrained) << "item " << i;
    }
  }
}

// What presolve knows only in a bin's domain is forbidden too: an item
// heavier than a bin's capacity may go into no such bin.
TEST(PackingExclusions, DomainFactsOfTheBins) {
  auto m = std::make_unique<PassModel>();
  m->bins = packing_models::writeBins(m->w, 4, 3);
  const Expr weights = m->constArray({5, 1, 2, 2});
  const std::vector<std::int64_t> capacities = {6, 6, 3};
  for (int b = 0; b < 3; ++b) {
    m->constraint(m->w.expr(op::kLeq, {m->w.load(m->bins.sets[b], weights), m->w.constant(capacities[b])}));
  }
  m->w.model.addObjective(packing_models::usedBinCount(m->w, m->bins), ObjectiveDirection::Minimize);
  auto d = packing_models::detectPacking(m->w.model);
  ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
  const PackingCandidate& c = d->candidates()[0];
  EXPECT_EQ(forbiddenPerBin(c), (std::vector<std::set<std::int32_t>>{{}, {}, {0}})) << d->graphText();
  const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
  const std::vector<std::uint32_t>& types = model->binTypesOfBin.at(c.binExpressions.at(2));
  ASSERT_EQ(types.size(), 1u);
  EXPECT_TRUE(model->binTypes[types[0]].forbiddenItems.contains(c.groupOfItem.at(0)));
}

// A random instance: weights, capacities, forbidden items per bin and
// conflicting pairs; every assignment of items to bins is checked.
struct Instance {
  std::vector<std::int64_t> weights;
  std::int64_t capacity = 0;
  int nbBins = 0;
  std::vector<std::pair<int, std::int64_t>> forbidden;  // (bin, item)
  std::vector<std::pair<std::int64_t, std::int64_t>> conflicts;
  std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> setConflicts;

  std::string text() const {
    std::ostringstream s;
    s << "weights";
    for (const auto x : weights) s << ' ' << x;
    s << " capacity " << capacity << " bins " << nbBins << " forbidden";
    for (const auto& [b, i] : forbidden) s << " (" << b << "," << i << ")";
    s << " conflicts";
    for (const auto& [i, j] : conflicts) s << " (" << i << "," << j << ")";
    s << " set conflicts";
    for (const auto& [i, a] : setConflicts) {
      s << " (" << i << ":";
      for (const auto x : a) s << ' ' << x;
      s << ")";
    }
    return s.str();
  }

  // The user's constraints on one bin.
  bool binFeasible(int bin, const std::vector<std::uint32_t>& items) const {
    std::int64_t load = 0;
    std::unordered_set<std::int64_t> in(items.begin(), items.end());
    for (const std::uint32_t i : items) load += weights[i];
    if (load > capacity) return false;
    for (const auto& [b, i] : forbidden) {
      if (b == bin && in.contains(i)) return false;
    }
    for (const auto& [i, j] : conflicts) {
      if (in.contains(i) && in.contains(j)) return false;
    }
    for (const auto& [i, a] : setConflicts) {
      if (!in.contains(i)) continue;
      for (const auto x : a) {
        if (x != i && in.contains(x)) return false;
      }
    }
    return true;
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance inst;
  const int n = std::uniform_int_distribution<int>(4, 6)(rng);
  inst.nbBins = std::uniform_int_distribution<int>(2, 3)(rng);
  for (int i = 0; i < n; ++i) inst.weights.push_back(std::uniform_int_distribution<std::int64_t>(1, 5)(rng));
  inst.capacity = std::uniform_int_distribution<std::int64_t>(6, 10)(rng);
  std::uniform_int_distribution<std::int64_t> item(0, n - 1);
  for (int k = std::uniform_int_distribution<int>(0, 2)(rng); k > 0; --k) {
    inst.forbidden.emplace_back(std::uniform_int_distribution<int>(0, inst.nbBins - 1)(rng), item(rng));
  }
  for (int k = std::uniform_int_distribution<int>(0, 2)(rng); k > 0; --k) {
    const std::int64_t i = item(rng), j = item(rng);
    if (i != j) inst.conflicts.emplace_back(i, j);
  }
  if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
    const std::int64_t i = item(rng);
    std::vector<std::int64_t> a;
    for (std::int64_t j = 0; j < n; ++j) {
      if (j != i && std::uniform_int_distribution<int>(0, 2)(rng) == 0) a.push_back(j);
    }
    if (!a.empty()) inst.setConflicts.emplace_back(i, a);
  }
  return inst;
}

// Every bin the packing model accepts is one the user's model accepts and
// the other way round, for every subset of items and every bin; the model
// is built from what the detector found.
TEST(PackingExclusions, ModelRefusesWhatTheUserRefuses) {
  std::mt19937 rng(135);
  for (int round = 0; round < 30; ++round) {
    const Instance inst = randomInstance(rng);
    SCOPED_TRACE(inst.text());
    auto m = packing_pass_models::binPacking(inst.weights, inst.nbBins, inst.capacity);
    for (const auto& [b, i] : inst.forbidden) {
      m->constraint(m->w.expr(op::kNot, {m->w.expr(op::kContains, {m->bins.sets[b], m->w.constant(i)})}));
    }
    for (const auto& [i, j] : inst.conflicts) m->constraint(m->w.expr(op::kNeq, {m->find(i), m->find(j)}));
    for (const auto& [i, a] : inst.setConflicts) {
      m->constraint(m->w.expr(op::kEq, {m->sharedCount(m->binOf(i), m->constArray(a)), m->w.constant(0)}));
    }
    auto d = packing_models::detectPacking(m->w.model);
    if (d->candidates().empty()) continue;  // presolve may prove the instance infeasible
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& c = d->candidates()[0];
    ASSERT_EQ(c.itemGroups.size(), inst.weights.size());  // no item is forced next to another
    const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(inst.weights.size());
    for (int b = 0; b < inst.nbBins; ++b) {
      ASSERT_EQ(c.binExpressions.at(b), m->bins.sets[b]);
      const std::vector<std::uint32_t>& types = model->binTypesOfBin.at(c.binExpressions.at(b));
      ASSERT_EQ(types.size(), 1u);
      for (std::uint32_t mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::uint32_t> items, groups;
        for (std::uint32_t i = 0; i < n; ++i) {
          if ((mask >> i & 1u) == 0) continue;
          items.push_back(i);
          groups.push_back(c.groupOfItem.at(i));
        }
        EXPECT_EQ(model->isBinFeasible(groups, types[0]), inst.binFeasible(b, items))
            << "bin " << b << " items mask " << mask;
      }
    }
  }
}

}  // namespace packing_exclusions_test
}  // namespace vorlan
