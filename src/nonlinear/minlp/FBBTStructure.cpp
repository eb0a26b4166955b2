// The propagation loop: variables come out of the queue in the order they
// went in; each one runs the tightening steps of its rows and relations,
// whose bound changes queue their variables again through the observer.
#include "nonlinear/minlp/FBBTStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/AbsRelation.h"
#include "nonlinear/factored/BilinearRelation.h"
#include "nonlinear/factored/ComparisonRelation.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/MinMaxRelation.h"
#include "nonlinear/factored/OddPowerRelation.h"
#include "nonlinear/factored/PiecewiseRelation.h"
#include "nonlinear/factored/ProductRelation.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/factored/SparseQuadraticConstraint.h"
#include "nonlinear/factored/TrigoRelation.h"
#include "nonlinear/factored/UnaryRelation.h"

namespace vorlan {

namespace {
namespace fbbt_structure {

constexpr double kPropagationTolerance = 1e-9;

// Whether every variable field of a relation names a variable of the model
// (a deleted relation holds 2147483647 in its fields).
template <class Relation>
bool isLiveRelation(const Relation& r, std::uint64_t n) {
  // The relation types name their variable fields differently, so the test is chosen at compile
  // time and a branch for another type is not instantiated.
  if constexpr (std::is_same_v<Relation, MinRelation> || std::is_same_v<Relation, MaxRelation>) {
    if (r.result >= n) return false;
    return std::all_of(r.operands.begin(), r.operands.end(), [n](std::uint64_t v) { return v < n; });
  } else if constexpr (std::is_same_v<Relation, BilinearRelation>) {
    return r.factor1 < n && r.factor2 < n && r.result < n;
  } else {
    return r.argument < n && r.result < n;
  }
}

// One step of relation `index` of a kind, when it exists and is live;
// returns the work spent.
template <class Relation>
std::uint64_t tightenRelation(std::vector<Relation>& relations, std::uint64_t index, FactoredModel& model,
                              std::uint64_t sizeLimit) {
  if (index >= relations.size() || !isLiveRelation(relations[index], model.nbVariables)) return 0;
  if (relations[index].size() > sizeLimit) return 0;
  relations[index].tightenBounds(model.domain);
  // The full size is charged whether or not a bound moved, while a skipped relation costs nothing.
  return relations[index].size();
}

// One step of row `index`, when it exists and is not deleted.
template <class Row>
std::uint64_t tightenRow(std::vector<Row>& rows, std::uint64_t index, FactoredDomain& domain,
                         std::uint64_t sizeLimit) {
  if (index >= rows.size() || std::isnan(rows[index].constant)) return 0;
  if (rows[index].size() > sizeLimit) return 0;
  rows[index].tightenBounds(domain);
  return rows[index].size();
}

// Runs the steps of the rows listed for v and returns the work spent. An inconsistent domain ends
// the pass early, and a v past the end of the lists has no rows.
template <class Row>
std::uint64_t tightenRowsOf(std::vector<Row>& rows, const std::vector<std::vector<FactoredModel::RowOccurrence>>& lists,
                            std::uint64_t v, FactoredModel& model, std::uint64_t sizeLimit) {
  if (v >= lists.size()) return 0;
  std::uint64_t spent = 0;
  for (const auto& occurrence : lists[v]) {
    if (!model.domain.consistent) break;
    spent += tightenRow(rows, occurrence.first, model.domain, sizeLimit);
  }
  return spent;
}

// Restores the domain's tightening tolerance when the run ends.
class ToleranceScope {
public:
  ToleranceScope(FactoredDomain& domain, double tolerance) : domain_(domain), saved_(domain.minRelativeChange) {
    domain.minRelativeChange = tolerance;
  }
  ~ToleranceScope() { domain_.minRelativeChange = saved_; }
  ToleranceScope(const ToleranceScope&) = delete;
  ToleranceScope& operator=(const ToleranceScope&) = delete;

private:
  FactoredDomain& domain_;
  double saved_;
};

}  // namespace fbbt_structure
}  // namespace

// Only counts and queues: no propagation starts inside the notification, and v waits for its turn
// in run().
void FBBTStructure::FBBTCallback::onTighten(std::uint64_t v, double lo, double hi) {
  if (lo == hi) ++structure_->fixings;
  ++structure_->tightenings;
  structure_->push(v);
}

FBBTStructure::FBBTStructure(FactoredModel& model) : model_(&model) {}

// Leaves tightenings, ticks, work and workLimit as they are.
void FBBTStructure::reset() {
  queue_.clear();
  head_ = 0;
  queued_.assign(model_->nbVariables, false);
  stallRound = 2147483647;
  fixings = 0;
}

// The bit test keeps each variable in the waiting part at most once, however often its bounds
// change. A v beyond the bit vector extends it.
void FBBTStructure::push(std::uint64_t v) {
  if (v >= queued_.size()) queued_.resize(v + 1, false);
  if (queued_[v]) return;
  queued_[v] = true;
  queue_.push_back(v);
}

// Needs a waiting variable, which run() checks first. The bit is cleared before the steps of v
// run, so a step that tightens v again can queue it again.
std::uint64_t FBBTStructure::pop() {
  const std::uint64_t v = queue_[head_++];
  queued_[v] = false;
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
  } else if (head_ > 1024 && 2 * head_ > queue_.size()) {
    // Dropping the used front only when it exceeds both 1024 entries and half the vector keeps
    // pops cheap, since fewer entries move than were popped. With 2000 entries this happens at
    // head_ = 1025 and moves 975.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return v;
}

void FBBTStructure::propagate() {
  FactoredModel& model = *model_;
  if (!model.domain.consistent) return;
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  fbbt_structure::ToleranceScope tolerance(model.domain, fbbt_structure::kPropagationTolerance);
  // The objective step returns early while the objective is not marked prepared, so the
  // preparation comes before it.
  model.prepareQuadraticFunctions();
  queue_.clear();
  head_ = 0;
  queued_.assign(model.nbVariables, false);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) push(v);
  // With size 200 and 150 variables this is max(10000, 4000, 15000) = 15000.
  workLimit = std::max<std::uint64_t>({10000, 20 * model.size, 100 * model.nbVariables});
  work = 0;
  {
    FBBTCallback observer(*this, model.domain);
    // Bounds derived from the objective are thus in place before the first variable is taken. All
    // variables are queued already, so its notifications move the counters but do not lengthen the
    // queue.
    propagateObjective();
  }
  // run() books only the work done after its own start, so the objective step above is added to
  // ticks here.
  ticks += work;
  run();
}

