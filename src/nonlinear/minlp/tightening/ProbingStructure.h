// The probing engine of one factored model: bound tightening by trial.
//
// A probe restricts one variable (or the objective, or the binaries of a
// clique) to part of its range, propagates in the restricted mode of the
// model's FBBTStructure and reads the outcome. A probe that ends
// inconsistent proves that no feasible point lies in the tried part, so the
// opposite restriction is applied for real; when both values of a
// binary-like variable stay feasible, the bounds implied in both branches
// are merged (their hull), and a variable fixed to different values in the
// two branches is reported as an implication.
//
// Saved state. Probes run on the live domain and are undone from a saved
// copy of it (bounds, objective bounds, consistency flag); proven
// tightenings are committed into the copy. Between snapshot() and
// writeBack() a change recorder observes the domain; commit() and undo()
// touch only the variables it listed and those the propagation engine
// lists as overwritten (its entries that overwrite a variable's bounds
// bypass the observers and keep their list in restricted mode only). Every
// probing entry starts with snapshot() and ends with writeBack(), so that
// afterwards the domain holds exactly the committed tightenings. The primal
// heuristics use the same four operations to try values of a variable.
//
// Soundness: a probe removes a part of a range only when the propagation
// proves it empty (beyond the domain's inconsistency tolerance); a hull
// covers every branch that may hold a feasible point. Only a saved state
// that turns inconsistent after a commit means that the model has no
// feasible point; probing then stops and leaves the flag in the domain.
//
// Invariants: while a snapshot exists, a variable whose live bounds differ
// from its saved ones is in the recorder's list or in the engine's list of
// overwritten variables; the change records' bitsets mark exactly their
// listed variables; the clique accumulators hold their neutral values
// outside a clique.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"

namespace vorlan {

class DomainCheckpoint;
class FactoredModel;
struct MinlpStatistics;

// The kind of variable probing, with the tag it writes in the log.
enum class ProbingKind : std::int32_t {
  Boolean = 0,  // "BPRB": binary-like variables
  Integer = 1,  // "IPRB": general integers (not binary-like, not dependent)
  Float = 2,    // "FPRB": continuous variables
  All = 3,      // "ABBT": every variable (branch-and-bound nodes)
};

// The work and proven tightenings of probing runs, accumulated for a
// caller (a presolve action, the node tightening).
struct ProbingCounters {
  std::uint64_t work = 0;
  std::uint64_t successes = 0;
};

// What boolean probing proved about a variable fixed in both branches of a
// binary-like variable: at every feasible point, `dependent` equals
// `atLower` when `probed` is at `probedLower` and `atUpper` when it is at
// `probedUpper` (its only two values).
struct ProbingImplication {
  std::uint64_t probed = 0;
  double probedLower = 0.0;
  double probedUpper = 0.0;
  std::uint64_t dependent = 0;
  double atLower = 0.0;
  double atUpper = 0.0;
};

class ProbingStructure {
public:
  // Reads the model's objective bounds and consistency flag as the saved
  // scalars; the model must outlive the structure.
  explicit ProbingStructure(FactoredModel& model);
  ~ProbingStructure();
  ProbingStructure(const ProbingStructure&) = delete;
  ProbingStructure& operator=(const ProbingStructure&) = delete;

  // For a (re)built model: drops any saved state, sizes the per-variable
  // records for the model's variables and clears them, clears the
  // implication list and reads the saved scalars from the domain again.
  void reset();

  // Saved-state operations.
  // Copies the domain's bounds, objective bounds and consistency flag into
  // the saved state and starts recording the variables that change.
  void snapshot();
  // Copies the whole saved state back into the domain (without telling
  // the domain's observers) and stops recording; nothing without a
  // snapshot.
  void writeBack();
  // The live bounds of every changed variable, the objective bounds and the
  // flag become the saved state; the change list is emptied. Throws
  // std::logic_error without a snapshot.
  void commit();
  // The saved bounds of every changed variable, the saved objective bounds
  // and flag go back into the domain; the change list is emptied. Throws
  // std::logic_error without a snapshot.
  void undo();
  bool hasSnapshot() const noexcept { return saved_ != nullptr; }
  // The saved bounds of v; those of the domain without a snapshot.
  double savedLowerBound(std::uint64_t v) const;
  double savedUpperBound(std::uint64_t v) const;
  // The variables the recorder saw change since the last snapshot, commit
  // or undo (empty without a snapshot).
  const std::vector<std::uint64_t>& changedVariables() const noexcept;

