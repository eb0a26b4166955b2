#include "model/BDecisions.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BCollection.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

constexpr const char* kOutsideBounds = "Cannot set a decision outside of its bounds";

// The value kinds, numbered as the buffer's tags.
enum class Kind : std::size_t { Int = 0, Double = 1, Interval = 2, Collection = 3 };

constexpr std::size_t tagOf(Kind kind) { return static_cast<std::size_t>(kind); }

// By operator rather than inferred type: the two agree on a closed model,
// and the operator never leads to reading operands a decision lacks.
Kind kindOf(const BModel& model, std::uint32_t e) {
  switch (model.op(e)) {
    case op::kFloat:
      return Kind::Double;
    case op::kInterval:
    case op::kOptionalInterval:
      return Kind::Interval;
    case op::kList:
    case op::kSet:
      return Kind::Collection;
    default:
      return Kind::Int;
  }
}

std::int64_t operandValue(const BModel& model, std::uint32_t e, std::uint32_t j) {
  return model.intValue(model.operandAt(e, j));
}

// 2^63: every double at or beyond it in magnitude lies outside int64.
using numeric_constants::kTwoPow63;

}  // namespace

// --- domain checks ---

void checkIntDecisionValue(const BModel& model, std::uint32_t e, std::int64_t v) {
  std::int64_t lo = 0, hi = 1;
  if (model.op(e) != op::kBool && model.type(e) != ExprType::Bool) {
    lo = operandValue(model, e, 0);
    hi = operandValue(model, e, 1);
  }
  if (v < lo || v > hi) throw BuilderError(kOutsideBounds);
}

void checkFloatDecisionValue(const BModel& model, std::uint32_t e, double x) {
  const double lo = model.constantAsDouble(model.operandAt(e, 0));
  const double hi = model.constantAsDouble(model.operandAt(e, 1));
  if (x < lo || x > hi) throw BuilderError(kOutsideBounds);  // false for NaN
}

void checkIntervalDecisionValue(const BModel& model, std::uint32_t e, const IntervalPair& value) {
  const auto [start, end] = value;
  if (start != kIntUndefined && end != kIntUndefined && start > end) {
    if (model.op(e) == op::kOptionalInterval) return;  // the absent interval
    throw BuilderError(kOutsideBounds);
  }
  if (start < operandValue(model, e, 0) || end > operandValue(model, e, 1)) throw BuilderError(kOutsideBounds);
}

void checkCollectionDecisionValue(const BModel& model, std::uint32_t e, const BCollection& collection) {
  const std::int64_t n = operandValue(model, e, 0);
  const std::uint32_t count = collection.count();
  std::unordered_set<std::int64_t> seen;
  seen.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::int64_t v = collection.get(k);
    if (v < 0 || v >= n) {
      throw BuilderError("Value " + std::to_string(v) + " is out of range (must be in [0..." + std::to_string(n) +
                         "]).");
    }
    if (!seen.insert(v).second) throw BuilderError("Value " + std::to_string(v) + " is already included.");
  }
}

void filterCollectionValue(const BModel& model, std::uint32_t e, BDynamicCollection& collection) {
  const std::int64_t n = operandValue(model, e, 0);
  std::vector<std::int64_t> kept;
  kept.reserve(collection.count());
  for (std::int64_t v : collection.values()) {
    if (v >= 0 && v < n) kept.push_back(v);
  }
  if (kept.size() != collection.values().size()) collection = BDynamicCollection(std::move(kept));
}

// --- BDecisions ---

BDecisions::BDecisions(const BModel& model) { initialise(model); }

BDecisions::BDecisions(const BDecisions& other) {
  initialise(*other.model_);
  for (std::uint32_t i = 0; i < count(); ++i) {
    copyChecked(other, i);
    defined_[i] = other.defined_[i];
  }
}

BDecisions& BDecisions::operator=(const BDecisions& other) {
  if (this == &other) return *this;
  if (model_ != other.model_ || values_.size() != other.values_.size()) initialise(*other.model_);
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (kindOf(*model_, decisionAt(i)) == Kind::Collection) {
      const BDynamicCollection& source = other.collectionAt(i);
      auto* held = std::get_if<std::unique_ptr<BDynamicCollection>>(&values_[i]);
      if (held == nullptr || *held == nullptr) {
        values_[i] = std::make_unique<BDynamicCollection>();
        held = std::get_if<std::unique_ptr<BDynamicCollection>>(&values_[i]);
      }
      BDynamicCollection& target = **held;
      target = BDynamicCollection();
      target.reserve(source.count());
      for (std::int64_t v : source.values()) target.add(v);
    } else {
      copyChecked(other, i);
    }
    defined_[i] = other.defined_[i];
  }
  return *this;
}

BDecisions::BDecisions(BDecisions&&) noexcept = default;
BDecisions& BDecisions::operator=(BDecisions&&) noexcept = default;
BDecisions::~BDecisions() = default;

void BDecisions::initialise(const BModel& model) {
  model_ = &model;
  values_.clear();
  values_.resize(model.decisions().size());
  defined_.assign(model.decisions().size(), false);
  reset();
}