void FBBTStructure::run() {
  FactoredModel& model = *model_;
  FBBTCallback observer(*this, model.domain);
  const std::uint64_t start = work;
  // The limit is tested between variables, so work can pass it by the steps of the last one.
  // Variables still waiting at that point stay queued with their bits set.
  while (head_ < queue_.size() && model.domain.consistent && work < workLimit) {
    propagateVariable(pop());
  }
  ticks += work - start;
  if (!model.domain.consistent) {
    // Bits and queue are emptied together, which keeps a bit set exactly for the waiting
    // variables. The bits of popped variables are clear already.
    for (std::size_t i = head_; i < queue_.size(); ++i) queued_[queue_[i]] = false;
    queue_.clear();
    head_ = 0;
  }
}

void FBBTStructure::propagateVariable(std::uint64_t v) {
  using namespace fbbt_structure;
  FactoredModel& model = *model_;
  // In heuristic mode the constraints larger than ten times the probing
  // size limit are skipped.
  const std::uint64_t limit =
      heuristicMode ? 10 * static_cast<std::uint64_t>(std::max(0, model.parameters->maxAbbtCtrSize))
                    : std::numeric_limits<std::uint64_t>::max();
  // Charged even when v occurs in no constraint, so that such variables count towards the limit
  // too. In heuristic mode a maxAbbtCtrSize of 20 lets constraints of size up to 200 through.
  work += 1;
  work += tightenRowsOf(model.linearEqs, model.linearEqOccurrences, v, model, limit);
  work += tightenRowsOf(model.linearIneqs, model.linearIneqOccurrences, v, model, limit);
  work += tightenRowsOf(model.quadraticEqs, model.quadraticEqOccurrences, v, model, limit);
  work += tightenRowsOf(model.quadraticIneqs, model.quadraticIneqOccurrences, v, model, limit);
  if (v < model.relationOccurrences.size()) {
    for (const auto& [kind, index] : model.relationOccurrences[v]) {
      if (!model.domain.consistent) break;
      switch (static_cast<RelationKind>(kind)) {
        case RelationKind::Unary: work += tightenRelation(model.unaryRelations, index, model, limit); break;
        case RelationKind::Trigo: work += tightenRelation(model.trigoRelations, index, model, limit); break;
        case RelationKind::OddPower: work += tightenRelation(model.oddPowerRelations, index, model, limit); break;
        case RelationKind::Bilinear: work += tightenRelation(model.bilinearRelations, index, model, limit); break;
        case RelationKind::Min: work += tightenRelation(model.minRelations, index, model, limit); break;
        case RelationKind::Max: work += tightenRelation(model.maxRelations, index, model, limit); break;
        case RelationKind::Piecewise: work += tightenRelation(model.piecewiseRelations, index, model, limit); break;
        case RelationKind::Abs: work += tightenRelation(model.absRelations, index, model, limit); break;
        case RelationKind::Product: work += tightenRelation(model.productRelations, index, model, limit); break;
        case RelationKind::Comparison: work += tightenRelation(model.comparisonRelations, index, model, limit); break;
      }
    }
  }
  // Placed last, so the objective's range is computed from the bounds that the rows and relations
  // have just tightened.
  if (model.domain.consistent && v < model.objectiveTermIndex.size() &&
      model.objectiveTermIndex[v] != FactoredModel::kAbsentIndex) {
    propagateObjective();
  }
}

void FBBTStructure::propagateObjective() {
  FactoredModel& model = *model_;
  FactoredDomain& domain = model.domain;
  const SparseQuadraticFunction& objective = model.objective;
  if (!domain.consistent || !objective.prepared || std::isnan(objective.constant)) return;
  work += objective.nbLinear + objective.nbQuadratic + 1;
  const DoubleInterval activity = objective.computeActivityBounds(domain);
  // A range with a NaN end proves nothing, so neither the objective bound nor the variables are
  // touched.
  if (std::isnan(activity.lo) || std::isnan(activity.hi)) return;
  const double lower = domain.objectiveLowerBound;
  const double upper = domain.objectiveUpperBound;
  // The upper bound is a cutoff from known solutions: a box with nothing
  // better than it is left to the caller, never declared empty here.
  if (!(activity.lo <= upper)) return;
  // The bound is only ever raised here: a weaker range leaves the stronger known bound in place.
  if (activity.lo > lower) domain.objectiveLowerBound = activity.lo;
  // The variables can gain only from a finite cutoff or from a known lower bound above the
  // computed range. For a range [2, 10] with lower 0 and upper 7, the lower bound becomes 2 and
  // the variables are tightened against [2, 7]. With lower 5 and no cutoff they are tightened
  // against [5, infinity]. With lower 0 and no cutoff only the bound moves to 2.
  if (upper < std::numeric_limits<double>::infinity() || lower > activity.lo) {
    objective.tightenVariableBounds(domain, {domain.objectiveLowerBound, upper}, activity);
  }
}

}  // namespace vorlan
