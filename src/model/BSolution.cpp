// Decision values, lazy evaluation of everything else, and the final check.
//
// Decision changes only count; the computed values are dropped at the next
// read (ensureEvaluated, ensureStatus), so a search that changes many
// decisions between two reads pays for one invalidation. Computed values
// handed out to the host are the exception: a change retires them at once,
// so that the host never reads a value of former decisions.
#include "model/BSolution.h"

#include <bit>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BOperandsArray.h"
#include "model/BSolutionPropagator.h"
#include "model/ObjectiveComparator.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

enum class DecisionKind : std::uint8_t { None, Int, Double, Interval, Collection };

// By operator: the kind is known even while the model is open and untyped.
DecisionKind decisionKind(const BModel& model, std::uint32_t e) {
  switch (model.op(e)) {
    case op::kBool:
    case op::kInt:
      return DecisionKind::Int;
    case op::kFloat:
      return DecisionKind::Double;
    case op::kInterval:
    case op::kOptionalInterval:
      return DecisionKind::Interval;
    case op::kList:
    case op::kSet:
      return DecisionKind::Collection;
    // Everything else is computed by the propagator, and its slot is only meaningful while its
    // evaluated flag is set.
    default:
      return DecisionKind::None;
  }
}

bool isDecision(const BModel& model, std::uint32_t e) { return decisionKind(model, e) != DecisionKind::None; }

using numeric_constants::kTwoPow63;

const char* comparisonSymbol(std::uint8_t code) {
  switch (code) {
    case op::kEq:
      return "==";
    case op::kNeq:
      return "!=";
    case op::kGeq:
      return ">=";
    case op::kLeq:
      return "<=";
    case op::kGt:
      return ">";
    // Stands for kLt, the one code left in the range from kEq to kLt that verify lets through.
    default:
      return "<";
  }
}

}  // namespace

BSolution::BSolution(BModel& model) : model_(&model) { rebuild(); }

BSolution::~BSolution() = default;

// --- life cycle ---

void BSolution::rebuild() {
  // The model changed: a proof of its former rows holds no more.
  exactRowsProof_.reset();
  const BModel& m = *model_;
  const std::uint32_t n = m.expressionCount();
  const auto oldCount = static_cast<std::uint32_t>(scalars_.size());

  // The new stores are built as locals and swapped in further down. After the swap these same
  // names hold the former values, which the restoring and retiring loops then read.
  std::vector<std::int64_t> scalars(n, 0);
  std::vector<std::unique_ptr<BInterval>> intervals(n);
  std::vector<std::unique_ptr<BCollection>> collections(n);
  std::vector<std::unique_ptr<BArray>> arrays(n);
  for (std::uint32_t e = 0; e < n; ++e) {
    // The operator is tested as well as the type, because in an open model an interval decision
    // may not be typed yet.
    if (m.type(e) == ExprType::Interval || decisionKind(m, e) == DecisionKind::Interval) {
      intervals[e] = std::make_unique<BInterval>(BInterval{kIntUndefined, kIntUndefined});
    }
  }
  infeasibility_ = -1;
  nbChanges_ = 0;
  nbObjectives_ = static_cast<std::uint32_t>(m.objectives().size());
  evaluated_.assign(n, false);
  // The former flags are moved aside before the members are refilled; they are needed once the
  // decisions have been restored.
  std::vector<bool> keptAssigned = std::move(assigned_);
  assigned_.assign(n, false);
  std::vector<bool> collectionsWereOut = std::move(collectionOut_);
  std::vector<bool> arraysWereOut = std::move(arrayOut_);
  collectionOut_.assign(n, false);
  arrayOut_.assign(n, false);
  // Emptied before any decision is restored: countChanges retires whatever these lists name, and
  // their indices refer to the former slots.
  computedCollectionsOut_.clear();
  computedArraysOut_.clear();

  auto dual = std::make_unique<BDualBounds>(m);
  // The comparator receives the record before its ownership moves to dualBounds_. Moving the
  // pointer leaves the record at the same address, and in this order the former comparator is gone
  // before the former record is destroyed.
  comparator_ = std::make_unique<ObjectiveComparator>(nullptr, *dual, this);
  dualBounds_ = std::move(dual);

  scalars_.swap(scalars);
  intervals_.swap(intervals);
  collections_.swap(collections);
  arrays_.swap(arrays);
  propagator_ = std::make_unique<BSolutionPropagator>(*this);

  // Slots are matched by expression index. Going from 10 expressions to 12, decisions among 0 to 9
  // keep their values as far as the domains allow and those at 10 and 11 get defaults; when the
  // model shrinks, values past the new end are dropped.
  const std::uint32_t kept = std::min(oldCount, n);
  for (std::uint32_t e = 0; e < kept; ++e) {
    if (isDecision(m, e)) restoreDecision(e, scalars[e], intervals[e], collections[e]);
  }
  for (std::uint32_t e = kept; e < n; ++e) {
    if (isDecision(m, e)) storeDecisionDefault(e);
  }
  // Restoring and defaulting go through countChanges, not markChanged, so they leave these flags
  // alone and the former ones can be carried over here.
  for (std::uint32_t e = 0; e < n; ++e) assigned_[e] = e < kept && keptAssigned[e];

  // Handed-out values of the former slots: a decision's collection kept as
  // its value stays handed out, every other one is retired.
  for (std::uint32_t e = 0; e < oldCount; ++e) {
    if (collectionsWereOut[e]) {
      // restoreDecision moves a collection out of the former slot only when it keeps it. A pointer
      // still present was therefore given up and must be retired; an empty one belongs to a
      // decision whose collection the host still holds under the same address.
      if (collections[e]) {
        retire(std::move(collections[e]));
      } else if (e < kept && isDecision(m, e)) {
        collectionOut_[e] = true;
      }
    }
    if (arraysWereOut[e]) retire(std::move(arrays[e]));
  }
}

