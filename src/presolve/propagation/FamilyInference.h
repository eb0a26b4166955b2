// Inference over families of collections (collection_family nodes, whose
// operands are lists or sets over the values 0 .. n - 1).
//
// When family_contains(F, k) is enforced for a constant k, k lies in one of
// F's collections. A family G that holds every collection of F and whose
// collections are pairwise disjoint then has k in one of F's collections,
// so none of G's other collections holds k, every family_contains(G, k) is
// true and every find(G, k) is at least 0.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// The superset families of each family asked about, by the family's node
// index. Owned by one bound calculator run or inconsistency search; valid
// as long as the graph is not rewritten.
using SupersetFamilyCache = std::unordered_map<std::uint32_t, std::vector<PNode>>;

// True when x is a non-failable family_contains fixed to [1, 1] whose
// second operand is a constant k (truncated to an integer) with
// 0 <= k < n of the family; the family goes to `family`, k to `value`.
bool enforcedFamilyContains(PNode x, PNode& family, std::int64_t& value);

// The collection_family nodes other than `family` that hold each of its
// collections and have either a single collection or pairwise disjoint
// ones, in increasing index order. Computed on the first request for the
// family and kept in the cache.
const std::vector<PNode>& supersetFamilies(SupersetFamilyCache& cache, PNode family);

// For an enforced family_contains(F, k): removes k from the collections of
// F's superset families that are not F's, fixes to 1 every
// family_contains(G, k) and raises to 0 the lower bound of every
// find(G, k), for G a superset family or F itself. Changes go through the
// domain and bound listeners; emptied domains or bounds are left for the
// caller's consistency checks.
void propagateFamilyContains(SupersetFamilyCache& cache, PNode x);

}  // namespace vorlan
