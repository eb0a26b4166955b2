/*
 * Checks a repairer that brings the number of listed values held by a collection, or by a family's
 * members together, back within a minimum and a maximum. The setup registers the gauges, attaches
 * them to the fixed-fields record and builds the move structure over that same record, which is
 * how the repairer reaches them. The table test assigns a start state, applies the repairer once
 * and recounts the held values independently. The last test goes through the factory and looks at
 * the end of the list it builds.
 */
#include "localsearch/moves/repair/ExclusionGaugeRepairer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/repair/RepairerFactory.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::exclusion_gauge_repairer_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Contents = std::vector<std::vector<std::int64_t>>;
using Values = std::vector<std::uint32_t>;

// A gauge on collection `collection` of the model, or on its family
// `family` when set.
struct GaugeSpec {
  // Ignored when family is set; the family cases below pass 0 here as a filler.
  std::uint32_t collection = 0;
  std::optional<std::uint32_t> family;
  Values values;
  // Both bounds are inclusive and count distinct held values out of the list above, not the size
  // of the collection.
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

// The gauges object and the record point at each other's data, and the structure refers to both
// through the record, so the members must stay in this order and the setup must stay where it was
// built.
struct GaugeSetup {
  GaugeSetup(CollectionModel model, const std::vector<GaugeSpec>& specs, std::uint32_t seed = 3)
      : m(std::move(model)), record(m.kernel(), {}, {}), gauges(record), tracker(record, m.dag()), random(seed),
        structure(m.dag(), record, tracker, nullptr, random) {
    for (const GaugeSpec& g : specs) {
      const NodeIndex node = g.family ? m.family(*g.family) : m.collection(g.collection);
      // A refused gauge is reported as a failure but does not stop the setup: the ASSERT macros
      // contain a return statement, which a constructor cannot hold.
      EXPECT_TRUE(gauges.add(ExclusionGauge{node, g.values, g.minimum, g.maximum}));
    }
    // The structure was constructed before this line, so the gauges cannot have been read at that
    // time; they have to be looked up through the record when the repairer works.
    record.exclusionGauges = &gauges;
  }

