// The oracle of the collection repairers: on random small models of set or
// list decisions with random count bounds, needed and forbidden values and
// partition, disjoint, cover or plain families, each repairer is applied to
// random committed states. A brute force over every content of the
// collections the repairer may change tells whether the constraints it
// targets can all hold while every condition it must keep and that held
// still holds; when they can, the repaired state meets them, and in every
// case what it must keep and held still holds.
//
// Conditions are atomic: a counted collection's size within its bounds; a
// needed value present; a forbidden value absent; for a family tie and a
// value, the number of members holding it within the tie's range (for the
// set-size repair under a disjoint node: not above one, nor above what it
// was).
//
// Each collection belongs to one family at most; a disjoint family counts
// at most its first member, so that the set-size repair of one member never
// takes a value another member would need.
//
// The exclusion-gauge repair gets one gauge on a random collection (a
// random list of values, a minimum and a maximum) on the record; it
// targets the gauge's bounds and keeps the needed and forbidden values and
// the family ties that held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/moves/repair/CollectionRepairers.h"
#include "localsearch/moves/repair/ExclusionGaugeRepairer.h"
#include "localsearch/moves/repair/ListSizeRepairer.h"

namespace vorlan::collection_repairers_oracle_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Contents = std::vector<std::vector<std::int64_t>>;
using Masks = std::vector<std::uint32_t>;

enum class Kind { ListSize, SetSize, NeededValues, FamilyUnder, FamilyOver, ExclusionGauge };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::ListSize: return "RepairListSize";
    case Kind::SetSize: return "RepairSetSize";
    case Kind::NeededValues: return "RepairNeededValues";
    case Kind::FamilyUnder: return "RepairFamilyUnder";
    case Kind::FamilyOver: return "RepairFamilyOver";
    case Kind::ExclusionGauge: return "RepairExclusionGauge";
  }
  return "?";
}

// One atomic condition over the collections' contents (as bit masks).
struct Atom {
  // TieNoWorse: the members holding the value are at most `limit`.
  // GaugeLow, GaugeHigh: the collection holds at least the gauge's minimum,
  // at most its maximum of the gauge's values.
  enum Type { Size, Needed, Forbidden, TieLow, TieHigh, TieNoWorse, GaugeLow, GaugeHigh } type = Size;
  std::uint32_t index = 0;  // the collection, or the family
  std::uint32_t value = 0;
  std::uint32_t limit = 1;
  std::string text() const {
    static const char* names[] = {"size",           "needed",           "forbidden",       "covered",
                                  "at most once",   "no more shared",   "gauge minimum",   "gauge maximum"};
    std::ostringstream os;
    os << names[type] << (type == TieLow || type == TieHigh ? " f" : " c") << index;
    if (type != Size && type != GaugeLow && type != GaugeHigh) os << " value " << value;
    return os.str();
  }
};

struct Gauge {
  std::uint32_t collection = 0;
  std::vector<std::uint32_t> values;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

struct Instance {
  CollectionModel model;
  std::vector<int> familyOf;  // per collection, -1 when none
  Gauge gauge;

  std::uint32_t gaugeHeld(const Masks& m) const {
    std::uint32_t count = 0;
    for (const std::uint32_t v : gauge.values) count += (m[gauge.collection] >> v) & 1u;
    return count;
  }

  std::uint32_t holders(std::uint32_t family, std::uint32_t value, const Masks& m) const {
    std::uint32_t count = 0;
    for (std::uint32_t c : model.families[family].members) count += (m[c] >> value) & 1u;
    return count;
  }

