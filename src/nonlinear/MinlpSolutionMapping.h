// The two conversions between the mixed-integer engine's solver vectors
// (one double per light DFF node) and the decisions of the user's model.
//
// Decoding turns a solver vector into decision values for publication:
// the decisions presolve fixed come from the environment's records
// (applyFixedDecisions), every other number decision from the value of its
// node, an interval decision from its start and end variables. A decoded
// solution is never handed out before the model itself has judged it: the
// decode evaluates the decisions on the user's model and hands out a
// CheckedDecode, whose decisions only an accepted (feasible) decode gives;
// a rejected decode is counted and traced on "minlp". The task publishes
// an accepted decode with the model's own bounds:
//   if (d.accepted()) publishCandidate(d.bounds(), [&](BDecisions& out) { d.writeTo(out); });
//
// Encoding (receiveSolution) turns a solution of another task or of the
// user into a solver vector, kept as the external solution when it is
// feasible, complete on the DFF's variables and better than the one held.
//
// A list or set decision is read from the linearization's tables, by the
// first that holds it: the elements presolve or the linearization fixed in
// it (in stored order) and every element whose boolean variable is selected
// (value above 0.5), in increasing order; the selected presence literals of
// a sequenced list sorted by their counts of predecessors; the route of a
// list of a fleet; the tour of a list linearized as one cycle through its
// closing node. A walk over arcs stops at a value it meets twice, so a
// vector whose arcs do not form paths (fractional or corrupted) still
// decodes, to a solution the model's check then rejects. A decision none of
// the tables holds decodes to the empty collection.
//
// An incoming set sets each element variable of its decision to 1 when the
// set holds the element and to 0 otherwise. A list has no encoding: its
// incoming value is only checked to be a collection, and the variables of
// its linearization, left without a value, drop the solution.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"
#include "nonlinear/MinlpLinearization.h"
#include "presolve/Preprocessor.h"

namespace vorlan {

class BDynamicCollection;
class BModel;
class BSolution;
class DffEnvironment;
class LightDff;
class MinlpEnvironment;

// The variables the linearization gave to decisions that are not numbers,
// keyed by the decision's model expression (as the node map is); a
// variable is a node of the light DFF.
struct MinlpDecisionLinks {
  // Interval decision -> (start variable, end variable).
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> intervalVariables;
};

// What the mapping reads; everything is owned elsewhere and outlives it.
struct MinlpMappingSources {
  BModel* model = nullptr;
  const LightDff* dff = nullptr;
  // Per model expression its DFF node, or -1.
  const std::vector<std::uint32_t>* nodeMap = nullptr;
  const std::vector<FixedScalarValue>* fixedScalarValues = nullptr;
  const std::vector<std::uint32_t>* removedCollections = nullptr;
  const std::vector<FixedIntervalValue>* fixedIntervalValues = nullptr;
  const MinlpDecisionLinks* links = nullptr;
  // Optional (null: no set was linearized). By model expression of a set
  // decision, one DFF node per element of its universe: the boolean
  // variable saying that the element is in the set, -1 (kNoNode) for none.
  const LinearizationNodeTable* setElementVariables = nullptr;
  // Optional. By model expression of a list or set decision, elements that
  // are in it whatever the solution (no variable involved), in the order
  // the collection holds them.
  const LinearizationNodeTable* fixedCollectionElements = nullptr;
  // Optional. By model expression of a list linearized as one tour, its
  // arcs {list, {origin, destination, variable}}; destination n (the
  // domain size) closes the tour.
  const LinearizationLinkTable* cycleArcs = nullptr;
  // Optional. By model expression of each list of a linearized fleet, the
  // fleet's arcs {list, {origin, destination, variable}} (every list of the
  // fleet holds the same arcs); node n (the item count) is the depot.
  const LinearizationLinkTable* routingArcs = nullptr;
  // Optional. By model expression of each list of a fleet of distinct
  // trucks, its assignments {list, {customer, variable}}: the list holds
  // the customers whose variable is selected.
  const LinearizationLinkTable* vehicleAssignment = nullptr;
  // Optional. By model expression of a list linearized with one literal
  // per value and one per pair of values: its entries {value, literal},
  // the value in the list when the literal is selected, and its records
  // {before, after, literal}, `before` preceding `after` when selected.
  const LinearizationLinkTable* permutationPositions = nullptr;
  const LinearizationLinkTable* permutationOrderArcs = nullptr;
};

// The sources an environment exported; its DFF must exist.
MinlpMappingSources mappingSourcesOf(const DffEnvironment& environment, const MinlpDecisionLinks& links);
// The same with the set tables of the mixed-integer environment's last
// linearization (its element-node table and its state link table).
MinlpMappingSources mappingSourcesOf(const MinlpEnvironment& environment, const MinlpDecisionLinks& links);

// Writes the decisions presolve fixed into `buffer`: a number through the
// clamping setter of its decision's kind (a float decision takes the double
// whose bits were recorded), a removed list or set decision the empty
// collection, a fixed interval its recorded pair. Each is marked defined.
void applyFixedDecisions(const BModel& model, const std::vector<FixedScalarValue>& fixedScalarValues,
                         const std::vector<std::uint32_t>& removedCollections,
                         const std::vector<FixedIntervalValue>& fixedIntervalValues, BDecisions& buffer);
// The same with the records of `environment`.
void applyFixedDecisions(const DffEnvironment& environment, BDecisions& buffer);

// A decoded solution as the user's model judged it. Made by
// MinlpSolutionMapping::decodeSolution only.
class CheckedDecode {
public:
  // The model found no violated constraint and every objective defined.
  bool accepted() const noexcept { return bounds_.infeasibility() == 0; }
  // The model's own infeasibility count and objective values.
  const BPrimalBounds& bounds() const noexcept { return bounds_; }
  // The decoded decisions of an accepted decode; std::logic_error
  // "A rejected solution cannot be published" for a rejected one.
  const BDecisions& decisions() const;
  // Copies the decisions of an accepted decode into `out` (the publication's
  // writer); the same error for a rejected one.
  void writeTo(BDecisions& out) const;

private:
  friend class MinlpSolutionMapping;
  CheckedDecode(BDecisions decisions, BPrimalBounds bounds)
      : decisions_(std::move(decisions)), bounds_(std::move(bounds)) {}

