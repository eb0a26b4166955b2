// Leaf patterns: the capture filter, flag tests, integer bound tests,
// coefficient and constant tests, and patterns wrapping a callable.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// Binds capture slot `slot` to the node, or, when the slot is already
// bound, demands that the node computes the same value as the one it holds
// (computeSameValue: the same node, or a copy of it). The same slot used
// twice in one tree thus requires the same element at both places, however
// often the model reads it; the slot keeps the first node. The only
// pattern that writes captures.
class PSubMatchFilter : public PPattern {
public:
  explicit PSubMatchFilter(std::uint32_t slot) : slot_(slot) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  std::uint32_t slot() const noexcept { return slot_; }

  // {*this, p}.
  template <PatternClass P>
  PAndPattern andWith(const P& p) const {
    return PAndPattern(*this, p);
  }

private:
  std::uint32_t slot_;
};

// Matches every node.
class PTrueFilter : public PPattern {
public:
  PTrueFilter() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

// The node carries the constraint flag.
class PConstraintPattern : public PPattern {
public:
  PConstraintPattern() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

// The node lacks the failable flag.
class PNonFailablePattern : public PPattern {
public:
  PNonFailablePattern() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

// A bool or int node whose bounds, converted to integers (toIntInterval),
// equal [lo, hi]. Every empty pair equals every empty interval (unordered
// bounds, NaN included, count as empty). Instantiated for int64 only.
template <class T>
class PBoundsPattern : public PPattern {
public:
  PBoundsPattern(T lo, T hi) : lo_(lo), hi_(hi) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  T lo() const noexcept { return lo_; }
  T hi() const noexcept { return hi_; }

private:
  T lo_;
  T hi_;
};

// A bool or int node whose integer bounds hold exactly one value.
// Instantiated for int64 only.
template <class T>
class PSingletonBoundsPattern : public PPattern {
public:
  PSingletonBoundsPattern() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

// The node's coefficients equal `expected`, entry by entry: for double an
// exact comparison (NaN equals nothing), for int64 each coefficient through
// toInt64Saturated.
template <class T>
class PCoeffPattern : public PPattern {
public:
  explicit PCoeffPattern(std::vector<T> expected) : expected_(std::move(expected)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<T>& expected() const noexcept { return expected_; }

private:
  std::vector<T> expected_;
};

// A bool or int constant node whose value, through toInt64Saturated, is
// `value`.
class PNodeIntConstantPattern : public PPattern {
public:
  explicit PNodeIntConstantPattern(std::int64_t value) : value_(value) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  std::int64_t value() const noexcept { return value_; }

private:
  std::int64_t value_;
};

// The callable, given the node, returns true. Safe across threads only as
// far as the callable is.
template <class F>
class PLambdaPatternWithoutMatcher : public PPattern {
public:
  explicit PLambdaPatternWithoutMatcher(F f) : f_(std::move(f)) {}

  bool match(const PNode& node, PMatcherContext&) const override { return static_cast<bool>(f_(node)); }
  bool canOccur(const PDagTypeCounts&) const override { return true; }

private:
  F f_;
};

// The callable, given the node and the context (which holds the captures
// bound earlier in the attempt), returns true.
template <class F>
class PLambdaPatternWithMatcher : public PPattern {
public:
  explicit PLambdaPatternWithMatcher(F f) : f_(std::move(f)) {}

  bool match(const PNode& node, PMatcherContext& context) const override {
    return static_cast<bool>(f_(node, std::as_const(context)));
  }
  bool canOccur(const PDagTypeCounts&) const override { return true; }

private:
  F f_;
};

extern template class PBoundsPattern<std::int64_t>;
extern template class PSingletonBoundsPattern<std::int64_t>;
extern template class PCoeffPattern<double>;
extern template class PCoeffPattern<std::int64_t>;

}  // namespace vorlan
