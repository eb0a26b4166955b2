// Intersections of collections, found on the presolve graph before the
// local search builds its kernel model. An `intersection` node whose
// operands, once nested intersections are flattened into one level, are at
// least two distinct set or list expressions or constant boolean or integer
// arrays, at least one of them a set or a list, yields one record: its
// collections, its constant arrays and its bounds. The graph is only read.
//
// patterns::FlattenerPattern is the generic flattening: a node matches when
// its expansion through inner nodes (those matching nodePattern) ends in
// leaves (matching leafPattern) only, at least minLeafCount of them
// distinct. The stack is explicit, so deep chains cost no call depth.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace patterns {

// What one flattening gathered: an accumulator that only accumulate
// writes (zero at the start), and the distinct leaves in ascending order
// of their node's index.
template <class Element>
struct FlattenResult {
  std::array<std::uint64_t, 2> accumulator{};
  std::vector<Element> leaves;
};

template <class Element>
class FlattenerPattern : public PPattern {
public:
  // Copies each pattern into a new shared one; at least two distinct leaves.
  FlattenerPattern(const PTypePattern& nodePattern, const POrPattern& leafPattern)
      : nodePattern_(copyPattern(nodePattern)), leafPattern_(copyPattern(leafPattern)) {}

  bool match(const PNode& node, PMatcherContext& context) const override { return flatten(node, context).has_value(); }
  // False when the rule cannot occur: no inner node while two leaves are
  // needed (a leaf alone gives one), or no leaf at all.
  bool canOccur(const PDagTypeCounts& counts) const override {
    if (minLeafCount_ > 1 && !nodePattern_->canOccur(counts)) return false;
    if (minLeafCount_ > 0 && !leafPattern_->canOccur(counts)) return false;
    return true;
  }

  // The leaves of `node`, or nothing when some node met is neither a leaf
  // nor an inner node, or fewer than minLeafCount distinct leaves remain.
  // A node matching both patterns is a leaf.
  std::optional<FlattenResult<Element>> flatten(const PNode& node, PMatcherContext& context) const {
    std::vector<Element> stack{toElement(node, context)};
    FlattenResult<Element> result;
    while (!stack.empty()) {
      Element e = std::move(stack.back());
      stack.pop_back();
      const PNode n = nodeOf(e);
      if (leafPattern_->match(n, context)) {
        result.leaves.push_back(std::move(e));
      } else if (nodePattern_->match(n, context)) {
        accumulate(e, result.accumulator);
        const std::uint32_t count = n.operandCount();
        for (std::uint32_t i = 0; i < count; ++i) stack.push_back(childElement(e, i));
      } else {
        return std::nullopt;
      }
    }
    if (!result.leaves.empty()) {
      std::sort(result.leaves.begin(), result.leaves.end(),
                [&](const Element& a, const Element& b) { return nodeOf(a).index < nodeOf(b).index; });
      std::size_t kept = 1;
      for (std::size_t i = 1; i < result.leaves.size(); ++i) {
        const PNode last = nodeOf(result.leaves[kept - 1]);
        const PNode here = nodeOf(result.leaves[i]);
        if (here.index == last.index && here.dag == last.dag) {
          mergeDuplicate(result.leaves[i], result.leaves[kept - 1]);
          continue;
        }
        if (kept != i) result.leaves[kept] = std::move(result.leaves[i]);
        ++kept;
      }
      result.leaves.resize(kept);
    }
    if (result.leaves.size() < minLeafCount_) return std::nullopt;
    return result;
  }

  const PPatternPtr& nodePattern() const noexcept { return nodePattern_; }
  const PPatternPtr& leafPattern() const noexcept { return leafPattern_; }
  std::uint32_t minLeafCount() const noexcept { return minLeafCount_; }

protected:
  FlattenerPattern(const FlattenerPattern&) = default;
  FlattenerPattern& operator=(const FlattenerPattern&) = default;

  virtual Element toElement(const PNode& node, PMatcherContext& context) const = 0;
  virtual Element childElement(const Element& element, std::uint32_t i) const = 0;
  virtual PNode nodeOf(const Element& element) const = 0;
  virtual void accumulate(const Element& element, std::array<std::uint64_t, 2>& accumulator) const = 0;
  virtual void mergeDuplicate(const Element& duplicate, Element& kept) const = 0;

private:
  PPatternPtr nodePattern_;
  PPatternPtr leafPattern_;
  std::uint32_t minLeafCount_ = 2;
};

// A flattening whose repeated leaves are simply dropped.
class FlattenWithoutDuplicatesPattern : public FlattenerPattern<PNode> {
public:
  using FlattenerPattern<PNode>::FlattenerPattern;

protected:
  FlattenWithoutDuplicatesPattern(const FlattenWithoutDuplicatesPattern&) = default;
  FlattenWithoutDuplicatesPattern& operator=(const FlattenWithoutDuplicatesPattern&) = default;

  PNode toElement(const PNode& node, PMatcherContext& /*context*/) const override { return node; }
  PNode childElement(const PNode& element, std::uint32_t i) const override { return element.operand(i); }
  PNode nodeOf(const PNode& element) const override { return element; }
  void accumulate(const PNode& /*element*/, std::array<std::uint64_t, 2>& /*accumulator*/) const override {}
  void mergeDuplicate(const PNode& /*duplicate*/, PNode& /*kept*/) const override {}
};

// Inner nodes: `intersection`; leaves: set and list expressions (the
// global typeListOrSet) and constant or compact arrays of booleans or
// integers (typeIntConstOrCompactArray).
class FlatIntersectionPattern final : public FlattenWithoutDuplicatesPattern {
public:
  FlatIntersectionPattern();
  FlatIntersectionPattern(const FlatIntersectionPattern&) = default;
  FlatIntersectionPattern& operator=(const FlatIntersectionPattern&) = default;
};

}  // namespace patterns

// One intersection found on the graph (indices of the graph, which the
// kernel model keeps).
struct IntersectionPattern {
  std::uint32_t node = 0;
  std::vector<std::uint32_t> collections;  // list and set leaves, ascending, never empty
  std::vector<std::uint32_t> constArrays;  // the other leaves, ascending
  std::array<double, 2> bounds{1, -1};     // the node's bounds, [1, -1] when empty

  // IntersectionPattern(collections = { #3, #7 }, const arrays = { #9 })
  std::string toString() const;
};

// One detection: the matcher over the graph and the records its rule
// fills, in node order. The records are read after matchAll.
struct IntersectionPatternDetector {
  explicit IntersectionPatternDetector(PDag& dag) : matcher(dag) {}
  IntersectionPatternDetector(const IntersectionPatternDetector&) = delete;
  IntersectionPatternDetector& operator=(const IntersectionPatternDetector&) = delete;

  PMatcher matcher;
  std::vector<IntersectionPattern> records;
};

// Registers the intersection rule on the detector's matcher. At "ls"
// verbosity 6 each record is traced as it is made.
void detectIntersectionPatterns(IntersectionPatternDetector& detector);

// The whole detection over `dag`: a detector, its rule, one matchAll.
std::vector<IntersectionPattern> findIntersectionPatterns(PDag& dag);

}  // namespace vorlan
