// Bin types: bins described by their capacities, limits and costs, equal
// descriptions filed under one type, and bins priced through a load table
// filed once per capacity level; with an oracle comparing, on random
// packings priced through load tables, the best cost of the packing model
// with the best cost of the user's model, both by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/VrpHandOff.h"
#include "routing/detect/PackingPassModels.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace packing_bin_types_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;
using packing_pass_models::Tie;

// One bin type as the tests compare it.
struct TypeView {
  // One limit per measured quantity: {7, 2} is a load limit of 7 followed by a count limit of 2.
  std::vector<double> capacities;
  double openingCost = 0;
  double itemCost = 0;
  // Price of each unit of capacity left unfilled; empty when the bins are not priced through a
  // load table.
  std::vector<double> wasteCosts;
  std::vector<int> bins;  // positions of its bins
  friend bool operator==(const TypeView&, const TypeView&) = default;
};

std::string text(const std::vector<TypeView>& types) {
  std::ostringstream s;
  for (const TypeView& t : types) {
    s << "{caps";
    for (const double c : t.capacities) s << ' ' << c;
    s << "; open " << t.openingCost << "; item " << t.itemCost << "; waste";
    for (const double w : t.wasteCosts) s << ' ' << w;
    s << "; bins";
    for (const int b : t.bins) s << ' ' << b;
    s << "} ";
  }
  return s.str();
}

// Replaces each bin node by its position in the candidate's bin list, so that expectations can be
// written as plain numbers. A bin may appear under several types. A node missing from the list
// would get the position one past the end, which matches no expected bin.
std::vector<TypeView> typesOf(const PackingCandidate& c) {
  std::vector<TypeView> out;
  for (const PackingBinTypeEntry& e : c.binTypes) {
    TypeView v{e.type.capacities, e.type.openingCost, e.type.itemCost, e.type.wasteCosts, {}};
    for (const PNode b : e.bins) {
      int position = 0;
      for (const PNode x : c.bins) {
        if (x == b) break;
        ++position;
      }
      v.bins.push_back(position);
    }
    out.push_back(v);
  }
  return out;
}

// Three bins over `sizes`, no capacity constraint written.
std::unique_ptr<PassModel> bareBins(const std::vector<std::int64_t>& sizes, int nbBins = 3) {
  auto m = std::make_unique<PassModel>();
  m->bins = packing_models::writeBins(m->w, static_cast<std::int64_t>(sizes.size()), nbBins);
  m->family = m->w.model.createExpression(op::kArray);
  for (const Expr s : m->bins.sets) m->w.model.addOperand(m->family, s);
  return m;
}

// The comparison count > 0 counts as 1 for a used bin and 0 for an empty one, so it can be
// multiplied by a cost.
Expr usedIndicator(PassModel& m, int b) {
  return m.w.expr(op::kGt, {m.w.expr(op::kCount, {m.bins.sets[b]}), m.w.constant(0)});
}

// sum over the bins of cost[b] * (bin b used).
Expr openingCosts(PassModel& m, const std::vector<std::int64_t>& cost) {
  const Expr sum = m.w.model.createExpression(op::kSum);
  for (std::size_t b = 0; b < cost.size(); ++b) {
    m.w.model.addOperand(sum, m.w.expr(op::kProd, {m.w.constant(cost[b]), usedIndicator(m, static_cast<int>(b))}));
  }
  return sum;
}

void capacity(PassModel& m, int b, Expr weights, std::int64_t c) {
  m.constraint(m.w.expr(op::kLeq, {m.w.load(m.bins.sets[b], weights), m.w.constant(c)}));
}

