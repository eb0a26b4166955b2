// The set-size, needed-values and family repairers on hand-made states,
// and the repairer factory's four steps over collection models.
#include "localsearch/moves/repair/CollectionRepairers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/repair/InitializerFactory.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/repair/RepairerFactory.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/search/Heuristic.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::collection_repairers_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Content = std::vector<std::int64_t>;
using Contents = std::vector<Content>;
using Bounds = std::optional<std::pair<double, double>>;
using Names = std::vector<std::string>;

// The members are declared in dependency order: the record reads the context, the tracker reads
// the record, and the move structure, built in the constructor body, takes all of them plus the
// generator. It is declared last, so it is destroyed first, before anything it was built over.
struct Structure {
  explicit Structure(CollectionModel model, std::uint32_t seed = 5)
      : m(std::move(model)), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
  }
  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
};

// Builds one set per entry of counts over the values 0 .. n - 1; nullopt leaves a set without size
// bounds. Families refer to sets by their position in counts, so a member index must be below
// counts.size().
CollectionModel sets(std::uint32_t n, std::vector<Bounds> counts, std::vector<FamilySpec> families = {}) {
  CollectionModel model;
  model.nbValues = n;
  for (const Bounds& c : counts) model.collections.push_back(CollectionSpec{false, c, {}, {}});
  model.families = std::move(families);
  return model;
}

// The repairer must stop at the lower bound: from {4} within [3, 5] it adds two values and ends at
// 3 elements, although 5 are allowed. It is also all or nothing: with 1 .. 7 forbidden, {0} could
// gain just the value 8 and reach size 2, so it reports no change and leaves the set as it was.
TEST(CollectionRepairersTest, SetBelowItsLowerBoundGetsExactlyTheMissingValues) {
  struct Case {
    const char* name;
    Content start;
    std::vector<std::int64_t> forbidden;
    bool changed;
    std::size_t size;
  };
  // A set over 0 .. 8 counted within [3, 5].
  const Case cases[] = {
      {"one element: two new values", {4}, {}, true, 3},
      {"empty: three new values", {}, {}, true, 3},
      {"within bounds", {1, 2, 3, 4}, {}, false, 4},
      {"above the upper bound: left alone", {0, 1, 2, 3, 4, 5, 6}, {}, false, 7},
      {"too few values may enter: nothing added", {0}, {1, 2, 3, 4, 5, 6, 7}, false, 1},
      {"just enough values may enter", {0}, {1, 2, 3, 4, 5, 6}, true, 3},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CollectionModel model = sets(9, {std::make_pair(3.0, 5.0)});
    model.collections[0].forbidden = t.forbidden;
    // The seed may change which values are drawn, but the final size and the returned flag must
    // not depend on it.
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      Structure s(model, seed);
      s.m.assign({t.start});
      SetSizeRepairer repairer(*s.ms);
      EXPECT_EQ(repairer.name(), "RepairSetSize");
      EXPECT_EQ(repairer.apply(nullptr), t.changed);
      const Content after = s.m.content(0);
      EXPECT_EQ(after.size(), t.size);
      // Size alone would not notice a swap, so the starting values must all survive and no
      // forbidden value may have come in.
      for (std::int64_t v : t.start) EXPECT_NE(std::find(after.begin(), after.end(), v), after.end());
      for (std::int64_t v : t.forbidden) EXPECT_EQ(std::find(after.begin(), after.end(), v), after.end());
    }
  }
}

// Since 3 + 3 equals the 6 values, the sets must split them with nothing to spare. A value given
// to the first set has to be out of reach for the second within the same apply call; if both chose
// from the starting state they could overlap, and the recount would find the disjoint tie broken.
TEST(CollectionRepairersTest, SetsOfOneDisjointFamilyShareNoValueAddedInOneApplication) {
  // Two counted sets [3, 3] under a disjoint node over 6 values, the others
  // holding nothing: each needs 3 of the same 6 values.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Structure s(sets(6, {std::make_pair(3.0, 3.0), std::make_pair(3.0, 3.0)}, {FamilySpec{{0, 1}, Tie::Disjoint}}),
                seed);
    s.m.assign({{}, {}});
    SetSizeRepairer repairer(*s.ms);
    EXPECT_TRUE(repairer.apply(nullptr));
    EXPECT_TRUE(s.m.feasibleByRecount()) << CollectionModel::listText(s.m.content(0))
                                         << CollectionModel::listText(s.m.content(1));
  }
}

