// Patterns over indexing nodes: an element of an array selected by indices
// of which some have a given shape.
//
// AtPattern looks at the node's own index operands: those the fixed-index
// pattern takes (usually the constants) are passed over, and the others
// must be matched one to one, in any order, by the index patterns. It may
// add conditions on the innermost arrays (those the last index selects
// from) and on every element of them.
//
// AtDeepPattern looks through lookups into constant tables first: an index
// operand that is itself an integer `at` into an array of arrays, a
// constant array, a compact array or an interval array contributes its own
// index operands, recursively. So a[i], a[p[i]] and a[i][3] all reduce to
// the one free leaf i.
//
// Both assign leaves to index patterns by a depth-first search with
// backtracking, each attempt on a copy of the context, so captures of an
// abandoned attempt never reach the caller's context. Both are immutable
// and share their sub-patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

class AtPattern : public PPattern {
public:
  // arrayPattern and elementPattern may be null (no condition).
  AtPattern(PPatternPtr arrayPattern, PPatternPtr elementPattern, PPatternPtr fixedIndexPattern,
            std::vector<PPatternPtr> indexPatterns);

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;

  // {PSubMatchFilter(slot), *this}: the indexing node captured in `slot`.
  PAndPattern withSubMatch(std::uint32_t slot) const;

  // The kinds an array operand may have: array_of_arrays, interval_array,
  // array, compact_array, const_array.
  static POrPattern anyArrayKindPattern();

  const PPatternPtr& arrayPattern() const noexcept { return arrayPattern_; }
  const PPatternPtr& elementPattern() const noexcept { return elementPattern_; }
  const PPatternPtr& fixedIndexPattern() const noexcept { return fixedIndexPattern_; }
  const std::vector<PPatternPtr>& indexPatterns() const noexcept { return indexPatterns_; }

private:
  PPatternPtr arrayPattern_;
  PPatternPtr elementPattern_;
  PPatternPtr fixedIndexPattern_;
  std::vector<PPatternPtr> indexPatterns_;
};

class AtDeepPattern : public PPattern {
public:
  // A table pattern (may be null), the pattern of index leaves to skip and
  // the single index pattern.
  AtDeepPattern(PPatternPtr tablePattern, PPatternPtr skipPattern, PPatternPtr indexPattern);
  // The same with several index patterns, paired one to one with the
  // leaves in any order. With two or more the table must be an
  // array_of_arrays (a matrix read through two indexes, for instance).
  AtDeepPattern(PPatternPtr tablePattern, PPatternPtr skipPattern, std::vector<PPatternPtr> indexPatterns);
  // The same with the table pattern "interval_array or at_interval_array".
  AtDeepPattern(PPatternPtr skipPattern, PPatternPtr indexPattern);

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;

  const PPatternPtr& tablePattern() const noexcept { return tablePattern_; }
  const PPatternPtr& elementPattern() const noexcept { return elementPattern_; }
  const PPatternPtr& skipPattern() const noexcept { return skipPattern_; }
  const std::vector<PPatternPtr>& indexPatterns() const noexcept { return indexPatterns_; }

private:
  PPatternPtr tablePattern_;
  PPatternPtr elementPattern_;  // always null today
  PPatternPtr skipPattern_;
  std::vector<PPatternPtr> indexPatterns_;
};

// {PTrueFilter, p}: the form in which the finders use a deep pattern.
PAndPattern trueFilteredAtDeep(const AtDeepPattern& p);

// A looked-through lookup: an `at` of sub value type bool or int with at
// least two operands whose table is an array_of_arrays, const_array,
// compact_array or interval_array.
bool isLookedThroughLookup(PNode node) noexcept;

}  // namespace vorlan
