// The solution object: one value for every expression of a model.
//
// Decision values are given by the host, a file or the search; every other
// value is computed on demand from them by the solution's evaluator
// (BSolutionPropagator) and cached until the next decision change. The
// solution also knows the infeasibility of its values, the dual bounds the
// search proved for it, and answers the status and gap questions through its
// objective comparator.
//
// Value representation, by the expression's current type:
//   boolean, integer    a signed 64-bit value (kIntUndefined: undefined)
//   double              a double (NaN: undefined)
//   interval            an owned BInterval (undefined when a bound is)
//   arrays, families    an owned BArray (none: undefined)
//   collections         an owned BCollection (none: undefined); a list or
//                       set decision holds a BDynamicCollection
// Scalars and each kind of owned object have their own slot vector, so that
// a value of one kind can never be read, or freed, as another: an
// argument-dependent expression may change kind from one lambda use to the
// next, and the evaluator restores each kind from its own undo log.
//
// Values handed out. The host reads collection and array values through the
// export accessors, which mark the slot as handed out (and, for a view over
// other expressions' values, those slots too). The solution never frees a
// handed-out value while it lives: when it replaces or drops one (a change of
// the decisions or a rebuild drops every computed value; clear, the decision
// import and the collection setters replace decision collections, which
// in-place changes and rebuilds keep) it marks the value detached, so the C
// interface refuses every later access, and keeps it in a retired list freed
// with the solution. Values never handed out are freed at once.
//
// Not locked: a solution belongs to one thread at a time (the solver's is
// guarded by the solution synchronizer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/BInterval.h"
#include "model/BObjectiveBounds.h"

namespace vorlan {

class BArray;
class BCollection;
class BContainer;
class BDecisions;
class BDualBounds;
class BDynamicCollection;
class BModel;
class BObjectiveBounds;
class BSolutionPropagator;
class BSolver;
class ObjectiveComparator;

// Solution statuses, as reported by the comparator's status.
enum class SolutionStatus : std::int32_t { Inconsistent = 0, Infeasible = 1, Feasible = 2, Optimal = 3 };

class BSolution {
public:
  // Builds the slots and defaults for `model` (which must outlive the
  // solution and must be closed whenever values are read).
  explicit BSolution(BModel& model);
  ~BSolution();
  BSolution(const BSolution&) = delete;
  BSolution& operator=(const BSolution&) = delete;

  // Adapts the solution to the model after a close or reopen: slots for the
  // new expression count, fresh dual bounds, comparator and evaluator;
  // decisions that existed keep their values moved into their current
  // domains (and their assigned bits), new ones get their defaults.
  void rebuild();
  // Every decision back to its default, no value given, dual bounds reset.
  void clear();

  // --- decision setters (i is a decision) ---
  // Values from the host or a file: BuilderError from the domain check, and
  // nothing changes, when the value lies outside the decision's domain.
  void setIntChecked(std::uint32_t i, std::int64_t v);
  void setDoubleChecked(std::uint32_t i, double x);
  void setCollectionChecked(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection);
  // Values from the search: moved into the domain first, never refused.
  void setIntClamped(std::uint32_t i, std::int64_t v);
  void setDoubleClamped(std::uint32_t i, double x);
  void setCollectionClamped(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection);
  // An interval decision's value, checked against its domain; the
  // solution's interval object takes both bounds.
  void setIntervalChecked(std::uint32_t i, const std::pair<std::int64_t, std::int64_t>& value);
  // A number for any scalar decision: rounded to the nearest integer (with
  // a 1e-6 nudge upwards) for integral decisions, then clamped.
  void setNumber(std::uint32_t i, double x);
  // Appends to a list or set decision's collection. BuilderError "Value v
  // is out of range (must be in [0..n))." or "Value v is already
  // included."; nothing changes on error.
  void addToCollection(std::uint32_t i, std::int64_t v);
  void addAllToCollection(std::uint32_t i, const std::int64_t* values, std::uint32_t count);
  // Empties a list or set decision's collection in place: a handle to it
  // sees the empty collection.
  void clearCollection(std::uint32_t i);

  // --- readers (each evaluates i first when needed) ---
  // A double expression's value; any other value converted (undefined
  // integers give NaN, the integer infinities +-2^63).
  double doubleValue(std::uint32_t i);
  // The integer of a boolean or integer expression (undefined for others).
  std::int64_t intValue(std::uint32_t i);
  // The interval, collection or array value; null when undefined or of
  // another kind. Owned by the solution, valid until the next change.
  const BInterval* intervalValue(std::uint32_t i);
  const BCollection* collectionValue(std::uint32_t i);
  const BArray* arrayValue(std::uint32_t i);
  // Undefined value of the expression's kind; false for functions.
  bool isUndefined(std::uint32_t i);
  // A constraint whose value is not 1, or an objective with no valid value.
  bool isViolated(std::uint32_t i);

