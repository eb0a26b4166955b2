// The local-search move search: which moves it offers, what each move does
// to the plan, how many moves a step makes, the bookkeeping after a failed
// dive, the restore operations, and on random job-shops that the schedules
// it stores are valid and never worse than the first one it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"
#include "scheduling/search/strategies/PlanChecks.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {

// Failure messages name the moves by their tags.
void PrintTo(SSearchLSMove move, std::ostream* os) { *os << learnerItemText(move); }

namespace ssearch_ls_test {

using Move = SSearchLS::Move;
using Moves = std::vector<Move>;
using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

// Both ends are included, so codes(8, 13) gives the six moves from fbupb to farlc, and a from
// above to gives an empty list. The numbers are the enum values, in the order of the tags checked
// in MovesPrintAsTheirTags.
Moves codes(int from, int to) {
  Moves out;
  for (int c = from; c <= to; ++c) out.push_back(static_cast<Move>(c));
  return out;
}

// Every other field keeps the default of SSearchLS::Options. A test that needs a special setting
// changes its own copy before it builds the search, because the search reads its options at
// construction.
SSearchLS::Options defaultOptions() {
  SSearchLS::Options o;
  o.movesWithSolution = {Move::upb, Move::swp, Move::rlr};
  o.movesWithoutSolution = codes(8, 13);
  return o;
}

// Collects the whole trace in one string, using the given length rather than relying on a
// terminator. Tests search it for a line, or clear it between two steps to prove that the second
// one wrote nothing.
class TraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// A decision graph filled by hand (no precedences): node i holds the start
// decision of interval i, and its end decision too when asked; the last
// node is final.
struct HandGraph {
  // Builds movable + 1 nodes. The final node comes last and holds a single decision, so it never
  // counts as a node whose decisions could be rotated. The store and the bounds are created after
  // the variables and decisions, and args keeps raw pointers into this object, which therefore has
  // to outlive a search built on it.
  HandGraph(int movable, bool withEnds) {
    SDecGraph& g = *model.decGraph;
    for (int i = 0; i < movable; ++i) {
      // Optional, start in 0..100, end in 0..200, length in 1..10. Nothing constrains the
      // intervals against each other, so a test can put the nodes in any order.
      SIntervalVar* x = model.createIntervalVar(true, 0, 100, 0, 200, 1, 10);
      SDecNode* n = node();
      add(n, std::make_unique<SIntervalSDec>(x));
      if (withEnds) add(n, std::make_unique<SIntervalEDec>(x));
    }
    add(node(), std::make_unique<SFixSoftDec>());
    (void)g;
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }
  // Appends an empty node and numbers it with the vector's size before the push, so that index
  // equals position. The graph owns the node. The returned pointer stays valid while the vector
  // grows, because the vector holds unique_ptrs and not the nodes themselves.
  SDecNode* node() {
    SDecGraph& g = *model.decGraph;
    auto n = std::make_unique<SDecNode>();
    n->index = static_cast<std::uint32_t>(g.nodes.size());
    g.nodes.push_back(std::move(n));
    return g.nodes.back().get();
  }
  // Links both ways, decision to node and node to decision, and hands ownership to the graph. The
  // index is taken before the push for the same reason as in node(), and the node's raw pointer
  // has to be stored before the move, which leaves d empty.
  void add(SDecNode* n, std::unique_ptr<SDec> d) {
    SDecGraph& g = *model.decGraph;
    d->index = static_cast<std::uint32_t>(g.decisions.size());
    d->node = n;
    n->decisions.push_back(d.get());
    g.decisions.push_back(std::move(d));
  }

