// Composite patterns: conjunction, disjunction, and the patterns over a
// node's operands and parents.
//
// The variadic constructors copy each pattern argument into a new shared
// object of its static class, in argument order; the vector constructors
// share the given children (the matcher builds its simplified trees with
// them). Copying a composite shares its children.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/patterns/Pattern.h"

namespace vorlan {

inline constexpr std::uint32_t kUnboundedCount = 0xFFFFFFFFu;

// Every child matches the node, tried in order, stopping at the first
// failure (the context is not restored). With no children it matches every
// node.
class PAndPattern : public PPattern {
public:
  template <PatternClass... Ps>
  explicit PAndPattern(const Ps&... ps) : children_{copyPattern(ps)...} {}
  explicit PAndPattern(std::vector<PPatternPtr> children) : children_(std::move(children)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<PPatternPtr>& children() const noexcept { return children_; }

  // {*this} for slot -1, else {*this, PSubMatchFilter(slot)}.
  PAndPattern withSubMatch(std::int32_t slot) const;
  // {*this, PBoundsPattern<int64>(lo, hi)}.
  PAndPattern withBounds(std::int64_t lo, std::int64_t hi) const;
  // {*this, PConstraintPattern}.
  PAndPattern asConstraint() const;

private:
  std::vector<PPatternPtr> children_;
};

// Some alternative matches, tried in order; the first success wins. The
// root and captures are restored after every failed alternative, so only
// the winner's bindings remain.
class POrPattern : public PPattern {
public:
  template <PatternClass... Ps>
  explicit POrPattern(const Ps&... ps) : alternatives_{copyPattern(ps)...} {}
  explicit POrPattern(std::vector<PPatternPtr> alternatives) : alternatives_(std::move(alternatives)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<PPatternPtr>& alternatives() const noexcept { return alternatives_; }

  // The conjunction {*this} for slot -1, else {*this, PSubMatchFilter(slot)}.
  PAndPattern withSubMatch(std::int32_t slot) const;
  // {*this, p}.
  template <PatternClass P>
  POrPattern orWith(const P& p) const {
    return POrPattern(std::vector<PPatternPtr>{copyPattern(*this), copyPattern(p)});
  }

private:
  std::vector<PPatternPtr> alternatives_;
};

// Exactly as many operands as children, child i matching operand i.
class PChildrenPattern : public PPattern {
public:
  template <PatternClass... Ps>
  explicit PChildrenPattern(const Ps&... ps) : children_{copyPattern(ps)...} {}
  explicit PChildrenPattern(std::vector<PPatternPtr> children) : children_(std::move(children)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<PPatternPtr>& children() const noexcept { return children_; }

private:
  std::vector<PPatternPtr> children_;
};

// At least n operands (n children, n >= 1): child i matches operand i for
// i < n, and every further operand matches the last child.
class PartialChildrenPattern : public PPattern {
public:
  template <PatternClass P, PatternClass... Ps>
  explicit PartialChildrenPattern(const P& p, const Ps&... ps) : children_{copyPattern(p), copyPattern(ps)...} {}
  // `children` must not be empty.
  explicit PartialChildrenPattern(std::vector<PPatternPtr> children);

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<PPatternPtr>& children() const noexcept { return children_; }

private:
  std::vector<PPatternPtr> children_;
};

// Exactly as many operands as children, and a one-to-one pairing of
// children with operands under which each child matches its operand. The
// pairing is searched depth first (operand d takes the lowest unused child
// that matches, backtracking on dead ends); the first complete pairing
// wins and its captures are kept. On failure the context is unchanged.
class PUnorderedChildrenPattern : public PPattern {
public:
  template <PatternClass... Ps>
  explicit PUnorderedChildrenPattern(const Ps&... ps) : children_{copyPattern(ps)...} {}
  explicit PUnorderedChildrenPattern(std::vector<PPatternPtr> children) : children_(std::move(children)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<PPatternPtr>& children() const noexcept { return children_; }

private:
  std::vector<PPatternPtr> children_;
};

// Some operand, tried in order, matches the child; the context is restored
// after every failed operand.
class PAnyChildrenPattern : public PPattern {
public:
  explicit PAnyChildrenPattern(PPatternPtr child) : child_(std::move(child)) {}
  template <PatternClass P>
  explicit PAnyChildrenPattern(const P& child) : child_(copyPattern(child)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const PPatternPtr& child() const noexcept { return child_; }

private:
  PPatternPtr child_;
};

// minCount <= operand count <= maxCount, and every operand matches the
// child, in order.
class PAllChildrenPattern : public PPattern {
public:
  PAllChildrenPattern(PPatternPtr child, std::uint32_t minCount, std::uint32_t maxCount = kUnboundedCount)
      : child_(std::move(child)), minCount_(minCount), maxCount_(maxCount) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const PPatternPtr& child() const noexcept { return child_; }
  std::uint32_t minCount() const noexcept { return minCount_; }
  std::uint32_t maxCount() const noexcept { return maxCount_; }

private:
  PPatternPtr child_;
  std::uint32_t minCount_;
  std::uint32_t maxCount_;
};

// minCount <= parent count <= maxCount, and every parent (one per operand
// slot holding the node, after a rebuild of stale parent lists) matches the
// child, in list order.
class PAllParentPattern : public PPattern {
public:
  PAllParentPattern(PPatternPtr child, std::uint32_t minCount, std::uint32_t maxCount = kUnboundedCount)
      : child_(std::move(child)), minCount_(minCount), maxCount_(maxCount) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const PPatternPtr& child() const noexcept { return child_; }
  std::uint32_t minCount() const noexcept { return minCount_; }
  std::uint32_t maxCount() const noexcept { return maxCount_; }

private:
  PPatternPtr child_;
  std::uint32_t minCount_;
  std::uint32_t maxCount_;
};

}  // namespace vorlan