// Capacities c[b] on the loads of every bin, and the sum of table[load(b)]
// over the bins (the same load nodes) as the objective to minimize.
void loadTablePacking(PassModel& m, Expr weights, const std::vector<std::int64_t>& c, Expr table) {
  const Expr sum = m.w.model.createExpression(op::kSum);
  for (std::size_t b = 0; b < c.size(); ++b) {
    const Expr load = m.w.load(m.bins.sets[b], weights);
    m.constraint(m.w.expr(op::kLeq, {load, m.w.constant(c[b])}));
    // The table is read at the load itself, so it needs an entry for every load up to c[b]; the
    // tables passed in this file all run past their capacities.
    m.w.model.addOperand(sum, m.w.expr(op::kAt, {table, load}));
  }
  m.w.model.addObjective(sum, ObjectiveDirection::Minimize);
}

// The table whose value at k is the distance from k to the next of `zeros`
// (k = 0 reads 0), over 0 .. last.
std::vector<std::int64_t> distanceTable(const std::vector<std::int64_t>& zeros, std::int64_t last) {
  std::vector<std::int64_t> t(static_cast<std::size_t>(last + 1), 0);
  for (std::int64_t k = 1; k <= last; ++k) {
    // lower_bound needs zeros in increasing order, and its result is dereferenced, so the largest
    // zero must be at least last. With zeros 5, 10, 20, entry 5 is 0, entry 6 is 4 and entry 11 is
    // 9.
    const auto it = std::lower_bound(zeros.begin(), zeros.end(), k);
    t[static_cast<std::size_t>(k)] = *it - k;
  }
  return t;
}

struct BinTypeCase {
  const char* name;
  std::function<void(PassModel&)> write;
  // Compared in order, both the types and the bins within each.
  std::vector<TypeView> expected;
};