void BSolution::clear() {
  infeasibility_ = -1;
  nbChanges_ = 0;
  nbObjectives_ = static_cast<std::uint32_t>(model_->objectives().size());
  dualBounds_->resetToInfinity();
  dualBounds_->setInfeasibility(0);
  // Each default counts as a change, so the next read drops the values computed from the former
  // decisions. The assigned flags are cleared because a default is not a value someone gave.
  for (std::uint32_t e : model_->decisions()) storeDecisionDefault(e);
  assigned_.assign(assigned_.size(), false);
}

// Brings a former value into the decision's present domain, which may have changed since it was
// set. The collection is passed by reference so that the caller can tell from the emptied pointer
// whether it was kept.
void BSolution::restoreDecision(std::uint32_t i, std::int64_t scalar, std::unique_ptr<BInterval>& interval,
                                std::unique_ptr<BCollection>& collection) {
  const BModel& m = *model_;
  switch (decisionKind(m, i)) {
    case DecisionKind::Int:
      scalars_[i] = m.clampToIntBounds(i, scalar);
      break;
    case DecisionKind::Double:
      setSlotDouble(i, m.clampToFloatBounds(i, std::bit_cast<double>(scalar)));
      break;
    case DecisionKind::Interval: {
      IntervalPair value =
          interval ? IntervalPair{interval->start, interval->end} : IntervalPair{kIntUndefined, kIntUndefined};
      const IntervalPair clamped = m.clampToIntervalDomain(i, value);
      intervals_[i] = std::make_unique<BInterval>(BInterval{clamped.first, clamped.second});
      break;
    }
    case DecisionKind::Collection: {
      // The cast also yields null for an empty slot, so a missing collection and one of another
      // class both end in the default.
      auto* dynamic = dynamic_cast<BDynamicCollection*>(collection.get());
      if (dynamic == nullptr) {
        storeDecisionDefault(i);
        // Returns instead of leaving the switch, because storeDecisionDefault has already counted
        // the change.
        return;
      }
      // Works on the object itself, so a pointer handed out earlier still names the decision's
      // current collection.
      filterCollectionValue(m, i, *dynamic);
      collections_[i] = std::move(collection);
      break;
    }
    case DecisionKind::None:
      return;
  }
  countChanges(1);
}

void BSolution::storeDecisionDefault(std::uint32_t i) {
  const BModel& m = *model_;
  switch (decisionKind(m, i)) {
    case DecisionKind::Int:
      // The value of the domain closest to 0.
      scalars_[i] = m.clampToIntBounds(i, 0);
      break;
    case DecisionKind::Double:
      setSlotDouble(i, m.clampToFloatBounds(i, 0.0));
      break;
    case DecisionKind::Interval: {
      IntervalPair value{0, 0};
      // The starting point is the interval (0, 0), moved into the domain in the same way as the
      // numbers above.
      const IntervalPair clamped = m.clampToIntervalDomain(i, value);
      intervals_[i] = std::make_unique<BInterval>(BInterval{clamped.first, clamped.second});
      break;
    }
    case DecisionKind::Collection:
      // Goes through the replacing helper so that a collection the host holds is retired and not
      // destroyed.
      replaceDecisionCollection(i, std::make_unique<BDynamicCollection>());
      break;
    case DecisionKind::None:
      return;
  }
  // Counted, so that values computed from the old decisions are dropped.
  countChanges(1);
}

// --- setters ---

void BSolution::countChanges(std::int32_t changes) {
  nbChanges_ += changes;
  // A test, not a call, on the search's path: values are rarely handed out.
  if (changes > 0 && (!computedCollectionsOut_.empty() || !computedArraysOut_.empty())) retireComputedValues();
}

// Beyond the counting, this records that the decision was given a value. A count of 0 sets the
// flag without causing an invalidation.
void BSolution::markChanged(std::uint32_t i, std::int32_t changes) {
  countChanges(changes);
  assigned_[i] = true;
}

void BSolution::setIntChecked(std::uint32_t i, std::int64_t v) {
  // The check comes before the store, so a value it refuses by throwing leaves the slot, the
  // change count and the assigned flag as they were. The other checked setters keep the same
  // order.
  checkIntDecisionValue(*model_, i, v);
  scalars_[i] = v;
  markChanged(i);
}

void BSolution::setDoubleChecked(std::uint32_t i, double x) {
  checkFloatDecisionValue(*model_, i, x);
  setSlotDouble(i, x);
  markChanged(i);
}