std::uint32_t BDecisions::decisionAt(std::uint32_t i) const { return model_->decisions()[i]; }

void BDecisions::copyChecked(const BDecisions& other, std::uint32_t i) {
  switch (kindOf(*model_, decisionAt(i))) {
    case Kind::Int:
      setIntChecked(i, other.intAt(i));
      break;
    case Kind::Double:
      setDoubleChecked(i, other.doubleAt(i));
      break;
    case Kind::Interval:
      setIntervalChecked(i, other.intervalAt(i));
      break;
    case Kind::Collection:
      setCollectionChecked(i, std::make_unique<BDynamicCollection>(other.collectionAt(i).values()));
      break;
  }
}

void BDecisions::store(std::uint32_t i, Value value) {
  values_[i] = std::move(value);
  defined_[i] = true;
}

std::uint32_t BDecisions::decisionOfKind(std::uint32_t i, std::size_t tag) const {
  // A setter of the wrong kind would read operands the decision lacks, or
  // leave a value its readers refuse: refuse it up front.
  const std::uint32_t e = decisionAt(i);
  if (tagOf(kindOf(*model_, e)) != tag) throw std::bad_variant_access();
  return e;
}

void BDecisions::reset() {
  for (std::uint32_t i = 0; i < count(); ++i) {
    switch (kindOf(*model_, decisionAt(i))) {
      case Kind::Int:
        setIntClamped(i, 0);
        break;
      case Kind::Double:
        setDoubleClamped(i, 0.0);
        break;
      case Kind::Interval: {
        IntervalPair zero{0, 0};
        setIntervalClamped(i, zero);
        break;
      }
      case Kind::Collection:
        setCollectionClamped(i, std::make_unique<BDynamicCollection>());
        break;
    }
  }
  defined_.assign(defined_.size(), false);
}

void BDecisions::setIntChecked(std::uint32_t i, std::int64_t v) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Int));
  checkIntDecisionValue(*model_, e, v);
  store(i, v);
}

void BDecisions::setDoubleChecked(std::uint32_t i, double x) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Double));
  checkFloatDecisionValue(*model_, e, x);
  store(i, x);
}

void BDecisions::setIntervalChecked(std::uint32_t i, const IntervalPair& value) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Interval));
  checkIntervalDecisionValue(*model_, e, value);
  store(i, value);
}

void BDecisions::setCollectionChecked(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Collection));
  if (collection == nullptr) collection = std::make_unique<BDynamicCollection>();
  checkCollectionDecisionValue(*model_, e, *collection);
  store(i, std::move(collection));
}

void BDecisions::setIntClamped(std::uint32_t i, std::int64_t v) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Int));
  store(i, model_->clampToIntBounds(e, v));
}

void BDecisions::setDoubleClamped(std::uint32_t i, double x) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Double));
  store(i, model_->clampToFloatBounds(e, x));
}

void BDecisions::setIntervalClamped(std::uint32_t i, IntervalPair& value) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Interval));
  value = model_->clampToIntervalDomain(e, value);
  store(i, value);
}

void BDecisions::setCollectionClamped(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection) {
  const std::uint32_t e = decisionOfKind(i, tagOf(Kind::Collection));
  if (collection == nullptr) collection = std::make_unique<BDynamicCollection>();
  filterCollectionValue(*model_, e, *collection);
  store(i, std::move(collection));
}

void BDecisions::setNumber(std::uint32_t i, double x) {
  if (kindOf(*model_, decisionAt(i)) == Kind::Double) {
    setDoubleClamped(i, x);
    return;
  }
  const double rounded = std::floor(x + 0.5 + 1e-6);
  // NaN fails both tests and so counts as undefined too.
  const bool inRange = rounded > -kTwoPow63 && rounded < kTwoPow63;
  setIntClamped(i, inRange ? static_cast<std::int64_t>(rounded) : kIntUndefined);
}

std::int64_t BDecisions::intAt(std::uint32_t i) const { return std::get<std::int64_t>(values_[i]); }

double BDecisions::doubleAt(std::uint32_t i) const { return std::get<double>(values_[i]); }

const IntervalPair& BDecisions::intervalAt(std::uint32_t i) const { return std::get<IntervalPair>(values_[i]); }

const BDynamicCollection& BDecisions::collectionAt(std::uint32_t i) const {
  return *std::get<std::unique_ptr<BDynamicCollection>>(values_[i]);
}

BDynamicCollection& BDecisions::collectionAt(std::uint32_t i) {
  return *std::get<std::unique_ptr<BDynamicCollection>>(values_[i]);
}

std::int64_t BDecisions::intValueAt(std::uint32_t i) const {
  if (const double* x = std::get_if<double>(&values_[i])) return toInt64Saturated(*x);
  return intAt(i);
}

double BDecisions::decisionValueAsDouble(std::uint32_t i) const {
  if (const double* x = std::get_if<double>(&values_[i])) return *x;
  return int64ToDouble(intAt(i));
}

}  // namespace vorlan