// Both sets are empty with a minimum of 2, and 2 + 2 fits the 4 values, so the false result is not
// due to a lack of values: being members of a partition or a cover is what excludes them.
TEST(CollectionRepairersTest, LinkedSetsAreLeftToTheFamilyRepairers) {
  for (const Tie tie : {Tie::Partition, Tie::Cover}) {
    Structure s(sets(4, {std::make_pair(2.0, 2.0), std::make_pair(2.0, 2.0)}, {FamilySpec{{0, 1}, tie}}));
    s.m.assign({{}, {}});
    SetSizeRepairer repairer(*s.ms);
    EXPECT_FALSE(repairer.apply(nullptr));
  }
}

// The two repairers are not mirror images. For {0}, {2, 3} under a partition nothing is held
// twice, yet the over repairer must act too and leave a feasible state, which means placing the
// missing value 1. A cover tolerates duplicates and a disjoint tie tolerates holes, so those
// states count as no violation and must stay untouched.
TEST(CollectionRepairersTest, FamilyRepairersActOnViolatedTiesOnly) {
  struct Case {
    const char* name;
    Tie tie;
    Contents start;
    bool under;
    bool over;
  };
  // Two sets over 4 values.
  const Case cases[] = {
      {"partition holding", Tie::Partition, {{0, 1}, {2, 3}}, false, false},
      {"partition with a duplicate and a hole", Tie::Partition, {{0, 1}, {1, 2}}, true, true},
      {"partition with a hole", Tie::Partition, {{0}, {2, 3}}, true, true},
      {"cover with a hole", Tie::Cover, {{0}, {2}}, true, false},
      {"cover with a duplicate", Tie::Cover, {{0, 1, 3}, {1, 2}}, false, false},
      {"disjoint with a duplicate", Tie::Disjoint, {{0, 1}, {1}}, false, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const CollectionModel model = sets(4, {std::nullopt, std::nullopt}, {FamilySpec{{0, 1}, t.tie}});
    {
      // Each repairer gets its own structure, so the second does not start from the state the
      // first one left.
      Structure s(model);
      s.m.assign(t.start);
      FamilyUnderRepairer under(*s.ms);
      EXPECT_EQ(under.apply(nullptr), t.under);
      if (t.under) {
        // Coverage is the whole requirement here: from {0, 1}, {1, 2} the value 3 must end up in
        // some set, while the duplicate 1 is allowed to remain, so feasibility is not asked for.
        for (std::int64_t v = 0; v < 4; ++v) {
          const bool held = s.ms->holds(s.m.collection(0), static_cast<std::uint32_t>(v)) ||
                            s.ms->holds(s.m.collection(1), static_cast<std::uint32_t>(v));
          EXPECT_TRUE(held) << v;
        }
      }
      if (!t.under) {
        EXPECT_EQ(s.m.contents(), t.start);
      }
    }
    {
      Structure s(model);
      s.m.assign(t.start);
      FamilyOverRepairer over(*s.ms);
      EXPECT_EQ(over.apply(nullptr), t.over);
      if (t.over) {
        // The recount is stricter than the coverage check above: the tie must hold completely,
        // with no duplicate and, for a partition, no hole either.
        EXPECT_TRUE(s.m.feasibleByRecount()) << CollectionModel::listText(s.m.content(0));
      } else {
        EXPECT_EQ(s.m.contents(), t.start);
      }
    }
  }
}

// Removing value 1 from either set would restore the partition, but the second set would then lose
// a value it needs. The copy in the first set must therefore go for all ten seeds, so the choice
// cannot be a random one.
TEST(CollectionRepairersTest, DuplicateStaysWhereItIsNeeded) {
  // A partition of two sets over 3 values; value 1 is needed in the second.
  CollectionModel model = sets(3, {std::nullopt, std::nullopt}, {FamilySpec{{0, 1}, Tie::Partition}});
  model.collections[1].needed = {1};
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    Structure s(model, seed);
    s.m.assign({{0, 1}, {1, 2}});
    FamilyOverRepairer over(*s.ms);
    EXPECT_TRUE(over.apply(nullptr));
    EXPECT_EQ(s.m.contents(), (Contents{{0}, {1, 2}}));
  }
}