void BSolution::setCollectionChecked(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection) {
  // A null pointer is accepted as the empty collection, which is then checked like any other
  // value.
  if (!collection) collection = std::make_unique<BDynamicCollection>();
  checkCollectionDecisionValue(*model_, i, *collection);
  replaceDecisionCollection(i, std::move(collection));
  markChanged(i);
}

void BSolution::setIntervalChecked(std::uint32_t i, const IntervalPair& value) {
  checkIntervalDecisionValue(*model_, i, value);
  std::unique_ptr<BInterval>& interval = intervals_[i];
  if (interval) {
    // Overwrites the existing object, so a pointer obtained from intervalValue stays valid and
    // shows the new bounds.
    interval->start = value.first;
    interval->end = value.second;
  } else {
    interval = std::make_unique<BInterval>(BInterval{value.first, value.second});
  }
  markChanged(i);
}

void BSolution::setIntClamped(std::uint32_t i, std::int64_t v) {
  // Where the checked setter tests the value and stores it as given, this one stores what the
  // model's clamping returns. The call is still recorded as an assignment, even if the stored
  // value differs from v.
  scalars_[i] = model_->clampToIntBounds(i, v);
  markChanged(i);
}

void BSolution::setDoubleClamped(std::uint32_t i, double x) {
  setSlotDouble(i, model_->clampToFloatBounds(i, x));
  markChanged(i);
}

void BSolution::setCollectionClamped(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection) {
  if (!collection) collection = std::make_unique<BDynamicCollection>();
  filterCollectionValue(*model_, i, *collection);
  replaceDecisionCollection(i, std::move(collection));
  markChanged(i);
}

void BSolution::setNumber(std::uint32_t i, double x) {
  if (decisionKind(*model_, i) == DecisionKind::Double) {
    setDoubleClamped(i, x);
    return;
  }
  // Rounds halves upwards with a small allowance for error: 2.4 becomes floor(2.900001) = 2,
  // 2.4999995 becomes floor(3.0000005) = 3, and -2.5 becomes floor(-1.999999) = -2. The test that
  // follows keeps NaN, the infinities and magnitudes from 2^63 away from the integer cast, whose
  // result would be undefined for them.
  const double y = std::floor(x + 0.5 + 0.000001);
  // Undefined (and so the lower bound once clamped) when not representable.
  const std::int64_t v = std::isnan(y) || std::fabs(y) >= kTwoPow63 ? kIntUndefined : static_cast<std::int64_t>(y);
  setIntClamped(i, v);
}

// Gives the in-place editors an object to work on and creates an empty one when the slot holds
// none. It counts no change itself, so callers must call markChanged after editing. The reference
// is good until the slot's collection is replaced.
BDynamicCollection& BSolution::decisionCollection(std::uint32_t i) {
  auto* dynamic = dynamic_cast<BDynamicCollection*>(collections_[i].get());
  if (dynamic == nullptr) {
    auto fresh = std::make_unique<BDynamicCollection>();
    dynamic = fresh.get();
    replaceDecisionCollection(i, std::move(fresh));
  }
  return *dynamic;
}

void BSolution::replaceDecisionCollection(std::uint32_t i, std::unique_ptr<BCollection> collection) {
  // The host may still hold the former object, so it is retired before the slot is overwritten;
  // otherwise the assignment below would destroy it. The flag is cleared because the new object
  // has not been handed out.
  if (collectionOut_[i]) {
    collectionOut_[i] = false;
    retire(std::move(collections_[i]));
  }
  collections_[i] = std::move(collection);
}

namespace {

std::int64_t domainSize(const BModel& model, std::uint32_t i) { return model.intValue(model.operandAt(i, 0)); }

void checkInDomain(std::int64_t v, std::int64_t n) {
  // With n = 5 the values 0 to 4 pass, and 5 or -1 throws.
  if (v < 0 || v >= n) {
    throw BuilderError("Value " + std::to_string(v) + " is out of range (must be in [0.." + std::to_string(n) + ")).");
  }
}

[[noreturn]] void throwIncluded(std::int64_t v) {
  throw BuilderError("Value " + std::to_string(v) + " is already included.");
}

}  // namespace

void BSolution::addToCollection(std::uint32_t i, std::int64_t v) {
  // Both tests run before the value is added, so a refused value leaves the collection's content
  // and the change count untouched.
  checkInDomain(v, domainSize(*model_, i));
  BDynamicCollection& collection = decisionCollection(i);
  if (collection.contains(v)) throwIncluded(v);
  collection.add(v);
  markChanged(i);
}

void BSolution::addAllToCollection(std::uint32_t i, const std::int64_t* values, std::uint32_t count) {
  const std::int64_t n = domainSize(*model_, i);
  // The full batch is tested before anything is added: if the third of four values is out of
  // range, the first two are not left behind in the collection.
  for (std::uint32_t k = 0; k < count; ++k) checkInDomain(values[k], n);
  BDynamicCollection& collection = decisionCollection(i);
  const std::int64_t repeated = collection.firstCommonValue(values, count, static_cast<std::uint32_t>(n));
  // -1 means that nothing was found. It cannot be confused with a value of the batch, since
  // negative ones were refused above.
  if (repeated != -1) throwIncluded(repeated);
  collection.reserve(collection.count() + count);
  for (std::uint32_t k = 0; k < count; ++k) collection.add(values[k]);
  markChanged(i, static_cast<std::int32_t>(count));
}

