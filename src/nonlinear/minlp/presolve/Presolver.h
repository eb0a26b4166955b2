// The state of one presolve of a factored model, and the editing
// operations its actions share.
//
// A Presolver wraps a FactoredModel that it edits in place: the model keeps
// its variables, bounds, objective and constraint vectors; the Presolver
// adds the postsolve stack that receives a record for every change of the
// variables, the round bookkeeping, the validity flags of the occurrence
// indexes and the list of running actions. A solve configuration creates it
// on its stack for one run(), then takes over the postsolve records.
//
// Deletion conventions shared by every action: a row is deleted by setting
// its constant to NaN, a relation by setting its variable fields to
// kDeletedIndex; deleted items stay in their vectors until the clean-up pass
// compacts them. Infeasibility is the model's consistency flag, never an
// exception; once it is clear no further action runs.
//
// The rounds run with the rounding mode upward; every interval end that an
// edit operation computes is rounded outward.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class FactoredModel;
class PostsolveStack;
class RandomGenerator;
class SparseLinearEq;
class SparseLinearIneq;
class SparseQuadraticEq;
class SparseQuadraticIneq;
struct NlpParameters;

// The marker of a deleted relation in its variable fields.
inline constexpr std::uint64_t kDeletedIndex = 2147483647;

// The creators of the presolve actions by four-letter code, with the
// clean-up pass run after every reducing action. An action is created only
// when its code is registered here; a sequence builder traces the codes
// that are not (see PresolvePlan). registerPresolveActions fills the
// standard table from one list.
struct PresolveActionFactories {
  using Factory = std::function<std::unique_ptr<PresolveAction>(const NlpParameters&)>;

  std::map<std::string, Factory> actions;
  // The relation linearizer in its full mode (every relation linearized).
  Factory fullRelationLinearizer;
  // Deletes the satisfied, empty and deleted items and compacts the vectors.
  std::function<void(Presolver&)> cleanUp;
};

// Adds every action that this library builds to `factories`.
void registerPresolveActions(PresolveActionFactories& factories);
// The table registerPresolveActions fills, built on first use.
const PresolveActionFactories& standardPresolveActions();

// The sequences of a solve configuration, built on first use and kept, so
// that an action keeps its state and execution count from one presolve to
// the next. Slot 0 is the MIP sequence, 1 the main, 2 the probing and 3 the
// linearization sequence.
class PresolvePlan {
public:
  static constexpr std::size_t kMip = 0;
  static constexpr std::size_t kMain = 1;
  static constexpr std::size_t kProbing = 2;
  static constexpr std::size_t kLinearization = 3;

  PresolvePlan() = default;
  PresolvePlan(const PresolvePlan&) = delete;
  PresolvePlan& operator=(const PresolvePlan&) = delete;

  // Every present slot deep-copied.
  std::unique_ptr<PresolvePlan> clone() const;

  std::array<std::unique_ptr<PresolveSequence>, 4> slots;
};

class Presolver {
public:
  // Over a model whose indexes are built: every validity flag true.
  Presolver(FactoredModel& model, PresolvePlan& plan, PostsolveStack& postsolve, RandomGenerator& random,
            MinlpStatistics& statistics, const PresolveActionFactories& factories = standardPresolveActions());
  Presolver(const Presolver&) = delete;
  Presolver& operator=(const Presolver&) = delete;

  // The driver: runs the selected sequences, carries the initial solutions
  // through them, logs the presolve table and fills the statistics.
  void run();
  // Linearizes the model's relations outside any sequence.
  void linearizeRelations();

  // Sequence builders: each returns a new sequence holding the actions of
  // its slot whose switches are set, in slot order.
  std::unique_ptr<PresolveSequence> buildMipSequence();
  std::unique_ptr<PresolveSequence> buildMainSequence();
  std::unique_ptr<PresolveSequence> buildProbingSequence();
  std::unique_ptr<PresolveSequence> buildLinearizationSequence();
  // Append the plan's sequences to `sequences`, building empty slots first.
  void selectMainSequence();
  void selectProbingSequence();
  // The linearization sequence, the probing sequence, the linearization
  // sequence again.
  void selectLinearizationSequences();
  // The linearization sequence, then the MIP sequence.
  void selectMipSequences();

