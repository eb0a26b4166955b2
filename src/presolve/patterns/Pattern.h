// Patterns: small immutable predicates over nodes of the presolve graph.
//
// A pattern decides whether a node has a given shape (type, sub value type,
// operands, parents, flags, bounds, coefficients, constant value). Patterns
// nest into trees, and a tree may name the nodes it meets: a capture filter
// (PSubMatchFilter) stores the node it is applied to in a numbered slot of
// the match context, from which the code receiving the match reads it back.
//
// Ownership: composite patterns hold their children as shared pointers to
// const patterns. Every constructor that takes pattern objects copies each
// argument into a new shared object of its own static class, so a tree
// never refers to the objects it was built from. Copying a pattern copies
// its lists and shares its children. Nothing is changed after construction,
// so a tree may be read by several threads at once provided each attempt
// has its own context.
//
// The pattern classes live in PatternTypes.h (type tests),
// PatternCombinators.h (conjunction, disjunction, operand and parent
// patterns), PatternFilters.h (captures, flags, bounds, coefficients,
// constants, callables) and PatternBuilders.h (construction functions).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

struct PDagTypeCounts;

// The state of one match attempt.
struct PMatcherContext {
  // The node at which the rule is tried; set by the matcher.
  PNode root;
  // The capture slots; an empty handle (null graph) is an unbound slot.
  // Starts empty for every attempt and grows on demand.
  std::vector<PNode> captures;

  // Slot k exists and holds a node.
  bool isBound(std::size_t k) const noexcept { return k < captures.size() && !captures[k].isEmpty(); }
  // The node of slot k; the empty handle when the slot is unbound or absent.
  PNode capture(std::size_t k) const noexcept { return k < captures.size() ? captures[k] : PNode{}; }
};

class PPattern {
public:
  virtual ~PPattern() = default;

  // Whether `node` has the shape. `node` belongs to the graph of
  // context.root. On true the captures bound on the way stay in the
  // context; on false the context is unspecified (only the disjunction,
  // any-operand and unordered-operands patterns restore it after a failed
  // branch).
  virtual bool match(const PNode& node, PMatcherContext& context) const = 0;
  // False only when no node of a graph with these counts can match.
  virtual bool canOccur(const PDagTypeCounts& counts) const = 0;

protected:
  PPattern() = default;
  PPattern(const PPattern&) = default;
  PPattern& operator=(const PPattern&) = default;
};

using PPatternPtr = std::shared_ptr<const PPattern>;

// A class usable as a pattern argument of the variadic constructors.
template <class P>
concept PatternClass = std::derived_from<P, PPattern>;

// A new shared copy of `p`, of p's static class.
template <PatternClass P>
PPatternPtr copyPattern(const P& p) {
  return std::make_shared<const P>(p);
}

}  // namespace vorlan
