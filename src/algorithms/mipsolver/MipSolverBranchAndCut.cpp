// A MIP run: a fresh CBC branch-and-cut search over a copy of the
// persistent CLP solver, with its cut generators and heuristics added here
// rather than through CbcMain or the C interface, which keep process-wide
// state and give wrong results when several models solve at once.
//
// CBC reports through an event handler, which is also the only place where
// a run is stopped: stopping one of its LP solves makes CBC take the
// stopped LP for an optimal node. Events of the heuristics' own small
// searches (models with a parent) are not reported. CBC minimises
// internally and may flip the costs of its copy, so reported objective
// values come from the solution vector with the facade's costs, sense and
// constant, and an incumbent is reported only when it strictly improves.
// Solutions offered by the callbacks enter through a heuristic of our own.
// The copy holds its far columns shifted (ColumnShift.h): every point,
// bound and cutoff crosses between it and the facade through the shift.
//
// CBC looks at its events and its clock only between its own steps, and a
// root cut loop or one cut generator's call can outlast any limit, so the
// run also polls from inside: an event handler on CBC's LP solver (CBC's
// copies of it for heuristics, threads and sub-searches carry clones) polls
// at every simplex iteration, and the costly cut generators run inside a
// wrapper that polls around each call, gives each a share of the time
// limit and leaves out calls predicted or found to run long. A poll stops the run on a stop request or at the deadline and,
// on the thread that called Optimize, ticks. Once the run winds down CBC
// may take LPs that CLP cut short for solved ones: its final bound and
// solution are then not trusted; the bound comes from the checks before
// the stop, the solution is checked against the model.
#include <CbcEventHandler.hpp>
#include <CbcHeuristic.hpp>
#include <CbcHeuristicDiveCoefficient.hpp>
#include <CbcHeuristicFPump.hpp>
#include <CbcHeuristicLocal.hpp>
#include <CbcHeuristicRINS.hpp>
#include <CbcModel.hpp>
#include <CglClique.hpp>
#include <CglFlowCover.hpp>
#include <CglGomory.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglProbing.hpp>
#include <CglTwomir.hpp>
#include <CglZeroHalf.hpp>
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <CoinError.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "algorithms/mipsolver/ColumnShift.h"
#include "algorithms/mipsolver/MipSolverImpl.h"
#include "algorithms/mipsolver/PolledClp.h"
#include "algorithms/mipsolver/RunContext.h"
#include "core/NumericConstants.h"

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;
// CBC's marker for "no value" is 1e50 or more.
constexpr double kCbcNoValue = 1e49;
// CBC's cutoff increment, relative to the least magnitude the objective
// takes over the columns' bounds.
constexpr double kCutoffIncrementShare = 1e-10;

// What the run's event handlers decided, shared by the clones CBC makes of
// them for its worker threads.
struct MipRunFlags {
  std::int64_t iterationLimit = 0;  // total LP iterations, 0 = none
  // The heuristics' mini branch-and-bounds are skipped (see
  // holdsNarrowRange).
  bool noSubSearches = false;
  std::atomic<bool> iterationLimitHit{false};
  const std::vector<double>* start = nullptr;  // the caller's start, offered once
  std::atomic<bool> startPending{false};
  // The far columns' shift of CBC's copy (none when nothing is shifted):
  // its points are o + x', its objective in minimisation form is the
  // model's less `objectiveShift`.
  const ColumnShift* shift = nullptr;
  double objectiveShift = 0.0;
};

// a + b rounded toward -inf (sign -1) or +inf (sign 1): a bound moved by
// the shift's constant stays on its side of the exact sum.
double directedSum(double a, double b, int sign) {
  const double sum = a + b;
  if (!std::isfinite(sum)) return sum;
  const double bVirtual = sum - a;
  const double error = (a - (sum - bVirtual)) + (b - bVirtual);
  if (sign < 0 && error < 0.0) return std::nextafter(sum, -kInf);
  if (sign > 0 && error > 0.0) return std::nextafter(sum, kInf);
  return sum;
}

// A bound of CBC's copy (minimisation form) as the model's: below the
// exact one.
double modelBound(double bound, const ColumnShift* shift, double objectiveShift) {
  if (shift == nullptr || !std::isfinite(bound)) return bound;
  return directedSum(bound, objectiveShift, -1);
}
double modelBound(double bound, const MipRunFlags& flags) { return modelBound(bound, flags.shift, flags.objectiveShift); }

// CBC's point as the model's.
const double* modelPoint(const double* values, const ColumnShift* shift, std::vector<double>& scratch) {
  if (values == nullptr || shift == nullptr) return values;
  scratch.resize(shift->offsets.size());
  shift->toModel(values, scratch.data());
  return scratch.data();
}

// The search's dual bound of `model` in minimisation form, -inf when CBC has
// none yet.
double boundOf(const CbcModel& model) {
  const double bound = model.getBestPossibleObjValue() * model.solver()->getObjSense();
  return std::fabs(bound) >= kCbcNoValue ? -kInf : bound;
}

class MipEvents final : public CbcEventHandler {
public:
  MipEvents(RunContext& context, MipRunFlags& flags) : context_(&context), flags_(&flags) {}
  MipEvents(const MipEvents&) = default;
  MipEvents& operator=(const MipEvents&) = delete;

  CbcEventHandler* clone() const override { return new MipEvents(*this); }

  // CBC asks before each mini branch-and-bound of a heuristic; "kill"
  // skips it, as when the sub-model is too large.
  CbcAction event(CbcEvent whichEvent, void* data) override {
    if (whichEvent == smallBranchAndBound && flags_->noSubSearches) return killSolution;
    return CbcEventHandler::event(whichEvent, data);
  }