  // The number of the gauge's values the collections (or the family's
  // members) hold.
  std::uint32_t held(const GaugeSpec& g, const Contents& c) const {
    // A value held by several members counts once. For the family gauge on {0, 1, 2} and the
    // contents {0, 1}, {1, 2, 5} the result is 3 and not 4, because value 1 sets the flag twice
    // but is added once.
    std::uint32_t count = 0;
    for (const std::uint32_t v : g.values) {
      bool in = false;
      for (std::uint32_t i = 0; i < c.size(); ++i) {
        const bool member =
            g.family ? std::count(m.model().families[*g.family].members.begin(),
                                  m.model().families[*g.family].members.end(), i) > 0
                     : i == g.collection;
        if (member && std::find(c[i].begin(), c[i].end(), v) != c[i].end()) in = true;
      }
      count += in ? 1 : 0;
    }
    return count;
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  ExclusionGauges gauges;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
};

// Makes k collections over the values 0 .. 5, all lists or all sets, with one family over all of
// them when tie is given. The needed values go to collection 0, so k must be at least 1.
CollectionModel model(std::uint32_t k, std::optional<Tie> tie, bool lists = false, std::vector<std::int64_t> needed = {}) {
  CollectionModel out;
  out.nbValues = 6;
  for (std::uint32_t i = 0; i < k; ++i) out.collections.push_back(CollectionSpec{lists, std::nullopt, {}, {}});
  out.collections[0].needed = std::move(needed);
  if (tie) {
    FamilySpec f{{}, *tie};
    for (std::uint32_t i = 0; i < k; ++i) f.members.push_back(i);
    out.families.push_back(f);
  }
  return out;
}

TEST(ExclusionGaugeRepairerTest, GaugesAreFilledOrTrimmedToTheirBounds) {
  struct Case {
    const char* name;
    CollectionModel model;
    GaugeSpec gauge;
    Contents start;
    std::uint32_t heldAfter;
    bool changes;
  };
  // Repair stops at the nearest bound: {0} with a minimum of 2 and a maximum of 3 ends with 2
  // gauge values. Needs outrank the gauge: with a maximum of 0 and value 1 needed, 2 and 3 leave,
  // 1 stays, and the change is still reported although the maximum is exceeded. Under a partition
  // values move between members, so filling {0} from {1, 2, 3, 4, 5} gives {0, 1, 2, 3} and {4,
  // 5}.
  const Case cases[] = {
      {"a set below its minimum", model(1, std::nullopt), {0, {}, {1, 2, 3, 4}, 2, 3}, {{0}}, 2, true},
      {"a list below its minimum", model(1, std::nullopt, true), {0, {}, {1, 2, 3, 4}, 3, 4}, {{0, 5}}, 3, true},
      {"a set above its maximum", model(1, std::nullopt), {0, {}, {1, 2, 3, 4}, 0, 1}, {{1, 2, 3, 4, 5}}, 1, true},
      {"within its bounds: nothing", model(1, std::nullopt), {0, {}, {1, 2, 3, 4}, 1, 3}, {{1, 2, 5}}, 2, false},
      {"a required value stays", model(1, std::nullopt, false, {1}), {0, {}, {1, 2, 3}, 0, 0}, {{1, 2, 3}}, 1, true},
      {"under a partition: filled from the other member", model(2, Tie::Partition), {0, {}, {1, 2, 3}, 3, 3},
       {{0}, {1, 2, 3, 4, 5}}, 3, true},
      {"under a partition: trimmed into the other member", model(2, Tie::Partition), {0, {}, {1, 2, 3}, 0, 1},
       {{0, 1, 2, 3}, {4, 5}}, 1, true},
      {"a family below its minimum", model(2, Tie::None), {0, 0u, {0, 1, 2}, 3, 3}, {{0}, {5}}, 3, true},
      {"a family above its maximum", model(2, Tie::None), {0, 0u, {0, 1, 2}, 0, 0}, {{0, 1}, {1, 2, 5}}, 0, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    GaugeSetup s(t.model, {t.gauge});
    s.m.assign(t.start);
    ExclusionGaugeRepairer repairer(s.structure);
    EXPECT_EQ(repairer.name(), "RepairExclusionGauge");
    EXPECT_EQ(repairer.apply(nullptr), t.changes);
    const Contents after = s.m.contents();
    EXPECT_EQ(s.held(t.gauge, after), t.heldAfter) << testing::PrintToString(after);
    if (!t.changes) {
      EXPECT_EQ(after, t.start);
    }
    // Values outside the gauge stay where they were, and the ties hold.
    for (std::uint32_t i = 0; i < after.size(); ++i) {
      for (const std::int64_t v : t.start[i]) {
        const bool gaugeValue = std::count(t.gauge.values.begin(), t.gauge.values.end(), v) > 0;
        // A gauge value may legitimately have left or changed member, so only the others are
        // required in the collection they started in, exactly once.
        if (!gaugeValue) {
          EXPECT_EQ(std::count(after[i].begin(), after[i].end(), v), 1) << "c" << i << " lost " << v;
        }
      }
    }
    for (const std::int64_t v : t.model.collections[0].needed) {
      EXPECT_EQ(std::count(after[0].begin(), after[0].end(), v), 1) << "needed " << v;
    }
    EXPECT_TRUE(s.m.feasibleByRecount()) << testing::PrintToString(after);
    // Takes back the repairer's changes, so it has to follow the recount, which reads the current
    // state.
    s.m.dag().rollback();
  }
}

// Without a gauge nothing is done; a gauge on a node that is neither a
// collection decision nor a family is not recorded.
TEST(ExclusionGaugeRepairerTest, NoGaugeNoRepair) {
  GaugeSetup s(model(1, std::nullopt), {});
  s.m.assign({{1, 2, 3}});
  // The pointer to the gauges is set but the collection behind it is empty, and that must count as
  // having none.
  EXPECT_FALSE(s.record.hasExclusionGauges());
  ExclusionGaugeRepairer repairer(s.structure);
  EXPECT_FALSE(repairer.apply(nullptr));
  // The objective node serves as the wrong kind of node. The refusal must leave no trace, which
  // the next check confirms.
  EXPECT_FALSE(s.gauges.add(ExclusionGauge{s.m.objective(), {1}, 0, 0}));
  EXPECT_FALSE(s.record.hasExclusionGauges());
}

// The factory's collection step builds "RepairExclusionGauge" last when the
// record holds a gauge and its switch is on.
TEST(ExclusionGaugeRepairerTest, FactoryBuildsTheRepairerWithAGauge) {
  struct Case {
    bool gauge;
    bool enabled;
    bool built;
  };
  for (const Case t : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "gauge " << t.gauge << " enabled " << t.enabled);
    CollectionContext m(model(2, Tie::Partition));
    CollectionVarFixedFields record(m.kernel(), {}, {});
    ExclusionGauges gauges(record);
    if (t.gauge) {
      ASSERT_TRUE(gauges.add(ExclusionGauge{m.collection(0), {1, 2}, 1, 1}));
    }
    record.exclusionGauges = &gauges;
    BasicMoveFixedFields basic(m.kernel());
    RandomGenerator rng(7);
    MoveStructures structures(m.dag(), basic, rng);
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(record, m.dag());
    structures.collectionMoveStructure =
        std::make_unique<CollectionVarMoveStructure>(m.dag(), record, *structures.occurrenceTracker, nullptr, rng);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("repairExclusionGaugeEnabled", t.enabled);
    RepairerList list;
    RepairerFactory{parameters, m.dag(), rng, structures}.addCollectionRepairers(list);
    // Fatal on failure, because list.back() further down is undefined on an empty list.
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(record.hasExclusionGauges(), t.gauge);
    // Confirms that the structure handed to the factory sees the same record, so a missing
    // repairer cannot be blamed on the wiring of this test.
    EXPECT_EQ(structures.collectionMoveStructure->fixedFields().hasExclusionGauges(), t.gauge);
    // The switch was set by its text name and is read here through its typed key; both must reach
    // the same parameter.
    EXPECT_EQ(parameters.get(param::repairExclusionGaugeEnabled), t.enabled);
    std::string names;
    for (const auto& r : list) names += r->name() + " ";
    EXPECT_EQ(list.back()->name() == "RepairExclusionGauge", t.built) << names;
  }
}

}  // namespace vorlan::exclusion_gauge_repairer_test
