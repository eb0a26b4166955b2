// Distinct values of a function over a collection: fun_distinct(X, f) is
// the set of the values f(e) over the elements e of the list or set
// decision X. Counting it gives the number of different types in X, and
// count(fun_distinct(X, f)) = count(X) (or >=, also written
// count(X) <= count(fun_distinct(X, f))), posted as a constraint or fixed
// to true, states that f takes a different value on every element.
//
// detectDistinctValueExpressions returns one entry per fun_distinct node
// (allDifferent false) and one per such all-different constraint
// (allDifferent true), in node order; f must return a bool or an int. The
// graph is only read.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorlan {

class PDag;
struct PMatcherContext;
struct TypedCollectionConstraints;

struct DistinctValueExpressions {
  std::vector<std::uint32_t> collections;                // the list or set decision X
  std::vector<std::pair<double, double>> countRanges;    // count range of the fun_distinct node's domain
  std::vector<std::uint32_t> functions;                  // the function f
  std::vector<bool> allDifferent;
};

DistinctValueExpressions detectDistinctValueExpressions(PDag& graph);

// The rule callback: appends the entry of the match (slot 1 the
// collection, 2 the function, 3 the fun_distinct node). A fun_distinct
// node without a collection domain gets the count range [0, +inf].
void recordDistinctValueExpression(const PMatcherContext& context, bool allDifferent, DistinctValueExpressions& out);

// Hands the all-different entries to the typed collections: each one, with
// its count range as bound interval and the all-different bit. An entry
// the typed-collection detection found as well is merged with it by the
// type structure.
void addAllDifferentTypes(TypedCollectionConstraints& out, const DistinctValueExpressions& found);

}  // namespace vorlan