  // The presolve log, through the model's trace.
  void logHeader();
  void logSummary(bool linearized);
  void logInitialSolution(const std::vector<double>& solution);

  // Rebuilds every index whose validity flag is clear. Every action calls it
  // before it reads an index.
  void refreshIndexes();
  // The linear-equality occurrences alone, when their flag is clear.
  void buildLinearEqualityIndex();
  // The clean-up pass of the factory table, when there is one.
  void cleanUp();

  // Model clean-up (ModelCleanUp.cpp). cleanUpModel is the pass the
  // standard table runs after every reducing action: simplifies the linear
  // and the quadratic rows, compacts every row and relation vector, drops
  // the model's cached binary-row index and implication table, normalizes
  // the model and refreshes the indexes. Afterwards no item is marked
  // deleted and every validity flag is set.
  void cleanUpModel();
  // Rows settled by their bounds are deleted (marked), one-term
  // inequalities become bounds, quadratic rows whose quadratic part is gone
  // or is one product move to the linear rows and the relations.
  void simplifyLinearConstraints();
  void simplifyQuadraticConstraints();
  // Each removes, in order, the marked and the trivially empty rows of its
  // vector; when the vector shrank, sets `changed` and clears `indexValid`
  // (the flag of the index over that vector).
  void removeDeletedLinearEqualities(std::vector<SparseLinearEq>& rows, bool& indexValid);
  void removeDeletedLinearInequalities(std::vector<SparseLinearIneq>& rows, bool& indexValid);
  void removeDeletedQuadraticEqualities(std::vector<SparseQuadraticEq>& rows, bool& indexValid);
  void removeDeletedQuadraticInequalities(std::vector<SparseQuadraticIneq>& rows, bool& indexValid);

  // Must be called immediately before a variable is appended to the model:
  // pushes the record that drops it again, grows `determined`, tells every
  // running action and invalidates every index.
  void prepareNewVariable();
  // Prepare and append an integer variable in [0, 1], resp. [-1e15, 1e15];
  // return its index.
  std::uint64_t addBinaryVariable();
  std::uint64_t addIntegerVariable();

  // Variable x takes the value a or the value b.
  void restrictToTwoValues(std::uint64_t x, double a, double b);
  // Variable i equals x or variable j equals y.
  void addValueDisjunction(std::uint64_t i, double x, std::uint64_t j, double y);
  // Appends z = (x >= value) for kind 0, (x <= value) for 1, (x == value)
  // for 2, z boolean.
  void addComparisonRelation(std::uint64_t z, std::uint64_t x, std::uint16_t kind, double value);
  // Comparison relation `relation`, whose operand the caller has replaced
  // by its own boolean z (z = (z op v)): fixes z or marks the model
  // inconsistent as the kind and v allow, then deletes the relation.
  void resolveSelfComparison(std::uint64_t relation);
  // No objective position and no occurrence in any row or relation; reads
  // the indexes, which the caller refreshes first.
  bool isVariableUnused(std::uint64_t v) const;

  FactoredModel& model;
  PresolvePlan& plan;
  PostsolveStack& postsolve;  // owned by the caller
  RandomGenerator& random;    // the frame draws nothing from it
  MinlpStatistics& statistics;
  const PresolveActionFactories& factories;
  bool changed = false;  // something was reduced in the current round
  // A variable whose value a postsolve record computes; never given a fixed
  // value by the variable cleaner.
  std::vector<bool> determined;
  std::vector<PresolveAction*> running;      // not owned
  std::vector<PresolveSequence*> sequences;  // run in order; not owned
  std::vector<std::optional<std::vector<double>>> initialSolutions;
  bool objectivePositionsValid = true;
  bool relationIndexValid = true;
  bool linearEqualityIndexValid = true;
  bool linearInequalityIndexValid = true;
  bool quadraticEqualityIndexValid = true;
  bool quadraticInequalityIndexValid = true;

private:
  // A new sequence of the listed codes, each created when its switch is on
  // and its code is registered.
  std::unique_ptr<PresolveSequence> buildSequence(const std::vector<std::string>& codes);
  PresolveSequence& slot(std::size_t index);
  void pushInitialSolutionsForward(bool traceFailures);
  void invalidateIndexes() noexcept;
};

}  // namespace vorlan
