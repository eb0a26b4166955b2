/*
 * Checks which moves a MoveFactory puts into a pool, in what order and with what arguments. Tests
 * build a Task around a small collection model, adjust its parameters, let the factory fill a pool
 * and compare the result with expected rows. Most comparisons go through text: describe() renders
 * one pool element as one line, and segmentMoves() and the row constants spell the same format, so
 * a change to either side must be matched in the other. Because whole vectors of lines are
 * compared, a missing, extra or reordered move fails just as a wrong weight does.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/list/ListMoveBuilders.h"
#include "localsearch/moves/list/ListSegmentMoves.h"
#include "localsearch/moves/list/ListSwapMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace list_move_factory_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using Lines = std::vector<std::string>;

// A task's factory over a collection model: the light move structures
// completed with the tracker, the collection move structure and, when
// `withListStructure`, the list move structure over a routing structure.
struct Task {
  // The initialiser list uses members that are already built: fields needs the kernel of context,
  // and routing needs fields. The body then completes structures, which the member initialisers
  // created with the dag, the basic fields and the random generator.
  explicit Task(CollectionModel model, bool withListStructure = true)
      : context(std::move(model)), fields(context.kernel(), {}, {}), routing(fields) {
    // Runs before a test can set a parameter; cases that set none depend on the defaults
    // registered here.
    parameters.registerParameters();
    // Has to exist before the collection move structure, whose constructor call dereferences it on
    // the next statement.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    // When skipped, structures.listMoveStructure is left unset, which is how a test obtains a task
    // with a list but no list move structure.
    if (withListStructure) {
      structures.listMoveStructure =
          std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
    }
  }
  // Gives a new factory per call over the same pool, parameters and structures. Parameters changed
  // between two calls are therefore seen by the second, and the moves of successive calls
  // accumulate in the pool.
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  // Members are initialised in declaration order, whatever the constructor's list says. Context
  // has to stay first, fields ahead of routing, and basicFields and random ahead of structures,
  // since each is passed to the one that follows.
  CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// One list over ten values with no constraint on it. The leading true is what makes the collection
// a list; a default CollectionSpec{} serves as a set in the last test.
CollectionModel oneList() {
  CollectionModel m;
  m.nbValues = 10;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// Prints the fields in the order of the aggregate, so the constraint {1, 1, 2, 0, 0} reads
// "(1,1,2,0,0)" and expected rows can be compared with builder arguments directly. The int{}
// conversion makes the mirror flag print as a number even if its type is a narrow one that streams
// as a character.
std::string text(const ListIntervalConstraint& c) {
  std::ostringstream os;
  os << "(" << c.minLength << "," << c.maxLength << "," << c.anchor << "," << int{c.mirrored} << "," << c.gap << ")";
  return os.str();
}

// One line per pool element: its name, initial weight and, for the list
// moves, every argument the factory passed.
std::string describe(PoolElement& element) {
  // Dynamic type selects the details. An element that is none of the four types below yields just
  // its name and weight, such as "1-MoveListAdd w1", so for those moves the tests do not check
  // further arguments.
  std::ostringstream os;
  os << element.name() << " w" << element.statistics().initialRate;
  if (const auto* swap = dynamic_cast<const MoveListSwap*>(&element)) {
    os << " t" << swap->targetingRate() << (swap->sameLength() ? " same " : " free ")
       << text(swap->configurations().at(0)) << " " << text(swap->configurations().at(1)) << " alt"
       << swap->alternativeMode();
  } else if (const auto* shuffle = dynamic_cast<const MoveListShuffle*>(&element)) {
    os << " t" << shuffle->targetingRate() << " " << text(shuffle->configuration());
  } else if (const auto* shift = dynamic_cast<const MoveListShift*>(&element)) {
    os << " t" << shift->targetingRate() << " max";
    // The missing limit is written as -1 so that the expected rows do not depend on the value of
    // the constant.
    if (shift->maxShift() == MoveListShift::kNoLimit) {
      os << "-1";
    } else {
      os << shift->maxShift();
    }
  } else if (const auto* reverse = dynamic_cast<const MoveListReverse*>(&element)) {
    os << " t" << reverse->targetingRate() << " " << text(reverse->configuration()) << " alt"
       << reverse->alternative();
  }
  return os.str();
}

// Keeps pool order, which makes the order of insertion part of each comparison.
Lines describePool(const Pool& pool) {
  Lines lines;
  for (std::size_t i = 0; i < pool.size(); ++i) lines.push_back(describe(pool.at(i)));
  return lines;
}

// Replaces every "{key}" of `pattern` by its value.
std::string filled(std::string pattern, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "{" + key + "}";
    // The search is case-sensitive, so "{m}" and "{M}" are separate markers, and a marker
    // occurring several times in a pattern is replaced at each place.
    for (std::size_t at = pattern.find(marker); at != std::string::npos; at = pattern.find(marker, at)) {
      pattern.replace(at, marker.size(), value);
      // Skips the inserted text, so a value containing its own marker could not loop forever. With
      // "{M}" at position 0 and the value 8, three characters become one and the search resumes at
      // position 1.
      at += value.size();
    }
  }
  return pattern;
}

// The fourteen segment moves over [m, M] on one list, with the exchange
// weight ws, the insertion weight wi and the rate t; anchor 2 anywhere,
// anchor 0 after the first segment.
Lines segmentMoves(int m, int M, int ws, int wi, int t) {
  // The first ten rows are exchanges and take ws, the last four are insertions and take wi. Rows
  // with "=" want equal lengths and have gap 0; the other exchanges leave lengths free and put M
  // in the second gap. An insertion is an exchange with an empty segment (0,0,2,0,0), second for R
  // and first for L. With 2, 4, 7, 3, 50 the first row becomes "4-MoveListSwap=__ w7 t50 same
  // (2,4,2,0,0) (2,4,2,0,0) alt0".
  static const Lines patterns = {
      "{M}-MoveListSwap=__ w{ws} t{t} same ({m},{M},2,0,0) ({m},{M},2,0,0) alt0",
      "{M}-MoveListSwap=M_ w{ws} t{t} same ({m},{M},2,1,0) ({m},{M},2,0,0) alt0",
      "{M}-MoveListSwap=MM w{ws} t{t} same ({m},{M},2,1,0) ({m},{M},2,1,0) alt0",
      "{M}-MoveListSwap=C__ w{ws} t{t} same ({m},{M},2,0,0) ({m},{M},0,0,0) alt0",
      "{M}-MoveListSwap=CM_ w{ws} t{t} same ({m},{M},2,1,0) ({m},{M},0,0,0) alt0",
      "{M}-MoveListSwap=C_M w{ws} t{t} same ({m},{M},2,0,0) ({m},{M},0,1,0) alt0",
      "{M}-MoveListSwap__ w{ws} t{t} free ({m},{M},2,0,0) ({m},{M},0,0,{M}) alt0",
      "{M}-MoveListSwapM_ w{ws} t{t} free ({m},{M},2,1,0) ({m},{M},0,0,{M}) alt0",
      "{M}-MoveListSwap_M w{ws} t{t} free ({m},{M},2,0,0) ({m},{M},0,1,{M}) alt0",
      "{M}-MoveListSwapMM w{ws} t{t} free ({m},{M},2,1,0) ({m},{M},0,1,{M}) alt0",
      "{M}-MoveListInsertR w{wi} t{t} free ({m},{M},2,0,0) (0,0,2,0,0) alt0",
      "{M}-MoveListInsertRM w{wi} t{t} free ({m},{M},2,1,0) (0,0,2,0,0) alt0",
      "{M}-MoveListInsertL w{wi} t{t} free (0,0,2,0,0) ({m},{M},2,0,0) alt0",
      "{M}-MoveListInsertLM w{wi} t{t} free (0,0,2,0,0) ({m},{M},2,1,0) alt0",
  };
  Lines lines;
  for (const std::string& p : patterns) {
    lines.push_back(filled(p, {{"m", std::to_string(m)},
                               {"M", std::to_string(M)},
                               {"ws", std::to_string(ws)},
                               {"wi", std::to_string(wi)},
                               {"t", std::to_string(t)}}));
  }
  return lines;
}

// Concatenates in argument order. The elements of an initializer_list are const, so the lines are
// copied and shared constants such as kShuffles stay intact.
Lines joined(std::initializer_list<Lines> blocks) {
  Lines out;
  for (const Lines& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

TEST(ListMoveFactoryTest, SegmentMovesOfOneListAreTheExchangesThenTheInsertions) {
  Task task(oneList());
  task.factory().addInterListMoves(task.pool, 2, 4);
  EXPECT_EQ(describePool(task.pool), segmentMoves(2, 4, 7, 3, 50));
  // Appends to the same pool: the rows of the first call must still be there, unchanged and in
  // front.
  task.factory().addInterListMoves(task.pool, 5, 8);
  EXPECT_EQ(describePool(task.pool), joined({segmentMoves(2, 4, 7, 3, 50), segmentMoves(5, 8, 7, 3, 50)}));
}

// A second list that is not tied to the first neither doubles the fourteen rows nor brings moves
// between lists.
TEST(ListMoveFactoryTest, TwoListsWithoutCollectionConstraintGetTheSegmentMovesOfOneList) {
  Task task(tiedModel(2, 6, Tie::None, std::nullopt, true));
  task.factory().addInterListMoves(task.pool, 5, 8);
  EXPECT_EQ(describePool(task.pool), segmentMoves(5, 8, 7, 3, 50));
}

// The two ways to end up without list moves: a model that has no list, or a list whose move
// structure was not built.
struct EmptyCase {
  const char* name;
  CollectionModel model;
  bool withListStructure;
};

TEST(ListMoveFactoryTest, NoListMoveWithoutListDecisionOrListStructure) {
  const EmptyCase cases[] = {
      {"sets under a partition", tiedModel(3, 8, Tie::Partition), true},
      {"one list without a list move structure", oneList(), false},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(c.model, c.withListStructure);
    task.factory().addListMoves(task.pool);
    task.factory().addInterListMoves(task.pool, 2, 4);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on the empty vector of a passing case.
    EXPECT_TRUE(task.pool.empty()) << describePool(task.pool).front();
    // The full set-up may add other moves here, so the check is no longer for an empty pool but
    // for names free of "List".
    task.factory().fillPool();
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      EXPECT_EQ(task.pool.at(i).name().find("List"), std::string::npos) << task.pool.at(i).name();
    }
  }
}

// The rows after the segment moves with the default weights and rate 50.
const Lines kShuffles = {"MoveListShuffle12 w2 t50 (6,12,2,0,0)", "MoveListShuffle8 w2 t50 (4,8,2,0,0)"};
// Kept apart from the neighbouring rows because shifts appear only in cases that switch on
// "moveListShiftEnabled"; they then sit between kShuffles and kRest.
const Lines kShifts = {"MoveListShiftFull w2 t50 max-1", "MoveListShiftSmall w2 t50 max4"};
// The additions, removals and the random replacements of a list whose
// values are optional.
const Lines kGrowShrink = {
    "1-MoveListAdd w1",           "1-MoveListAddH w1",          "1-MoveListAddT w1",
    "MoveListRemove1 w1",         "MoveListRemove1T w1",        "MoveListRemove1H w1",
    "MoveListReplaceRand_R0-1 w1",  "MoveListReplaceRand_R1-1 w1",  "MoveListReplaceRand_R1-2 w1",
    "MoveListReplaceRand_R2-2 w1",  "MoveListReplaceRand_IP0-1 w1", "MoveListReplaceRand_IP1-1 w1",
    "MoveListReplaceRand_IP1-2 w1", "MoveListReplaceRand_IP2-2 w1",
};
// Some cases slice this vector by position: the last two rows must stay the insertions and the two
// before them the Swap11 rows, with the reversal first. Inserting or reordering rows means
// adapting those slices.
const Lines kRest = {
    "MoveListReverse w4 t50 (1,-1,2,1,0) alt0",
    "MoveListSwap11 w10 t50 same (1,1,2,0,0) (1,1,2,0,0) alt0",
    "MoveListSwap11_10 w10 t50 same (1,1,2,0,0) (1,1,0,0,10) alt0",
    "MoveListInsertR1 w15 t50 free (1,1,2,0,0) (0,0,2,0,0) alt0",
    "MoveListInsertL1 w15 t50 free (0,0,2,0,0) (1,1,2,0,0) alt0",
};

// An empty configure stands for the registered defaults.
struct PoolCase {
  const char* name;
  std::function<void(BParameters&)> configure;
  Lines expected;
};

TEST(ListMoveFactoryTest, PoolOfOneListByParameters) {
  // The full set-up is expected to make the segment calls for lengths 2 to 4 and 5 to 8, in this
  // order and ahead of the other list moves.
  const Lines segments = joined({segmentMoves(2, 4, 7, 3, 50), segmentMoves(5, 8, 7, 3, 50)});
  const PoolCase cases[] = {
      {"defaults", {}, joined({segments, kGrowShrink, kShuffles, kRest})},
      {"shifts enabled", [](BParameters& p) { p.setBool("moveListShiftEnabled", true); },
       joined({segments, kGrowShrink, kShuffles, kShifts, kRest})},
      {"intra-list moves disabled keep the segment moves",
       [](BParameters& p) {
         // Shifts are switched on as well, to show that the intra-list switch wins: shuffles,
         // shifts and the kRest rows are all absent from the expectation.
         p.setBool("intraListMovesEnabled", false);
         p.setBool("moveListShiftEnabled", true);
       },
       joined({segments, kGrowShrink})},
      {"list moves disabled leave the fallback", [](BParameters& p) { p.setBool("moveListEnabled", false); },
       {"1-SimpleFlip w1"}},
      {"weights 0 still add their moves",
       [](BParameters& p) {
         // A zero weight shows up as w0 and does not drop the row. Insertions and the reversal
         // keep their default weights, as their parameters are untouched.
         p.setInt("moveListSwapWeight", 0);
         p.setInt("moveListShuffleWeight", 0);
         p.setInt("moveListSwap11Weight", 0);
       },
       joined({segmentMoves(2, 4, 0, 3, 50), segmentMoves(5, 8, 0, 3, 50), kGrowShrink,
               {"MoveListShuffle12 w0 t50 (6,12,2,0,0)", "MoveListShuffle8 w0 t50 (4,8,2,0,0)",
                "MoveListReverse w4 t50 (1,-1,2,1,0) alt0",
                "MoveListSwap11 w0 t50 same (1,1,2,0,0) (1,1,2,0,0) alt0",
                "MoveListSwap11_10 w0 t50 same (1,1,2,0,0) (1,1,0,0,10) alt0"},
               {kRest.end() - 2, kRest.end()}})},
      {"each row reads its own weight",
       [](BParameters& p) {
         // Every weight set here differs from its default (insertion 3 to 9, shift 2 to 6,
         // reversal 4 to 1, single insertion 15 to 3), so a row that read another parameter would
         // stand out. Shuffles share the default 2 with shifts and must remain at 2.
         p.setBool("moveListShiftEnabled", true);
         p.setInt("moveListInsertWeight", 9);
         p.setInt("moveListShiftWeight", 6);
         p.setInt("moveListReverseWeight", 1);
         p.setInt("moveListInsert1Weight", 3);
       },
       joined({segmentMoves(2, 4, 7, 9, 50), segmentMoves(5, 8, 7, 9, 50), kGrowShrink, kShuffles,
               {"MoveListShiftFull w6 t50 max-1", "MoveListShiftSmall w6 t50 max4",
                "MoveListReverse w1 t50 (1,-1,2,1,0) alt0"},
               {kRest.begin() + 1, kRest.end() - 2},
               {"MoveListInsertR1 w3 t50 free (1,1,2,0,0) (0,0,2,0,0) alt0",
                "MoveListInsertL1 w3 t50 free (0,0,2,0,0) (1,1,2,0,0) alt0"}})},
      {"targeting level 11 passes 110 unchecked",
       [](BParameters& p) {
         // The rate is ten times the level, so 11 gives 110, and the rows expect it without a cap
         // at 100. Grow and shrink rows print no rate and are reused as they are.
         p.setInt("targetingLevel", 11);
         p.setBool("moveListShiftEnabled", true);
       },
       joined({segmentMoves(2, 4, 7, 3, 110), segmentMoves(5, 8, 7, 3, 110), kGrowShrink,
               {"MoveListShuffle12 w2 t110 (6,12,2,0,0)", "MoveListShuffle8 w2 t110 (4,8,2,0,0)",
                "MoveListShiftFull w2 t110 max-1", "MoveListShiftSmall w2 t110 max4",
                "MoveListReverse w4 t110 (1,-1,2,1,0) alt0",
                "MoveListSwap11 w10 t110 same (1,1,2,0,0) (1,1,2,0,0) alt0",
                "MoveListSwap11_10 w10 t110 same (1,1,2,0,0) (1,1,0,0,10) alt0",
                "MoveListInsertR1 w15 t110 free (1,1,2,0,0) (0,0,2,0,0) alt0",
                "MoveListInsertL1 w15 t110 free (0,0,2,0,0) (1,1,2,0,0) alt0"}})},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh task per case starts with an empty pool and default parameters, so no case can
    // influence the next.
    Task task(oneList());
    // Calling an empty std::function throws std::bad_function_call, hence the test. Configuration
    // has to precede fillPool(), which builds the moves from the parameters.
    if (c.configure) c.configure(task.parameters);
    task.factory().fillPool();
    EXPECT_EQ(describePool(task.pool), c.expected);
  }
}

TEST(ListMoveFactoryTest, BuildersFixWhatTheFactoryDoesNotPass) {
  Task task(oneList());
  // Dereferencing relies on the task having been built with its default withListStructure = true.
  ListMoveStructure& structure = *task.structures.listMoveStructure;
  const ListIntervalConstraint one{1, 1, 2, 0, 0};
  const ListIntervalConstraint gapped{1, 1, 0, 0, 10};
  const Lines expected = {
      "Full w3 t20 max-1",
      "Small w3 t20 max7",
      "Swap w1 t0 free (1,1,2,0,0) (1,1,0,0,10) alt0",
      "Alternative w1 t0 same (1,1,0,0,10) (1,1,2,0,0) alt1",
  };
  std::vector<std::unique_ptr<Move>> moves;
  // The full shift takes no limit and reads max-1, while the small one receives its limit as the
  // last argument, here 7 and not the 4 of the factory's row.
  moves.push_back(buildMoveListShiftFull("Full", 3, 20, structure));
  moves.push_back(buildMoveListShiftSmall("Small", 3, 20, structure, 7));
  // Leaves out the last argument and must read alt0; the next call passes 1 and reads alt1. The
  // two constraints also trade places between the calls, so mixing up first and second would be
  // noticed.
  moves.push_back(buildMoveListSwap("Swap", 1, 0, structure, one, gapped, false));
  moves.push_back(buildMoveListSwap("Alternative", 1, 0, structure, gapped, one, true, 1));
  Lines lines;
  for (const std::unique_ptr<Move>& move : moves) lines.push_back(describe(*move));
  EXPECT_EQ(lines, expected);
}

// Super groups over list values (a membership link between two lists)
// give one MoveListFullImplication with "moveListImplicationWeight", unless
// switched off; without a link there is none.
TEST(ListMoveFactoryTest, SuperGroupsGiveTheFullImplication) {
  // The last case keeps the switch on, so the absence of the move can come only from the missing
  // link, and the second keeps the link, so there only the switch can explain it.
  const struct {
    const char* name;
    bool linked;
    bool enabled;
    std::size_t expected;
  } cases[] = {
      {"linked lists", true, true, 1},
      {"switched off", true, false, 0},
      {"no link", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(tiedModel(2, 6, Tie::None, std::nullopt, true));
    CollectionValueRelations relations;
    if (c.linked) {
      relations.links.push_back(MembershipLink{1, 2, 2, task.context.collection(0), task.context.collection(1)});
    }
    // Called in the unlinked case too, with empty relations, and before addListMoves() so that the
    // factory meets the detected groups.
    task.fields.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
    task.parameters.setBool("moveListImplicationEnabled", c.enabled);
    task.parameters.setInt("moveListImplicationWeight", 13);
    task.factory().addListMoves(task.pool);
    std::size_t found = 0;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      // The pool also receives the other list moves, so the implication is picked out by name. The
      // weight is compared per match, and the count after the loop catches a move that is missing
      // altogether.
      if (task.pool.at(i).name() != "MoveListFullImplication") continue;
      ++found;
      EXPECT_EQ(task.pool.at(i).statistics().initialRate, 13u);
    }
    EXPECT_EQ(found, c.expected);
  }
}

// The set-up adds the list family before the set moves and the location
// sequence: on lists under a partition beside standalone sets, every list
// move precedes the first set move.
TEST(ListMoveFactoryTest, TheListFamilyPrecedesTheSetMoves) {
  CollectionModel model = tiedModel(3, 8, Tie::Partition, std::nullopt, true);
  model.collections.push_back(CollectionSpec{});
  model.collections.push_back(CollectionSpec{});
  Task task(model);
  // This pool holds the list family alone; its size and names are the yardstick for the full
  // set-up below.
  task.factory().addListMoves(task.pool);
  const std::size_t listMoves = task.pool.size();
  ASSERT_GT(listMoves, 0u);
  Pool alone;
  // Run into a pool of its own to learn the name of the first set move. The assertions on both
  // sizes protect the later at(0) calls.
  task.factory().addSequenceMoves(alone);
  ASSERT_GT(alone.size(), 0u);
  const std::string firstSetMove = alone.at(0).name();

  Pool filled;
  // Built by hand because task.factory() is bound to task.pool, which must keep the reference
  // rows.
  MoveFactory factory{task.parameters, filled, task.context.dag(), task.random, task.structures};
  factory.fillPool();
  // The pool size means "not found yet", as no index can reach it. The loop replaces it at the
  // first match only, and the assertions after the loop reject a value that was never replaced.
  std::size_t firstList = filled.size();
  std::size_t firstSet = filled.size();
  for (std::size_t i = 0; i < filled.size(); ++i) {
    if (firstList == filled.size() && filled.at(i).name() == task.pool.at(0).name()) firstList = i;
    if (firstSet == filled.size() && filled.at(i).name() == firstSetMove) firstSet = i;
  }
  ASSERT_LT(firstSet, filled.size());
  ASSERT_LT(firstList, filled.size());
  // The list family occupies listMoves places from firstList on. With firstList 0 and 40 list
  // moves, for instance, the first set move may come at index 40 at the earliest.
  EXPECT_LE(firstList + listMoves, firstSet) << firstSetMove;
  // The family must also be one unbroken run in the same order as when it was added alone.
  for (std::size_t i = 0; i < listMoves; ++i) EXPECT_EQ(filled.at(firstList + i).name(), task.pool.at(i).name());
}

}  // namespace list_move_factory_test
}  // namespace vorlan