  // Probing entries. Each snapshots, probes, writes back, and restores on
  // every exit path the propagation flags, the domain's tightening
  // tolerance and the rounding mode. `counters` may be null.
  // Probes every candidate of a kind (at most "maxAbbtVars" of them, from
  // the highest index down). Throws std::invalid_argument for a kind code
  // outside 0..3.
  void probeVariables(ProbingKind kind, ProbingCounters* counters = nullptr);
  // The presolve's boolean probing: clique probing first (when
  // "minlpCliqueProbingEnabled"), then the binary-like variables the
  // cliques did not touch; `implications` receives the implications found.
  // Nothing without a binary variable.
  void probeBooleans(ProbingCounters* counters, std::vector<ProbingImplication>& implications);
  // Shrinks the objective bounds from above and from below by probing
  // 5% slices until a slice is feasible or the bounds are within
  // "gapLimit".
  void probeObjective(ProbingCounters* counters = nullptr);

  // The per-probe work limit of a kind: "abbtTicks" when nonzero, else
  // max("minAbbtTicks", min(10 x variables, 2 x size, 50000, 100000000 /
  // (2 x min(c, 20000)))) with c the number of variables of the kind
  // (binaries, general integers, continuous, all; at least 1).
  std::uint64_t probeWorkLimitOf(ProbingKind kind) const;
  // The limit the probes of the current run use.
  std::uint64_t probeWorkLimit() const noexcept { return probeWorkLimit_; }
  // The tag of the current or last variable-probing run ("" before one).
  const std::string& tag() const noexcept { return tag_; }
  // The implications of the current boolean-probing run (emptied at the
  // start and at the end of every variable-probing run).
  const std::vector<ProbingImplication>& implications() const noexcept { return implications_; }

  // Integer with saved upper bound = saved lower bound + 1.
  bool isBinaryLike(std::uint64_t v) const;

  FactoredModel& model() const noexcept { return *model_; }

  // The saved objective bounds and consistency flag (kept in step with the
  // saved state by every saved-state operation; read them, do not write).
  double startObjectiveLowerBound;
  double startObjectiveUpperBound;
  bool startConsistent;
  // The number of probes run since the last reset.
  std::uint64_t probes = 0;
  // Where the probing adds its figures ("minlp.abbt.*", "minlp.time.abbt",
  // "minlp.time.abbtObj"); when null, those of the model's propagation
  // engine; nothing when both are null. Not owned.
  MinlpStatistics* statistics = nullptr;

  // The value simplest to state in [a, b]: a when a = b; else the rounded
  // midpoint floor((a + b) / 2 + 0.5 + 1e-6) when it lies in [a, b]; else
  // a when a >= 0, b when b <= 0, else 0.
  static double simplestValue(double a, double b) noexcept;

private:
  // The variables one feasible probe changed, with their new bounds, and a
  // bitset of them.
  struct ChangeRecord {
    std::vector<std::uint64_t> variables;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<bool> marked;
    std::vector<std::size_t> position;  // index in `variables` of a marked variable
    void clear();
    void add(std::uint64_t v, double lo, double hi);
  };
  // What an entry changes for its duration: the rounding mode, the domain's
  // tightening and feasibility tolerances, the propagation's restricted
  // flags and nesting counter; on the way out, whichever it is, the saved
  // state is written back and the time recorded.
  class EntryFrame {
  public:
    EntryFrame(ProbingStructure& owner, double tolerance, bool objectiveInRestricted);
    ~EntryFrame();
    EntryFrame(const EntryFrame&) = delete;
    EntryFrame& operator=(const EntryFrame&) = delete;

  private:
    ProbingStructure& owner_;
    std::int64_t start_;
    RoundingModeGuard rounding_;
    double savedTolerance_;
    double savedFeasibility_;
    bool savedRestricted_;
    bool savedObjectiveInRestricted_;
    bool savedFullRun_;
  };