// Adding 2 to the first set while the second keeps it would break the partition, so the value is
// moved: {0}, {1, 2} becomes {0, 2}, {1}. When both sets need it, a move would just shift the
// shortage to the other set, and the repairer must return false with the contents unchanged.
TEST(CollectionRepairersTest, NeededValueMovesOutOfAnExclusiveFamilyUnlessRequiredThere) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> neededInSecond;
    Contents expected;
    bool changed;
  };
  // A partition of two sets over 3 values, value 2 needed in the first and
  // held by the second.
  const Case cases[] = {
      {"free in the other", {}, {{0, 2}, {1}}, true},
      {"required in the other too", {2}, {{0}, {1, 2}}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CollectionModel model = sets(3, {std::nullopt, std::nullopt}, {FamilySpec{{0, 1}, Tie::Partition}});
    model.collections[0].needed = {2};
    model.collections[1].needed = t.neededInSecond;
    Structure s(model);
    s.m.assign({{0}, {1, 2}});
    NeededValuesRepairer repairer(*s.ms);
    EXPECT_EQ(repairer.apply(nullptr), t.changed);
    EXPECT_EQ(s.m.contents(), t.expected);
  }
}

// Dimensions answering "no list carries dimension decisions", counting the
// lists re-timed.
class NoDimensions : public RoutingDimensions {
public:
  bool hasDimensionVariables(NodeIndex /*list*/) const noexcept override { return false; }
  // Reports success whenever it is called, so the counter, not the result, tells whether a list
  // was adjusted.
  bool adjustList(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/) override {
    ++adjusted;
    return true;
  }
  int adjusted = 0;
};

// True here does not mean that something changed, unlike the flags compared with the contents in
// the tests above. The model holds one list, so there is a candidate to ask about, and the zero
// count shows that it was skipped before adjustList.
TEST(CollectionRepairersTest, DimensionRepairerAnswersTrueWithoutDimensions) {
  CollectionModel model;
  model.nbValues = 3;
  model.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  CollectionContext m(model);
  NoDimensions dimensions;
  RandomGenerator rng(3);
  DimensionVariablesRepairer repairer(m.dag(), dimensions, rng);
  EXPECT_EQ(repairer.name(), "DimensionVariablesRepairer");
  EXPECT_TRUE(repairer.apply(nullptr));
  EXPECT_EQ(dimensions.adjusted, 0);
}

// --- The factory's four steps.

struct TaskSetup {
  // The tracker must be in place before the collection structure is made, because that line
  // dereferences it. Registering the parameters here lets a case set its switches by name between
  // construction and run().
  explicit TaskSetup(CollectionModel model)
      : m(std::move(model)), record(m.kernel(), {}, {}), basic(m.kernel()), rng(7), best(m.kernel()),
        structures(m.dag(), basic, rng), heuristic(m.dag(), rng, best) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(record, m.dag());
    structures.collectionMoveStructure =
        std::make_unique<CollectionVarMoveStructure>(m.dag(), record, *structures.occurrenceTracker, nullptr, rng);
  }

  // The factory appends to the heuristic's own list and the names are read back in that order, so
  // a comparison with the expected names also checks the order in which the repairers are added.
  Names run() {
    RepairerFactory{parameters, m.dag(), rng, structures}.addAll(heuristic.repairers());
    Names names;
    for (const auto& r : heuristic.repairers()) names.push_back(r->name());
    return names;
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  BasicMoveFixedFields basic;
  RandomGenerator rng;
  RootSolution best;
  MoveStructures structures;
  Heuristic heuristic;
  BParameters parameters{nullptr};
};

