// Cumulators: the folding state of the nodes that reduce a multiset of
// terms (the elements of a collection, or f(x) over them) to one number.
//
// A cumulator is a small value record. A folding node holds two, the
// committed one and the tentative one; commit and rollback copy one over
// the other field by field. Besides folding a term in (add), a cumulator
// can take a term back (remove), which is what lets a node follow a move
// in time proportional to the terms that entered and left:
//   - the sums and the product take terms back exactly or with a
//     compensation term and a bound on the error it could not keep;
//   - the product counts its zero factors apart, so that removing a zero
//     needs none of the other factors;
//   - the minimum and the maximum only invalidate themselves (value NaN)
//     when the removed term may have been the extreme;
//   - and, or and xor count false (true) and undefined terms exactly.
// isTrusted says whether an incrementally updated record still gives the
// value a fold from scratch gives; when it does not, the owner resets the
// record and folds every term again.
//
// Terms are doubles, NaN for an undefined term; integer terms arrive
// already converted. No operation allocates, fails or reports: overflow
// gives an infinity, invalid operations NaN, and the trust tests catch
// both. Counts are 32-bit unsigned: remove is only called for a term that
// was added before, so no count goes below 0.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/ExactSum.h"

namespace vorlan {

// The rounding-error rule of the compensated records: true when value is
// NaN or infinite, false when totalError is 0, else true exactly when a
// compensation anywhere within totalError of `error` (widened by one
// double each way, 0 widening to +-2^-1022) could change the rounded
// value.
bool isCompensationUnstable(double value, double error, double totalError) noexcept;

template <class T>
class SumCumulator;

// Sum of integer terms, held as a double. The value is exact while every
// partial sum stays below 2^53 in magnitude; past that, additions and
// removals round differently from a fold in collection order. The record
// therefore also sums the magnitudes of its terms and is trusted only
// while that sum stays below 2^53 (then every partial sum of any order is
// exact): a term that brings it to 2^53 or beyond, an infinity or a NaN
// poisons the record until the next reset.
template <>
class SumCumulator<long long> {
public:
  static constexpr double kExactLimit = 9007199254740992.0;  // 2^53

  void reset() noexcept {
    value_ = 0;
    magnitude_ = 0;
  }
  void add(double y) noexcept {
    value_ = value_ + y;
    magnitude_ = magnitude_ + std::fabs(y);
    if (!(magnitude_ < kExactLimit)) magnitude_ = std::numeric_limits<double>::infinity();
  }
  void remove(double y) noexcept {
    value_ = value_ - y;
    magnitude_ = magnitude_ - std::fabs(y);  // a poisoned magnitude stays infinite or NaN
  }
  double value() const noexcept { return value_; }
  // The sum of the magnitudes of the terms folded in; infinite or NaN once
  // poisoned.
  double magnitude() const noexcept { return magnitude_; }
  bool isTrusted() const noexcept { return magnitude_ < kExactLimit; }

private:
  double value_ = 0;
  double magnitude_ = 0;
};

// Compensated sum of double terms (ExactSum); a removal adds the negated
// term. The value is the running sum alone.
template <>
class SumCumulator<double> {
public:
  void reset() noexcept { sum_ = ExactSum{}; }
  void add(double y) noexcept { sum_.add(y); }
  void remove(double y) noexcept { sum_.add(-y); }
  double value() const noexcept { return sum_.value(); }
  const ExactSum& exactSum() const noexcept { return sum_; }
  bool isTrusted() const noexcept {
    return !isCompensationUnstable(sum_.value(), sum_.compensation(), sum_.errorMagnitude());
  }

private:
  ExactSum sum_;
};

// Product of the non-zero factors with a compensation term (the exact
// rounding errors from fused multiply-add, carried through later
// multiplications and divisions) and the accumulated size of those
// errors; zero factors are counted apart. Once the product is NaN or
// infinite no compensation runs, and only a reset and a new fold bring it
// back.
class ProductIncrementalCumulator {
public:
  void reset() noexcept {
    product_ = 1;
    error_ = 0;
    totalError_ = 0;
    zeroCount_ = 0;
  }
  void add(double y) noexcept { multiply(y); }
  void remove(double y) noexcept { divide(y); }

  void multiply(double y) noexcept {
    if (y == 0) {
      ++zeroCount_;
      return;
    }
    const double p = product_ * y;
    if (!std::isfinite(p)) {
      product_ = p;
      return;
    }
    const double r = std::fma(product_, y, -p);
    const double c = std::fma(error_, y, r);
    const double s = p + c;
    error_ = c - (s - p);
    product_ = s;
    if (c != 0) totalError_ += std::fabs(c);
  }

  void divide(double y) noexcept {
    if (y == 0) {
      assert(zeroCount_ > 0);
      --zeroCount_;
      return;
    }
    const double q = product_ / y;
    if (!std::isfinite(q)) {
      product_ = q;
      return;
    }
    const double m = q * y;
    const double r = std::fma(q, y, -m);
    const double c = ((error_ - r) + (product_ - m)) / y;
    const double s = q + c;
    error_ = c - (s - q);
    product_ = s;
    if (c != 0) totalError_ += std::fabs(c);
  }

  // 0 while a zero factor is folded in (it wins over NaN and infinite
  // factors), else the product.
  double value() const noexcept { return zeroCount_ > 0 ? 0.0 : product_; }
  double product() const noexcept { return product_; }
  double error() const noexcept { return error_; }
  double totalError() const noexcept { return totalError_; }
  std::uint32_t zeroCount() const noexcept { return zeroCount_; }