  CbcAction event(CbcEvent whichEvent) override {
    if (model_->parentModel() != nullptr) {
      // A heuristic's sub-search: only the stop request reaches it.
      if (!context_->stopping()) return noAction;
      model_->sayEventHappened();
      return whichEvent == node || whichEvent == treeStatus ? stop : noAction;
    }
    switch (whichEvent) {
      case node:
      case treeStatus:
      case generatedCuts:
        return check(whichEvent);
      case solution:
      case heuristicSolution:
        if (const double* values = model_->bestSolution()) {
          std::vector<double> scratch;
          dispatchIncumbent(*context_, modelPoint(values, flags_->shift, scratch));
        }
        return noAction;
      default:
        return noAction;
    }
  }

private:
  CbcAction check(CbcEvent whichEvent) {
    bool stopNow =
        dispatchMipCheck(*context_, modelBound(heldToRoundingShortfalls(*context_, boundOf(*model_)), *flags_),
                         model_->getNodeCount(),
                         model_->getIterationCount());
    if (flags_->iterationLimit > 0 && model_->getIterationCount() >= flags_->iterationLimit) {
      flags_->iterationLimitHit.store(true);
      stopNow = true;
    }
    if (!stopNow) return noAction;
    // Makes the root's cut loop end too; "stop" is only an answer to the
    // node events.
    model_->sayEventHappened();
    return whichEvent == generatedCuts ? noAction : stop;
  }

  RunContext* context_;
  MipRunFlags* flags_;
};

// Simplex iterations and the other steps CLP reports (factorizations, set
// ups of a solve) of CBC's LP solves (the root, the cut loop's re-solves,
// the nodes, the heuristics' dives and sub-searches): returning 0 at an
// iteration stops CLP at once.
class MipLpEvents final : public ClpEventHandler {
public:
  explicit MipLpEvents(RunContext& context) : context_(&context) {}
  MipLpEvents(const MipLpEvents& other) : ClpEventHandler(other), context_(other.context_) {}
  MipLpEvents& operator=(const MipLpEvents&) = delete;

  ClpEventHandler* clone() const override { return new MipLpEvents(*this); }

  int event(Event whichEvent) override {
    const bool stopNow = pollRun(*context_, polls_);
    // Other events poll for the ticks only: their answers mean other
    // things, and the next iteration stops.
    if (whichEvent != endOfIteration) return -1;
    return stopNow ? 0 : -1;
  }

private:
  RunContext* context_;
  PollState polls_;  // per copy: each thread works on its own
};

// The wall time one wrapped generator may spend in a run, shared by the
// copies CBC makes of the wrapper.
struct GeneratorBudget {
  explicit GeneratorBudget(double seconds) : limitSeconds(seconds) {}
  const double limitSeconds;  // +inf without a time limit
  std::atomic<double> spentSeconds{0.0};
  // Set once one call took longer than kSlowestCall: the next ones would
  // hold the run as long, between polls it cannot answer.
  std::atomic<bool> retired{false};
  bool exhausted() const {
    return retired.load(std::memory_order_relaxed) || spentSeconds.load(std::memory_order_relaxed) >= limitSeconds;
  }
};

// The longest single call a polled generator may take before it is called
// no more in the run: nothing polls inside a call, so its length is what a
// stop or a tick may wait.
constexpr double kSlowestCall = 0.05;
// The generators that derive cuts from rows of the simplex tableau or from
// the rows that hold fractional columns (Gomory, two-step MIR, zero-half)
// do about (fractional integer columns) x (rows + columns) operations per
// call; a call predicted above this is not made. On current hardware
// Gomory's call at this size takes some 15 ms, the others' up to 50 ms.
constexpr double kLargestCallWork = 8e6;

// The predicted work of a call of those generators at the solver's point.
double callWork(const OsiSolverInterface& solver) {
  constexpr double kIntegrality = 1e-6;
  const double* x = solver.getColSolution();
  if (x == nullptr) return 0.0;
  double fractional = 0.0;
  for (int j = 0; j < solver.getNumCols(); ++j) {
    if (solver.isInteger(j) && std::fabs(x[j] - std::round(x[j])) > kIntegrality) fractional += 1.0;
  }
  return fractional * static_cast<double>(solver.getNumRows() + solver.getNumCols());
}

// Runs a cut generator inside polls and within its budget: no call starts
// once the run winds down or the budget is spent (the generator then
// yields no cuts, and CBC ends its use of it as it does for any generator
// that finds none).
class PolledCutGenerator final : public CglCutGenerator {
public:
  PolledCutGenerator(const CglCutGenerator& inner, RunContext& context, std::shared_ptr<GeneratorBudget> budget,
                     bool bySize, bool retires = true)
      : inner_(inner.clone()), context_(&context), budget_(std::move(budget)), bySize_(bySize), retires_(retires) {
    setAggressiveness(inner.getAggressiveness());
    setGlobalCuts(inner.canDoGlobalCuts());
  }
  PolledCutGenerator(const PolledCutGenerator& other)
      : CglCutGenerator(other),
        inner_(other.inner_->clone()),
        context_(other.context_),
        budget_(other.budget_),
        bySize_(other.bySize_),
        retires_(other.retires_) {}
  PolledCutGenerator& operator=(const PolledCutGenerator&) = delete;

  CglCutGenerator* clone() const override { return new PolledCutGenerator(*this); }