void BSolution::clearCollection(std::uint32_t i) {
  // Empties the object in place instead of replacing it, so a pointer the host holds keeps naming
  // this decision's collection.
  decisionCollection(i) = BDynamicCollection();
  markChanged(i);
}

// --- evaluation ---

void BSolution::invalidate() {
  // Values the host holds are set aside before the flags are reset. Other computed values stay in
  // their slots, unread until they are evaluated again.
  retireComputedValues();
  infeasibility_ = -1;
  nbChanges_ = 0;
  evaluated_.assign(evaluated_.size(), false);
}

void BSolution::invalidateIfChanged() {
  if (nbChanges_ > 0) invalidate();
}

void BSolution::ensureEvaluated(std::uint32_t i) {
  // Decision slots are written directly by the setters, so they are current even while changes are
  // pending and need no evaluation.
  if (isDecision(*model_, i)) return;
  // Has to precede the flag test: with changes pending, a flag may still be set for a value of the
  // former decisions.
  invalidateIfChanged();
  if (!evaluated_[i]) propagator_->evaluate(i);
}

void BSolution::ensureStatus() {
  invalidateIfChanged();
  // -1 means the number of violations is not known; 0 means feasible.
  if (infeasibility_ == -1) computeInfeasibility();
}

void BSolution::computeInfeasibility() { computeInfeasibility(std::function<bool()>()); }

bool BSolution::computeInfeasibility(const std::function<bool()>& abandon) {
  // Values computed for the current decisions stay: a host may hold them.
  invalidateIfChanged();
  // When the evaluation is abandoned, infeasibility_ is left alone, so a status that was unknown
  // stays unknown and a later call computes it.
  if (!propagator_->evaluateModel(abandon)) return false;
  std::int32_t violations = 0;
  // One constraint that evaluates to 0 and one undefined objective give a count of 2. The size of
  // a violation plays no part.
  for (std::uint32_t c : model_->constraints()) violations += isViolated(c) ? 1 : 0;
  for (std::uint32_t o : model_->objectives()) violations += isViolated(o) ? 1 : 0;
  infeasibility_ = violations;
  return true;
}

// --- readers ---

double BSolution::slotDouble(std::uint32_t i) const { return std::bit_cast<double>(scalars_[i]); }

// A double shares the 64-bit slot as its bit pattern, not as a converted number. The expression's
// type decides which reading is right, so readers test it first.
void BSolution::setSlotDouble(std::uint32_t i, double x) { scalars_[i] = std::bit_cast<std::int64_t>(x); }

double BSolution::doubleValue(std::uint32_t i) {
  ensureEvaluated(i);
  if (model_->type(i) == ExprType::Double) return slotDouble(i);
  const std::int64_t v = scalars_[i];
  // The undefined code has to be caught here; converted directly it would pass for an ordinary
  // number.
  return v == kIntUndefined ? std::nan("") : static_cast<double>(v);
}

std::int64_t BSolution::intValue(std::uint32_t i) {
  ensureEvaluated(i);
  // A plain cast would be undefined behaviour for NaN and for doubles outside the int64 range,
  // hence the saturating helper.
  if (model_->type(i) == ExprType::Double) return toInt64Saturated(slotDouble(i));
  return scalars_[i];
}

const BInterval* BSolution::intervalValue(std::uint32_t i) {
  ensureEvaluated(i);
  return intervals_[i].get();
}

const BCollection* BSolution::collectionValue(std::uint32_t i) {
  ensureEvaluated(i);
  return collections_[i].get();
}

const BArray* BSolution::arrayValue(std::uint32_t i) {
  ensureEvaluated(i);
  return arrays_[i].get();
}

// --- values handed out ---

const BCollection* BSolution::exportCollection(std::uint32_t i) {
  const BCollection* value = collectionValue(i);
  // Follows the read, because marking ignores an empty slot and the read is what fills it.
  handOutCollection(i);
  return value;
}

const BArray* BSolution::exportArray(std::uint32_t i) {
  const BArray* value = arrayValue(i);
  handOutArray(i);
  return value;
}

void BSolution::handOutCollection(std::uint32_t i) {
  if (collectionOut_[i] || !collections_[i]) return;
  collectionOut_[i] = true;
  // Only computed collections go on the list that a change retires. A decision's collection is
  // merely flagged: it remains the decision's value through edits and is retired when it is
  // replaced.
  if (!isDecision(*model_, i)) computedCollectionsOut_.push_back(i);
}