TEST(PackingBinTypes, DetectionTable) {
  const std::vector<std::int64_t> sizes = {4, 3, 3, 2, 2};  // 14 in all
  const std::vector<BinTypeCase> cases = {
      {"identical bins",
       [](PassModel& m) {
         const Expr w = m.constArray({4, 3, 3, 2, 2});
         for (int b = 0; b < 3; ++b) capacity(m, b, w, 6);
         // Counting used bins gives each one an opening cost of 1.
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
       },
       {{{6}, 1, 0, {}, {0, 1, 2}}}},
      {"opening costs that differ",
       [](PassModel& m) {
         const Expr w = m.constArray({4, 3, 3, 2, 2});
         for (int b = 0; b < 3; ++b) capacity(m, b, w, 6);
         // Bins 0 and 2 share a type although bin 1 lies between them: equal descriptions are
         // grouped wherever the bins stand.
         m.w.model.addObjective(openingCosts(m, {10, 12, 10}), ObjectiveDirection::Minimize);
       },
       {{{6}, 10, 0, {}, {0, 2}}, {{6}, 12, 0, {}, {1}}}},
      {"a bin without capacity",
       [](PassModel& m) {
         const Expr w = m.constArray({4, 3, 3, 2, 2});
         // Bin 2 gets no constraint, yet its expected type has capacity 15: one more than the 14
         // all items weigh, so the limit never binds.
         for (int b = 0; b < 2; ++b) capacity(m, b, w, 6);
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
       },
       {{{6}, 1, 0, {}, {0, 1}}, {{15}, 1, 0, {}, {2}}}},
      {"a count limit on some bins",
       [](PassModel& m) {
         const Expr w = m.constArray({4, 3, 3, 2, 2});
         for (int b = 0; b < 3; ++b) capacity(m, b, w, 7);
         // The limit on one bin gives every type a count dimension; bins 0 and 2 get 5 there, the
         // number of items, which restricts nothing.
         m.constraint(m.w.expr(op::kLeq, {m.w.expr(op::kCount, {m.bins.sets[1]}), m.w.constant(2)}));
         m.w.model.addObjective(packing_models::usedBinCount(m.w, m.bins), ObjectiveDirection::Minimize);
       },
       {{{7, 5}, 1, 0, {}, {0, 2}}, {{7, 2}, 1, 0, {}, {1}}}},
      {"a cost per item",
       [](PassModel& m) {
         const Expr w = m.constArray({4, 3, 3, 2, 2});
         for (int b = 0; b < 3; ++b) capacity(m, b, w, 6);
         const Expr sum = m.w.model.createExpression(op::kSum);
         for (int b = 0; b < 3; ++b) {
           // The cost grows with the count and not with use, so it is filed as an item cost of 3
           // with no opening cost.
           m.w.model.addOperand(sum, m.w.expr(op::kProd, {m.w.constant(3), m.w.expr(op::kCount, {m.bins.sets[b]})}));
         }
         m.w.model.addObjective(sum, ObjectiveDirection::Minimize);
       },
       {{{6}, 0, 3, {}, {0, 1, 2}}}},
      {"load-table levels up to the capacity",
       [](PassModel& m) {
         // Zeros 5 and 10 lie below the capacity and give a type each, all three holding every
         // bin. A load of 7 costs 3 in the table and 1 * (10 - 7) under capacity 10; a load of 11
         // costs 9, which is 8 + 1 * (12 - 11) under capacity 12.
         loadTablePacking(m, m.constArray({4, 3, 3, 2, 2}), {12, 12, 12}, m.constArray(distanceTable({5, 10, 20}, 20)));
       },
       // Loads 11 and 12 pay the way to 20: the bin keeps capacity 12 and
       // its opening pays the 8 beyond it.
       {{{5}, 0, 0, {1}, {0, 1, 2}}, {{10}, 0, 0, {1}, {0, 1, 2}}, {{12}, 8, 0, {1}, {0, 1, 2}}}},
      {"a load-table level at the capacity",
       [](PassModel& m) {
         // The capacity 10 is itself a zero of the table, so no type is needed for the way to 14.
         loadTablePacking(m, m.constArray({4, 3, 3, 2, 2}), {10, 10, 10}, m.constArray(distanceTable({5, 10, 14}, 14)));
       },
       {{{5}, 0, 0, {1}, {0, 1, 2}}, {{10}, 0, 0, {1}, {0, 1, 2}}}},
      {"every load-table level above the capacity",
       [](PassModel& m) {
         // No zero is within reach, so a single type keeps capacity 8 and opens at 9 - 8 = 1. A
         // load of 3 then costs 1 + 1 * (8 - 3) = 6, as the table says.
         loadTablePacking(m, m.constArray({4, 3, 3, 2, 2}), {8, 8, 8}, m.constArray(distanceTable({9, 14}, 14)));
       },
       {{{8}, 1, 0, {1}, {0, 1, 2}}}},
  };
  for (const BinTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = bareBins(sizes);
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    // Stops the test here, since the next line reads candidate 0.
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const std::vector<TypeView> types = typesOf(d->candidates()[0]);
    EXPECT_TRUE(types == c.expected) << text(types) << "\n" << d->graphText();
  }
}

// A random packing priced through a load table, bins of distinct
// capacities.
struct Instance {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> capacities;  // per bin
  std::vector<std::int64_t> zeros;       // breakpoints of the table
  std::int64_t last = 0;                 // the table's last index

  std::string text() const {
    std::ostringstream s;
    s << "weights";
    for (const auto x : weights) s << ' ' << x;
    s << "; capacities";
    for (const auto x : capacities) s << ' ' << x;
    s << "; zeros";
    for (const auto x : zeros) s << ' ' << x;
    return s.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance inst;
  const int n = std::uniform_int_distribution<int>(4, 6)(rng);
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    inst.weights.push_back(std::uniform_int_distribution<std::int64_t>(2, 6)(rng));
    total += inst.weights.back();
  }
  // Capacities below the total weight, so that each one binds.
  const std::int64_t top = std::min<std::int64_t>(12, total - 1);
  // The range is never empty: at least four weights of at least 2 make a total of 8 or more, so
  // top is at least 7.
  for (int b = 0; b < 3; ++b) inst.capacities.push_back(std::uniform_int_distribution<std::int64_t>(6, top)(rng));
  // Above the largest capacity drawn, 12, so every load a bin may carry has a table entry.
  inst.last = 14;
  for (std::int64_t k = 1; k < inst.last; ++k) {
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) inst.zeros.push_back(k);
  }
  // The last index is always a zero, so each load finds a zero at or after it; scanning k upwards
  // keeps the list sorted, as distanceTable requires.
  inst.zeros.push_back(inst.last);
  return inst;
}