  // --- values handed out (see the top of this file) ---
  // collectionValue and arrayValue for a holder outside the solution: the
  // value's slot is marked as handed out, and so is every slot whose value
  // the array reads as a sub-value (the operands of an operand view, at any
  // depth). Null when undefined.
  const BCollection* exportCollection(std::uint32_t i);
  const BArray* exportArray(std::uint32_t i);
  // Values detached and kept until the solution is destroyed.
  std::size_t retiredCount() const noexcept { return retired_.size(); }

  // Computes i (and what it needs) unless it is a decision or already
  // computed for the current decisions.
  void ensureEvaluated(std::uint32_t i);
  // Makes the infeasibility known for the current decisions.
  void ensureStatus();
  // Evaluates every expression outside lambdas that is not computed for the
  // current decisions yet and counts the violated constraints and the
  // objectives without a valid value.
  void computeInfeasibility();
  // The same, asking `abandon` between expressions now and then (see
  // BSolutionPropagator::evaluateModel): false, with the infeasibility
  // still unknown, when it answered true.
  bool computeInfeasibility(const std::function<bool()>& abandon);
  // -1 unknown, 0 feasible, otherwise the count of violations.
  std::int32_t infeasibility() const noexcept { return infeasibility_; }

  // --- objective bounds ---
  // The infeasibility and the first n objective values into `bounds`.
  void fillObjectiveBounds(BObjectiveBounds& bounds, std::uint32_t n);
  // Takes the infeasibility and the first n objective values of `bounds`
  // as known, without evaluating (a solution received from a task).
  void setObjectiveValues(const BObjectiveBounds& bounds, std::uint32_t n);
  // Recomputes from the decisions each of the first n objectives that holds
  // an integer beyond 2^53 in magnitude (an infinity included): a task that
  // computes in doubles cannot know it exactly there. An objective that
  // comes out undefined adds to the infeasibility. Returns how many values
  // changed.
  std::uint32_t recomputeInexactObjectives(std::uint32_t n);
  void setDualBounds(const BDualBounds& bounds);
  void getDualBounds(BDualBounds& bounds, std::uint32_t n) const;
  // The exact rows' proof of the held point (ExactRowsProof), none by
  // default; the synchronizer sets it with each solution it takes. It
  // holds only while the objectives keep the values it names (see
  // ObjectiveComparator::status).
  void setExactRowsProof(std::optional<ExactRowsProof> proof) { exactRowsProof_ = std::move(proof); }
  const std::optional<ExactRowsProof>& exactRowsProof() const noexcept { return exactRowsProof_; }
  const BDualBounds& dualBounds() const noexcept { return *dualBounds_; }
  ObjectiveComparator& comparator() noexcept { return *comparator_; }

  // --- decision buffers (kind mismatches throw std::bad_variant_access) ---
  void exportDecisions(BDecisions& buffer);
  void importDecisions(const BDecisions& buffer);

  // "Inconsistent model", "Infeasible solution", "Feasible solution",
  // "Optimal solution", else "(Unknown status)".
  static const char* statusText(std::int32_t status);
  // The final check of a solve: recomputes every value from the decisions
  // and writes to the standard error stream each mismatch between what was
  // claimed and what holds. Never throws a check failure.
  void verify(double gapLimit);
  // The first evaluated floor, ceil or round of a double whose operand
  // sits at its tie within the doubles' reach: the rounded sum the
  // operator steps on (x + 1e-6, x - 1e-6, (x + 0.5) + 1e-6) is an integer
  // the exact sum does not reach, so that the step read holds at this
  // double alone (round(x) - round(x - 1) reads 2 at x = 2.499999 and 1
  // at every double around it). kNoRoundingTie when there is none.
  static constexpr std::uint32_t kNoRoundingTie = 0xffffffffu;
  std::uint32_t roundingAtItsTie() const;

  // --- state ---
  BModel& model() noexcept { return *model_; }
  const BModel& model() const noexcept { return *model_; }
  // The solver owning the solution (the C interface makes its state checks
  // on it); null for a solution of no solver.
  BSolver* optimizer() const noexcept { return optimizer_; }
  void setOptimizer(BSolver* optimizer) noexcept { optimizer_ = optimizer; }
  bool isAssigned(std::uint32_t i) const { return assigned_[i]; }
  // Marks or unmarks decision i as given explicitly, its value unchanged.
  void setAssigned(std::uint32_t i, bool on) { assigned_[i] = on; }
  bool isEvaluated(std::uint32_t i) const { return evaluated_[i]; }
  std::int32_t changeCount() const noexcept { return nbChanges_; }
  // Leading objectives the solution reports (the model's count by default;
  // a running phase's optimised objective + 1).
  std::uint32_t objectiveCount() const noexcept { return nbObjectives_; }
  void setObjectiveCount(std::uint32_t n) noexcept { nbObjectives_ = n; }
  BSolutionPropagator& propagator() noexcept { return *propagator_; }

