// What is known of the variables of a factored model: bounds, integrality,
// the variables that must stay away from 0, the objective's bounds and one
// consistency flag.
//
// Every bound change of presolve, propagation and search goes through
// tighten, tightenLower, tightenUpper or restrictBounds. They round integer
// bounds (slack: the feasibility tolerance, at least 1.5e-8), keep nonzero variables off 0, detect inconsistency
// within a tolerance, skip changes too small to matter (so that propagation
// loops do not cycle on ever smaller steps) and tell the registered
// observers of every change before storing it.
//
// Inconsistency is a flag, never an exception: an operation that proves
// the bounds empty clears `consistent` and returns without touching the
// bounds; the flag never turns true again. No operation stores lo > hi:
// crossings within tolerance are resolved to one point. Bounds computed
// in floating point carry rounding noise, so a candidate that leaves a
// variable no value only by less than feasibilityTolerance x max(1,
// |bound|) (before integer rounding) still holds points feasible within
// that tolerance: it is settled on one of them, and only a wider crossing
// empties the domain.
//
// Invariants: lowerBounds, upperBounds, integer and nonzero have one entry
// per variable of the model (the model appends them); the domain's own
// operations only read and write existing entries.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

// Whether a variable with bounds [lower, upper] counts as fixed: equal
// bounds, both ends below 2.23e-16 in magnitude, or a width of at most
// 1e-9 x max(2.23e-7, max(|lower|, |upper|)). NaN bounds never do.
inline bool isFixedInterval(double lower, double upper) noexcept {
  if (std::isnan(lower) || std::isnan(upper)) return false;
  if (lower == upper) return true;
  const double m = std::max(std::fabs(lower), std::fabs(upper));
  if (m < 2.23e-16) return true;
  return upper - lower <= 1e-9 * std::max(2.23e-7, m);
}

class FactoredDomain {
public:
  // An observer of bound changes. Constructing it appends it to the
  // domain's list; destroying it removes every occurrence. The domain must
  // outlive it and never owns it.
  class BoundTighteningCallback {
  public:
    // Throws std::length_error("Maximum length reached") when the list is
    // full with 2^31 or more entries.
    explicit BoundTighteningCallback(FactoredDomain& domain);
    virtual ~BoundTighteningCallback();
    BoundTighteningCallback(const BoundTighteningCallback&) = delete;
    BoundTighteningCallback& operator=(const BoundTighteningCallback&) = delete;

    // Called by setBounds before [lo, hi] is stored: the domain still holds
    // the old bounds of v.
    virtual void onTighten(std::uint64_t v, double lo, double hi) = 0;

    FactoredDomain& domain() const noexcept { return *domain_; }

  private:
    FactoredDomain* domain_;
  };

  // The observer list: 32-bit capacity and size; while the capacity is
  // below 2 its one element sits in place, without a heap array.
  class CallbackList {
  public:
    CallbackList() noexcept = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;
    ~CallbackList();

    // Appends; a full list doubles its capacity first.
    void push(BoundTighteningCallback* callback);
    // Removes every occurrence, keeping the order of the others.
    void remove(const BoundTighteningCallback* callback) noexcept;

    std::uint32_t size() const noexcept { return size_; }
    std::uint32_t capacity() const noexcept { return capacity_; }
    BoundTighteningCallback* operator[](std::uint32_t i) const noexcept {
      return capacity_ < 2 ? inPlace_ : heap_[i];
    }

    // The capacity after growing a full list of `capacity` entries: twice
    // as large; std::length_error("Maximum length reached") from 2^31 on.
    static std::uint32_t grownCapacity(std::uint32_t capacity);

  private:
    BoundTighteningCallback** data() noexcept { return capacity_ < 2 ? &inPlace_ : heap_; }

    std::uint32_t capacity_ = 1;
    std::uint32_t size_ = 0;
    union {
      BoundTighteningCallback* inPlace_ = nullptr;
      BoundTighteningCallback** heap_;
    };
  };

  // Objective bounds -inf and +inf, consistent, no variables, no observers;
  // the custom tolerance is the caller's feasibility tolerance.
  explicit FactoredDomain(double customTolerance = 1e-6) noexcept : customTolerance(customTolerance) {}
  FactoredDomain(const FactoredDomain&) = delete;
  FactoredDomain& operator=(const FactoredDomain&) = delete;