  void generateCuts(const OsiSolverInterface& solver, OsiCuts& cuts, const CglTreeInfo info) override {
    PollState polls;
    if (budget_->exhausted() || pollRunNow(*context_, polls)) return;
    if (bySize_ && callWork(solver) > kLargestCallWork) return;
    const auto start = RunContext::Clock::now();
    inner_->generateCuts(solver, cuts, info);
    const double spent = std::chrono::duration<double>(RunContext::Clock::now() - start).count();
    double held = budget_->spentSeconds.load(std::memory_order_relaxed);
    while (!budget_->spentSeconds.compare_exchange_weak(held, held + spent, std::memory_order_relaxed)) {
    }
    if (retires_ && spent > kSlowestCall) budget_->retired.store(true, std::memory_order_relaxed);
    pollRunNow(*context_, polls);
  }
  void refreshSolver(OsiSolverInterface* solver) override { inner_->refreshSolver(solver); }
  bool mayGenerateRowCutsInTree() const override { return inner_->mayGenerateRowCutsInTree(); }
  bool needsOptimalBasis() const override { return inner_->needsOptimalBasis(); }
  int maximumLengthOfCutInTree() const override { return inner_->maximumLengthOfCutInTree(); }

private:
  std::unique_ptr<CglCutGenerator> inner_;
  RunContext* context_;
  std::shared_ptr<GeneratorBudget> budget_;
  bool bySize_;   // a call is not made when its predicted work is too large
  bool retires_;  // a slow call ends the generator's use in the run
};

// Hands CBC the caller's start solution (at its first call) and the
// solutions that the solution-add callbacks offer. CBC checks what it
// receives (integers fixed, continuous part re-solved) and keeps it only
// when it is feasible. Setting the start through CbcModel::setBestSolution
// instead leaves the copied solver in a state that makes CBC declare the
// root LP infeasible when the copy came with an LP basis.
class SolutionInjector final : public CbcHeuristic {
public:
  SolutionInjector(CbcModel& model, RunContext& context, MipRunFlags& flags)
      : CbcHeuristic(model), context_(&context), flags_(&flags) {
    setHeuristicName("callback solutions");
    setWhen(3);
  }
  SolutionInjector(const SolutionInjector&) = default;
  SolutionInjector& operator=(const SolutionInjector&) = delete;

  CbcHeuristic* clone() const override { return new SolutionInjector(*this); }
  void resetModel(CbcModel*) override {}

  // Asked at every node, in the tree as at the root: CBC's own schedule runs
  // a heuristic that finds nothing ever less often, but the solutions other
  // searches offer arrive at any time, and each one CBC takes as its
  // incumbent prunes the tree from then on. A request without an offer
  // costs a lock and a call.
  bool shouldHeurRun(int) override { return when() != 0 && !context_->stopping(); }

  int solution(double& objectiveValue, double* newSolution) override {
    if (model_->parentModel() != nullptr || context_->stopping()) return 0;
    std::vector<double> offered;
    if (flags_->start != nullptr && flags_->startPending.exchange(false)) {
      offered = *flags_->start;
    } else if (!context_->callbacks.hasSolutionAdd() || !dispatchUserSolution(*context_, offered)) {
      return 0;
    }
    // In CBC's terms (its copy's columns shifted).
    double minimised = context_->minimisedObjective(offered.data());
    if (flags_->shift != nullptr) {
      minimised -= flags_->objectiveShift;
      flags_->shift->toShifted(offered.data(), offered.data());
    }
    // CBC keeps improvements only, and does not hold this one against its
    // cutoff itself.
    if (!(minimised < objectiveValue) || !(minimised < model_->getCutoff())) return 0;
    std::copy(offered.begin(), offered.end(), newSolution);
    objectiveValue = minimised;
    return 1;
  }

private:
  RunContext* context_;
  MipRunFlags* flags_;
};

// Whether CglProbing can take the model: it ends the process on integer
// columns whose values reach magnitudes where neighbouring integers are no
// longer apart in floating point, so it is left out when some integer
// column or some row has a finite bound of this magnitude or more.
constexpr double kProbingLargestBound = 1e9;

bool probingCanTake(const OsiSolverInterface& lp) {
  const auto large = [](double bound) {
    return std::fabs(bound) >= kProbingLargestBound && std::fabs(bound) < COIN_DBL_MAX;
  };
  for (int i = 0; i < lp.getNumRows(); ++i) {
    if (large(lp.getRowLower()[i]) || large(lp.getRowUpper()[i])) return false;
  }
  for (int j = 0; j < lp.getNumCols(); ++j) {
    if (lp.isInteger(j) && (large(lp.getColLower()[j]) || large(lp.getColUpper()[j]))) return false;
  }
  return true;
}

// Whether CglTwomir can take the model: its cuts from the rows of the
// simplex tableau compare values with absolute thresholds, and over a
// column whose values reach millions they cut off feasible points. The
// root MIP of max iif(x1 != 0, -692457 x0, 7574773 x1) - x0 (x0 in [-1, 1],
// x1 in [0, 10]) holds its products as continuous columns of bounds near
// 7.6e7 in rows scaled by 2^-19; the generator's first cut there,
// 0.05 x1 + 0.0046 z <= 0.0046 over z = (x1 == 0), holds x1 at 0, and
// CBC's search ended at 1 where 692458 is the optimum. The same model with
// those columns scaled to bounds under 4.7e6 gets no such cut, and over
// random models of that form the searches that ended short all had a
// column bound of 1e7 or more. The generator is left out when a column
// has a finite bound of this magnitude or more (the other generators
// bring their cuts as before).
constexpr double kTwoMirLargestBound = 1e6;

bool twoMirCanTake(const OsiSolverInterface& lp) {
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const double l = lp.getColLower()[j];
    const double u = lp.getColUpper()[j];
    if ((std::fabs(l) >= kTwoMirLargestBound && l > -COIN_DBL_MAX) ||
        (std::fabs(u) >= kTwoMirLargestBound && u < COIN_DBL_MAX)) {
      return false;
    }
  }
  return true;
}

// A finite range of a row or of a continuous column at most this wide
// (relative beyond magnitude 1), yet not a single value, is narrow.
constexpr double kNarrowRange = 1e-4;