  SModel model;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

using plan_checks::nodeOrder;
using plan_checks::planFault;

// Used for failure messages only. The result ends in a blank, which matters to no check.
std::string orderText(const std::vector<std::uint32_t>& order) {
  std::ostringstream os;
  for (const std::uint32_t i : order) os << i << ' ';
  return os.str();
}

// --- names and construction -----------------------------------------------------

TEST(SSearchLSTest, MovesPrintAsTheirTags) {
  // The position in this array is the numeric code of the move. The tests below switch on these
  // numbers, so a reordered enum has to show up here first.
  const char* const tags[] = {"upb", "swp", "rlc", "rlb", "rll", "rlr", "shf",
                              "rev", "fbupb", "faupb", "fbswp", "faswp", "fbrlc", "farlc"};
  for (int c = 0; c < SSearchLS::kMoveCount; ++c) EXPECT_STREQ(learnerItemText(static_cast<Move>(c)), tags[c]);
  // Code 14 is one past the last move and must give a placeholder text instead of a read beyond
  // the tag table.
  EXPECT_STREQ(learnerItemText(static_cast<Move>(14)), "?");

  HandGraph g(4, true);
  SSearchLS ls(g.args, defaultOptions());
  EXPECT_STREQ(ls.tag(), "ls");
  EXPECT_EQ(ls.describe(), "- ");
  // The pending entries are indexes into the learner's items, not move codes. With five nodes of
  // which four have two decisions, the items are codes 8 to 13, so index 2 is code 10, fbswp. A
  // single move prints without braces.
  ls.learnerWithoutSolution.pending = {2};
  EXPECT_EQ(ls.describe(), "fbswp ");
  // Several moves print in braces in the order drawn, and a repeated one is printed again: 0, 5, 0
  // are the codes 8, 13, 8.
  ls.learnerWithoutSolution.pending = {0, 5, 0};
  EXPECT_EQ(ls.describe(), "{ fbupb farlc fbupb } ");
  // The learner in use is the one of the phase.
  ls.setStatus(SSearch::kHasSolution);
  EXPECT_EQ(ls.describe(), "- ");
}

TEST(SSearchLSTest, OfferedMovesFollowTheShapeOfTheGraph) {
  struct Case {
    const char* name;
    int movable;
    bool withEnds;
    Moves withSolution;
    Moves withoutSolution;
  };
  // Two conditions decide what is offered. Rotations (codes 0, 8 and 9) need a node with at least
  // two decisions, and the other moves need two nodes besides the final one. With one decision on
  // each of two movable nodes, the first group goes and codes 1 to 7 and 10 to 13 remain.
  const Case cases[] = {
      // One node and the final node: only the rotations, and only when the
      // node has two decisions.
      {"two nodes, one decision", 1, false, {}, {}},
      {"two nodes, two decisions", 1, true, {Move::upb}, {Move::fbupb, Move::faupb}},
      {"three nodes, one decision each", 2, false, codes(1, 7), codes(10, 13)},
      {"five nodes, two decisions each", 4, true, codes(0, 7), codes(8, 13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandGraph g(c.movable, c.withEnds);
    SSearchLS::Options o = defaultOptions();
    o.movesWithSolution = codes(0, 7);
    // A code that names no move. None of the expected lists holds it, so the constructor has to
    // drop it rather than offer it to the learner.
    o.movesWithSolution.push_back(static_cast<Move>(14));
    SSearchLS ls(g.args, o);
    EXPECT_EQ(ls.learnerWithSolution.items, c.withSolution);
    EXPECT_EQ(ls.learnerWithoutSolution.items, c.withoutSolution);
    EXPECT_EQ(ls.reference.positionCount, static_cast<std::uint32_t>(c.movable + 1));
    EXPECT_EQ(nodeOrder(ls.working), nodeOrder(ls.reference));
    EXPECT_EQ(ls.bestFailure.listIndex, 0u);
    // Minus one stands for no failure seen so far. It lies below any real depth, so the first
    // failed dive counts as deeper, even one that made no selection.
    EXPECT_EQ(ls.bestFailure.position, -1);
    EXPECT_EQ(ls.bestFailure.selections, -1);
    // The maximum means that the countdown of lazy attempts has not been started.
    EXPECT_EQ(ls.lazyCountdown, INT64_MAX);
    // The selector points at the working plan itself, not at a copy. This is how a move applied to
    // working reaches the next dive without being passed on.
    EXPECT_EQ(ls.selector->plan, &ls.working);
  }
}

// Probabilities are clamped to 0..1, so 1.5 becomes 1 and -1 becomes 0, and the number of
// fruitless lazy moves is raised to at least 1. The second search shows that skipLazyPropagation
// wins over the option bit in the arguments.
TEST(SSearchLSTest, SettingsAreCopiedClampedAndSkippingLazyPropagationClearsTheOption) {
  HandGraph g(3, false);
  g.args.options = SSearchArgs::kLazyPropagation;
  SSearchLS::Options o = defaultOptions();
  o.probaHigherMoveSize = 1.5;
  o.probaDiversifyEquivalent = -1.0;
  o.maxUnsuccessfulLazyMoves = 0;
  {
    SSearchLS ls(g.args, o);
    EXPECT_TRUE(ls.hasOption(SSearchArgs::kLazyPropagation));
    EXPECT_EQ(ls.probaHigherMoveSize, 1.0);
    EXPECT_EQ(ls.probaDiversifyEquivalent, 0.0);
    EXPECT_EQ(ls.maxUnsuccessfulLazyMoves, 1);
  }
  o.skipLazyPropagation = true;
  SSearchLS ls(g.args, o);
  EXPECT_FALSE(ls.hasOption(SSearchArgs::kLazyPropagation));
}

// --- the number of moves --------------------------------------------------------

TEST(SSearchLSTest, ProbabilityZeroGivesOneMovePerStep) {
  HandGraph g(20, false);
  SSearchLS::Options o = defaultOptions();
  o.probaHigherMoveSize = 0.0;
  SSearchLS ls(g.args, o);
  // A single count above one in 5000 draws fails the test at once, so the zero probability is
  // checked as a strict bound and not as an average.
  for (int step = 0; step < 5000; ++step) ASSERT_EQ(ls.drawMoveCount(), 1u) << "step " << step;
}

TEST(SSearchLSTest, ProbabilityOneStopsAtTheNumberOfNodes) {
  HandGraph g(20, false);
  SSearchLS::Options o = defaultOptions();
  o.probaHigherMoveSize = 1.0;
  SSearchLS ls(g.args, o);
  // With probability one no random draw ever ends the count, so the cap has to. It is the number
  // of nodes with the final one included: 20 + 1 = 21.
  EXPECT_EQ(ls.drawMoveCount(), 21u);
  // In between, the count follows the probability: more than one move
  // about half of the time, and never beyond the cap.
  o.probaHigherMoveSize = 0.5;
  SSearchLS half(g.args, o);
  int multiple = 0;
  for (int step = 0; step < 2000; ++step) {
    const std::uint32_t k = half.drawMoveCount();
    ASSERT_GE(k, 1u);
    ASSERT_LE(k, 21u);
    if (k > 1) ++multiple;
  }
  // With probability 0.5 about 1000 of the 2000 draws exceed one, with a standard deviation of
  // about 22. The limits lie 150 away, more than six deviations, so chance alone will hardly break
  // the test while a wrong probability will.
  EXPECT_GT(multiple, 850);
  EXPECT_LT(multiple, 1150);
}

using search_job_shops::checkStoredSchedule;
using search_job_shops::JobShopFixture;
using search_job_shops::randomJobShop;

// The same cap seen from a whole step: execute has to return although the count is never stopped
// by chance. The assertion on positionCount makes sure that there are two movable nodes, since
// otherwise no swap or shift would be on offer.
TEST(SSearchLSTest, AStepWithProbabilityOneEnds) {
  JobShopFixture f(randomJobShop(5, 4), SSearchArgs::kLazyPropagation);
  ASSERT_TRUE(f.js.rootConsistent);
  SSearchLS::Options o = defaultOptions();
  o.probaHigherMoveSize = 1.0;
  SSearchLS ls(f.args, o);
  ASSERT_GT(ls.reference.positionCount, 2u);
  for (int step = 0; step < 5; ++step) EXPECT_TRUE(ls.execute());
  EXPECT_EQ(ls.runCount, 5u);
}

// --- the moves --------------------------------------------------------------------

// Positions where two orders differ: the first and the last, or (-1, -1).
std::pair<int, int> changedRange(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // Both orders must have the same length. Equal entries inside the range are passed over: 0 1 2 3
  // 4 against 0 3 2 1 4 gives (1, 3) although position 2 agrees.
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  return {first, last};
}

// Whether after is before with one entry of [first, last] moved from one
// end of the range to the other.
bool isRotationByOne(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, int first,
                     int last) {
  // Needs a valid range, so callers first assert that changedRange did not return -1. Example:
  // before 0 1 2 3 4, after 0 2 3 1 4, range 1 to 3. The left rotation of 1 2 3 is 2 3 1, which
  // matches. In a range of two entries both rotations equal a swap, so a shift to the neighbouring
  // position passes too.
  std::vector<std::uint32_t> left(before.begin() + first, before.begin() + last + 1);
  std::vector<std::uint32_t> right = left;
  std::rotate(left.begin(), left.begin() + 1, left.end());
  std::rotate(right.begin(), right.end() - 1, right.end());
  const std::vector<std::uint32_t> got(after.begin() + first, after.begin() + last + 1);
  return got == left || got == right;
}

// The working plan is not reset between trials, so each move starts from the order the one before
// it left. The checks therefore compare with a copy taken just before the move and never with the
// initial order.
TEST(SSearchLSTest, EveryMoveReordersTheWorkingPlanAsItsKindSays) {
  for (int movable : {3, 4, 12}) {
    HandGraph g(movable, true);
    SSearchLS ls(g.args, defaultOptions());
    for (int code = 0; code < SSearchLS::kMoveCount; ++code) {
      for (int trial = 0; trial < 60; ++trial) {
        // The failure somewhere in the plan, as a failed dive leaves it.
        ls.bestFailure.listIndex = static_cast<std::uint32_t>(trial % (movable + 1));
        const std::vector<std::uint32_t> before = nodeOrder(ls.working);
        std::vector<std::vector<SDec*>> decisionsBefore;
        // Copied entry by entry, because applyMove changes the plan in place.
        for (const auto& e : ls.working.planEntries) decisionsBefore.push_back(e.decisions);
        ls.applyMove(static_cast<Move>(code));
        const std::vector<std::uint32_t> after = nodeOrder(ls.working);
        SCOPED_TRACE("move " + std::string(learnerItemText(static_cast<Move>(code))) + " on " +
                     std::to_string(movable) + " nodes, trial " + std::to_string(trial) + ", failure at " +
                     std::to_string(ls.bestFailure.listIndex) + "\nbefore " + orderText(before) + "\nafter  " +
                     orderText(after));
        // An empty text means that the plan is consistent. This comes before the checks on the
        // kind of move, which would make little sense on a broken plan.
        ASSERT_EQ(planFault(ls.working), "");
        const auto [first, last] = changedRange(before, after);
        // Codes 0, 8 and 9 are upb, fbupb and faupb. They reorder decisions inside a node and
        // leave the order of the nodes alone, so changedRange has nothing to say about them.
        const bool rotation = code == 0 || code == 8 || code == 9;
        if (rotation) {
          // The entries stay; one entry's decisions rotate.
          EXPECT_EQ(after, before);
          int changedEntries = 0;
          for (std::size_t p = 0; p < after.size(); ++p) {
            if (ls.working.planEntries[p].decisions == decisionsBefore[p]) continue;
            ++changedEntries;
            // Two decisions each: the rotation is a swap.
            std::vector<SDec*> swapped = decisionsBefore[p];
            std::swap(swapped[0], swapped[1]);
            EXPECT_EQ(ls.working.planEntries[p].decisions, swapped);
            if (code == 9) {
              // The move at the failure must hit exactly that entry, limited to the last movable
              // one. With 3 movable nodes the plan has 4 entries, so a failure at 3 gives min(3, 4
              // - 2) = 2.
              EXPECT_EQ(p, std::min<std::size_t>(ls.bestFailure.listIndex, after.size() - 2));
            }
            if (code == 8) {
              // The move before the failure may pick any entry up to and including the failed one,
              // hence an upper limit instead of an equality.
              EXPECT_LE(p, std::min<std::size_t>(ls.bestFailure.listIndex, after.size() - 2));
            }
          }
          EXPECT_EQ(changedEntries, 1);
          continue;
        }
        // Entries move whole: each keeps its decisions in their order.
        for (std::size_t p = 0; p < after.size(); ++p) {
          // A node occurs once in the plan, so its index finds the position it came from.
          // Comparing the decisions there shows that the move carried the entry as a whole.
          const auto from = std::find(before.begin(), before.end(), after[p]) - before.begin();
          EXPECT_EQ(ls.working.planEntries[p].decisions, decisionsBefore[static_cast<std::size_t>(from)]);
        }
        // A shuffle may draw the order it started from.
        if (code == 6) continue;
        // Every other move changes at least two positions.
        ASSERT_GE(first, 0);
        ASSERT_LT(first, last);
        // The remaining moves fall into three shapes: swaps (1, 10, 11), shifts of one entry (2 to
        // 5, 12, 13) and the reversal (7). The rotations and the shuffle have already left the
        // loop body.
        switch (code) {
          case 1:
          case 10:
          case 11: {
            // A swap: exactly the two ends of the range differ.
            std::vector<std::uint32_t> swapped = before;
            std::swap(swapped[static_cast<std::size_t>(first)], swapped[static_cast<std::size_t>(last)]);
            EXPECT_EQ(after, swapped);
            if (code == 11) {
              // The failed position, limited to the last movable one, has to be one of the two
              // swapped. The partner may lie on either side, so it can be the first or the last
              // changed position.
              const int at = static_cast<int>(std::min<std::uint32_t>(ls.bestFailure.listIndex, movable - 1));
              EXPECT_TRUE(first == at || last == at);
            }
            break;
          }
          case 2:
          case 3:
          case 4:
          case 5:
          case 12:
          case 13:
            EXPECT_TRUE(isRotationByOne(before, after, first, last));
            break;
          // Node indexes are distinct, so the two ends of a reversed stretch differ and only its
          // middle can stay: 1 2 3 becomes 3 2 1 and the range still covers all three. Reversing
          // exactly the changed range is therefore a full check.
          case 7: {
            std::vector<std::uint32_t> reversed = before;
            std::reverse(reversed.begin() + first, reversed.begin() + last + 1);
            EXPECT_EQ(after, reversed);
            break;
          }
          default:
            break;
        }
      }
    }
  }
}

TEST(SSearchLSTest, BoundedShiftMovesAnEntryByAtMostATenthOrAHundredPositions) {
  struct Case {
    int nodes;
    int bound;
  };
  // The bound is the larger of 100 and a tenth of the movable nodes, cut to the longest distance
  // in the plan. For 1000 nodes a tenth of 999 is 99, so 100 applies; for 5000 it is 4999 / 10 =
  // 499; for 12 the movable positions 0 to 10 allow at most 10.
  for (const Case c : {Case{1000, 100}, Case{5000, 499}, Case{12, 10}}) {
    HandGraph g(c.nodes - 1, false);
    SSearchLS ls(g.args, defaultOptions());
    int longest = 0;
    for (int trial = 0; trial < 400; ++trial) {
      const std::vector<std::uint32_t> before = nodeOrder(ls.working);
      ls.applyMove(Move::rlr);
      const std::vector<std::uint32_t> after = nodeOrder(ls.working);
      const auto [first, last] = changedRange(before, after);
      ASSERT_GE(first, 0);
      ASSERT_TRUE(isRotationByOne(before, after, first, last));
      ASSERT_LE(last - first, c.bound) << c.nodes << " nodes";
      longest = std::max(longest, last - first);
    }
    // The bound is reached, not merely respected.
    EXPECT_GT(longest, c.bound * 9 / 10) << c.nodes << " nodes";
    EXPECT_EQ(planFault(ls.working), "");
  }
}

// --- after a failed dive ----------------------------------------------------------

void copyReference(SSearchLS& ls) {
  // The entries and the node-to-position table have to be copied together, or the table would
  // describe another order than the entries. The selector's pointer to the working plan stays
  // valid because the plan object itself is not replaced.
  ls.working.planEntries = ls.reference.planEntries;
  ls.working.positionOfNode = ls.reference.positionOfNode;
}

TEST(SSearchLSTest, ProgressCheckClimbsOnTheDepthOfFailedDives) {
  // 19 nodes of one decision and the final node: 20 decisions.
  HandGraph g(19, false);
  ASSERT_EQ(g.model.decGraph->decisions.size(), 20u);
  SSearchLS ls(g.args, defaultOptions());
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);

  // Deeper than ever: the failure is taken over and logged.
  ls.working.swapPositions(0, 1);
  // The selector's fields are filled by hand to look like the end of a failed dive. The depth that
  // counts is selections: 5 against the initial -1.
  ls.selector->listIndex = 5;
  ls.selector->position = 0;
  ls.selector->selections = 5;
  EXPECT_TRUE(ls.checkProgress());
  EXPECT_EQ(ls.bestFailure.listIndex, 5u);
  EXPECT_EQ(ls.bestFailure.position, 0);
  EXPECT_EQ(ls.bestFailure.selections, 5);
  // 5 selections of the graph's 20 decisions are 25 percent.
  EXPECT_NE(sink.received.find(" completion=25.00%\n"), std::string::npos) << sink.received;
  const std::vector<std::uint32_t> afterDeeper = nodeOrder(ls.reference);
  EXPECT_EQ(planFault(ls.reference), "");

  // As deep: the working plan replaces the reference without a line.
  sink.received.clear();
  // Starting again from the reference leaves the swap below as the only difference, so the
  // reference can match asDeep only if it was taken over.
  copyReference(ls);
  ls.working.swapPositions(2, 9);
  const std::vector<std::uint32_t> asDeep = nodeOrder(ls.working);
  // False means that the dive was not deeper, not that nothing happened: the reference has still
  // moved to an equally deep plan, which lets the search drift across plans of the same depth.
  EXPECT_FALSE(ls.checkProgress());
  EXPECT_EQ(nodeOrder(ls.reference), asDeep);
  EXPECT_TRUE(sink.received.empty()) << sink.received;

  // Shallower: nothing changes.
  copyReference(ls);
  ls.working.swapPositions(3, 4);
  ls.selector->selections = 4;
  EXPECT_FALSE(ls.checkProgress());
  EXPECT_EQ(nodeOrder(ls.reference), asDeep);

  // Once a solution is known there is no climbing.
  ls.selector->selections = 15;
  ls.setStatus(SSearch::kHasSolution);
  EXPECT_FALSE(ls.checkProgress());
  EXPECT_EQ(ls.bestFailure.selections, 5);
  EXPECT_TRUE(sink.received.empty()) << sink.received;
  (void)afterDeeper;
}

// One movable node with one decision: there is nothing to rotate and no second node to swap with.
// The learner is left without items, and the step has to say so instead of drawing from an empty
// list.
TEST(SSearchLSTest, AStepWithoutMovesToOfferReturnsFalse) {
  HandGraph g(1, false);
  SSearchLS ls(g.args, defaultOptions());
  ASSERT_TRUE(ls.learnerWithoutSolution.empty());
  EXPECT_FALSE(ls.execute());
}

// --- the restore operations --------------------------------------------------------

TEST(SSearchLSTest, RestoreIntervalsImposesOnlyTheMaskedFieldsClampedToTheCurrentRanges) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    std::int64_t entryStartMin, entryStartMax;
    std::int64_t startMin, startMax, lengthMin, lengthMax;
  };
  // As the cases show, 0x8 selects the start minimum, 0x18 both start bounds and 0x180 both length
  // bounds. In the clamped case the stored 60..70 lies beyond the current 0..50, so both bounds
  // land on 50 and no conflict arises.
  const Case cases[] = {
      {"lengths only", 0x180, 10, 20, 0, 50, 5, 5},
      {"starts only", 0x18, 10, 20, 10, 20, 1, 10},
      {"start minimum only", 0x8, 10, 20, 10, 50, 1, 10},
      {"starts beyond the range are clamped", 0x18, 60, 70, 50, 50, 1, 10},
      {"nothing", 0x0, 10, 20, 0, 50, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* x = model.createIntervalVar(false, 0, 50, 0, 200, 1, 10);
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SSolution s(model);
    SIntervalDomain& e = s.intervals[x->intervalIndex];
    // The entry is cleared before it is filled, so that no value taken over from the model remains
    // in a field the test does not set.
    e = SIntervalDomain{};
    e.present = 1;
    e.startMin = c.entryStartMin;
    e.startMax = c.entryStartMax;
    // The ends are the starts plus the length of 5, which keeps the entry consistent in itself.
    e.endMin = c.entryStartMin + 5;
    e.endMax = c.entryStartMax + 5;
    e.lengthMin = 5;
    e.lengthMax = 5;
    restoreIntervals(s, model, c.mask);
    EXPECT_EQ(model.conflict, nullptr);
    EXPECT_EQ(x->domain.startMin, c.startMin);
    EXPECT_EQ(x->domain.startMax, c.startMax);
    // The stored length is 5 in every case, so a range still at 1..10 proves that a field outside
    // the mask was left alone.
    EXPECT_EQ(x->domain.lengthMin, c.lengthMin);
    EXPECT_EQ(x->domain.lengthMax, c.lengthMax);
  }
}

TEST(SSearchLSTest, RestorePresenceAndIntegerBounds) {
  SModel model;
  SIntervalVar* optional = model.createIntervalVar(true, 0, 50, 0, 200, 1, 10);
  SIntervalVar* other = model.createIntervalVar(true, 0, 50, 0, 200, 1, 10);
  SIntegerRangeVar* v = model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* w = model.createIntegerVar(false, 0, 9);
  model.close();
  SSolution s(model);
  SIntervalDomain& absent = s.intervals[optional->intervalIndex];
  absent = SIntervalDomain{};
  absent.absent = 1;
  SIntervalDomain& present = s.intervals[other->intervalIndex];
  present = SIntervalDomain{};
  present.present = 1;
  // The last two values are the stored minimum and maximum. The entry for v, 3..4, lies inside the
  // domain 0..9, and the one for w, 20..30, lies wholly above it.
  s.integers[v->integerIndex] = SSolution::IntegerEntry{1, 0, 3, 4};
  s.integers[w->integerIndex] = SSolution::IntegerEntry{1, 0, 20, 30};

  // Bit 0 covers presence. Both intervals are optional and undecided before the call, so each
  // status seen afterwards comes from the stored entry.
  restoreIntervals(s, model, 0x1);
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_TRUE(other->isPresent());
  restoreIntegers(s, model, 0x2);
  EXPECT_EQ(v->getMin(), 3);
  // Mask 0x2 carries the minimum alone, so the maximum is still that of the domain. Mask 0x6 then
  // adds the stored maximum.
  EXPECT_EQ(v->getMax(), 9);
  restoreIntegers(s, model, 0x6);
  EXPECT_EQ(v->getMin(), 3);
  EXPECT_EQ(v->getMax(), 4);
  // The entry lies beyond the domain: clamped onto its maximum.
  EXPECT_EQ(w->getMin(), 9);
  EXPECT_EQ(w->getMax(), 9);
  EXPECT_EQ(model.conflict, nullptr);
}

// Sets and lists: the membership a stored state marks, and for lists the
// ranked head when bit 9 asks for it.
TEST(SSearchLSTest, RestoreSetsAndListsReimposeMembershipAndTheRankedHead) {
  SModel model;
  SSetVar* set = model.createSetVar(4);
  SListVar* list = model.createListVar(4);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  set->require(0);
  set->exclude(1);
  // The head is built as 2, then 0. This is not the numerical order, so a restore that ranked the
  // elements by index would be noticed at the end.
  list->appendHead(2);
  list->appendHead(0);
  list->exclude(3);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  // The state has to be copied after propagation and before the reset below, which takes the model
  // back to its undecided root.
  const SSolution stored(model);
  ASSERT_EQ(list->domain.headSize(), 2u);
  // The two assertions after this call prove that the decisions are really undone. Otherwise the
  // restore checks would pass on what was left from before.
  model.propagateFromScratch(true);
  ASSERT_TRUE(set->isUndecided(0));
  ASSERT_EQ(list->domain.headSize(), 0u);

  restoreSets(stored, model, 0x200);
  EXPECT_TRUE(set->isUndecided(0)) << "bit 0 is the sets' only field";
  restoreSets(stored, model, 0x1);
  EXPECT_TRUE(set->isRequired(0));
  EXPECT_TRUE(set->isExcluded(1));
  EXPECT_TRUE(set->isUndecided(2));
  EXPECT_TRUE(set->isUndecided(3));

  // Membership alone excludes element 3 but ranks nothing. The head appears only with the call for
  // bit 9, in its stored order.
  restoreLists(stored, model, 0x1);
  EXPECT_TRUE(list->domain.isExcluded(3));
  EXPECT_EQ(list->domain.headSize(), 0u);
  restoreLists(stored, model, 0x200);
  ASSERT_EQ(list->domain.headSize(), 2u);
  EXPECT_EQ(list->domain.elementAt(0), 2u);
  EXPECT_EQ(list->domain.elementAt(1), 0u);
  EXPECT_EQ(model.conflict, nullptr);
}

// --- on job-shops -------------------------------------------------------------------


TEST(SSearchLSTest, OnRandomJobShopsTheSearchNeverEndsWorseThanItsFirstSolution) {
  int improvedCases = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const bool allMoves : {false, true}) {
      const JobShopInstance inst = randomJobShop(600 + seed, 6);
      SCOPED_TRACE("seed " + std::to_string(seed) + (allMoves ? " all moves" : "") + " on\n" + inst.describe());
      JobShopFixture f(inst, SSearchArgs::kLazyPropagation);
      ASSERT_TRUE(f.js.rootConsistent);
      SSearchLS::Options o = defaultOptions();
      if (allMoves) o.movesWithSolution = codes(0, 7);
      SSearchLS ls(f.args, o);
      // Minus one means no schedule yet. Makespans are not negative, so the comparisons below are
      // skipped until a first value exists.
      std::int64_t first = -1;
      std::int64_t previous = -1;
      for (int step = 0; step < 300; ++step) {
        ASSERT_TRUE(ls.execute()) << "step " << step;
        ASSERT_FALSE(ls.hasStatus(SSearch::kInfeasible));
        if (!f.store.allFixed) continue;
        const std::int64_t stored = checkStoredSchedule(f);
        if (first < 0) first = stored;
        // Two different promises are checked. After any step the stored makespan may stay equal
        // but not grow, while a step that reports an improvement has to make it strictly smaller.
        if (previous >= 0) {
          EXPECT_LE(stored, previous) << "the store lost its best schedule at step " << step;
        }
        if (ls.hasStatus(SSearch::kImprovedSolution) && previous >= 0) {
          EXPECT_LT(stored, previous) << "an improvement that is none at step " << step;
        }
        previous = stored;
      }
      ASSERT_GE(first, 0) << "no solution in 300 steps";
      EXPECT_LE(previous, first);
      if (previous < first) ++improvedCases;
      // Both phases were used.
      EXPECT_GT(ls.learnerWithSolution.roundRobinCount, 0u);
    }
  }
  // The moves do find better schedules than the first one, not merely
  // keep it.
  EXPECT_GE(improvedCases, 4);
}

