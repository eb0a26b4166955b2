// Evaluating small presolve graphs over list and set decisions at every
// point of their space, for the tests of the actions that rewrite
// memberships, counts and list decisions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan::collection_eval_test {

using Elements = std::vector<std::int64_t>;

// A value of the graph: a scalar, a collection (list order kept) or a
// family of collections; `failed` when the evaluation fails.
struct Value {
  // The braced initializers in this header fill the fields by position, and those with four
  // entries leave isCollection false. A new field placed before the last one would shift them.
  bool failed = false;
  double scalar = 0;
  Elements elements;
  std::vector<Elements> family;
  // Read only by valueText, to choose between printing the elements and the scalar; evaluate does
  // not consult it.
  bool isCollection = false;
};

// A list or set decision over `n` values, named, with its data set and a
// full domain.
inline PNode collection(rewrite_test::Builder& b, NodeKind k, const std::string& name, std::int64_t n) {
  const PNode c = b.dag.addNode(k, subvalue::kInt);
  c.setFailable(false);
  // The reference casts throw std::bad_cast if the kind carries another data set or domain. The
  // size stored here is the one evaluate reads back for kPartition.
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  return b.named(c, name);
}

// collection_family over the collections, of universe size n.
inline PNode family(rewrite_test::Builder& b, const std::vector<PNode>& collections, std::int64_t n) {
  // The members must range over the same n values as the family, since evaluate takes the universe
  // of a partition from the first member and not from the family's own data set.
  const PNode f = b.dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  for (const PNode c : collections) f.addOperand(c);
  dynamic_cast<DomainSizeDataSet&>(*f.dataSet()).domainSize = n;
  dynamic_cast<CollectionFamilyDomain&>(*f.domain()).init(n);
  f.setFailable(false);
  return f;
}

// at_list(f, index) (at_set for a family of sets) over n values.
inline PNode element(rewrite_test::Builder& b, NodeKind k, PNode f, PNode index, std::int64_t n) {
  // Unlike the two builders above, this one does not mark the node as unable to fail: an index
  // outside the family makes evaluate fail.
  const PNode a = b.op(k, subvalue::kInt, {f, index});
  dynamic_cast<DomainSizeDataSet&>(*a.dataSet()).domainSize = n;
  dynamic_cast<AtCollectionDomain&>(*a.domain()).init(n);
  return a;
}

// Elements are compared as doubles, so a fractional v such as 1.5 is in no collection.
inline bool holds(const Elements& c, double v) {
  return std::any_of(c.begin(), c.end(), [&](std::int64_t e) { return static_cast<double>(e) == v; });
}

// The value of n when every decision takes the value its model index
// selects in `point`.
inline Value evaluate(PNode n, const std::vector<Value>& point) {
  using namespace kind;
  const NodeKind k = n.type();
  // The point must have an entry at the model index of every decision reached; the index is not
  // checked.
  if (k == kList || k == kSet || rewrite_test::isDecisionKind(k)) return point[n.modelIndex()];
  if (k == kConstant) return {false, n.value(), {}, {}};
  std::vector<Value> xs;
  for (const PNode o : n.operands()) {
    // Operands are evaluated before the kind is looked at, and the first failure fails the node. A
    // kOr with one true and one failing operand therefore fails. Shared subgraphs are evaluated
    // again at each use, which suits small graphs only.
    xs.push_back(evaluate(o, point));
    if (xs.back().failed) return {true, 0, {}, {}};
  }
  // A NaN result counts as a failure, for example 0 times infinity in a product.
  const auto scalar = [](double x) { return Value{std::isnan(x), x, {}, {}}; };
  const auto truth = [&](bool b) { return scalar(b ? 1 : 0); };
  switch (k) {
    case kCollectionFamily: {
      Value f;
      for (const Value& x : xs) f.family.push_back(x.elements);
      return f;
    }
    case kCount: return scalar(static_cast<double>(xs[0].elements.size()));
    case kContains: return truth(holds(xs[0].elements, xs[1].scalar));
    case kFamilyContains:
      return truth(std::any_of(xs[0].family.begin(), xs[0].family.end(),
                               [&](const Elements& c) { return holds(c, xs[1].scalar); }));
    // Gives the first position of the value, or -1 when it is absent: 2 in the list {4 2} gives 1.
    // An absent value is an answer and not a failure.
    case kIndexOf: {
      const Elements& c = xs[0].elements;
      for (std::size_t i = 0; i < c.size(); ++i) {
        if (static_cast<double>(c[i]) == xs[1].scalar) return scalar(static_cast<double>(i));
      }
      return scalar(-1);
    }
    case kFind: {
      const std::vector<Elements>& f = xs[0].family;
      for (std::size_t i = 0; i < f.size(); ++i) {
        if (holds(f[i], xs[1].scalar)) return scalar(static_cast<double>(i));
      }
      return scalar(-1);
    }
    case kAt: {
      const double i = xs[1].scalar;
      const Elements& c = xs[0].elements;
      // Negative, too large and fractional indices all fail. With {4 2}, index 1 gives 2, while 2,
      // 0.5 and the -1 of an absent kIndexOf fail. The check comes before the cast to std::size_t,
      // which needs a value in range.
      if (i < 0 || i >= static_cast<double>(c.size()) || i != std::floor(i)) return {true, 0, {}, {}};
      return scalar(static_cast<double>(c[static_cast<std::size_t>(i)]));
    }
    case kAtList:
    case kAtSet: {
      const double i = xs[1].scalar;
      const std::vector<Elements>& f = xs[0].family;
      if (i < 0 || i >= static_cast<double>(f.size()) || i != std::floor(i)) return {true, 0, {}, {}};
      // Sets isCollection, so the chosen member prints as a collection.
      return {false, 0, f[static_cast<std::size_t>(i)], {}, true};
    }
    case kPartition: {
      const std::vector<Elements>& f = xs[0].family;
      // The family needs at least one member, and that member must carry a DomainSizeDataSet, as
      // the collection builder ensures.
      const auto size = dynamic_cast<const DomainSizeDataSet*>(n.operand(0).operand(0).dataSet());
      for (std::int64_t v = 0; v < size->domainSize; ++v) {
        // Each value must lie in exactly one member. Over 3 values, {0 2} and {1} form a
        // partition; {0 1} and {1} do not, because 1 is in both.
        int in = 0;
        for (const Elements& c : f) in += holds(c, static_cast<double>(v)) ? 1 : 0;
        if (in != 1) return truth(false);
      }
      return truth(true);
    }
    default: break;
  }
  // The kinds below read only the scalar of their operands, which is 0 for a collection.
  const auto at = [&](std::size_t i) { return xs[i].scalar; };
  switch (k) {
    case kSum:
    case kScalarSum: {
      // The node's own value is the constant term: value 3 with coefficients 2 and -1 on operands
      // 4 and 5 gives 3 + 8 - 5 = 6. A product starts from the node's value in the same way.
      double sum = n.value();
      for (std::size_t i = 0; i < xs.size(); ++i) sum += (k == kScalarSum ? n.coefficient(static_cast<std::uint32_t>(i)) : 1.0) * at(i);
      return scalar(sum);
    }
    case kProduct: {
      double p = n.value();
      for (std::size_t i = 0; i < xs.size(); ++i) p *= at(i);
      return scalar(p);
    }
    case kNot: return truth(at(0) == 0);
    case kOr: return truth(std::any_of(xs.begin(), xs.end(), [](const Value& x) { return x.scalar != 0; }));
    case kAnd: return truth(std::all_of(xs.begin(), xs.end(), [](const Value& x) { return x.scalar != 0; }));
    // Equality is exact here, with no tolerance, also for the double and interval kinds.
    case kEq: case kDoubleEq: case kIntervalEq: return truth(at(0) == at(1));
    case kNeq: case kDoubleNeq: return truth(at(0) != at(1));
    case kGeq: case kDoubleGeq: return truth(at(0) >= at(1));
    case kGt: case kDoubleGt: return truth(at(0) > at(1));
    case kLeq: case kDoubleLeq: return truth(at(0) <= at(1));
    case kLt: case kDoubleLt: return truth(at(0) < at(1));
    default: return {true, 0, {}, {}};  // not modelled here: never equal to a real value
  }
}