  BDecisions decisions_;
  BPrimalBounds bounds_;
};

// What became of a received solution.
enum class ReceivedSolutionStatus : std::uint8_t {
  Taken,                  // now the external solution
  IgnoredInfeasible,      // its bounds carry an infeasibility count
  IgnoredLiftedObjective, // the first objective has lifted nodes
  IgnoredNotBetter,       // not strictly better than the held one
  DroppedMissingValue,    // a variable without a value
  DroppedOutOfBounds,     // a variable outside its bounds
};

struct ReceivedSolution {
  ReceivedSolutionStatus status = ReceivedSolutionStatus::Taken;
  // Empty when taken; otherwise why not, e.g. "Solution dropped: variable
  // node 4 has value 7 outside [0, 5]".
  std::string message;
};

class MinlpSolutionMapping {
public:
  // `sources` must name every record, the DFF included.
  explicit MinlpSolutionMapping(const MinlpMappingSources& sources);
  ~MinlpSolutionMapping();
  MinlpSolutionMapping(const MinlpSolutionMapping&) = delete;
  MinlpSolutionMapping& operator=(const MinlpSolutionMapping&) = delete;

  // The presolve-fixed decisions into `buffer` (see the free function).
  void applyFixedDecisions(BDecisions& buffer) const;

  // Decodes `values` (one per DFF node) over `base` (the values a decision
  // without a variable keeps): the fixed decisions first, then every other
  // decision in the model's order. The decisions are then evaluated on the
  // model; a rejected decode is counted and traced on "minlp" at level 1
  // ("Decoded solution rejected by the model (<bounds>)").
  [[nodiscard]] CheckedDecode decodeSolution(const std::vector<double>& values, const BDecisions& base);
  // The same over a buffer of defaults.
  [[nodiscard]] CheckedDecode decodeSolution(const std::vector<double>& values);
  // The same over a buffer of defaults, the model's evaluation abandoned
  // once `abandon` answers true (asked between its steps): empty then, and
  // nothing counted.
  [[nodiscard]] std::optional<CheckedDecode> decodeSolution(const std::vector<double>& values,
                                                            const std::function<bool()>& abandon);

  // Takes an incoming solution (its decision values and objective bounds)
  // as the external solution when it is feasible, better than the held one
  // and complete: every variable of the DFF gets a value within its bounds
  // (a lifted variable takes the value of its bounds nearest to 0). A list,
  // set or interval decision whose value is of another kind throws
  // std::bad_variant_access.
  [[nodiscard]] ReceivedSolution receiveSolution(const BDecisions& values, const BPrimalBounds& bounds);

  // Null until a solution was taken.
  const std::vector<double>* externalSolution() const noexcept {
    return external_ ? &*external_ : nullptr;
  }
  // The primal bounds of a solver vector: per objective the value of its
  // node (an integer objective rounded outward), infeasibility 0.
  BPrimalBounds boundsOfVector(const std::vector<double>& x) const;

  std::uint64_t rejectedDecodes() const noexcept { return rejected_; }

private:
  void decodeInto(const std::vector<double>& values, BDecisions& buffer) const;
  // Evaluates `decisions` on the model (abandoned when `abandon`, if not
  // null, answers true: empty then) and counts and traces a rejection.
  std::optional<CheckedDecode> judge(BDecisions decisions, const std::function<bool()>* abandon);
  // The value of the list or set decision of model expression `expression`:
  // its fixed elements and selected element variables, else the tour its
  // selected arcs walk from the closing node back to it (a walk that
  // repeats a value or leaves the domain stops there).
  // A list of a fleet is the route its selected arcs walk from a selected
  // arc out of the depot not taken by an earlier list of the same decode
  // (`usedStartArcs`), the last such arc in arc order.
  std::unique_ptr<BDynamicCollection> decodeCollection(std::uint32_t expression, const std::vector<double>& values,
                                                       std::vector<std::uint32_t>& usedStartArcs) const;

  MinlpMappingSources sources_;
  std::vector<bool> fixedOrdinal_;  // per decision position: presolve fixed it
  std::unique_ptr<BSolution> check_;  // the model's judge, made on first use
  std::optional<std::vector<double>> external_;
  std::uint64_t rejected_ = 0;
};

}  // namespace vorlan