  bool holds(const Atom& a, const Masks& m) const {
    switch (a.type) {
      case Atom::Size: {
        const auto size = static_cast<double>(__builtin_popcount(m[a.index]));
        const auto& c = *model.collections[a.index].count;
        return c.first <= size && size <= c.second;
      }
      case Atom::Needed: return ((m[a.index] >> a.value) & 1u) != 0;
      case Atom::Forbidden: return ((m[a.index] >> a.value) & 1u) == 0;
      case Atom::TieLow:
      case Atom::TieHigh:
      case Atom::TieNoWorse: {
        const std::uint32_t count = holders(a.index, a.value, m);
        if (a.type == Atom::TieNoWorse) return count <= a.limit;
        return a.type == Atom::TieLow ? count >= 1 : count <= 1;
      }
      case Atom::GaugeLow: return gaugeHeld(m) >= gauge.minimum;
      case Atom::GaugeHigh: return gaugeHeld(m) <= gauge.maximum;
    }
    return false;
  }
};

Masks masksOf(const Contents& contents) {
  Masks out;
  for (const auto& c : contents) {
    std::uint32_t m = 0;
    for (std::int64_t v : c) m |= 1u << v;
    out.push_back(m);
  }
  return out;
}

bool isNeeded(const CollectionSpec& c, std::uint32_t v) {
  const bool needed = std::find(c.needed.begin(), c.needed.end(), v) != c.needed.end();
  const bool forbidden = std::find(c.forbidden.begin(), c.forbidden.end(), v) != c.forbidden.end();
  return needed && !forbidden;
}
bool isForbidden(const CollectionSpec& c, std::uint32_t v) {
  return std::find(c.forbidden.begin(), c.forbidden.end(), v) != c.forbidden.end();
}

// Every atom of the instance.
std::vector<Atom> allAtoms(const Instance& in) {
  std::vector<Atom> out;
  const CollectionModel& m = in.model;
  for (std::uint32_t i = 0; i < m.nbCollections(); ++i) {
    if (m.collections[i].count) out.push_back({Atom::Size, i, 0});
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      if (isNeeded(m.collections[i], v)) out.push_back({Atom::Needed, i, v});
      if (isForbidden(m.collections[i], v)) out.push_back({Atom::Forbidden, i, v});
    }
  }
  for (std::uint32_t f = 0; f < m.families.size(); ++f) {
    const Tie t = m.families[f].tie;
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      if (t == Tie::Partition || t == Tie::Cover) out.push_back({Atom::TieLow, f, v});
      if (t == Tie::Partition || t == Tie::Disjoint) out.push_back({Atom::TieHigh, f, v});
    }
  }
  return out;
}

Instance randomInstance(std::mt19937& rng) {
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(rng() % (hi - lo + 1));
  };
  Instance in;
  CollectionModel& m = in.model;
  m.nbValues = draw(3, 5);
  const std::uint32_t k = draw(2, 3);
  const bool lists = rng() % 2 == 0;
  for (std::uint32_t i = 0; i < k; ++i) {
    CollectionSpec c;
    c.list = lists;
    if (rng() % 3 != 0) {
      const double lo = draw(0, m.nbValues);
      const double hi = rng() % 6 == 0 ? lo - 1 : draw(static_cast<std::uint32_t>(lo), m.nbValues);
      c.count = std::make_pair(lo, std::max(hi, 0.0));
    }
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      const std::uint32_t r = rng() % 10;
      if (r < 2) c.needed.push_back(v);
      if (r == 9) c.forbidden.push_back(v);
    }
    m.collections.push_back(c);
  }
  in.familyOf.assign(k, -1);
  if (rng() % 5 != 0) {
    FamilySpec f;
    f.tie = static_cast<Tie>(rng() % 4);
    for (std::uint32_t i = 0; i < k; ++i) {
      if (rng() % 4 != 0 || (f.members.empty() && i + 1 == k)) f.members.push_back(i);
    }
    for (std::uint32_t i : f.members) in.familyOf[i] = 0;
    if (f.tie == Tie::Disjoint) {
      for (std::size_t j = 1; j < f.members.size(); ++j) m.collections[f.members[j]].count.reset();
    }
    m.families.push_back(f);
  }
  in.gauge.collection = static_cast<std::uint32_t>(rng() % k);
  for (std::uint32_t v = 0; v < m.nbValues; ++v) {
    if (rng() % 3 != 0) in.gauge.values.push_back(v);
  }
  if (in.gauge.values.empty()) in.gauge.values.push_back(0);
  const auto size = static_cast<std::uint32_t>(in.gauge.values.size());
  in.gauge.minimum = draw(0, size);
  in.gauge.maximum = rng() % 6 == 0 ? (in.gauge.minimum > 0 ? in.gauge.minimum - 1 : 0) : draw(in.gauge.minimum, size);
  return in;
}

Contents randomContents(std::mt19937& rng, const CollectionModel& m) {
  Contents out(m.nbCollections());
  for (std::uint32_t i = 0; i < m.nbCollections(); ++i) {
    for (std::uint32_t v = 0; v < m.nbValues; ++v) {
      if (rng() % 2 == 0) out[i].push_back(v);
    }
    if (m.collections[i].list) std::shuffle(out[i].begin(), out[i].end(), rng);
  }
  return out;
}

struct Plan {
  std::vector<Atom> targets;
  std::vector<Atom> keeps;
  std::vector<std::uint32_t> changeable;  // collections the brute force may change
};

