// The list moves of the factory against their own report: a move that
// returns true has changed some list, and one that cannot apply returns
// false with no change, so that the search never counts a no-op as an
// accepted move. Also the inter-list blocks of the segment-move factory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/list/InterListMoves.h"
#include "localsearch/moves/list/ListSwapMoves.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_moves_change_oracle_test {

using namespace testing_collections;
using testing_distances::MatrixDistance;
using Contents = std::vector<std::vector<std::int64_t>>;

// A task's list-move factory over a collection model: the move structures
// a task builds, with fixed list ends and, when `withDistance`, a random
// distance over the values serving every list, with complete candidate
// lists.
struct Task {
  Task(CollectionModel model, bool withDistance, std::uint32_t seed)
      : context(std::move(model)),
        fields(context.kernel(), {}, {}),
        ends(context.kernel().nbListDecisions()),
        routing(fields),
        random(seed) {
    fields.listFixedEnds = &ends;
    parameters.registerParameters();
    if (withDistance) {
      std::mt19937 rng(seed);
      const std::uint32_t n = context.model().nbValues;
      std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
      std::vector<double> start(n);
      std::vector<double> end(n);
      for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
          if (a != b) between[a][b] = static_cast<double>(1 + rng() % 100);
        }
        start[a] = static_cast<double>(rng() % 100);
        end[a] = static_cast<double>(rng() % 100);
      }
      auto matrix = std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
      MatrixDistance* raw = matrix.get();
      candidates = std::make_unique<CandidateLists>(*raw);
      const std::uint32_t id = routing.distances().addDistance(std::move(matrix));
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
      testing_lists::buildAllPairCandidates(*candidates, context.dag(), *raw, seed);
    }
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }
  void evaluate() { context.dag().evaluateUpToLevel(EvaluationRequest{context.kernel().nbPriorities, false}); }

  CollectionContext context;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RoutingStructure routing;
  std::unique_ptr<CandidateLists> candidates;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random;
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const auto& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