  bool isUnstable() const noexcept { return isCompensationUnstable(product_, error_, totalError_); }
  bool isTrusted() const noexcept { return !isUnstable(); }

private:
  double product_ = 1;
  double error_ = 0;
  double totalError_ = 0;
  std::uint32_t zeroCount_ = 0;
};

// Minimum (kMinimum) or maximum of the terms.
// NaN is absorbing; of two terms neither of which is better (+0 and -0)
// the later one wins. A removal that may have taken the extreme away
// leaves the record stale: value NaN until it is refolded.
template <bool kMinimum>
class ExtremeCumulator {
public:
  void reset() noexcept {
    extreme_ = std::numeric_limits<double>::quiet_NaN();
    count_ = 0;
  }
  void add(double y) noexcept {
    ++count_;
    if (count_ == 1) {
      extreme_ = y;
    } else if (std::isnan(extreme_) || std::isnan(y)) {
      extreme_ = std::numeric_limits<double>::quiet_NaN();
    } else if (!better(extreme_, y)) {
      extreme_ = y;
    }
  }
  void remove(double y) noexcept {
    assert(count_ > 0);
    --count_;
    if (count_ == 0 || !better(extreme_, y)) extreme_ = std::numeric_limits<double>::quiet_NaN();
  }
  double value() const noexcept { return extreme_; }
  std::uint32_t count() const noexcept { return count_; }
  // NaN comes from an empty fold, an undefined term or a removal that
  // may have taken the extreme away; an infinite extreme is refolded too.
  bool isTrusted() const noexcept { return std::isfinite(extreme_); }

private:
  // a strictly better than b (false when either is NaN).
  static bool better(double a, double b) noexcept { return kMinimum ? a < b : a > b; }

  double extreme_ = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t count_ = 0;
};

class MinCumulator : public ExtremeCumulator<true> {};
class MaxCumulator : public ExtremeCumulator<false> {};

// Conjunction: a term equal to 0 (either sign) is false, NaN undefined,
// anything else true. NaN while an undefined term is folded in.
class AndCumulator {
public:
  void reset() noexcept {
    falseCount_ = 0;
    undefinedCount_ = 0;
  }
  void add(double y) noexcept {
    if (std::isnan(y)) {
      ++undefinedCount_;
    } else if (y == 0) {
      ++falseCount_;
    }
  }
  void remove(double y) noexcept {
    if (std::isnan(y)) {
      assert(undefinedCount_ > 0);
      --undefinedCount_;
    } else if (y == 0) {
      assert(falseCount_ > 0);
      --falseCount_;
    }
  }
  double value() const noexcept {
    if (undefinedCount_ > 0) return std::numeric_limits<double>::quiet_NaN();
    return falseCount_ == 0 ? 1.0 : 0.0;
  }
  std::uint32_t falseCount() const noexcept { return falseCount_; }
  std::uint32_t undefinedCount() const noexcept { return undefinedCount_; }
  bool isTrusted() const noexcept { return true; }

private:
  std::uint32_t falseCount_ = 0;
  std::uint32_t undefinedCount_ = 0;
};

// Counts of the terms equal to exactly 1 and of the undefined ones, shared
// by or and xor: any other term counts as false.
class TrueCountCumulator {
public:
  void reset() noexcept {
    trueCount_ = 0;
    undefinedCount_ = 0;
  }
  void add(double y) noexcept {
    if (std::isnan(y)) {
      ++undefinedCount_;
    } else if (y == 1) {
      ++trueCount_;
    }
  }
  void remove(double y) noexcept {
    if (std::isnan(y)) {
      assert(undefinedCount_ > 0);
      --undefinedCount_;
    } else if (y == 1) {
      assert(trueCount_ > 0);
      --trueCount_;
    }
  }
  std::uint32_t trueCount() const noexcept { return trueCount_; }
  std::uint32_t undefinedCount() const noexcept { return undefinedCount_; }
  bool isTrusted() const noexcept { return true; }

protected:
  std::uint32_t trueCount_ = 0;
  std::uint32_t undefinedCount_ = 0;
};

class OrCumulator : public TrueCountCumulator {
public:
  double value() const noexcept {
    if (undefinedCount_ > 0) return std::numeric_limits<double>::quiet_NaN();
    return trueCount_ != 0 ? 1.0 : 0.0;
  }
};

class XorCumulator : public TrueCountCumulator {
public:
  double value() const noexcept {
    if (undefinedCount_ > 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(trueCount_ & 1u);
  }
};

// The violation amounts of a conjunction (disjunction) fold of value x
// used as a constraint, from its counts: an undefined value by the scalar
// rule (0 for a node that may be undefined, else 1); an and that must hold
// (minBound 1) by its false and undefined counts, one that must fail
// (maxBound 0) by 1 when it holds; an or that must hold by 1 when it
// fails, one that must fail by its true and undefined counts; otherwise 0.
// Nodes that are not boolean or integer scalars have no integer amount.
double logicalAndViolation(const KernelDag& kernel, NodeIndex node, double x, const AndCumulator& c) noexcept;
double logicalOrViolation(const KernelDag& kernel, NodeIndex node, double x, const OrCumulator& c) noexcept;

}  // namespace vorlan