// What the repairer targets and keeps, read from the record and the
// committed state the way the repairers select their work.
Plan planFor(Kind kind, const Instance& in, const CollectionContext& ctx, const CollectionVarFixedFields& record,
             const Masks& before) {
  Plan p;
  const CollectionModel& m = in.model;
  const std::vector<Atom> atoms = allAtoms(in);
  const auto add = [&](std::vector<Atom>& to, Atom::Type t) {
    for (const Atom& a : atoms) {
      if (a.type == t) to.push_back(a);
    }
  };
  add(p.keeps, Atom::Needed);
  add(p.keeps, Atom::Forbidden);
  const auto violated = [&](std::uint32_t f) { return ctx.dag().value(ctx.tie(f)) == 0; };
  switch (kind) {
    case Kind::ListSize:
      for (std::uint32_t i = 0; i < m.nbCollections(); ++i) {
        const NodeIndex c = ctx.collection(i);
        if (!m.collections[i].list || !m.collections[i].count || record.isFreeUnlinkedList(c)) continue;
        if (m.collections[i].count->second < m.collections[i].count->first) continue;
        p.targets.push_back({Atom::Size, i, 0});
        p.changeable.push_back(i);
      }
      break;
    case Kind::SetSize:
      for (std::uint32_t i = 0; i < m.nbCollections(); ++i) {
        const NodeIndex c = ctx.collection(i);
        if (m.collections[i].list || !m.collections[i].count || record.hasLinks(c)) continue;
        const auto& b = *m.collections[i].count;
        if (b.second < b.first || __builtin_popcount(before[i]) >= b.first) continue;
        p.targets.push_back({Atom::Size, i, 0});
        p.changeable.push_back(i);
      }
      // A value shared under a disjoint node is never shared more.
      for (const Atom& a : atoms) {
        if (a.type != Atom::TieHigh || m.families[a.index].tie != Tie::Disjoint) continue;
        Atom noWorse{Atom::TieNoWorse, a.index, a.value, std::max(1u, in.holders(a.index, a.value, before))};
        p.keeps.push_back(noWorse);
      }
      break;
    case Kind::NeededValues:
      add(p.targets, Atom::Needed);
      add(p.keeps, Atom::TieLow);
      add(p.keeps, Atom::TieHigh);
      for (std::uint32_t i = 0; i < m.nbCollections(); ++i) p.changeable.push_back(i);
      break;
    case Kind::FamilyUnder:
    case Kind::FamilyOver:
      for (const Atom& a : atoms) {
        if (a.type != Atom::TieLow && a.type != Atom::TieHigh) continue;
        const Tie t = m.families[a.index].tie;
        const bool acts = violated(a.index) &&
                          (kind == Kind::FamilyUnder ? t == Tie::Partition || t == Tie::Cover
                                                     : t == Tie::Partition || t == Tie::Disjoint);
        const bool target = acts && (kind == Kind::FamilyOver || a.type == Atom::TieLow);
        (target ? p.targets : p.keeps).push_back(a);
      }
      for (std::uint32_t f = 0; f < m.families.size(); ++f) {
        const Tie t = m.families[f].tie;
        const bool fills = violated(f) && (t == Tie::Partition || (kind == Kind::FamilyUnder && t == Tie::Cover));
        if (!fills) continue;
        for (const Atom& a : atoms) {
          if (a.type == Atom::Needed && in.familyOf[a.index] == static_cast<int>(f)) p.targets.push_back(a);
        }
      }
      for (std::uint32_t i = 0; i < m.nbCollections(); ++i) p.changeable.push_back(i);
      break;
    case Kind::ExclusionGauge:
      p.targets.push_back({Atom::GaugeLow, in.gauge.collection, 0});
      p.targets.push_back({Atom::GaugeHigh, in.gauge.collection, 0});
      add(p.keeps, Atom::TieLow);
      add(p.keeps, Atom::TieHigh);
      for (std::uint32_t i = 0; i < m.nbCollections(); ++i) p.changeable.push_back(i);
      break;
  }
  return p;
}

// Whether some contents of the changeable collections (the others as they
// are) meet every target and every kept atom that held before.
bool possible(const Instance& in, const Plan& p, const Masks& before, const std::vector<Atom>& keptHeld) {
  const std::uint32_t n = in.model.nbValues;
  Masks m = before;
  const std::function<bool(std::size_t)> search = [&](std::size_t depth) -> bool {
    if (depth == p.changeable.size()) {
      for (const Atom& a : p.targets) {
        if (!in.holds(a, m)) return false;
      }
      for (const Atom& a : keptHeld) {
        if (!in.holds(a, m)) return false;
      }
      return true;
    }
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      m[p.changeable[depth]] = mask;
      if (search(depth + 1)) return true;
    }
    return false;
  };
  return search(0);
}