  // Copies everything but the observers, which belong to the domain they
  // registered with.
  void copyStateFrom(const FactoredDomain& other);

  // Intersects the bounds of v with [lo, hi].
  void tighten(std::uint64_t v, double lo, double hi);
  // Raises only the lower bound, resp. lowers only the upper bound.
  void tightenLower(std::uint64_t v, double lo);
  void tightenUpper(std::uint64_t v, double hi);
  // Intersects without observers and without the significance test, even
  // on an inconsistent domain, with the fixed tolerance 1.5e-8.
  void restrictBounds(std::uint64_t v, double lo, double hi);
  // Calls every observer's onTighten(v, lo, hi) in registration order, then
  // stores [lo, hi].
  void setBounds(std::uint64_t v, double lo, double hi);
  // Whether replacing the bounds of v by [lo, hi] is worth applying.
  bool isSignificantChange(std::uint64_t v, double lo, double hi) const noexcept;

  std::uint64_t nbVariables() const noexcept { return lowerBounds.size(); }
  // Integer with bounds exactly [0, 1].
  bool isBinary(std::uint64_t v) const noexcept {
    return integer[v] && lowerBounds[v] == 0.0 && upperBounds[v] == 1.0;
  }
  bool isFixed(std::uint64_t v) const noexcept { return lowerBounds[v] == upperBounds[v]; }

  double objectiveLowerBound = -std::numeric_limits<double>::infinity();
  double objectiveUpperBound = std::numeric_limits<double>::infinity();
  bool consistent = true;  // never set back to true by the domain
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  std::vector<bool> integer;
  std::vector<bool> nonzero;  // the variable must not take the value 0
  CallbackList callbacks;     // observers, not owned
  bool useCustomTolerance = false;  // inconsistency test with customTolerance instead of 1.5e-8
  bool forceUpdates = false;        // apply every change however small
  double minRelativeChange = 1e-9;
  double customTolerance;
  // The feasibility tolerance of the emptiness test, relative to max(1,
  // |bound|); the bound propagation sets it to "epsilonFeas" for its runs.
  double feasibilityTolerance = 1e-6;

private:
  double inconsistencyTolerance() const noexcept { return useCustomTolerance ? customTolerance : 1.5e-8; }
  // How far below (above) a whole number a candidate lower (upper) bound of
  // an integer variable may lie and still round to it: a value within the
  // feasibility tolerance of an integer counts as that integer, so
  // rounding past it would cut a feasible point (restrictBounds keeps its
  // fixed 1.5e-8).
  double integerSlack() const noexcept { return std::max(1.5e-8, feasibilityTolerance); }
  // Nonzero handling of a candidate interval; false when only 0 would
  // remain.
  bool avoidZero(std::uint64_t v, double& lo, double& hi) const noexcept;
  static void resolveCrossing(double L, double U, double& lo, double& hi) noexcept;
  // A candidate whose rounded ends [lo, hi] cross, given its ends before
  // the integer rounding (rawLo, rawHi) and the current bounds [L, U]:
  // when a value within the feasibility tolerance of both raw ends lies in
  // [L, U] (an integer one for an integer variable, a nonzero one for a
  // nonzero variable), [lo, hi] becomes that single value and the answer
  // is true; false when the bounds are empty beyond the tolerance.
  bool settleNoiseCrossing(std::uint64_t v, double L, double U, double rawLo, double rawHi, double& lo,
                           double& hi) const noexcept;
};

// Sets the domain's minimum relative improvement for its lifetime and
// puts the previous value back when it ends.
class MinRelativeChangeScope {
public:
  MinRelativeChangeScope(FactoredDomain& domain, double value) : domain_(domain), saved_(domain.minRelativeChange) {
    domain.minRelativeChange = value;
  }
  ~MinRelativeChangeScope() { domain_.minRelativeChange = saved_; }
  MinRelativeChangeScope(const MinRelativeChangeScope&) = delete;
  MinRelativeChangeScope& operator=(const MinRelativeChangeScope&) = delete;

private:
  FactoredDomain& domain_;
  double saved_;
};

}  // namespace vorlan