  // --- raw slot access for the evaluator and readers that already ensured
  // evaluation; no evaluation, no change counting ---
  std::int64_t slotInt(std::uint32_t i) const { return scalars_[i]; }
  double slotDouble(std::uint32_t i) const;
  void setSlotInt(std::uint32_t i, std::int64_t v) { scalars_[i] = v; }
  void setSlotDouble(std::uint32_t i, double x);
  const BInterval* slotInterval(std::uint32_t i) const { return intervals_[i].get(); }
  const BCollection* slotCollection(std::uint32_t i) const { return collections_[i].get(); }
  const BArray* slotArray(std::uint32_t i) const { return arrays_[i].get(); }
  std::unique_ptr<BInterval>& intervalSlot(std::uint32_t i) { return intervals_[i]; }
  std::unique_ptr<BCollection>& collectionSlot(std::uint32_t i) { return collections_[i]; }
  std::unique_ptr<BArray>& arraySlot(std::uint32_t i) { return arrays_[i]; }
  void setEvaluatedBit(std::uint32_t i, bool on) { evaluated_[i] = on; }

private:
  // Drops every computed value and the infeasibility when decisions changed.
  void invalidateIfChanged();
  void invalidate();
  void storeDecisionDefault(std::uint32_t i);
  void restoreDecision(std::uint32_t i, std::int64_t scalar, std::unique_ptr<BInterval>& interval,
                       std::unique_ptr<BCollection>& collection);
  void markChanged(std::uint32_t i, std::int32_t changes = 1);
  // Counts decision changes; the computed values handed out are retired at
  // once, so that the host cannot read values of the former decisions.
  void countChanges(std::int32_t changes);
  BDynamicCollection& decisionCollection(std::uint32_t i);
  // Stores a decision's new collection object, retiring the one it replaces
  // when that was handed out.
  void replaceDecisionCollection(std::uint32_t i, std::unique_ptr<BCollection> collection);
  // Marks a slot as handed out; an array's sub-values read from other slots
  // are marked with it, at any depth.
  void handOutCollection(std::uint32_t i);
  void handOutArray(std::uint32_t i);
  // Detaches the object and keeps it until the solution is destroyed.
  void retire(std::unique_ptr<BContainer> value);
  // Retires every handed-out value that is not a decision's own.
  void retireComputedValues();
  // The objective at `position` as a double (integer infinities as IEEE
  // infinities, undefined as NaN).
  double objectiveAsDouble(std::uint32_t position);
  // An operand's value in the text of a violated comparison; "NaN" when
  // undefined.
  void writeOperandValue(std::ostream& out, std::uint32_t e);

  BModel* model_;
  // Invariant: every vector holds one entry per expression of the model at
  // the last rebuild; decisions always hold a value of their kind (a list or
  // set decision a BDynamicCollection).
  std::vector<std::int64_t> scalars_;  // int64 or double bits, by type
  std::vector<std::unique_ptr<BInterval>> intervals_;
  std::vector<std::unique_ptr<BCollection>> collections_;
  std::vector<std::unique_ptr<BArray>> arrays_;
  std::vector<bool> assigned_;
  std::vector<bool> evaluated_;
  // Handed-out marks, one per slot; the computed (non-decision) slots
  // among the marked ones are also listed, for retiring them at a change.
  std::vector<bool> collectionOut_;
  std::vector<bool> arrayOut_;
  std::vector<std::uint32_t> computedCollectionsOut_;
  std::vector<std::uint32_t> computedArraysOut_;
  // Detached values, freed with the solution.
  std::vector<std::unique_ptr<BContainer>> retired_;
  BSolver* optimizer_ = nullptr;
  std::unique_ptr<BDualBounds> dualBounds_;
  std::unique_ptr<ObjectiveComparator> comparator_;
  std::optional<ExactRowsProof> exactRowsProof_;
  std::unique_ptr<BSolutionPropagator> propagator_;
  std::int32_t infeasibility_ = -1;
  std::int32_t nbChanges_ = 0;
  std::uint32_t nbObjectives_ = 0;
};

// Finds why an expression is undefined: the deepest undefined operand behind
// it, breadth first.
class UndefinedCauseFinder {
public:
  explicit UndefinedCauseFinder(BSolution& solution) : solution_(solution) {}

  // -1 when i is not undefined; otherwise the last undefined expression
  // reached breadth first from i (i itself when no operand is undefined),
  // except that a read at a constant position outside every value of the
  // list or array it reads (undefined whatever the decisions) wins: the last
  // such one reached.
  std::int64_t find(std::uint32_t i);

private:
  BSolution& solution_;
  std::vector<bool> visited_;
  std::deque<std::uint32_t> queue_;
};

// The decision values of `solution` in a new buffer, stored through the
// checked setters; a position is defined when the solution says the decision
// was given. BuilderError when a value lies outside its decision's domain.
BDecisions decisionsOf(const BSolution& solution);

}  // namespace vorlan