std::unique_ptr<Repairer> build(Kind kind, CollectionVarMoveStructure& ms) {
  switch (kind) {
    case Kind::ListSize: return std::make_unique<ListSizeRepairer>(ms);
    case Kind::SetSize: return std::make_unique<SetSizeRepairer>(ms);
    case Kind::NeededValues: return std::make_unique<NeededValuesRepairer>(ms);
    case Kind::FamilyUnder: return std::make_unique<FamilyUnderRepairer>(ms);
    case Kind::FamilyOver: return std::make_unique<FamilyOverRepairer>(ms);
    case Kind::ExclusionGauge: return std::make_unique<ExclusionGaugeRepairer>(ms);
  }
  return nullptr;
}

std::string contentsText(const Contents& c) {
  std::ostringstream os;
  for (std::size_t i = 0; i < c.size(); ++i) os << " c" << i << CollectionModel::listText(c[i]);
  return os.str();
}

TEST(CollectionRepairersOracleTest, TargetsMetWheneverPossibleAndHeldConditionsKept) {
  std::mt19937 rng(20261231);
  std::uint32_t checked[6] = {0, 0, 0, 0, 0, 0};
  std::uint32_t possibleCount[6] = {0, 0, 0, 0, 0, 0};
  for (int trial = 0; trial < 1500; ++trial) {
    const Instance in = randomInstance(rng);
    for (const Kind kind : {Kind::ListSize, Kind::SetSize, Kind::NeededValues, Kind::FamilyUnder, Kind::FamilyOver,
                            Kind::ExclusionGauge}) {
      const Contents start = randomContents(rng, in.model);
      CollectionContext ctx(in.model);
      CollectionVarFixedFields record(ctx.kernel(), {}, {});
      OccurrenceTracker tracker(record, ctx.dag());
      RandomGenerator random(static_cast<std::uint32_t>(trial) + 1);
      CollectionVarMoveStructure ms(ctx.dag(), record, tracker, nullptr, random);
      ExclusionGauges gauges(record);
      if (kind == Kind::ExclusionGauge) {
        ASSERT_TRUE(gauges.add(ExclusionGauge{ctx.collection(in.gauge.collection), in.gauge.values, in.gauge.minimum,
                                              in.gauge.maximum}));
        record.exclusionGauges = &gauges;
      }
      ctx.assign(start);
      const Masks before = masksOf(ctx.contents());
      const Plan plan = planFor(kind, in, ctx, record, before);
      std::vector<Atom> keptHeld;
      for (const Atom& a : plan.keeps) {
        if (in.holds(a, before)) keptHeld.push_back(a);
      }
      const bool canMeet = possible(in, plan, before, keptHeld);
      std::unique_ptr<Repairer> repairer = build(kind, ms);
      repairer->apply(nullptr);
      const Contents afterContents = ctx.contents();
      const Masks after = masksOf(afterContents);
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " " << kindName(kind) << "\n"
                                        << in.model << "before:" << contentsText(start)
                                        << "\nafter: " << contentsText(afterContents) << "\ngauge on c"
                                        << in.gauge.collection << " [" << in.gauge.minimum << ", "
                                        << in.gauge.maximum << "] over " << ::testing::PrintToString(in.gauge.values));
      const auto k = static_cast<std::size_t>(kind);
      ++checked[k];
      for (const Atom& a : keptHeld) EXPECT_TRUE(in.holds(a, after)) << "broken: " << a.text();
      if (canMeet) {
        const bool work = std::any_of(plan.targets.begin(), plan.targets.end(),
                                      [&](const Atom& a) { return !in.holds(a, before); });
        if (work) ++possibleCount[k];
        for (const Atom& a : plan.targets) EXPECT_TRUE(in.holds(a, after)) << "not met: " << a.text();
      }
      ctx.dag().rollback();
    }
  }
  for (std::size_t k = 0; k < 6; ++k) {
    // Enough instances in which the repair had work that could be done.
    EXPECT_GT(possibleCount[k], checked[k] / 10) << kindName(static_cast<Kind>(k));
  }
}

}  // namespace vorlan::collection_repairers_oracle_test