// Whether the model holds a narrow row or continuous column range, as the
// windows of tolerant comparisons make (an equality widened by a few
// millionths through a column of its own, or as a ranged row). The
// heuristics' mini branch-and-bound (CbcHeuristic::smallBranchAndBound:
// CGL's preprocessing, a sub-search, then the preprocessing's postsolve
// re-solving the model with the integers fixed) breaks CLP's own bound
// invariants on such models ("lowerValue <= upperValue" in
// ClpNonLinearCost), the CBC command line at its defaults too; a run over
// such a model does without it.
bool holdsNarrowRange(const OsiSolverInterface& lp) {
  const auto narrow = [](double lower, double upper) {
    if (!(upper > lower) || lower <= -COIN_DBL_MAX || upper >= COIN_DBL_MAX) return false;
    return upper - lower <= kNarrowRange * std::max({1.0, std::fabs(lower), std::fabs(upper)});
  };
  for (int i = 0; i < lp.getNumRows(); ++i) {
    if (narrow(lp.getRowLower()[i], lp.getRowUpper()[i])) return true;
  }
  for (int j = 0; j < lp.getNumCols(); ++j) {
    if (!lp.isInteger(j) && narrow(lp.getColLower()[j], lp.getColUpper()[j])) return true;
  }
  return false;
}

// CBC's cut frequency code: at the root, then in the tree only if the
// generator's cuts improved the root bound.
constexpr int kCutsWhereTheyMoved = -98;

// Rows plus columns below which CLP solves whole small subtrees itself
// (CBC's "fast nodes": a dive inside the LP solver with its own bound
// and node bookkeeping) instead of CBC building, storing and restoring a
// node for each branch. On larger models the dense work of the dive costs
// more than the nodes it saves.
constexpr int kFastNodeModelSize = 500;
// CBC's depth code for the fast nodes: negative, the depth is chosen from
// the number of fractional columns.
constexpr int kFastNodeDepth = -12;

// Rounds of the cut generators at a node of the tree, CBC's own driver's
// default (the library's class keeps 10): every round adds its cuts and
// solves the node's LP again, refactorized with the new rows, and on small
// models with many nodes (a lot sizing of 300 integers) ten rounds per node
// took half the search for a bound the branching reaches anyway.
constexpr int kTreeCutPasses = 1;

// The part of the run's time limit each polled generator may spend: the
// separators together keep most of the limit for the search.
constexpr double kGeneratorShareOfLimit = 0.1;

// Integer columns from which probing is left out. Nothing polls inside a
// probing call: on a model with thousands of linked binaries its first
// root call takes most of a second, and the generator CBC then adds in
// the tree to derive cuts from probing's implications (CglImplication)
// takes as long per node, scanning its stored cuts for duplicates.
constexpr int kManyIntegers = 2000;

int integerCount(const OsiSolverInterface& lp) {
  int count = 0;
  for (int j = 0; j < lp.getNumCols(); ++j) count += lp.isInteger(j) ? 1 : 0;
  return count;
}

void addCutGenerators(CbcModel& model, bool withProbing, bool withTwoMir, RunContext& context, double timeLimit) {
  CglProbing probing;
  // Not on the objective: probing the objective row against the cutoff,
  // while the feasibility pump runs, proved bounds that cut optima off.
  probing.setUsingObjective(0);
  probing.setMaxPass(1);
  probing.setMaxPassRoot(5);
  probing.setMaxProbe(10);
  probing.setMaxProbeRoot(1000);
  probing.setMaxLook(50);
  probing.setMaxLookRoot(500);
  probing.setMaxElements(200);
  probing.setRowCuts(3);
  CglGomory gomory;
  gomory.setLimit(300);
  CglKnapsackCover knapsack;
  CglClique clique;
  clique.setStarCliqueReport(false);
  clique.setRowCliqueReport(false);
  CglMixedIntegerRounding2 mir;
  CglFlowCover flowCover;
  CglTwomir twoMir;
  CglZeroHalf zeroHalf;
  // The model keeps copies. Each generator runs at the root; in the tree
  // only when its root cuts moved the bound. Generators called at every
  // node (frequency -1) cost several passes of every family per node and,
  // on small pure binary models, most of the search time for few nodes
  // saved.
  //
  // Probing is bounded by its settings and CBC reads its results back from
  // the generator itself (it is left out of models with many integer
  // columns); the others, whose single calls grow with the rows and the
  // density, are polled and budgeted. Knapsack covers and cliques are
  // bounded by their settings but polled around each call, so that no call
  // starts once the run winds down: on routing models of a few hundred
  // customers (tens of thousands of binaries in capacity rows) a pass of
  // them holds the root's cut loop for seconds under load. Their calls are
  // neither budgeted nor retired, which would change the search of the
  // knapsack models they serve.
  const double budget = std::isfinite(timeLimit) ? kGeneratorShareOfLimit * timeLimit : kInf;
  const auto polled = [&](const CglCutGenerator& generator, const char* name, bool bySize) {
    PolledCutGenerator wrapper(generator, context, std::make_shared<GeneratorBudget>(budget), bySize);
    model.addCutGenerator(&wrapper, kCutsWhereTheyMoved, name);
  };
  const auto pollOnly = [&](const CglCutGenerator& generator, const char* name) {
    PolledCutGenerator wrapper(generator, context, std::make_shared<GeneratorBudget>(kInf), false, false);
    model.addCutGenerator(&wrapper, kCutsWhereTheyMoved, name);
  };
  if (withProbing) model.addCutGenerator(&probing, kCutsWhereTheyMoved, "Probing");
  polled(gomory, "Gomory", true);
  pollOnly(knapsack, "Knapsack");
  pollOnly(clique, "Clique");
  polled(mir, "MixedIntegerRounding2", false);
  polled(flowCover, "FlowCover", false);
  if (withTwoMir) polled(twoMir, "TwoMirCuts", true);
  polled(zeroHalf, "ZeroHalf", true);
}