void BSolution::handOutArray(std::uint32_t root) {
  // A work list rather than recursion: views of views nest as deep as the
  // model. A slot marked before had its sub-values marked with it.
  std::vector<const BArray*> pending;
  const auto mark = [this, &pending](std::uint32_t i) {
    // The flag test also ends the walk on shared operands, so an array reached along two paths is
    // listed once.
    if (arrayOut_[i] || !arrays_[i]) return;
    arrayOut_[i] = true;
    computedArraysOut_.push_back(i);  // no decision holds an array
    pending.push_back(arrays_[i].get());
  };
  mark(root);
  while (!pending.empty()) {
    const BArray& array = *pending.back();
    pending.pop_back();
    // Operand views hand out the operands' own values as their elements;
    // every other array owns (or copies) its sub-values.
    if (const auto* view = dynamic_cast<const BOperandsArray<const BCollection*>*>(&array)) {
      // The elements are the values in the operands' own slots, so each is marked under its own
      // index and retired with that slot, not with this view.
      for (std::uint32_t k = 0; k < view->count(); ++k) handOutCollection(view->operands()[k]);
    } else if (const auto* view = dynamic_cast<const BOperandsArray<const BArray*>*>(&array)) {
      for (std::uint32_t k = 0; k < view->count(); ++k) mark(view->operands()[k]);
    } else if (const BArrayArray* nested = array.asArrayArray()) {
      for (std::uint32_t k = 0; k < nested->count(); ++k) {
        // Elements of an owning array have no slot to flag. They are walked only because an
        // operand view may sit further down inside them.
        if (const BArray* element = nested->get(k)) pending.push_back(element);
      }
    }
  }
}

void BSolution::retire(std::unique_ptr<BContainer> value) {
  if (!value) return;
  // The object stays alive in retired_, so a pointer the host still holds does not dangle, and the
  // mark distinguishes it from a current value.
  value->markDetached();
  retired_.push_back(std::move(value));
}

void BSolution::retireComputedValues() {
  for (std::uint32_t i : computedCollectionsOut_) {
    collectionOut_[i] = false;
    // Moving the value out empties the slot, so the flag must go too; with it set, the next read
    // would skip evaluation and return null.
    evaluated_[i] = false;
    retire(std::move(collections_[i]));
  }
  for (std::uint32_t i : computedArraysOut_) {
    arrayOut_[i] = false;
    evaluated_[i] = false;
    retire(std::move(arrays_[i]));
  }
  // The flags of the listed slots were reset above, so lists and flags agree again and the quick
  // test in countChanges finds nothing to do.
  computedCollectionsOut_.clear();
  computedArraysOut_.clear();
}

bool BSolution::isUndefined(std::uint32_t i) {
  ensureEvaluated(i);
  const ExprType t = model_->type(i);
  // Each kind of value has its own sign of being undefined: a reserved code, NaN, undefined bounds
  // or an empty slot. A type that matches none of the cases counts as defined.
  switch (t) {
    case ExprType::Bool:
    case ExprType::Int:
      return scalars_[i] == kIntUndefined;
    case ExprType::Double:
      return std::isnan(slotDouble(i));
    case ExprType::Interval:
      return !intervals_[i] || intervals_[i]->isUndefined();
    case ExprType::UnorderedCollection:
    case ExprType::OrderedCollection:
      return !collections_[i];
    default:
      if (inMask(masks::kArray | masks::kFamily, t)) return !arrays_[i];
      return false;
  }
}

bool BSolution::isViolated(std::uint32_t i) {
  const std::uint8_t flags = model_->flags(i);
  if ((flags & exprflags::kConstraint) != 0) {
    ensureEvaluated(i);
    // Only the value 1 satisfies a constraint, so an undefined one is violated just like one that
    // is 0.
    return scalars_[i] != 1;
  }
  // Reached only by expressions that are not constraints; one that carries both flags is judged by
  // its truth value above.
  if ((flags & exprflags::kObjective) != 0) return isUndefined(i);
  return false;
}

// --- objective bounds ---

void BSolution::fillObjectiveBounds(BObjectiveBounds& bounds, std::uint32_t n) {
  // Must come first: it replaces an unknown count of -1 by the real one. Cast to unsigned, -1
  // would be 0xFFFFFFFF, which the bounds read as kNoSolution.
  ensureStatus();
  bounds.setInfeasibility(static_cast<std::uint32_t>(infeasibility_));
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t e = model_->objectives()[k];
    ensureEvaluated(e);
    if (bounds.isIntObjective(k)) {
      bounds.setInt(k, scalars_[e]);
    } else {
      bounds.setDouble(k, slotDouble(e));
    }
  }
}

void BSolution::setObjectiveValues(const BObjectiveBounds& bounds, std::uint32_t n) {
  // Pending changes are dealt with before the values are written; left pending, they would make
  // the next read wipe the values stored below.
  invalidateIfChanged();
  // A count of kNoSolution turns into -1 here, the unknown status, so the next status request
  // evaluates the model.
  infeasibility_ = static_cast<std::int32_t>(bounds.infeasibility());
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t e = model_->objectives()[k];
    if (bounds.isIntObjective(k)) {
      scalars_[e] = bounds.intCell(k);
    } else {
      setSlotDouble(e, bounds.doubleCell(k));
    }
    // Makes readers accept the given value as it stands; it is not recomputed until an
    // invalidation or recomputeInexactObjectives.
    evaluated_[e] = true;
  }
}

