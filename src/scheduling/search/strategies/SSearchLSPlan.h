// The local-search move search and its plan. The plan is the order in which
// the search hands out the decisions: the decision graph's nodes in a
// sequence of positions, each with its own copy of the node's decisions in
// the order they are tried. The final node always holds the last position.
//
// Each step perturbs a copy of a reference plan with a few random moves
// chosen by a learner, repairs the copy so that the graph's precedences
// hold, and replays it in one dive. Before a solution is known the moves aim
// at the place where the deepest failed dive stopped; afterwards the
// reference follows the best solution.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/strategies/SLearner.h"
#include "scheduling/search/SSearch.h"

namespace vorlan {
class SModel;
class SSolution;
}  // namespace vorlan

namespace vorlan::scheduling {

class SDec;
class SDecGraph;
class SExecutor;
class SSelectorLS;
struct SDecNode;

// The moves of the local search, by code.
enum class SSearchLSMove : std::uint8_t {
  upb = 0,    // rotate one decision of a multi-decision entry to its front
  swp = 1,    // swap two entries
  rlc = 2,    // move an entry to another position
  rlb = 3,    // move the later of two entries before the earlier
  rll = 4,    // move the earlier of two entries behind the later
  rlr = 5,    // move an entry by a bounded distance
  shf = 6,    // shuffle a range of positions
  rev = 7,    // reverse a range of positions
  fbupb = 8,  // rotate an entry at or before the failure
  faupb = 9,  // rotate the last multi-decision entry at or before the failure
  fbswp = 10, // swap an entry at or before the failure with another one
  faswp = 11, // swap the entry at the failure with another one
  fbrlc = 12, // move an entry at or before the failure elsewhere
  farlc = 13  // move the entry at the failure elsewhere
};

// The move's tag ("upb", "swp", ...); "?" for a code above 13.
const char* learnerItemText(SSearchLSMove move) noexcept;

class SSearchLS final : public SSearch {
 public:
  using Move = SSearchLSMove;
  static constexpr std::uint8_t kMoveCount = 14;

  struct Options {
    std::vector<Move> movesWithSolution;
    std::vector<Move> movesWithoutSolution;
    double probaHigherMoveSize = 0.1;
    double probaDiversifyEquivalent = 0.9;
    std::int64_t maxUnsuccessfulLazyMoves = 100;
    bool skipLazyPropagation = false;
  };

  // Where the deepest failed dive stopped (the plan replay's progress).
  struct Failure {
    std::uint32_t listIndex = 0;
    std::int32_t position = -1;
    std::int32_t selections = -1;
  };

  struct PlanEntry {
    SDecNode* node = nullptr;
    std::vector<SDec*> decisions;
  };

  class Plan {
   public:
    // A fresh plan of the graph's nodes in graph order.
    void build(const SDecGraph& graph);
    void swapPositions(std::uint32_t a, std::uint32_t b);
    // The entries between the two shift one position towards from.
    void movePosition(std::uint32_t from, std::uint32_t to);
    // Every node after all its predecessors, the smallest ready position
    // first; positions caught in a cycle follow in their old order.
    void repairOrder();
    // Sorts the first count entries (and their decisions) by the start and
    // end values of a stored solution, then repairs the order.
    void sortBySolution(const SSolution& solution, std::uint32_t count);
    // The same by the model's current bounds.
    void sortByBounds(const SModel& model, std::uint32_t count);

    std::uint32_t positionCount = 0;
    std::vector<PlanEntry> planEntries;
    std::vector<std::uint32_t> multiDecisionNodes;
    std::vector<std::uint32_t> positionOfNode;
    std::vector<PlanEntry> spareEntries;
    std::vector<std::pair<std::uint32_t, double>> sortKeys;
    std::vector<std::uint32_t> waitingCounts;
  };

  SSearchLS(const SSearchArgs& args, const Options& options);
  ~SSearchLS() override;

  bool run() override;
  const char* tag() const override { return "ls"; }
  // The short form of the learner in use, then a space.
  std::string describe() const override;

  // The learner of the current phase: with or without a solution.
  SLearner<Move>& currentLearner() noexcept;
  const SLearner<Move>& currentLearner() const noexcept;
  // The number of moves of one step: at least 1, growing with
  // probaHigherMoveSize, never above the plan's position count.
  std::uint32_t drawMoveCount();
  // Applies one move to the working plan.
  void applyMove(Move move);
  // After a failed dive: whether it got deeper than every one before (and
  // the bookkeeping of the reference plan that goes with it).
  bool checkProgress();

  std::vector<Move> movesWithSolution;
  std::vector<Move> movesWithoutSolution;
  double probaHigherMoveSize = 0.1;
  double probaDiversifyEquivalent = 0.9;
  std::int64_t maxUnsuccessfulLazyMoves = 100;
  bool skipLazyPropagation = false;
  Plan reference;
  Failure bestFailure;
  Plan working;
  SLearner<Move> learnerWithoutSolution;
  SLearner<Move> learnerWithSolution;
  std::unique_ptr<SSelectorLS> selector;
  std::unique_ptr<SExecutor> executor;
  SDiveContext dive;
  std::int64_t lazyCountdown = std::numeric_limits<std::int64_t>::max();

 private:
  // A fresh uniform draw in [0, 1], at single precision.
  double drawUnit();
  std::pair<std::uint32_t, std::uint32_t> randomPair();
  std::pair<std::uint32_t, std::uint32_t> orderedPair();
  std::pair<std::uint32_t, std::uint32_t> pairBeforeFailure();
  std::pair<std::uint32_t, std::uint32_t> pairAtFailure();
  std::uint32_t otherPosition(std::uint32_t p);
  std::uint32_t randomMultiDecisionEntry();
  // The last entry with two decisions or more at or before the failure;
  // -1 when there is none.
  std::int64_t lastMultiDecisionBeforeFailure() const;
  void rotate(std::uint32_t position);
  // Takes over the working plan as the reference (the working plan's
  // contents are left unspecified).
  void adoptWorking();
  void copyReferenceToWorking();
  void initialRestore();
};

// The restore operations: they move the engine model towards a stored
// solution, one variable kind each, over the fields the mask selects (bit 0
// presence or membership; bits 1 and 2 the minimum and maximum of integers,
// booleans, enumerated and floats; bits 3 to 8 the start, end and length
// minimum and maximum of intervals; bit 9 the ranked head of lists). The
// variables are taken in a random order; each bound is clamped to the
// current range first, so that a restore never empties a domain by itself.
void restoreLists(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreSets(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreIntegers(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreBooleans(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreEnumerated(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreFloats(const SSolution& solution, SModel& model, std::uint32_t mask);
void restoreIntervals(const SSolution& solution, SModel& model, std::uint32_t mask);

}  // namespace vorlan::scheduling