// Builds the optional counted list and counted set first, then two uncounted sets per tie, joined
// in a family of their own. With needed set, at least one collection must exist, since the value
// goes to the last one.
CollectionModel mixed(bool list, bool set, std::vector<Tie> ties, bool needed = false) {
  CollectionModel model;
  model.nbValues = 4;
  if (list) model.collections.push_back(CollectionSpec{true, std::make_pair(2.0, 2.0), {}, {}});
  if (set) model.collections.push_back(CollectionSpec{false, std::make_pair(1.0, 3.0), {}, {}});
  for (const Tie tie : ties) {
    // Taken before the two sets are pushed, so k is the index of the first of them. After a list
    // and a set it is 2, and the family gets the members 2 and 3.
    const auto k = static_cast<std::uint32_t>(model.collections.size());
    model.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
    model.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
    model.families.push_back(FamilySpec{{k, k + 1}, tie});
  }
  if (needed) model.collections.back().needed = {1};
  return model;
}

TEST(CollectionRepairersTest, FactoryBuildsWhatTheSwitchesAndTheModelAllow) {
  using P = std::function<void(BParameters&)>;
  // The lambda keeps the pointer and not a copy of the text, so the name must outlive the case;
  // the string literals passed below do.
  const auto off = [](const char* name) { return P([name](BParameters& p) { p.setBool(name, false); }); };
  struct Case {
    const char* name;
    CollectionModel model;
    P configure;
    Names expected;
  };
  // The expected lists show what each switch covers. With repairCollectionEnabled off, the
  // needed-values and family repairers disappear although the model has both a need and a
  // partition, but RepairSetSize stays, as it answers to repairSetEnabled and
  // repairSetSizeEnabled. A family with Tie::None has nothing to violate and yields no family
  // repairer.
  const Case cases[] = {
      {"nothing to repair", CollectionModel{}, {}, {}},
      {"a counted list and a counted set", mixed(true, true, {}), {}, {"RepairListSize", "RepairSetSize"}},
      {"every collection repairer",
       mixed(true, true, {Tie::Partition}, true),
       {},
       {"RepairListSize", "RepairSetSize", "RepairNeededValues", "RepairFamilyUnder", "RepairFamilyOver"}},
      {"disjoint only", mixed(false, false, {Tie::Disjoint}), {}, {"RepairFamilyOver"}},
      {"cover only", mixed(false, false, {Tie::Cover}), {}, {"RepairFamilyUnder"}},
      {"partition", mixed(false, false, {Tie::Partition}), {}, {"RepairFamilyUnder", "RepairFamilyOver"}},
      {"uncounted sets", mixed(false, false, {Tie::None}), {}, {}},
      {"collection switch off", mixed(false, true, {Tie::Partition}, true), off("repairCollectionEnabled"),
       {"RepairSetSize"}},
      {"set switch off", mixed(false, true, {}), off("repairSetEnabled"), {}},
      {"set size switch off", mixed(false, true, {}), off("repairSetSizeEnabled"), {}},
      {"needed values switch off", mixed(false, false, {Tie::Cover}, true), off("repairNeededValuesEnabled"),
       {"RepairFamilyUnder"}},
      {"needed values alone", mixed(false, false, {Tie::None}, true), {}, {"RepairNeededValues"}},
      {"family under switch off", mixed(false, false, {Tie::Partition}), off("repairFamilyUnderEnabled"),
       {"RepairFamilyOver"}},
      {"family over switch off", mixed(false, false, {Tie::Partition}), off("repairFamilyOverEnabled"),
       {"RepairFamilyUnder"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    TaskSetup setup(t.model);
    // Cases without a switch carry an empty function, and calling an empty std::function throws.
    if (t.configure) t.configure(setup.parameters);
    EXPECT_EQ(setup.run(), t.expected);
  }
}

}  // namespace vorlan::collection_repairers_test
