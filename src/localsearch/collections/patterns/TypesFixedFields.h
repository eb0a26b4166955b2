// Typed collections: a model may give every element of a collection a type
// through a function of the element alone (a lookup in a constant array,
// say) and then ask the elements of a collection to have pairwise
// different types (all different), or bound the number of distinct types
// among them. The environment hands over one entry per such constraint;
// TypesFixedFields groups them by type function into TypeFixedFields: the
// type of every possible element as a fixed table, the collections the
// type applies to with their bound interval and all-different flag, and
// the collection families above those collections.
//
// The collection moves read it: type selectors draw a type of a
// collection, packing checks refuse an addition that would pass a bound on
// distinct types or repeat a type under all different.
//
// Built once before the search and read-only afterwards. A bound interval
// is empty when its upper bound is below its lower bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;

// The entries found in the model, four parallel lists.
struct TypedCollectionConstraints {
  std::vector<NodeIndex> collections;               // set or list decisions
  std::vector<std::pair<double, double>> bounds;    // lower, upper
  std::vector<NodeIndex> typeFunctions;             // function nodes
  std::vector<bool> allDifferent;

  void add(NodeIndex collection, double lower, double upper, NodeIndex function, bool distinct) {
    collections.push_back(collection);
    bounds.emplace_back(lower, upper);
    typeFunctions.push_back(function);
    allDifferent.push_back(distinct);
  }
  std::size_t size() const noexcept { return collections.size(); }
};

class TypeFixedFields {
public:
  // The collection's all-different bit is set, or its size limit is above
  // its upper bound.
  bool constrains(NodeIndex collection) const noexcept;
  // The part of the report for this type.
  std::string report(bool details) const;

  std::uint32_t id = 0;
  const KernelDag* kernel = nullptr;
  std::vector<double> typeOfElement;  // by element 0 .. u - 1
  std::vector<NodeIndex> collections;  // ascending, each once
  std::vector<std::pair<double, double>> bounds;  // by collection position; (0, 0) off the type
  std::vector<bool> allDifferent;                 // by collection position
  std::vector<NodeIndex> families;                // collection families above the collections, ascending
};

class TypesFixedFields {
public:
  // The number of types of the collection.
  std::uint64_t typeCountOf(NodeIndex collection) const noexcept;
  std::string report(bool details) const;

  const KernelDag* kernel = nullptr;
  std::vector<std::unique_ptr<TypeFixedFields>> types;            // in creation order
  std::vector<std::vector<const TypeFixedFields*>> typesPerCollection;  // by collection position
  std::uint64_t maxTypesPerCollection = 0;
  double maxUpperBound = 0;
  std::uint32_t nbUpperBoundConstraints = 0;
  std::uint32_t nbAllDifferentConstraints = 0;
};

// Fills `out` from the entries (their type functions evaluated at every
// element through the context) and writes the report on the "ls" trace
// from verbosity 2 (the histograms from 5). The entries of a type function
// that is not a function depending on its own argument alone are dropped,
// so are entries naming no collection decision.
void detectTypesFixedFields(TypesFixedFields& out, Dag& dag, const TypedCollectionConstraints& constraints);

// The size limit of a collection decision: its largest size (the value
// count when its descriptor gives none).
double collectionSizeLimit(const KernelDag& kernel, NodeIndex collection) noexcept;

}  // namespace vorlan