std::uint32_t BSolution::recomputeInexactObjectives(std::uint32_t n) {
  // Up to 2^53 a double represents each integer exactly; beyond it, a value that passed through a
  // double may have been rounded. A claim of 9007199254740992 may thus stand for 9007199254740993,
  // so it is evaluated again, while 1000 is left alone.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
  std::uint32_t changed = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t e = model_->objectives()[k];
    if (model_->type(e) == ExprType::Double || isDecision(*model_, e)) continue;
    const std::int64_t claimed = scalars_[e];
    if (claimed == kIntUndefined || (claimed < kExactLimit && claimed > -kExactLimit)) continue;
    // The flag is lowered first so that the claimed value no longer counts as evaluated when the
    // propagator is asked for the exact one.
    evaluated_[e] = false;
    propagator_->evaluate(e);
    const std::int64_t exact = scalars_[e];
    if (exact == claimed) continue;
    ++changed;
    // The claimed value was defined, so an undefined result is one more violation by the rule of
    // computeInfeasibility. An unknown count of -1 must not be raised, as it would become 0 and
    // read as feasible.
    if (exact == kIntUndefined && infeasibility_ >= 0) ++infeasibility_;
  }
  return changed;
}

namespace {

void copyCells(const BObjectiveBounds& from, BObjectiveBounds& to, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    if (from.isIntObjective(k)) {
      // Writing through the target's setters lets the target convert if its objective has the
      // other type; with matching types the value is taken over unchanged.
      to.setInt(k, from.intCell(k));
    } else {
      to.setDouble(k, from.doubleCell(k));
    }
  }
}

}  // namespace

void BSolution::setDualBounds(const BDualBounds& bounds) {
  // The given record may have fewer objectives than this one. Those it does not cover are left at
  // their worst value and not at a bound from an earlier call.
  dualBounds_->resetToInfinity();
  dualBounds_->setInfeasibility(bounds.infeasibility());
  copyCells(bounds, *dualBounds_, std::min(bounds.objectiveCount(), dualBounds_->objectiveCount()));
}

void BSolution::getDualBounds(BDualBounds& bounds, std::uint32_t n) const {
  bounds.setInfeasibility(dualBounds_->infeasibility());
  // n is not limited here, unlike in setDualBounds, so it must not exceed the objective count of
  // either record.
  copyCells(*dualBounds_, bounds, n);
}

// --- decision buffers ---

void BSolution::exportDecisions(BDecisions& buffer) {
  const BModel& m = *model_;
  const std::vector<std::uint32_t>& decisions = m.decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    // The buffer is indexed by the position p in the model's decision list and the stores by the
    // expression e; the two must not be mixed.
    const std::uint32_t e = decisions[p];
    switch (decisionKind(m, e)) {
      case DecisionKind::Int:
        buffer.setIntClamped(p, scalars_[e]);
        break;
      case DecisionKind::Double:
        buffer.setDoubleClamped(p, slotDouble(e));
        break;
      case DecisionKind::Interval: {
        IntervalPair value = intervals_[e] ? IntervalPair{intervals_[e]->start, intervals_[e]->end}
                                           : IntervalPair{kIntUndefined, kIntUndefined};
        buffer.setIntervalClamped(p, value);
        break;
      }
      case DecisionKind::Collection: {
        BDynamicCollection& target = buffer.collectionAt(p);
        std::vector<std::int64_t> values;
        if (const BCollection* c = collections_[e].get()) {
          values.resize(c->count());
          c->copy(values.data(), 0, c->count());
        }
        // The values are copied out, so the buffer shares nothing with the slot and can be edited
        // freely. A decision without a collection gives an empty one.
        target = BDynamicCollection(std::move(values));
        filterCollectionValue(m, e, target);
        break;
      }
      case DecisionKind::None:
        break;
    }
    buffer.setDefined(p, assigned_[e]);
  }
}

void BSolution::importDecisions(const BDecisions& buffer) {
  // New decisions: the proof of the former ones goes.
  exactRowsProof_.reset();
  const BModel& m = *model_;
  const std::vector<std::uint32_t>& decisions = m.decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    const std::uint32_t e = decisions[p];
    switch (decisionKind(m, e)) {
      case DecisionKind::Int:
        // Values are stored as they come, without a check or clamping, so the buffer has to match
        // this model's decision list and domains.
        scalars_[e] = buffer.intAt(p);
        break;
      case DecisionKind::Double:
        setSlotDouble(e, buffer.doubleAt(p));
        break;
      case DecisionKind::Interval: {
        const IntervalPair& value = buffer.intervalAt(p);
        intervals_[e] = std::make_unique<BInterval>(BInterval{value.first, value.second});
        break;
      }
      case DecisionKind::Collection:
        // The slot gets its own copy, and the former collection is retired if the host holds it.
        replaceDecisionCollection(e, buffer.collectionAt(p).clone());
        break;
      case DecisionKind::None:
        break;
    }
    markChanged(e);
  }
}

// --- status and the final check ---

const char* BSolution::statusText(std::int32_t status) {
  switch (status) {
    case 0:
      return "Inconsistent model";
    case 1:
      return "Infeasible solution";
    case 2:
      return "Feasible solution";
    case 3:
      return "Optimal solution";
    default:
      return "(Unknown status)";
  }
}