CollectionModel oneList(std::uint32_t n) {
  CollectionModel m;
  m.nbValues = n;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// On a list of 10 values, two segments of 5 to 8 values fill the whole
// list: exchanging them only rotates it (mirrored segments reversed). No
// exchange of the 5-to-8 call ever applies there, the list stays as it is,
// with or without a distance, in the plain and the alternative forms.
TEST(ListMovesChangeTest, LongSegmentExchangesNeverApplyOnTenValues) {
  for (const int variant : {0, 1, 2}) {
    const bool withDistance = variant >= 1;
    // A membership relation adds the alternative exchanges.
    const bool relations = variant == 2;
    SCOPED_TRACE(withDistance ? (relations ? "with a distance and a relation" : "with a distance")
                              : "without a distance");
    Task task(oneList(10), withDistance, 3);
    const Contents start = {{3, 7, 1, 9, 0, 4, 8, 2, 6, 5}};
    task.context.assign(start);
    if (relations) {
      CollectionValueRelations r;
      r.links.push_back(MembershipLink{1, 2, 0, task.context.collection(0), task.context.collection(0)});
      task.fields.detectStructures(r, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
      ASSERT_TRUE(task.fields.hasMembershipRelations());
    }
    task.factory().addInterListMoves(task.pool, 5, 8);
    int exchanges = 0;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      auto* move = dynamic_cast<MoveListSwap*>(&task.pool.at(i));
      ASSERT_NE(move, nullptr);
      // The insertions move one segment: they have room.
      if (move->name().find("MoveListSwap") == std::string::npos) continue;
      ++exchanges;
      SCOPED_TRACE(move->name());
      for (int attempt = 0; attempt < 1000; ++attempt) {
        ASSERT_FALSE(move->apply(nullptr));
        ASSERT_EQ(task.context.contents(), start);
        task.context.dag().rollback();
      }
    }
    EXPECT_EQ(exchanges, relations ? 17 : 10);
  }
}

TEST(ListMovesChangeTest, FillingTheFreeZoneIsTheRefusedPair) {
  const auto seg = [](std::uint32_t start, std::uint32_t length) { return ListSegment{0, nullptr, start, length}; };
  const struct {
    const char* what;
    ListSegment a;
    ListSegment b;
    ListFreeZone zone;
    bool fills;
  } cases[] = {
      {"two halves", seg(0, 5), seg(5, 5), {10, 0, 0}, true},
      {"halves in either order", seg(5, 5), seg(0, 5), {10, 0, 0}, true},
      {"a value between", seg(0, 4), seg(5, 5), {10, 0, 0}, false},
      {"a value after", seg(0, 4), seg(4, 5), {10, 0, 0}, false},
      {"inside fixed ends", seg(2, 3), seg(5, 4), {10, 2, 1}, true},
      {"an insertion point", seg(0, 10), seg(10, 0), {10, 0, 0}, false},
      {"two single values", seg(0, 1), seg(1, 1), {2, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MoveListSwap::fillsFreeZone(c.a, c.b, c.zone), c.fills);
  }
}

struct ModelCase {
  const char* name;
  std::uint32_t lists;
  Tie tie;
  bool withDistance;
  // A recorded membership relation (0 in the first list implies 1 in the
  // second): the alternative forms join the pool.
  bool relations = false;
};

// Oracle: every list move the factory builds (whatever rows it holds) on
// random lists of 2 to 12 values, one list or several under a partition, a
// cover or a plain family, with and without a distance: each apply that
// returns true has changed at least one list, and each that returns false
// is rolled back to the committed lists.
TEST(ListMovesChangeOracleTest, EveryTrueApplyChangesALists) {
  const ModelCase cases[] = {
      {"one list", 1, Tie::None, false},
      {"one list with a distance", 1, Tie::None, true},
      {"three lists under a partition", 3, Tie::Partition, false},
      {"three lists under a partition with a distance", 3, Tie::Partition, true},
      {"two lists under a cover with a distance", 2, Tie::Cover, true},
      {"two lists in a plain family with a distance", 2, Tie::None, true},
      {"three lists under a partition with a relation and a distance", 3, Tie::Partition, true, true},
  };
  std::mt19937 rng(424242);
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    std::vector<int> changed;
    for (int instance = 0; instance < 8; ++instance) {
      const std::uint32_t n = 2 + rng() % 11;
      CollectionModel model = c.lists == 1 && c.tie == Tie::None ? oneList(n) : tiedModel(c.lists, n, c.tie, {}, true);
      Task task(std::move(model), c.withDistance, static_cast<std::uint32_t>(rng()));
      // A partition (a cover, every value) of the values over the lists.
      Contents committed(c.lists);
      for (std::uint32_t v = 0; v < n; ++v) committed[rng() % c.lists].push_back(v);
      for (auto& l : committed) std::shuffle(l.begin(), l.end(), rng);
      task.context.assign(committed);
      if (c.relations) {
        CollectionValueRelations relations;
        relations.links.push_back(MembershipLink{0, 1, 0, task.context.collection(0), task.context.collection(1)});
        task.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
        ASSERT_TRUE(task.fields.hasMembershipRelations());
      }
      task.factory().addListMoves(task.pool);
      ASSERT_GT(task.pool.size(), 0u);
      if (names.empty()) {
        for (std::size_t i = 0; i < task.pool.size(); ++i) names.push_back(task.pool.at(i).name());
        changed.assign(names.size(), 0);
      }
      // The moves take turns, so that the moves growing the lists and
      // those shrinking them alternate.
      for (int attempt = 0; attempt < 200; ++attempt) {
        for (std::size_t i = 0; i < task.pool.size(); ++i) {
          PoolElement& element = task.pool.at(i);
          if (element.kind() != ModifierKind::Move) continue;
          auto& move = static_cast<Move&>(element);
          const bool ok = move.apply(nullptr);
          const Contents now = task.context.contents();
          if (!ok) {
            task.context.dag().rollback();
            ASSERT_EQ(task.context.contents(), committed) << move.name() << " " << text(committed);
            continue;
          }
          ASSERT_NE(now, committed) << move.name() << " reported a change of " << text(committed);
          if (i < changed.size()) ++changed[i];
          task.evaluate();
          if (rng() % 2 == 0) {
            task.context.dag().commit();
            committed = now;
          } else {
            task.context.dag().rollback();
          }
        }
      }
    }
    // The oracle checks something: most moves did apply.
    int active = 0;
    for (const int count : changed) active += count > 0 ? 1 : 0;
    EXPECT_GT(active, static_cast<int>(names.size()) / 2);
  }
}

// The inter-list blocks of one call on two lists under a partition: the
// relocations, the exchanges into longer segments and those of one length,
// in the factory's order, named after the call's maximum length and
// weighted by their parameter, before the intra-list blocks.
TEST(InterListFactoryTest, BlocksOfOneCallInPoolOrder) {
  const std::vector<std::string> relocations = {
      "MoveInterListRelocateTH", "MoveInterListRelocateTHM", "MoveInterListRelocateHH", "MoveInterListRelocateHHM",
      "MoveInterListRelocateRR", "MoveInterListRelocateRRM", "MoveInterListRelocateTT", "MoveInterListRelocateTTM"};
  const std::vector<std::string> longer = {
      "MoveInterListSwapTH__",  "MoveInterListSwapTHM_", "MoveInterListSwapTHMM", "MoveInterListSwapTH_M",
      "MoveInterListSwapHT__",  "MoveInterListSwapHTM_", "MoveInterListSwapHTMM", "MoveInterListSwapHT_M",
      "MoveInterListSwapHHS__", "MoveInterListSwapHHM_", "MoveInterListSwapHHMM", "MoveInterListSwapRR__",
      "MoveInterListSwapRRM_",  "MoveInterListSwapRRMM", "MoveInterListSwapTTs__", "MoveInterListSwapTTM_",
      "MoveInterListSwapTTMM"};
  const std::vector<std::string> same = {
      "MoveInterListSwap=TH__",  "MoveInterListSwap=THM_", "MoveInterListSwap=THMM", "MoveInterListSwap=TH_M",
      "MoveInterListSwap=HHS__", "MoveInterListSwap=HHM_", "MoveInterListSwap=HHMM", "MoveInterListSwap=RR__",
      "MoveInterListSwap=RRM_",  "MoveInterListSwap=RRMM", "MoveInterListSwap=TTs__", "MoveInterListSwap=TTM_",
      "MoveInterListSwap=TTMM"};
  const struct {
    const char* name;
    std::int32_t relocateWeight;
    std::int32_t swapWeight;
    std::int32_t level;
  } cases[] = {{"defaults", 3, 3, 5}, {"weights 0 still add", 0, 0, 5}, {"targeting level 11", 9, 2, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(tiedModel(2, 12, Tie::Partition, {}, true), false, 1);
    task.parameters.setInt("moveInterListRelocateWeight", c.relocateWeight);
    task.parameters.setInt("moveInterListSwapWeight", c.swapWeight);
    task.parameters.setInt("targetingLevel", c.level);
    for (const auto& [minLength, maxLength] : {std::pair{2, 4}, std::pair{5, 8}}) {
      Pool pool;
      task.factory().addInterListMoves(pool, minLength, maxLength);
      // Without membership relations: 38 inter-list moves, then the 14
      // intra-list ones.
      ASSERT_EQ(pool.size(), 52u);
      std::size_t at = 0;
      for (const auto* block : {&relocations, &longer, &same}) {
        for (const std::string& base : *block) {
          auto* move = dynamic_cast<MoveInterList*>(&pool.at(at++));
          ASSERT_NE(move, nullptr) << base;
          EXPECT_EQ(move->name(), std::to_string(maxLength) + "-" + base);
          const bool relocation = block == &relocations;
          EXPECT_EQ(static_cast<std::int32_t>(move->statistics().initialRate),
                    relocation ? c.relocateWeight : c.swapWeight);
          EXPECT_EQ(move->targetingRate(), static_cast<std::uint32_t>(10 * c.level));
          EXPECT_EQ(move->lengthRelation(), relocation ? -1 : block == &longer ? 1 : 0);
          EXPECT_EQ(move->alternativeMode(), 0);
          EXPECT_EQ(move->groupMode(), 1);
          EXPECT_DOUBLE_EQ(move->bonus(), 1.0);
          const ListIntervalConstraint& a = move->firstConstraint();
          const ListIntervalConstraint& b = move->secondConstraint();
          EXPECT_EQ(a.minLength, minLength);
          EXPECT_EQ(a.maxLength, maxLength);
          EXPECT_EQ(b.minLength, relocation ? 0 : minLength);
          EXPECT_EQ(b.maxLength, relocation ? 0 : maxLength);
          // The letters after the verb spell the anchors and the mirrors.
          const std::size_t verb = base.find(relocation ? "Relocate" : "Swap") + (relocation ? 8 : 4);
          const std::string form = base.substr(verb + (block == &same ? 1 : 0));
          const auto anchorOf = [](char letter) { return letter == 'H' ? 0 : letter == 'T' ? 1 : 2; };
          EXPECT_EQ(a.anchor, anchorOf(form[0]));
          EXPECT_EQ(b.anchor, anchorOf(form[1]));
          const std::string marks = form.size() > 2 && (form[2] == 'S' || form[2] == 's') ? form.substr(3)
                                                                                          : form.substr(2);
          EXPECT_EQ(a.mirrored != 0, relocation ? marks == "M" : marks[0] == 'M');
          EXPECT_EQ(b.mirrored != 0, relocation ? false : marks[1] == 'M');
        }
      }
      for (; at < pool.size(); ++at) {
        EXPECT_NE(dynamic_cast<MoveListSwap*>(&pool.at(at)), nullptr) << pool.at(at).name();
      }
    }
  }
}

// Without a partition, disjoint or cover constraint two lists get only the
// intra-list blocks; one list under a partition gets no inter-list move.
TEST(InterListFactoryTest, NoInterListMoveWithoutTwoLinkedLists) {
  const struct {
    const char* name;
    CollectionModel model;
  } cases[] = {
      {"two lists in a plain family", tiedModel(2, 8, Tie::None, {}, true)},
      {"one list under a partition", tiedModel(1, 8, Tie::Partition, {}, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(c.model, true, 2);
    Pool segments;
    task.factory().addInterListMoves(segments, 2, 4);
    EXPECT_EQ(segments.size(), 14u);
    task.factory().addListMoves(task.pool);
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      EXPECT_EQ(dynamic_cast<MoveInterList*>(&task.pool.at(i)), nullptr) << task.pool.at(i).name();
    }
  }
}

// The one- and two-value inter-list moves of the list factory: without
// value groups one mode (no suffix), the relocation and the exchange of one
// value with factor 4, the exchanges of one value for two with factor 1.
TEST(InterListFactoryTest, ValueMovesWithoutGroups) {
  Task task(tiedModel(3, 12, Tie::Partition, {}, true), false, 1);
  task.parameters.setInt("moveInterListSwap12Weight", 6);
  task.factory().addListMoves(task.pool);
  const struct {
    const char* name;
    std::uint32_t weight;
    double bonus;
    std::int32_t relation;
    std::int32_t groupMode;
    std::int32_t secondLength;
    bool secondMirrored;
  } expected[] = {
      {"MoveInterListRelocate1", 20, 4.0, -1, 0, 0, false},
      {"MoveInterListSwap11", 20, 4.0, 0, 0, 1, false},
      {"MoveInterListSwap12_", 6, 1.0, 1, 1, 2, false},
      {"MoveInterListSwap12M", 6, 1.0, 1, 1, 2, true},
  };
  std::vector<MoveInterList*> found;
  for (std::size_t i = 0; i < task.pool.size(); ++i) {
    auto* move = dynamic_cast<MoveInterList*>(&task.pool.at(i));
    if (move != nullptr && move->name().find('-') == std::string::npos) found.push_back(move);
  }
  ASSERT_EQ(found.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(found[i]->name(), expected[i].name);
    EXPECT_EQ(found[i]->statistics().initialRate, expected[i].weight);
    EXPECT_DOUBLE_EQ(found[i]->bonus(), expected[i].bonus);
    EXPECT_EQ(found[i]->lengthRelation(), expected[i].relation);
    EXPECT_EQ(found[i]->groupMode(), expected[i].groupMode);
    EXPECT_EQ(found[i]->firstConstraint().minLength, 1);
    EXPECT_EQ(found[i]->secondConstraint().minLength, expected[i].secondLength);
    EXPECT_EQ(found[i]->secondConstraint().mirrored != 0, expected[i].secondMirrored);
  }
}

}  // namespace vorlan::list_moves_change_oracle_test

namespace vorlan::list_moves_change_oracle_test {

// With value groups the one-value moves come once per enabled group mode:
// "_A" (mode 1, whole groups move along) and "_R" (mode 2, grouped values
// stay), each a relocation then a swap; the one-for-two swaps follow once.
TEST(InterListFactoryTest, ValueMovesPerGroupMode) {
  const struct {
    const char* name;
    bool add;
    bool remove;
    std::vector<std::pair<std::string, std::int32_t>> expected;
  } cases[] = {
      {"both modes", true, true,
       {{"MoveInterListRelocate1_A", 1}, {"MoveInterListSwap11_A", 1}, {"MoveInterListRelocate1_R", 2},
        {"MoveInterListSwap11_R", 2}, {"MoveInterListSwap12_", 1}, {"MoveInterListSwap12M", 1}}},
      {"removal mode only", false, true,
       {{"MoveInterListRelocate1_R", 2}, {"MoveInterListSwap11_R", 2}, {"MoveInterListSwap12_", 1},
        {"MoveInterListSwap12M", 1}}},
      {"no mode", false, false, {{"MoveInterListSwap12_", 1}, {"MoveInterListSwap12M", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(tiedModel(2, 8, Tie::Partition, {}, true), false, 1);
    CollectionValueRelations relations;
    relations.relations.push_back(ValueRelation{1, 3, 2, 1, task.context.collection(0)});
    task.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    ASSERT_GT(task.fields.nbGroups(), 0u);
    task.parameters.setBool("isGroupSwapAddEnabled", c.add);
    task.parameters.setBool("isGroupSwapRemoveEnabled", c.remove);
    Pool pool;
    addInterListValueMoves(pool, task.parameters, *task.structures.listMoveStructure,
                           *task.structures.occurrenceTracker, 50, false);
    std::vector<std::pair<std::string, std::int32_t>> found;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const auto& move = static_cast<const MoveInterList&>(pool.at(i));
      found.emplace_back(move.name(), move.groupMode());
    }
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace vorlan::list_moves_change_oracle_test

namespace vorlan::list_moves_change_oracle_test {

// With a recorded membership relation the alternative blocks join: one
// call on two lists under a partition adds 86 moves (63 inter-list, 23
// intra-list), two calls 172, the alternative forms only those with a
// mirrored segment.
TEST(InterListFactoryTest, MembershipRelationsAddTheAlternativeBlocks) {
  Task task(tiedModel(2, 10, Tie::Partition, {}, true), false, 1);
  CollectionValueRelations relations;
  relations.links.push_back(MembershipLink{2, 5, 2, task.context.collection(0), task.context.collection(1)});
  task.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_TRUE(task.fields.hasMembershipRelations());
  Pool pool;
  task.factory().addInterListMoves(pool, 2, 4);
  EXPECT_EQ(pool.size(), 86u);
  std::size_t inter = 0;
  std::size_t alternative = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (const auto* move = dynamic_cast<const MoveInterList*>(&pool.at(i))) {
      ++inter;
      if (move->alternativeMode() == 0) continue;
      ++alternative;
      EXPECT_NE(move->name().find("MoveInterListA"), std::string::npos) << move->name();
      EXPECT_TRUE(move->firstConstraint().mirrored != 0 || move->secondConstraint().mirrored != 0) << move->name();
    }
  }
  EXPECT_EQ(inter, 63u);
  EXPECT_EQ(alternative, 4u + 12u + 9u);
  task.factory().addInterListMoves(pool, 5, 8);
  EXPECT_EQ(pool.size(), 172u);
  EXPECT_EQ(pool.at(86).name(), "8-MoveInterListRelocateTH");
  EXPECT_EQ(pool.at(171).name(), "8-MoveListInsertLM");
}

}  // namespace vorlan::list_moves_change_oracle_test