// CBC's coefficient dive, which ends at a stop or the limit: it does not
// start, and a running dive fixes no more variables (each of its steps
// sorts every integer column by reduced cost, a loop that polls nothing;
// the LP of the next step is stopped by the LP's event handler, which ends
// the dive).
class PolledDive final : public CbcHeuristicDiveCoefficient {
public:
  PolledDive(CbcModel& model, RunContext& context) : CbcHeuristicDiveCoefficient(model), context_(&context) {}
  PolledDive(const PolledDive&) = default;
  PolledDive& operator=(const PolledDive&) = delete;

  PolledDive* clone() const override { return new PolledDive(*this); }
  bool canHeuristicRun() override { return !context_->stopping() && CbcHeuristicDiveCoefficient::canHeuristicRun(); }
  int solution(double& objectiveValue, double* newSolution) override {
    if (context_->stopping()) return 0;
    return CbcHeuristicDiveCoefficient::solution(objectiveValue, newSolution);
  }
  int fixOtherVariables(OsiSolverInterface* solver, const double* solution, PseudoReducedCost* candidate,
                        const double* random) override {
    PollState polls;
    if (pollRunNow(*context_, polls)) return 0;
    return CbcHeuristicDiveCoefficient::fixOtherVariables(solver, solution, candidate, random);
  }

private:
  RunContext* context_;
};

void addHeuristics(CbcModel& model, RunContext& context) {
  CbcRounding rounding(model);
  CbcHeuristicFPump pump(model);
  CbcHeuristicLocal local(model);
  CbcHeuristicRINS rins(model);
  PolledDive diving(model, context);
  diving.setWhen(3);
  model.addHeuristic(&rounding);
  model.addHeuristic(&pump);
  model.addHeuristic(&local);
  model.addHeuristic(&rins);
  model.addHeuristic(&diving);
}

// Sets the search's controls from the option table: log handlers, LP
// tolerances, threads, limits, gaps, the cutoff of the objective bound (also
// kept in the context), seeds and the tuning options.
void configureSearch(CbcModel& model, OsiClpSolverInterface& lp, const MipSolverOptions& options,
                     RunContext& context, double offset, bool presolve, const MipRunFlags& flags) {
  // The LP copy gets a message handler of its own again: the copies made
  // for worker threads must not share one.
  ClpSimplex& clp = *lp.getModelPtr();
  clp.setDefaultMessageHandler();
  clp.setLogLevel(0);
  clp.setPrimalTolerance(options.doubleValue(OptionId::PrimalFeasibilityTolerance));
  clp.setDualTolerance(options.doubleValue(OptionId::DualFeasibilityTolerance));
  lp.setHintParam(OsiDoPresolveInInitial, presolve, OsiHintTry);
  // A model whose big coefficients within CBC's own integrality tolerance
  // would move a row by a whole step of its other integer terms asks a
  // smaller one: a point CBC takes as integral is rounded and checked, and
  // one the rounding moves off its rows is dropped with its node unsearched.
  // A smaller tolerance costs only branching.
  // Its LPs then go unscaled: CLP holds a row of its scaled copy to the
  // primal tolerance, which on a row of 672 x3 beside 1.9e-6 x1 lets x3 sit
  // at 2 while the row misses by 5.7e-6, a whole step of its small terms;
  // the point, integral, fails the check once rounded and its node is
  // dropped (a feasible model was proven infeasible at the root). Unscaled,
  // the tolerances hold the rows as the claims gate judged them (the
  // engine's exact scaling already brings each row's largest coefficient
  // near 1).
  const double integrality = options.doubleValue(OptionId::MipFeasibilityTolerance);
  if (integrality < model.getIntegerTolerance()) {
    model.setIntegerTolerance(integrality);
    clp.scaling(0);
    lp.setHintParam(OsiDoScale, false, OsiHintDo);
  }
  const std::int64_t threads = options.intValue(OptionId::Threads);
  if (threads > 1) {
    model.setNumberThreads(static_cast<int>(threads));
    // Each worker gets its own copy of the event handler, so that the model
    // it sees is the worker's.
    model.setMoreSpecialOptions2(model.moreSpecialOptions2() | 32);
  }
  if (lp.getNumRows() + lp.getNumCols() < kFastNodeModelSize) model.setFastNodeDepth(kFastNodeDepth);
  model.setUseElapsedTime(true);
  model.setMaximumCutPasses(kTreeCutPasses);
  // What the transfer and the checks before the search left of the limit.
  const double timeLimit = options.doubleValue(OptionId::TimeLimit);
  if (std::isfinite(timeLimit)) model.setMaximumSeconds(std::max(0.0, timeLimit - context.seconds()));
  model.setAllowableFractionGap(options.doubleValue(OptionId::MipRelGap));
  model.setAllowableGap(options.doubleValue(OptionId::MipAbsGap));
  const double objectiveBound = options.doubleValue(OptionId::ObjectiveBound);
  if (std::isfinite(objectiveBound)) {
    context.cutoff = context.sense * (objectiveBound - offset);
    // CBC's copy minimises the objective less the shift's constant: its
    // cutoff moves with it, rounded up (it cuts off nothing the model's
    // keeps).
    model.setCutoff(flags.shift == nullptr ? context.cutoff : directedSum(context.cutoff, -flags.objectiveShift, 1));
  }
  const std::int64_t nodeLimit = options.intValue(OptionId::MipMaxNodes);
  if (nodeLimit < INT_MAX) model.setMaximumNodes(static_cast<int>(nodeLimit));
  if (options.isSet(OptionId::RandomSeed)) {
    model.setRandomSeed(static_cast<int>(options.intValue(OptionId::RandomSeed)));
    clp.setRandomSeed(static_cast<int>(options.intValue(OptionId::RandomSeed)));
  }
  if (options.isSet(OptionId::MipMaxSeparationRounds)) {
    model.setMaximumCutPassesAtRoot(static_cast<int>(options.intValue(OptionId::MipMaxSeparationRounds)));
  }
  if (options.isSet(OptionId::MipPscostMinReliable)) {
    model.setNumberBeforeTrust(static_cast<int>(options.intValue(OptionId::MipPscostMinReliable)));
  }
}

