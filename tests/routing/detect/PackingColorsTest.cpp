// Limits on what a bin holds together: at most U items of a constant item
// class, at most U distinct colours, items of pairwise distinct colours;
// the near misses that give nothing; and an oracle over every bin content
// of random instances that the packing model refuses exactly the bins the
// user's model refuses.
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
namespace packing_colors_test {

using packing_pass_models::Expr;
using packing_pass_models::PassModel;

constexpr std::uint32_t kItems = 8;
constexpr int kBins = 3;

// What a candidate holds of the three rules, in plain containers.
struct Limits {
  // Per class: its items, then the limit of each bin (-1 for none).
  std::vector<std::pair<std::set<std::uint32_t>, std::vector<std::int32_t>>> classes;
  // Per colour rule: the colour of each item, the number of colours, the
  // limit of each bin (-1 for none).
  struct Colors {
    std::vector<std::int32_t> colorOfItem;
    std::int32_t nbColors = 0;
    std::vector<std::int32_t> limits;
    friend bool operator==(const Colors&, const Colors&) = default;
  };
  std::vector<Colors> colors;
  // Per all-different rule: the item sets of each colour value, and which
  // bins it holds on.
  std::vector<std::pair<std::map<std::int32_t, std::set<std::uint32_t>>, std::vector<bool>>> allDifferent;
  friend bool operator==(const Limits&, const Limits&) = default;
};

Limits limitsOf(const PackingCandidate& c) {
  Limits out;
  const auto perBin = [&c](const NodeOrderedMap<std::int32_t>& m) {
    std::vector<std::int32_t> v;
    for (const PNode b : c.bins) {
      const std::int32_t* u = m.find(b);
      v.push_back(u != nullptr ? *u : -1);
    }
    return v;
  };
  for (const ItemClassLimit& l : c.itemClassLimits) {
    out.classes.emplace_back(std::set<std::uint32_t>(l.items.begin(), l.items.end()), perBin(l.maxCount));
  }
  for (const MaxColorsLimit& l : c.maxColorsLimits) out.colors.push_back({l.colorOfItem, l.nbColors, perBin(l.maxColors)});
  for (const AllDifferentColors& r : c.allDifferentColors) {
    std::map<std::int32_t, std::set<std::uint32_t>> items;
    for (const auto& [color, set] : r.itemsOfColor) items[color] = std::set<std::uint32_t>(set.begin(), set.end());
    std::vector<bool> holds;
    for (const PNode b : c.bins) holds.push_back(r.bins.contains(b));
    out.allDifferent.emplace_back(items, holds);
  }
  return out;
}

struct ColorCase {
  const char* name;
  std::function<void(PassModel&)> write;
  Limits expected;
  std::vector<std::uint32_t> constrained;  // items that left the unconstrained ones
  // Every item did: a bound on the number of items of a bin (which
  // presolve may draw from the rule) constrains them all.
  bool everyItem = false;
};

// count(distinct(bin, i => colors[i])) <= u on the bins of `bins`.
void colorLimit(PassModel& m, Expr colors, std::int64_t u, const std::vector<int>& bins) {
  for (const int b : bins) m.constraint(m.w.expr(op::kLeq, {m.distinctCount(m.bins.sets[b], colors), m.w.constant(u)}));
}

void classLimit(PassModel& m, Expr items, const std::vector<std::int64_t>& limits) {
  for (int b = 0; b < kBins; ++b) {
    m.constraint(m.w.expr(op::kLeq, {m.sharedCount(m.bins.sets[b], items), m.w.constant(limits[b])}));
  }
}

TEST(PackingColors, DetectionTable) {
  const std::vector<std::int64_t> sixColors = {0, 1, 2, 3, 4, 5, 0, 1};
  const std::vector<std::int32_t> sixColorNumbers = {0, 1, 2, 3, 4, 5, 0, 1};
  const std::vector<ColorCase> cases = {
      {"class limited on every bin",
       [](PassModel& m) { classLimit(m, m.constArray({0, 1, 2}), {2, 1, 2}); },
       {{{{0, 1, 2}, {2, 1, 2}}}, {}, {}},
       {0, 1, 2}},
      {"two limits on one class and bin, the tighter holds",
       [](PassModel& m) {
         const Expr a = m.constArray({3, 4, 5});
         classLimit(m, a, {2, 2, 2});
         m.constraint(m.w.expr(op::kLeq, {m.sharedCount(m.bins.sets[0], a), m.w.constant(1)}));
       },
       {{{{3, 4, 5}, {1, 2, 2}}}, {}, {}},
       {3, 4, 5}},
      {"colours limited on some bins",
       [&sixColors](PassModel& m) { colorLimit(m, m.constArray(sixColors), 5, {0, 2}); },
       {{}, {{sixColorNumbers, 6, {5, -1, 5}}}, {}},
       {}},
      {"colours numbered by first occurrence",
       [](PassModel& m) { colorLimit(m, m.constArray({7, 7, 3, 9, 3, 1, 1, 8}), 2, {0, 1, 2}); },
       {{}, {{{0, 0, 1, 2, 1, 3, 3, 4}, 5, {2, 2, 2}}}, {}},
       {}},
      {"all different colours",
       [](PassModel& m) {
         const Expr colors = m.constArray({0, 0, 1, 1, 2, 3, 4, 5});
         for (const int b : {0, 1}) m.constraint(m.w.expr(op::kEq, {m.distinctCount(m.bins.sets[b], colors), m.w.expr(op::kCount, {m.bins.sets[b]})}));
       },
       {{}, {}, {{{{0, {0, 1}}, {1, {2, 3}}, {2, {4}}, {3, {5}}, {4, {6}}, {5, {7}}}, {true, true, false}}}},
       {},
       true},
      {"all different, written as at least",
       [](PassModel& m) {
         const Expr colors = m.constArray({0, 0, 1, 1, 2, 3, 4, 5});
         m.constraint(m.w.expr(op::kGeq, {m.distinctCount(m.bins.sets[2], colors), m.w.expr(op::kCount, {m.bins.sets[2]})}));
         m.constraint(m.w.expr(op::kLeq, {m.w.expr(op::kCount, {m.bins.sets[1]}), m.distinctCount(m.bins.sets[1], colors)}));
       },
       {{}, {}, {{{{0, {0, 1}}, {1, {2, 3}}, {2, {4}}, {3, {5}}, {4, {6}}, {5, {7}}}, {false, true, true}}}},
       {},
       true},
      // Near misses.
      {"a class some bin may hold whole",
       [](PassModel& m) { classLimit(m, m.constArray({0, 1, 2}), {2, 8, 2}); }, {}, {}},
      {"a class left free on one bin",
       [](PassModel& m) {
         for (const int b : {0, 1}) m.constraint(m.w.expr(op::kLeq, {m.sharedCount(m.bins.sets[b], m.constArray({0, 1})), m.w.constant(1)}));
       },
       {}, {}},
      {"a colour limit that cannot bind",
       [](PassModel& m) { colorLimit(m, m.constArray({0, 1, 2, 3, 4, 0, 1, 2}), 5, {0, 1, 2}); }, {}, {}},
      {"colours shorter than the items",
       [](PassModel& m) { colorLimit(m, m.constArray({0, 1, 2, 3, 4, 5, 6}), 2, {0, 1, 2}); }, {}, {}},
      {"all different the model may break",
       [](PassModel& m) {
         const Expr colors = m.constArray({0, 0, 1, 1, 2, 3, 4, 5});
         m.constraint(m.optional(m.w.expr(op::kEq, {m.distinctCount(m.bins.sets[0], colors), m.w.expr(op::kCount, {m.bins.sets[0]})})));
       },
       {}, {}},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = packing_pass_models::binPacking(std::vector<std::int64_t>(kItems, 1), kBins, 8);
    c.write(*m);
    auto d = packing_models::detectPacking(m->w.model);
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& k = d->candidates()[0];
    EXPECT_TRUE(limitsOf(k) == c.expected) << d->graphText();
    for (std::uint32_t i = 0; i < kItems; ++i) {
      const bool constrained =
          c.everyItem || std::find(c.constrained.begin(), c.constrained.end(), i) != c.constrained.end();
      EXPECT_EQ(k.unconstrainedItems.test(i), !constrained) << "item " << i;
    }
  }
}

// A random instance with one rule of each kind.
struct Instance {
  std::uint32_t n = 0;
  std::vector<std::int64_t> classItems;
  std::vector<std::int64_t> classLimits;  // per bin
  std::vector<std::int64_t> colors;
  std::vector<std::int64_t> colorLimits;  // per bin, -1 for none
  std::vector<std::int64_t> shades;        // the colours of the all-different rule
  std::vector<bool> allDifferent;          // per bin