TEST(SSearchLSTest, WithoutAllMovesTheMasterOffersOnlyRotationSwapAndBoundedShiftOnceSolved) {
  for (const bool allMoves : {false, true}) {
    SCOPED_TRACE(allMoves ? "all moves" : "three moves");
    const JobShopInstance inst = randomJobShop(77, 6);
    JobShopEngineModel js(inst, inst.totalDuration(), JobShopPropagation::kDisjointConstraint, true);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    SSearchSettings settings;
    // The zero counts and the skip flags keep down the number of other searches in the master,
    // which leaves more of the 200 steps below for the local search.
    settings.initialSolutionIterations = 0;
    settings.randomEvalIterations = 0;
    settings.skipBounds = true;
    settings.skipObjectiveLandscapes = true;
    settings.simuIterations = 0;
    settings.skipLNS = true;
    settings.useAllMoves = allMoves;
    SSearchMaster master(js.model, nullptr, &store, &bounds, settings);
    SSearchLS* ls = nullptr;
    // The pool holds base pointers, so the local search is found by its dynamic type. The pool
    // keeps ownership, and ls is valid only while master lives.
    for (const auto& s : master.composite->pool) {
      if (auto* found = dynamic_cast<SSearchLS*>(s.get())) ls = found;
    }
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(ls->options, SSearchArgs::kLazyPropagation);
    const Moves offered = allMoves ? codes(0, 7) : Moves{Move::upb, Move::swp, Move::rlr};
    EXPECT_EQ(ls->movesWithoutSolution, codes(8, 13));
    // The configured list keeps upb even though this graph cannot use it. The filtering shows up
    // only in the learner's items below.
    EXPECT_EQ(ls->movesWithSolution, offered);
    EXPECT_EQ(ls->probaHigherMoveSize, settings.probaHigherMoveSize);
    EXPECT_EQ(ls->probaDiversifyEquivalent, settings.probaDiversifyEquivalent);
    EXPECT_EQ(ls->maxUnsuccessfulLazyMoves, static_cast<std::int64_t>(settings.maxUnsuccessfulLazyMoves));
    // Every operation holds a single decision here: no rotation is offered.
    ASSERT_TRUE(ls->reference.multiDecisionNodes.empty());
    // Both lists begin with upb, so removing the first element leaves swp and rlr, or codes 1 to
    // 7.
    Moves learned = offered;
    learned.erase(learned.begin());
    EXPECT_EQ(ls->learnerWithSolution.items, learned);
    for (int step = 0; step < 200 && master.execute(); ++step) {
    }
    ASSERT_TRUE(store.allFixed);
    // The moves drawn with a solution all come from that learner.
    double chosen = 0.0;
    for (const double count : ls->learnerWithSolution.rewardCounts) chosen += count;
    EXPECT_GT(chosen, 0.0);
  }
}