// The least magnitude the objective of `lp`, as its solver reports it,
// takes over the columns' bounds: 0 where its range over them holds 0. The
// constant is read off the solver's objective at its current point.
double leastObjectiveMagnitude(const OsiSolverInterface& lp) {
  const double* x = lp.getColSolution();
  const double* cost = lp.getObjCoefficients();
  if (x == nullptr || cost == nullptr) return 0.0;
  double linear = 0.0;
  double low = 0.0;
  double high = 0.0;
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const double c = cost[j];
    if (c == 0.0) continue;
    linear += c * x[j];
    const double a = c * lp.getColLower()[j];
    const double b = c * lp.getColUpper()[j];
    low += std::min(a, b);
    high += std::max(a, b);
  }
  const double constant = lp.getObjValue() - linear;
  low += constant;
  high += constant;
  if (!(low > 0.0) && !(high < 0.0)) return 0.0;
  return std::min(std::fabs(low), std::fabs(high));
}

// CBC's final status as the facade's model status.
ModelStatus mipModelStatus(const CbcModel& model, bool iterationLimitHit) {
  if (model.status() == 2) return ModelStatus::SolveError;
  // A search whose tree runs out without a solution ends "completed"
  // (secondary status 0) when the root LP was feasible: it proved that no
  // integer point exists.
  if (model.status() == 0 && model.bestSolution() == nullptr && model.isProvenInfeasible()) {
    return ModelStatus::Infeasible;
  }
  switch (model.secondaryStatus()) {
    case 0:
    case 2:  // within the gap
      return ModelStatus::Optimal;
    case 1:
      return ModelStatus::Infeasible;
    case 3:
    case 6:
      return ModelStatus::SolutionLimit;
    case 4:
      return ModelStatus::TimeLimit;
    case 5:
      return iterationLimitHit ? ModelStatus::IterationLimit : ModelStatus::Interrupted;
    case 7:
      return ModelStatus::UnboundedOrInfeasible;
    case 8:
      return ModelStatus::IterationLimit;
    default:
      if (model.isProvenOptimal()) return ModelStatus::Optimal;
      if (model.isProvenInfeasible()) return ModelStatus::Infeasible;
      return ModelStatus::Unknown;
  }
}

// The shift of the far columns of `lp` (see ColumnShift.h).
ColumnShift shiftOf(const OsiClpSolverInterface& lp) {
  const int n = lp.getNumCols();
  const int m = lp.getNumRows();
  const CoinPackedMatrix* matrix = lp.getMatrixByCol();
  if (n == 0 || matrix == nullptr || !matrix->isColOrdered()) return ColumnShift{};
  std::vector<std::uint8_t> integer(static_cast<std::size_t>(n), 0);
  for (int j = 0; j < n; ++j) integer[static_cast<std::size_t>(j)] = lp.isInteger(j) ? 1 : 0;
  std::vector<std::int64_t> starts(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) starts[static_cast<std::size_t>(j)] = matrix->getVectorStarts()[j];
  const auto count = static_cast<std::size_t>(n);
  const auto rows = static_cast<std::size_t>(m);
  const CoinBigIndex entries = matrix->getNumElements() > 0 ? matrix->getVectorStarts()[n] : 0;
  const auto size = static_cast<std::size_t>(std::max<CoinBigIndex>(entries, 0));
  ShiftInput input;
  input.columnLower = {lp.getColLower(), count};
  input.columnUpper = {lp.getColUpper(), count};
  input.integer = integer;
  input.costs = {lp.getObjCoefficients(), count};
  input.rowLower = {lp.getRowLower(), rows};
  input.rowUpper = {lp.getRowUpper(), rows};
  input.starts = starts;
  input.lengths = {matrix->getVectorLengths(), count};
  input.rowIndices = {matrix->getIndices(), size};
  input.elements = {matrix->getElements(), size};
  return shiftFarColumns(input);
}

// Moves CBC's copy to the shifted columns: bounds, row sides and its
// current point.
void applyShift(OsiClpSolverInterface& lp, const ColumnShift& shift) {
  for (int j = 0; j < lp.getNumCols(); ++j) {
    const auto jj = static_cast<std::size_t>(j);
    if (shift.offsets[jj] != 0.0) lp.setColBounds(j, shift.columnLower[jj], shift.columnUpper[jj]);
  }
  for (int i = 0; i < lp.getNumRows(); ++i) {
    const auto ii = static_cast<std::size_t>(i);
    if (shift.rowLower[ii] != lp.getRowLower()[i] || shift.rowUpper[ii] != lp.getRowUpper()[i]) {
      lp.setRowBounds(i, shift.rowLower[ii], shift.rowUpper[ii]);
    }
  }
  if (const double* x = lp.getColSolution()) {
    std::vector<double> moved(shift.offsets.size());
    shift.toShifted(x, moved.data());
    for (std::size_t j = 0; j < moved.size(); ++j) {
      if (shift.offsets[j] != 0.0) moved[j] = std::min(std::max(moved[j], shift.columnLower[j]), shift.columnUpper[j]);
    }
    lp.setColSolution(moved.data());
  }
}

}  // namespace