// The subsets of 0 .. n - 1, ascending; with `ordered` every arrangement of
// each.
inline std::vector<Elements> collectionValues(std::int64_t n, bool ordered) {
  std::vector<Elements> values;
  // Each mask is one subset, so n must stay below 32. For n = 2 there are 4 subsets, and 5 values
  // when ordered, since {0 1} also comes as {1 0}.
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    Elements c;
    for (std::int64_t v = 0; v < n; ++v) {
      if ((mask >> v) & 1u) c.push_back(v);
    }
    // The subset is stored before it is permuted, so the empty one is kept too. It starts
    // ascending, and next_permutation returns false once it wraps round, so each arrangement
    // appears once.
    do values.push_back(c);
    while (ordered && std::next_permutation(c.begin(), c.end()));
  }
  return values;
}

// Every point: the decisions in model index order, each ranging over
// `spaces[i]`.
inline std::vector<std::vector<Value>> allPoints(const std::vector<std::vector<Value>>& spaces) {
  // Starts from one empty point, which each space extends: spaces of 2 and 3 values give 6 points,
  // the last decision varying fastest. An empty space leaves no points at all, so a loop over them
  // would check nothing.
  std::vector<std::vector<Value>> points{{}};
  for (const std::vector<Value>& space : spaces) {
    std::vector<std::vector<Value>> next;
    for (const auto& p : points) {
      for (const Value& v : space) {
        next.push_back(p);
        next.back().push_back(v);
      }
    }
    points = std::move(next);
  }
  return points;
}

// Both ends are included: -1 to 1 gives three values, and lo above hi gives an empty space.
inline std::vector<Value> integerSpace(std::int64_t lo, std::int64_t hi) {
  std::vector<Value> space;
  for (std::int64_t v = lo; v <= hi; ++v) space.push_back({false, static_cast<double>(v), {}, {}});
  return space;
}

inline std::vector<Value> collectionSpace(std::int64_t n, bool ordered) {
  std::vector<Value> space;
  // The elements can be moved out because the loop owns the temporary vector.
  for (Elements& c : collectionValues(n, ordered)) space.push_back({false, 0, std::move(c), {}, true});
  return space;
}

inline std::string valueText(const Value& v) {
  if (v.failed) return "fail";
  if (!v.isCollection) return rewrite_test::numberText(v.scalar);
  std::string text = "{";
  // Elements keep their stored order, so the lists {0 2} and {2 0} print differently.
  for (std::size_t i = 0; i < v.elements.size(); ++i) text += (i ? " " : "") + std::to_string(v.elements[i]);
  return text + "}";
}

// The names go by model index like the point, and there must be at least as many of them as
// entries in the point.
inline std::string pointText(const std::vector<Value>& point, const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < point.size(); ++i) text += (i ? ", " : "") + names[i] + "=" + valueText(point[i]);
  return text;
}

}  // namespace vorlan::collection_eval_test