  std::string text() const {
    std::ostringstream s;
    const auto list = [&s](const char* name, const auto& v) {
      s << name;
      for (const auto x : v) s << ' ' << x;
      s << "; ";
    };
    s << "n " << n << "; ";
    list("class", classItems);
    list("class limits", classLimits);
    list("colors", colors);
    list("color limits", colorLimits);
    list("shades", shades);
    list("all different", allDifferent);
    return s.str();
  }

  bool binFeasible(int bin, const std::vector<std::uint32_t>& items) const {
    const std::unordered_set<std::int64_t> cls(classItems.begin(), classItems.end());
    std::int64_t inClass = 0;
    std::set<std::int64_t> used, shadesUsed;
    for (const std::uint32_t i : items) {
      inClass += cls.contains(i) ? 1 : 0;
      used.insert(colors[i]);
      if (allDifferent[bin] && !shadesUsed.insert(shades[i]).second) return false;
    }
    if (inClass > classLimits[bin]) return false;
    return colorLimits[bin] < 0 || static_cast<std::int64_t>(used.size()) <= colorLimits[bin];
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance inst;
  inst.n = std::uniform_int_distribution<std::uint32_t>(4, 7)(rng);
  std::uniform_int_distribution<int> coin(0, 1);
  for (std::uint32_t i = 0; i < inst.n; ++i) {
    if (coin(rng) == 1) inst.classItems.push_back(i);
  }
  if (inst.classItems.empty()) inst.classItems.push_back(0);
  // A class of every item would make a limit of n possible, which binds
  // nothing and drops the class for all bins.
  if (inst.classItems.size() == inst.n) inst.classItems.pop_back();
  const auto k = static_cast<std::int64_t>(inst.classItems.size());
  // Limits below the class size: a limit the class cannot exceed is no
  // constraint, presolve drops it, and the class is then not limited on
  // every bin. A limit of 0 becomes exclusions of the bin's domain, so it
  // only comes with a class of one item.
  const std::int64_t lowest = k >= 2 ? 1 : 0;
  for (int b = 0; b < kBins; ++b) {
    inst.classLimits.push_back(std::uniform_int_distribution<std::int64_t>(lowest, k - 1)(rng));
  }
  std::uniform_int_distribution<std::int64_t> color(0, 3);
  for (std::uint32_t i = 0; i < inst.n; ++i) {
    inst.colors.push_back(color(rng));
    inst.shades.push_back(color(rng));
  }
  for (int b = 0; b < kBins; ++b) {
    // No limit, 1 or 2 (a limit of 0 empties the bin, whose other limits
    // presolve then drops, so that the class is not limited on every bin).
    const std::int64_t limit = std::uniform_int_distribution<std::int64_t>(0, 2)(rng);
    inst.colorLimits.push_back(limit == 0 ? -1 : limit);
    inst.allDifferent.push_back(coin(rng) == 1);
  }
  return inst;
}

TEST(PackingColors, ModelRefusesWhatTheUserRefuses) {
  std::mt19937 rng(151);
  int exactRounds = 0;
  for (int round = 0; round < 30; ++round) {
    const Instance inst = randomInstance(rng);
    SCOPED_TRACE(inst.text());
    auto m = packing_pass_models::binPacking(std::vector<std::int64_t>(inst.n, 1), kBins, inst.n);
    const Expr classArray = m->constArray(inst.classItems);
    const Expr colors = m->constArray(inst.colors);
    const Expr shades = m->constArray(inst.shades);
    for (int b = 0; b < kBins; ++b) {
      const Expr s = m->bins.sets[b];
      m->constraint(m->w.expr(op::kLeq, {m->sharedCount(s, classArray), m->w.constant(inst.classLimits[b])}));
      if (inst.colorLimits[b] >= 0) {
        m->constraint(m->w.expr(op::kLeq, {m->distinctCount(s, colors), m->w.constant(inst.colorLimits[b])}));
      }
      if (inst.allDifferent[b]) {
        m->constraint(m->w.expr(op::kEq, {m->distinctCount(s, shades), m->w.expr(op::kCount, {s})}));
      }
    }
    auto d = packing_models::detectPacking(m->w.model);
    if (d->candidates().empty()) continue;  // presolve may prove the instance infeasible
    ASSERT_EQ(d->candidates().size(), 1u) << d->graphText();
    const PackingCandidate& c = d->candidates()[0];
    const std::unique_ptr<PackingModel> model = buildPackingModel(*d->detector, 0);
    // A class limit presolve found implied on some bin (by a colour rule,
    // say) is gone from that bin, and the class is then kept on no bin: the
    // model may accept more than the user's, never less.
    const bool exact = !c.itemClassLimits.empty();
    exactRounds += exact ? 1 : 0;
    for (int b = 0; b < kBins; ++b) {
      ASSERT_EQ(c.binExpressions.at(b), m->bins.sets[b]);
      const std::vector<std::uint32_t>& types = model->binTypesOfBin.at(c.binExpressions.at(b));
      ASSERT_EQ(types.size(), 1u);
      for (std::uint32_t mask = 1; mask < (1u << inst.n); ++mask) {
        std::vector<std::uint32_t> items, groups;
        for (std::uint32_t i = 0; i < inst.n; ++i) {
          if ((mask >> i & 1u) == 0) continue;
          items.push_back(i);
          groups.push_back(c.groupOfItem.at(i));
        }
        const bool user = inst.binFeasible(b, items);
        const bool packing = model->isBinFeasible(groups, types[0]);
        if (exact) {
          EXPECT_EQ(packing, user) << "bin " << b << " items mask " << mask;
        } else {
          EXPECT_TRUE(packing || !user) << "bin " << b << " items mask " << mask;
        }
      }
    }
  }
  EXPECT_GE(exactRounds, 10);
}

}  // namespace packing_colors_test
}  // namespace vorlan