void MipSolverImpl::runMip(RunContext& context, const std::vector<double>* mipStart) {
  state_ = SolverState{};
  state_.mipRun = true;
  MipRunFlags flags;
  if (options_.isSet(OptionId::SimplexIterationLimit)) {
    flags.iterationLimit = std::max<std::int64_t>(1, options_.intValue(OptionId::SimplexIterationLimit));
  }
  flags.noSubSearches = holdsNarrowRange(*solver_);
  if (mipStart != nullptr && static_cast<int>(mipStart->size()) == solver_->getNumCols()) {
    flags.start = mipStart;
    flags.startPending.store(true);
  }
  try {
    // Outlives the model, which does not own it.
    std::unique_ptr<CoinMessageHandler> log =
        makeLogForwarder(context, options_.boolValue(OptionId::OutputFlag) ? 1 : 0);
    // Outlives the model, whose handlers read it.
    const ColumnShift shift = shiftOf(*solver_);
    // A copy: the search changes bounds and adds cuts.
    CbcModel model(PolledClp(*solver_, context));
    model.passInMessageHandler(log.get());
    auto* lp = dynamic_cast<OsiClpSolverInterface*>(model.solver());
    if (lp == nullptr) fail();
    if (shift.active()) {
      applyShift(*lp, shift);
      flags.shift = &shift;
      flags.objectiveShift = solver_->getObjSense() * shift.objectiveShift;
    }
    configureSearch(model, *lp, options_, context, objectiveOffset_, presolveRuns(), flags);
    // Cloned into the LP solver, and by it into every copy CBC makes.
    MipLpEvents lpEvents(context);
    lp->getModelPtr()->passInEventHandler(&lpEvents);
    const bool withProbing = probingCanTake(*solver_) && integerCount(*solver_) < kManyIntegers;
    // Where the integrality tolerance is lowered (the LPs unscaled), the
    // rows hold big-M relations over copies the engine scaled by 2^-19 as
    // written, and CBC's two-step MIR cuts pass points they hold: the
    // root of -3 x2 + iif(b4, -215138 x1, iif(-524886 x1 >= 42503556 x2,
    // -107569 x2, 103497911 x3)) got the cut 0.99896 b >= 0.99896, which
    // only -394.81 b + 2^-19 (t - u) <= -394.81 read without its terms
    // (reaching 987) gives, and the optimum -2151386, at b = 0, was cut
    // off for OPTIMAL 0 (price-chains seed 1405288; 1352400 claimed
    // 281606923 where -1 is by such a cut). Such runs go without them, as
    // do models of columns bounded past a million (twoMirCanTake).
    const bool withTwoMir = lp->getModelPtr()->scalingFlag() != 0 && twoMirCanTake(*solver_);
    addCutGenerators(model, withProbing, withTwoMir, context, options_.doubleValue(OptionId::TimeLimit));
    if (options_.doubleValue(OptionId::MipHeuristicEffort) > 0.0) addHeuristics(model, context);
    if (flags.start != nullptr || callbacks_.hasSolutionAdd()) {
      SolutionInjector injector(model, context, flags);
      model.addHeuristic(&injector);
    }
    MipEvents events(context, flags);
    model.passInEventHandler(&events);

    // The copy and the set-up of a large model take a while.
    dispatchTicks(context);
    // A stop or the limit during them: the root LP is not started. Its
    // set-up (scaling, the first factorization) runs before CLP's first
    // event, and CBC solves a root LP that was stopped once more, set-up
    // included: on a large model that is most of a second under load.
    PollState setUpPolls;
    if (pollRunNow(context, setUpPolls)) {
      recordMipResult(model, context, flags.iterationLimitHit.load(), flags.shift, flags.objectiveShift);
      return;
    }
    // The root LP first: CBC reports a model whose relaxation is unbounded
    // as infeasible.
    model.initialSolve();
    if (!context.stopping() && model.solver()->isProvenDualInfeasible()) {
      state_.status = ModelStatus::UnboundedOrInfeasible;
      state_.infoValid = true;
      return;
    }
    // The relaxation's optimum bounds the search from the start, before CBC
    // reports a bound of its own (which it does only after the root's cut
    // loop).
    if (!context.stopping() && model.solver()->isProvenOptimal()) {
      noteBound(context, modelBound(model.solver()->getObjValue() * model.solver()->getObjSense(), flags));
      // CBC cuts off every node whose relaxation does not beat its solution
      // by the cutoff increment (1e-5 by default) and reports the bound over
      // the nodes left, the solution's value once the tree is done: a point
      // better by less (a rounding's or a comparison's far edge within the
      // model's 2e-6 and 1e-6 windows) was cut off with its node while the
      // bound excluded it. A hair of the least magnitude any point's value
      // takes in its place searches such nodes; an increment CBC raises
      // itself to the step of an integral objective cuts off no value of
      // it. The root's objective is no such magnitude: the relaxation of
      // min -x0 - 68187 iif(1844103 x2 != 262521693 x3, -1549400 x0,
      // 1549400 x3) ended at -7.2e10, its hair of 7.2 took CBC's cutoff
      // from the feasibility pump's 0 to -7.2, and the root, at -2 with the
      // optimum integral, was cut off (price-chains seed 1600015, OPTIMAL 0
      // where -2 is).
      model.setCutoffIncrement(kCutoffIncrementShare * std::max(1.0, leastObjectiveMagnitude(*model.solver())));
    }
    // A stop or a limit during the root LP: the search's set-up (a
    // pseudo-cost object per integer column, the generators' copies of the
    // LP) polls nothing and takes seconds on 10^6 columns.
    if (!context.stopping()) model.branchAndBound();
    recordMipResult(model, context, flags.iterationLimitHit.load(), flags.shift, flags.objectiveShift);
  } catch (const CoinError&) {
    state_.status = ModelStatus::SolveError;
  }
}