double BSolution::objectiveAsDouble(std::uint32_t position) {
  const std::uint32_t e = model_->objectives()[position];
  ensureEvaluated(e);
  if (model_->type(e) == ExprType::Double) return slotDouble(e);
  return int64ToDouble(scalars_[e]);
}

void BSolution::writeOperandValue(std::ostream& out, std::uint32_t e) {
  // Intervals are handled first because they write themselves, bounds included; the general test
  // below would reduce an undefined one to NaN.
  if (model_->type(e) == ExprType::Interval) {
    const BInterval* interval = intervalValue(e);
    out << (interval ? interval->toString() : "NaN");
    return;
  }
  if (isUndefined(e)) {
    out << "NaN";
  } else if (model_->type(e) == ExprType::Double) {
    out << slotDouble(e);
  } else {
    out << scalars_[e];
  }
}

void BSolution::verify(double gapLimit) {
  std::ostream& out = std::cerr;
  const BModel& m = *model_;
  // The claimed status and objective values are taken from whatever is cached, possibly values
  // given through setObjectiveValues. This has to happen before the invalidation, which makes the
  // second round compute them afresh from the decisions.
  const auto claimed = static_cast<std::int32_t>(comparator_->status(gapLimit));
  std::vector<double> remembered;
  for (std::uint32_t k = 0; k < m.objectives().size(); ++k) remembered.push_back(objectiveAsDouble(k));

  // Also retires the computed values handed out to the host, so pointers it holds are detached by
  // a verification.
  invalidate();
  const auto actual = static_cast<std::int32_t>(comparator_->status(gapLimit));
  if (claimed != actual) {
    out << "Status had incorrect value (" << statusText(claimed) << " should have been " << statusText(actual) << ")."
        << std::endl;
  }
  // Only a claim of a feasible or optimal solution says something about values and constraints;
  // for the other two a violated constraint is no contradiction.
  if (claimed != 2 && claimed != 3) return;
  for (std::uint32_t k = 0; k < remembered.size(); ++k) {
    const double recomputed = objectiveAsDouble(k);
    // Two undefined values agree, although NaN equals nothing.
    const bool bothUndefined = std::isnan(remembered[k]) && std::isnan(recomputed);
    if (!bothUndefined && !approxEqual(remembered[k], recomputed, 0.000001)) {
      out << "Objective  " << k << " had incorrect value (" << remembered[k] << " should have been " << recomputed
          << ")." << std::endl;
    }
  }
  for (std::uint32_t k = 0; k < m.constraints().size(); ++k) {
    const std::uint32_t c = m.constraints()[k];
    ensureEvaluated(c);
    if (scalars_[c] == 1) continue;
    out << "Constraint " << k << " is violated whereas claimed status was " << claimed;
    // The range test relies on the comparison codes from kEq to kLt being consecutive. Other
    // constraints are reported without operand values, only with their expression text.
    if (m.op(c) >= op::kEq && m.op(c) <= op::kLt && m.operandCount(c) == 2) {
      out << " ( ";
      writeOperandValue(out, m.operandAt(c, 0));
      out << " " << comparisonSymbol(m.op(c)) << " ";
      writeOperandValue(out, m.operandAt(c, 1));
      out << " )";
    }
    out << std::endl;
    out << "  ---> " << m.expressionToString(c, 100) << std::endl;
  }
  for (std::uint32_t k = 0; k < m.objectives().size(); ++k) {
    const std::uint32_t e = m.objectives()[k];
    // An undefined objective agrees with an undefined remembered one in the comparison above, so
    // it is reported separately here.
    if (isUndefined(e)) {
      out << "Expression " << e << " (objective #" << k << ") has no valid value whereas claimed status was " << claimed
          << std::endl;
    }
  }
}