// With the horizon at the optimum most dives fail: the lazy phase runs out
// of attempts, says so once and never comes back.
TEST(SSearchLSTest, FruitlessLazyDivesSwitchToRegularPropagationOnce) {
  int switchedCases = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const JobShopInstance inst = randomJobShop(900 + seed, 4);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", optimum " + std::to_string(optimum) + " on\n" + inst.describe());
    // With the horizon at the optimum, a schedule that fits is an optimal one. That is why the
    // makespan of a stored schedule is compared for equality further down.
    JobShopEngineModel js(inst, optimum, JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(js.rootConsistent);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    const SSearchArgs args{&js.model, &js.model.randomB, &store, &bounds, SSearchArgs::kLazyPropagation};
    SSearchLS::Options o = defaultOptions();
    o.maxUnsuccessfulLazyMoves = 3;
    SSearchLS ls(args, o);
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {4, &sink};
    ScopedTraceContext scope(&context);
    bool lazyBefore = true;
    for (int step = 0; step < 80; ++step) {
      ASSERT_TRUE(ls.execute());
      const bool lazyNow = ls.hasOption(SSearchArgs::kLazyPropagation);
      // Going from lazy to regular is allowed, the other direction is not. Comparing with the step
      // before also catches a search that switches back for a short time.
      EXPECT_FALSE(lazyNow && !lazyBefore) << "back to lazy propagation at step " << step;
      lazyBefore = lazyNow;
      if (store.allFixed) {
        std::vector<std::int64_t> starts;
        for (const SIntervalVar* x : js.ops) starts.push_back(store.intervals[x->intervalIndex].startMin);
        EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, starts), optimum);
      }
    }
    std::size_t switches = 0;
    // Counts every occurrence of the line by resuming one character after the last hit, so a
    // second switch in the trace is not overlooked.
    for (std::size_t at = sink.received.find(" switching to regular propagation"); at != std::string::npos;
         at = sink.received.find(" switching to regular propagation", at + 1)) {
      ++switches;
    }
    EXPECT_LE(switches, 1u);
    // The trace line and the option bit have to agree: a switch was logged exactly when the search
    // is no longer lazy.
    EXPECT_EQ(switches == 1, !ls.hasOption(SSearchArgs::kLazyPropagation));
    if (switches == 1) {
      ++switchedCases;
      // Only a failed first lazy dive starts the countdown.
      EXPECT_NE(sink.received.find(" initial lazy encoding failed"), std::string::npos);
      EXPECT_LT(sink.received.find(" initial lazy encoding failed"),
                sink.received.find(" switching to regular propagation"));
    } else {
      // Still lazy, so the countdown may not stand at zero, which would mean used-up attempts
      // without a switch. The untouched initial maximum passes as a positive value.
      EXPECT_TRUE(ls.lazyCountdown == -1 || ls.lazyCountdown > 0) << ls.lazyCountdown;
    }
  }
  // At least one seed has to reach the switch, or the checks on it would never have run.
  EXPECT_GE(switchedCases, 1);
}