void MipSolverImpl::recordMipResult(const CbcModel& model, RunContext& context, bool iterationLimitHit,
                                    const ColumnShift* shift, double objectiveShift) {
  state_.status = mipModelStatus(model, iterationLimitHit);
  const bool woundDown = context.stopping();
  if (woundDown) {
    // Whatever CBC concluded after the stop may rest on LPs cut short.
    state_.status = context.timeLimitReached.load() && !context.stopRequested.load() ? ModelStatus::TimeLimit
                                                                                    : ModelStatus::Interrupted;
  }
  state_.iterations = model.getIterationCount();
  state_.nodes = model.getNodeCount();
  state_.infoValid = true;
  const int columns = solver_->getNumCols();
  std::vector<double> unshifted;
  const double* best = modelPoint(model.bestSolution(), shift, unshifted);
  // CBC keeps solutions of its heuristics that do not beat the cutoff; the
  // bound asks for better ones only.
  if (best != nullptr && !(context.minimisedObjective(best) < context.cutoff)) {
    best = nullptr;
    if (state_.status == ModelStatus::Optimal) state_.status = ModelStatus::Infeasible;
  }
  std::vector<double> rowValues;
  if (best != nullptr) rowValues = rowActivities(best);
  std::vector<double> sound;
  if (woundDown) {
    std::lock_guard lock(context.mutex);
    sound = context.soundIncumbent;
  }
  if (woundDown && best != nullptr && !std::equal(best, best + columns, sound.begin(), sound.end()) &&
      !satisfiesModel(best, rowValues)) {
    best = sound.empty() ? nullptr : sound.data();
    if (best != nullptr) rowValues = rowActivities(best);
  }
  double incumbent = kInf;
  if (best != nullptr) {
    state_.hasPrimal = true;
    state_.mipColumnValues.assign(best, best + columns);
    state_.mipRowValues = std::move(rowValues);
    incumbent = context.minimisedObjective(best);
  }
  double bound = modelBound(boundOf(model), shift, objectiveShift);
  if (woundDown) {
    std::lock_guard lock(context.mutex);
    bound = context.bestBound;
  }
  if (context.boundsUnsettled.load()) {
    // An LP's objective may have passed its optimum (PolledClp): what CBC
    // proved from it, and its bound, do not stand; the incumbent does.
    {
      std::lock_guard lock(context.mutex);
      bound = std::min(bound, context.bestBound);
    }
    if (state_.status == ModelStatus::Optimal || state_.status == ModelStatus::Infeasible) {
      state_.status = state_.hasPrimal ? ModelStatus::SolutionLimit : ModelStatus::Unknown;
    }
  }
  double taken = kInf;
  {
    std::lock_guard lock(context.mutex);
    taken = context.bestIncumbent;
  }
  if (!woundDown && !state_.hasPrimal && taken < kInf && state_.status == ModelStatus::Infeasible) {
    // CBC cuts off every node against the incumbent it holds; one it drops
    // later leaves those nodes cut off all the same. Under `40012539.5 x0
    // - 116825242.5 x1 <= -3e-6`, the feasibility pump's (0, 0), 8.4e-7
    // off a bound of the presolved rows, was taken at 0, the branch x1 = 1
    // (the optimum -1671655) was cut off against it, and the search ended
    // with no solution: INCONSISTENT (price-chains seed 2602379). A search
    // that took a point and ends with none proves no infeasibility, and
    // nothing below that point's value.
    bound = std::min(bound, directedSum(taken, -std::fabs(model.getCutoffIncrement()), -1));
    state_.status = ModelStatus::Unknown;
  }
  const double shortfall = modelBound(heldToRoundingShortfalls(context, kInf), shift, objectiveShift);
  if (shortfall < bound) {
    // A node CBC closed at a rounded point that lost more than a hair of
    // its relaxation (PolledClp::settleRoundingCheck): its claim stands
    // only where the incumbent is within the gap of that node's value, and
    // no infeasibility is proven.
    bound = shortfall;
    const double gap = std::max(model.getAllowableGap(), model.getAllowableFractionGap() * std::fabs(incumbent));
    if (state_.status == ModelStatus::Infeasible ||
        (state_.status == ModelStatus::Optimal && !(incumbent - bound <= gap))) {
      state_.status = state_.hasPrimal ? ModelStatus::SolutionLimit : ModelStatus::Unknown;
    }
  }
  if ((state_.status == ModelStatus::Optimal || woundDown) && state_.hasPrimal) bound = std::min(bound, incumbent);
  state_.mipDualBound = context.userValue(bound);
  std::lock_guard lock(context.mutex);
  context.integral.finish(context.seconds(), context.userValue(incumbent), state_.mipDualBound);
  state_.primalDualIntegral = context.integral.value();
  state_.integralValid = true;
}

std::vector<double> MipSolverImpl::rowActivities(const double* columnValues) const {
  std::vector<double> rows(static_cast<std::size_t>(solver_->getNumRows()), 0.0);
  if (const CoinPackedMatrix* matrix = solver_->getMatrixByCol()) {
    for (int j = 0; j < solver_->getNumCols(); ++j) {
      const CoinBigIndex end = matrix->getVectorStarts()[j] + matrix->getVectorLengths()[j];
      for (CoinBigIndex k = matrix->getVectorStarts()[j]; k < end; ++k) {
        rows[matrix->getIndices()[k]] += matrix->getElements()[k] * columnValues[j];
      }
    }
  }
  return rows;
}

bool MipSolverImpl::satisfiesModel(const double* columnValues, const std::vector<double>& rowValues) const {
  // A little looser than CBC's own tolerances, which hold on its scaled
  // copy of the model.
  constexpr double kTolerance = 1e-6;
  constexpr double kIntegrality = 1e-5;
  const auto within = [](double value, double lower, double upper) {
    return value >= lower - kTolerance * std::max(1.0, std::fabs(lower)) &&
           value <= upper + kTolerance * std::max(1.0, std::fabs(upper));
  };
  for (int j = 0; j < solver_->getNumCols(); ++j) {
    const double x = columnValues[j];
    if (!std::isfinite(x) || !within(x, solver_->getColLower()[j], solver_->getColUpper()[j])) return false;
    if (solver_->isInteger(j) && std::fabs(x - std::round(x)) > kIntegrality) return false;
  }
  for (int i = 0; i < solver_->getNumRows(); ++i) {
    if (!within(rowValues[i], solver_->getRowLower()[i], solver_->getRowUpper()[i])) return false;
  }
  return true;
}

}  // namespace vorlan::mipsolver