  MinlpStatistics* statisticsRecord() const noexcept;
  bool stopRequested();
  bool savedConsistent() const noexcept { return startConsistent; }
  void syncScalars();
  // Commits (keepLive) or undoes the variables the propagation engine
  // overwrote without telling the domain's observers.
  void takeOverwrittenVariables(bool keepLive);
  void countTightening(ProbingCounters* counters);
  void addProbeWork(std::uint64_t work, bool infeasible, ProbingCounters* counters);
  void addApplyWork(std::uint64_t work, ProbingCounters* counters);

  // The propagation loop over what is queued, under the per-probe limit;
  // returns the work spent. Leaves the queue empty.
  std::uint64_t propagateQueued();
  // Empties the propagation queue.
  void dropQueued();
  // Overwrites the live bounds of v with [lo, hi] (observers told) and
  // queues v.
  void overwrite(std::uint64_t v, double lo, double hi);

  void runVariableProbing(ProbingKind kind, const char* tag, bool presolve, ProbingCounters* counters);
  void buildCandidates(ProbingKind kind);
  // Integer variables fixed by a two-term integral equality to a
  // binary-like variable.
  std::vector<bool> dependentIntegers() const;

  // One probe of v in [a, b]: true when it proved [a, b] empty. A feasible
  // probe's changes go into `record` when it is not null.
  bool probe(std::uint64_t v, double a, double b, ProbingCounters* counters, ChangeRecord* record = nullptr);
  // Applies [x, saved upper], resp. [saved lower, x], to v, propagates and
  // commits.
  void raiseLowerBound(std::uint64_t v, double x, ProbingCounters* counters);
  void lowerUpperBound(std::uint64_t v, double x, ProbingCounters* counters);
  // Applies [lo, hi] (within the saved bounds) to v, propagates and
  // commits.
  void applyBounds(std::uint64_t v, double lo, double hi, ProbingCounters* counters);

  void probeOne(std::uint64_t v, ProbingCounters* counters);
  void probeBinary(std::uint64_t v, ProbingCounters* counters);
  void probeInteger(std::uint64_t v, ProbingCounters* counters);
  void probeIntegerFromAbove(std::uint64_t v, ProbingCounters* counters);
  void probeIntegerFromBelow(std::uint64_t v, ProbingCounters* counters);
  void probeContinuous(std::uint64_t v, ProbingCounters* counters);
  void shrinkFromAbove(std::uint64_t v, ProbingCounters* counters);
  void shrinkFromBelow(std::uint64_t v, ProbingCounters* counters);
  void mergeBranches(std::uint64_t v, double lb, double ub, ProbingCounters* counters);

  // Clique probing (ProbingCliques.cpp): marks every variable of a probed
  // clique in `touched_`.
  void probeCliques(ProbingCounters* counters);
  // Probes the scenarios of one clique; true when one was infeasible or a
  // bound got tighter.
  bool probeClique(const std::vector<std::pair<std::uint64_t, bool>>& literals, bool atMostOne,
                   ProbingCounters* counters);

  // Objective probing (ProbingObjective.cpp).
  void shrinkObjective(ProbingCounters* counters);
  // One side of the objective shrinking; `fromAbove` probes the top slice.
  void shrinkObjectiveSide(bool fromAbove, ProbingCounters* counters);

  FactoredModel* model_;
  std::unique_ptr<DomainCheckpoint> saved_;
  std::vector<std::uint64_t> candidates_;
  std::uint64_t position_ = 0;
  std::uint64_t toVisit_ = 0;
  std::uint64_t nextStep_ = 100;
  std::string tag_;
  std::uint64_t probeWorkLimit_ = 0;
  ChangeRecord atLower_;
  ChangeRecord atUpper_;
  // Clique accumulators: the smallest implied lower bound, the largest
  // implied upper bound and the number of feasible scenarios that changed
  // the variable; `accumulated_` lists the variables with a count.
  std::vector<double> cliqueLower_;
  std::vector<double> cliqueUpper_;
  std::vector<std::uint32_t> cliqueCount_;
  std::vector<std::uint64_t> accumulated_;
  std::vector<bool> touched_;  // variables of the probed cliques
  std::vector<ProbingImplication> implications_;
};

}  // namespace vorlan