TEST(PackingBinTypes, LoadTableOracle) {
  std::mt19937 rng(153);
  int feasibleRounds = 0;
  for (int round = 0; round < 25; ++round) {
    const Instance inst = randomInstance(rng);
    SCOPED_TRACE(inst.text());
    auto m = bareBins(inst.weights);
    const std::vector<std::int64_t> table = distanceTable(inst.zeros, inst.last);
    loadTablePacking(*m, m->constArray(inst.weights), inst.capacities, m->constArray(table));
    auto d = packing_models::detectPacking(m->w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& c = d->candidates()[0];
    // Each item is expected to form a group of its own, even when weights are equal.
    ASSERT_EQ(c.itemGroups.size(), inst.weights.size());
    const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);

    // Both optima over every assignment of the items to the bins.
    const std::size_t n = inst.weights.size();
    // Three choices per item: at most 3^6 = 729 assignments, few enough to try them all.
    std::size_t total = 1;
    for (std::size_t i = 0; i < n; ++i) total *= 3;
    double userBest = std::numeric_limits<double>::infinity();
    double modelBest = std::numeric_limits<double>::infinity();
    for (std::size_t code = 0; code < total; ++code) {
      std::vector<std::vector<std::uint32_t>> content(3);
      std::size_t x = code;
      // The digits of code in base 3 give the bins, lowest digit first: code 5 puts item 0 in bin
      // 2, item 1 in bin 1 and the others in bin 0.
      for (std::uint32_t i = 0; i < n; ++i, x /= 3) content[x % 3].push_back(i);
      double user = 0, cost = 0;
      for (int b = 0; b < 3; ++b) {
        std::int64_t load = 0;
        for (const std::uint32_t i : content[b]) load += inst.weights[i];
        // The table is read only when the load fits, which also keeps the index inside it. One
        // overloaded bin makes the whole assignment infinite.
        user += load > inst.capacities[b] ? std::numeric_limits<double>::infinity()
                                          : static_cast<double>(table[static_cast<std::size_t>(load)]);
        std::vector<std::uint32_t> groups;
        for (const std::uint32_t i : content[b]) groups.push_back(c.groupOfItem.at(i));
        // An empty bin costs nothing, as table[0] is 0. A used bin pays its cheapest type: with
        // levels 5 and 10, a load of 4 costs min(1, 6) = 1. For the two optima to agree, a type
        // too small for the load must not offer a finite cost.
        double best = content[b].empty() ? 0.0 : std::numeric_limits<double>::infinity();
        for (const std::uint32_t t : model->binTypesOfBin.at(c.binExpressions.at(b))) {
          if (!content[b].empty()) best = std::min(best, model->binCost(groups, t));
        }
        cost += best;
      }
      userBest = std::min(userBest, user);
      modelBest = std::min(modelBest, cost);
    }
    // When no assignment fits the capacities, the packing model must find none either. The
    // infinities are compared for equality because their difference is not a number.
    if (userBest == std::numeric_limits<double>::infinity()) {
      EXPECT_EQ(modelBest, userBest);
      continue;
    }
    ++feasibleRounds;
    EXPECT_NEAR(modelBest, userBest, 1e-9);
  }
  // Keeps the test from passing on infeasible rounds alone: at least 10 of the 25 must have
  // compared finite costs.
  EXPECT_GE(feasibleRounds, 10);
}

}  // namespace packing_bin_types_test
}  // namespace vorlan