namespace {

// The rounding operators' tolerance (floor(x + 1e-6), ceil(x - 1e-6)).
constexpr double kRoundingShift = 1e-6;

// The rounding error of a + b: a + b == s + error exactly.
double sumError(double a, double b, double s) noexcept {
  // bb is the part of b that arrived in s, and the brackets below give what was lost of a and of
  // b. For a = 2^53 and b = 1, s rounds to 2^53, bb is 0 and the result is 1. The order of
  // operations matters: a compiler allowed to reassociate floating-point terms could reduce the
  // result to 0.
  const double bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

// Whether the operator's rounded sum is an integer that the exact sum lies
// on the other side of.
bool atItsTie(std::uint8_t op, double x) noexcept {
  if (!std::isfinite(x)) return false;
  if (op == op::kCeil) {
    const double s = x - kRoundingShift;
    // A positive error means the exact sum lies just above the integer s: the computed ceil gives
    // s where exact arithmetic gives s + 1. For floor the critical side is below, where the exact
    // result is s - 1.
    return s == std::floor(s) && sumError(x, -kRoundingShift, s) > 0;
  }
  if (op == op::kFloor) {
    const double s = x + kRoundingShift;
    return s == std::floor(s) && sumError(x, kRoundingShift, s) < 0;
  }
  const double half = x + 0.5;
  const double s = half + kRoundingShift;
  // Rounding takes two additions, so the exact sum is s plus both errors; only their total tells
  // on which side of s it lies.
  return s == std::floor(s) && sumError(x, 0.5, half) + sumError(half, kRoundingShift, s) < 0;
}

}  // namespace

std::uint32_t BSolution::roundingAtItsTie() const {
  const BModel& m = *model_;
  for (std::uint32_t e = 0; e < m.expressionCount(); ++e) {
    const std::uint8_t code = m.op(e);
    if ((code != op::kFloor && code != op::kCeil && code != op::kRound) || m.operandCount(e) != 1) continue;
    const std::uint32_t x = m.operandAt(e, 0);
    // This method only reads slots and evaluates nothing, so it sees just the roundings whose own
    // flag and operand's flag are set. It is of use after an evaluation and before the next
    // invalidation.
    if (!evaluated_[e] || !evaluated_[x] || m.type(x) != ExprType::Double) continue;
    if (atItsTie(code, slotDouble(x))) return e;
  }
  return kNoRoundingTie;
}

// --- undefined causes ---

namespace {

// Whether e reads a collection decision or an array at a constant position
// that no value of it holds: a negative one, one at or past the list's
// range, or one at or past the array's length. Such a read is undefined
// whatever the decisions are.
bool readsOutsideEveryValue(const BModel& m, std::uint32_t e) {
  if (m.op(e) != op::kAt || m.operandCount(e) != 2) return false;
  const std::uint32_t index = m.operandAt(e, 1);
  if (m.op(index) != op::kConst || m.type(index) != ExprType::Int) return false;
  const std::int64_t position = m.intValue(index);
  if (position < 0) return true;
  const std::uint32_t read = m.operandAt(e, 0);
  if (m.op(read) == op::kList && m.operandCount(read) == 1) {
    const std::uint32_t range = m.operandAt(read, 0);
    // Positions start at 0, so a list over a range of 5 can hold a value at position 4 but not at
    // 5. If the range is not a constant, nothing can be concluded and the read is not blamed.
    return m.op(range) == op::kConst && m.type(range) == ExprType::Int && position >= m.intValue(range);
  }
  if (m.op(read) == op::kArray) return position >= static_cast<std::int64_t>(m.operandCount(read));
  return false;
}

}  // namespace

std::int64_t UndefinedCauseFinder::find(std::uint32_t i) {
  // -1 reports that the value is defined. Expression indices are unsigned 32-bit numbers, so the
  // wider return type keeps the two apart.
  if (!solution_.isUndefined(i)) return -1;
  const BModel& m = solution_.model();
  visited_.assign(m.expressionCount(), false);
  queue_.clear();
  queue_.push_back(i);
  std::uint32_t result = i;
  // A read that no decision value could define explains the others: at an
  // inconsistent model's default values, every read of the empty list is
  // undefined, and only this one is the user's fault.
  std::int64_t outside = -1;
  // Walks breadth-first from i through undefined operands only. The last one visited has no
  // unvisited undefined operand left, so it is taken as the origin: for a sum whose second operand
  // alone is undefined, the walk goes from the sum to that operand and on into its own operands.
  while (!queue_.empty()) {
    const std::uint32_t c = queue_.front();
    queue_.pop_front();
    // An expression may be queued several times before its first visit, once for each parent that
    // uses it, so repeats are dropped here and not when they are queued.
    if (visited_[c] || !solution_.isUndefined(c)) continue;
    visited_[c] = true;
    result = c;
    if (readsOutsideEveryValue(m, c)) outside = c;
    for (std::uint32_t j = 0; j < m.operandCount(c); ++j) queue_.push_back(m.operandAt(c, j));
  }
  return outside >= 0 ? outside : result;
}

BDecisions decisionsOf(const BSolution& solution) {
  const BModel& m = solution.model();
  BDecisions buffer(m);
  // Reads the slots directly, which works on a const solution because decisions need no
  // evaluation. Unlike exportDecisions, this passes the values to the buffer's checked setters and
  // not to the clamping ones.
  const std::vector<std::uint32_t>& decisions = m.decisions();
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    const std::uint32_t e = decisions[p];
    switch (decisionKind(m, e)) {
      case DecisionKind::Int:
        buffer.setIntChecked(p, solution.slotInt(e));
        break;
      case DecisionKind::Double:
        buffer.setDoubleChecked(p, solution.slotDouble(e));
        break;
      case DecisionKind::Interval: {
        const BInterval* interval = solution.slotInterval(e);
        buffer.setIntervalChecked(p, interval ? IntervalPair{interval->start, interval->end}
                                              : IntervalPair{kIntUndefined, kIntUndefined});
        break;
      }
      case DecisionKind::Collection: {
        auto copy = std::make_unique<BDynamicCollection>();
        if (const BCollection* c = solution.slotCollection(e)) {
          copy->reserve(c->count());
          // Copies element by element in order through the base interface, so the slot may hold
          // any collection class and the order of a list is preserved.
          for (std::uint32_t k = 0; k < c->count(); ++k) copy->add(c->get(k));
        }
        buffer.setCollectionChecked(p, std::move(copy));
        break;
      }
      case DecisionKind::None:
        break;
    }
    // Carries over whether the decision was given a value, so that a default can still be told
    // from an assignment in the buffer.
    buffer.setDefined(p, solution.isAssigned(e));
  }
  return buffer;
}

}  // namespace vorlan