// A stored schedule handed to the search as the initial solution: the first
// step restores it, orders the plan by it and replays that order, which
// gives a schedule at least as good.
TEST(SSearchLSTest, TheFirstStepReplaysTheInitialSolution) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const JobShopInstance inst = randomJobShop(1200 + seed, 5);
    SCOPED_TRACE("seed " + std::to_string(seed) + " on\n" + inst.describe());
    // A good schedule from a first search.
    JobShopFixture first(inst, SSearchArgs::kLazyPropagation);
    SSearchLS finder(first.args, defaultOptions());
    for (int step = 0; step < 100; ++step) finder.execute();
    const std::int64_t given = checkStoredSchedule(first);
    ASSERT_GE(given, 0);
    // The same instance from scratch, the schedule as initial solution.
    JobShopFixture f(inst, SSearchArgs::kLazyPropagation);
    SSolution initial(f.js.model);
    // Entries can be copied by index because both fixtures build their model from the same
    // instance, which gives an operation the same intervalIndex in both.
    for (const SIntervalVar* x : f.js.ops) initial.intervals[x->intervalIndex] = first.store.intervals[x->intervalIndex];
    SSearchSettings settings;
    SSearchMaster master(f.js.model, &initial, &f.store, &f.bounds, settings);
    SSearchLS ls(f.args, defaultOptions());
    // The search gets the initial solution through its master, so the pointer has to be set before
    // the first execute. The search is not part of that master's pool and is stepped by hand.
    ls.master = &master;
    ASSERT_TRUE(ls.execute());
    ASSERT_TRUE(ls.hasStatus(SSearch::kImprovedSolution));
    EXPECT_LE(checkStoredSchedule(f), given);
    // The reference follows the schedule's start times.
    std::int64_t previousStart = -1;
    // Stops before the last position, which holds the final node and no interval decision. Equal
    // starts are allowed, since operations on different machines may begin together.
    for (std::uint32_t p = 0; p + 1 < ls.reference.positionCount; ++p) {
      const SDec* d = ls.reference.planEntries[p].decisions.front();
      ASSERT_TRUE(d->isInterval());
      const std::int64_t start = first.store.intervals[d->intervalVar()->intervalIndex].startMin;
      EXPECT_LE(previousStart, start) << "position " << p;
      previousStart = start;
    }
  }
}

}  // namespace ssearch_ls_test
}  // namespace vorlan::scheduling
