/*
 * Shrinks a model's list of truck types in place by making one component after another equal
 * across the types and collapsing those whose keys then match. One hash-and-compare helper groups
 * both formats and types, and the relaxing helpers finish by merging, so the type count is current
 * when reduceTruckTypes tests it against the limit. Types and formats point at each other by
 * index, and both merges rewrite those indices. Formats have to be merged before types, because
 * the format index is part of a type's key. Cost tables are compared by address, so two tables
 * with equal contents count as different until a step replaces them with one table from the store.
 */
#include "routing/vrp/VrpTruckTypes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace {

using TruckType = VrpModel::TruckType;

// Start value of the running minima. The functions that use it return early when there are no
// types, so an empty list cannot write it into a cost.
constexpr double kReductionInf = std::numeric_limits<double>::infinity();

// Each value is mixed with shifted copies of the seed so far, so the result depends on the order
// of the calls and equal keys must feed their fields in the same order.
void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// 0.0 and -0.0 compare equal, so they must hash alike.
std::size_t hashDouble(double x) noexcept { return std::hash<double>{}(x == 0 ? 0.0 : x); }

// Hashes the fields that truckTypeKeysEqual compares and no others: a field hashed here but not
// compared there could put equal types under different hashes and leave them unmerged. Truck
// lists, fixed pieces and truck counts are not part of the key.
std::size_t truckTypeHash(const TruckType& t) {
  std::size_t h = 0;
  hashCombine(h, std::hash<const double*>{}(t.arcMatrix));
  hashCombine(h, hashDouble(t.arcWeight));
  hashCombine(h, std::hash<const double*>{}(t.depotOutCosts));
  hashCombine(h, hashDouble(t.depotOutWeight));
  hashCombine(h, std::hash<const double*>{}(t.depotInCosts));
  hashCombine(h, hashDouble(t.depotInWeight));
  hashCombine(h, std::hash<const double*>{}(t.nodeCosts));
  hashCombine(h, hashDouble(t.nodeWeight));
  hashCombine(h, hashDouble(t.perArcCost));
  hashCombine(h, hashDouble(t.perRouteCost));
  hashCombine(h, t.formatIndex);
  // Order-independent over the set.
  std::size_t members = 0;
  for (const std::uint32_t c : t.incompatibleCustomers) members += std::hash<std::uint32_t>{}(c) * 0x100000001b3ull;
  hashCombine(h, members);
  hashCombine(h, t.incompatibleCustomers.size());
  return h;
}

// Tables match by address and numbers by exact equality. A NaN weight or constant equals nothing,
// so such a type stays in a group of its own.
bool truckTypeKeysEqual(const TruckType& a, const TruckType& b) {
  return a.arcMatrix == b.arcMatrix && a.arcWeight == b.arcWeight && a.depotOutCosts == b.depotOutCosts &&
         a.depotOutWeight == b.depotOutWeight && a.depotInCosts == b.depotInCosts &&
         a.depotInWeight == b.depotInWeight && a.nodeCosts == b.nodeCosts && a.nodeWeight == b.nodeWeight &&
         a.perArcCost == b.perArcCost && a.perRouteCost == b.perRouteCost && a.formatIndex == b.formatIndex &&
         a.incompatibleCustomers == b.incompatibleCustomers;
}

bool vectorsEqual(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// The lengths go in with the entries so that the split between the two vectors counts: capacities
// {1, 2} with no incremental ones start from 2, while {1} and {2} start from 1.
std::size_t formatHash(const TruckFormat& f) {
  std::size_t h = f.capacities.size();
  for (const double c : f.capacities) hashCombine(h, hashDouble(c));
  hashCombine(h, f.incrementalCapacities.size());
  for (const double c : f.incrementalCapacities) hashCombine(h, hashDouble(c));
  return h;
}

// Groups items 0 .. count-1 by key, groups numbered by first appearance;
// answers the group of every item.
template <class Hash, class Equal>
std::vector<std::size_t> groupByKey(std::size_t count, Hash hash, Equal equal, std::vector<std::size_t>& firstMembers) {
  // Maps a hash to the groups that have it. Different keys may share a hash, hence the multimap
  // and the call of equal on each candidate.
  std::unordered_multimap<std::size_t, std::size_t> groupsOfHash;
  std::vector<std::size_t> groupOf(count);
  firstMembers.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = hash(i);
    // The next free group number doubles as the mark for "not found". Keys A, B, A give the groups
    // 0, 1, 0 and firstMembers {0, 1}.
    std::size_t group = firstMembers.size();
    const auto range = groupsOfHash.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      // Comparing with the group's first member is enough, since equality carries over to the
      // other members.
      if (equal(firstMembers[it->second], i)) {
        group = it->second;
        break;
      }
    }
    if (group == firstMembers.size()) {
      firstMembers.push_back(i);
      groupsOfHash.emplace(h, group);
    }
    groupOf[i] = group;
  }
  return groupOf;
}

std::uint32_t typeCount(const VrpModel& model) { return static_cast<std::uint32_t>(model.truckTypes.size()); }

// Step 2 and 3: the smallest value of a per-type constant for every type.
void unifyConstant(VrpModel& model, double TruckType::*field) {
  if (model.truckTypes.empty()) return;
  const double first = model.truckTypes[0].*field;
  const bool allSame = std::all_of(model.truckTypes.begin(), model.truckTypes.end(),
                                   [&](const TruckType& t) { return t.*field == first; });
  // A field already common to all types cannot make two of them newly equal, so there is nothing
  // to merge.
  if (allSame) return;
  // With route costs 10, 7 and 12, all three types get 7.
  double smallest = kReductionInf;
  for (const TruckType& t : model.truckTypes) smallest = std::min(smallest, t.*field);
  for (TruckType& t : model.truckTypes) t.*field = smallest;
  mergeIdenticalTruckTypes(model);
}

// A null table reads as cost 0, so one type without a table pulls the minimum for each entry down
// to at most 0.
double weightedEntry(VrpVectorRef values, double weight, std::size_t i) { return values != nullptr ? values[i] * weight : 0.0; }

}  // namespace

void mergeTruckFormats(VrpModel& model) {
  std::vector<TruckFormat>& formats = model.truckFormats;
  std::vector<std::size_t> first;
  const std::vector<std::size_t> groupOf = groupByKey(
      formats.size(), [&](std::size_t i) { return formatHash(formats[i]); },
      [&](std::size_t a, std::size_t b) {
        return vectorsEqual(formats[a].capacities, formats[b].capacities) &&
               vectorsEqual(formats[a].incrementalCapacities, formats[b].incrementalCapacities);
      },
      first);
  std::vector<TruckFormat> merged(first.size());
  // Only the capacity vectors are taken from the first member. Its truck count and type list are
  // added with those of the others in the next loop, and copying them here as well would count
  // them twice.
  for (std::size_t g = 0; g < first.size(); ++g) {
    merged[g].capacities = formats[first[g]].capacities;
    merged[g].incrementalCapacities = formats[first[g]].incrementalCapacities;
  }
  for (std::size_t f = 0; f < formats.size(); ++f) {
    TruckFormat& target = merged[groupOf[f]];
    target.nbTrucks += formats[f].nbTrucks;
    target.truckTypes.insert(target.truckTypes.end(), formats[f].truckTypes.begin(), formats[f].truckTypes.end());
  }
  // The lists hold truck-type indices, which this function does not change, so they still lead to
  // the types to redirect. A type has to be in its format's list for its formatIndex to follow.
  for (std::size_t g = 0; g < merged.size(); ++g)
    for (const std::uint64_t t : merged[g].truckTypes) model.truckTypes[t].formatIndex = static_cast<std::uint32_t>(g);
  formats = std::move(merged);
}

void mergeIdenticalTruckTypes(VrpModel& model) {
  std::vector<TruckType>& types = model.truckTypes;
  std::vector<std::size_t> first;
  const std::vector<std::size_t> groupOf = groupByKey(
      types.size(), [&](std::size_t i) { return truckTypeHash(types[i]); },
      [&](std::size_t a, std::size_t b) { return truckTypeKeysEqual(types[a], types[b]); }, first);
  std::vector<TruckType> merged;
  merged.reserve(first.size());
  // The copy keeps the key fields of the first member. The parts that add up are emptied because
  // the next loop visits that first member again.
  for (const std::size_t f : first) {
    TruckType& type = merged.emplace_back(types[f]);
    type.truckLists.clear();
    type.fixedStarts.clear();
    type.fixedEnds.clear();
    type.nbTrucks = 0;
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    TruckType& target = merged[groupOf[t]];
    target.truckLists.insert(target.truckLists.end(), types[t].truckLists.begin(), types[t].truckLists.end());
    for (const auto& entry : types[t].fixedStarts) target.fixedStarts.emplace(entry.first, entry.second);
    for (const auto& entry : types[t].fixedEnds) target.fixedEnds.emplace(entry.first, entry.second);
    target.nbTrucks += types[t].nbTrucks;
  }
  types = std::move(merged);
  // Type indices have shifted, so the old lists are useless: if types 0 and 2 of three are equal,
  // old type 2 is now part of 0. A type whose formatIndex names no format ends up in no list.
  for (TruckFormat& format : model.truckFormats) format.truckTypes.clear();
  for (std::size_t t = 0; t < types.size(); ++t)
    if (types[t].formatIndex < model.truckFormats.size()) model.truckFormats[types[t].formatIndex].truckTypes.push_back(t);
}

// Treats the incremental capacities first and the plain ones only if the count is still too high.
// Within a family, the constraint with the most distinct values across the formats goes first.
void unifyCapacities(VrpModel& model, std::uint32_t limit) {
  const auto unifyFamily = [&](std::size_t nbConstraints, std::vector<double> TruckFormat::*entries) {
    std::vector<std::size_t> distinct(nbConstraints, 0);
    for (std::size_t i = 0; i < nbConstraints; ++i) {
      std::vector<double> values;
      for (const TruckFormat& f : model.truckFormats) {
        // A format whose vector is too short for constraint i adds no value to the count. Entries
        // 10, 10 and 20 count as 2 distinct values.
        if (i >= (f.*entries).size()) continue;
        const double v = (f.*entries)[i];
        if (std::none_of(values.begin(), values.end(), [v](double w) { return w == v; })) values.push_back(v);
      }
      distinct[i] = values.size();
    }
    std::vector<std::size_t> order(nbConstraints);
    for (std::size_t i = 0; i < nbConstraints; ++i) order[i] = i;
    // The stable sort keeps constraints with equally many values in index order, so the outcome is
    // reproducible.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distinct[a] > distinct[b]; });
    for (const std::size_t i : order) {
      // This leaves the lambda only, which is why the limit is tested again before the second
      // family.
      if (typeCount(model) <= limit) return;
      double largest = 0;
      for (const TruckFormat& f : model.truckFormats)
        if (i < (f.*entries).size()) largest = std::max(largest, (f.*entries)[i]);
      for (TruckFormat& f : model.truckFormats) {
        // Short vectors are padded with zeros up to i. A vector of length 1 treated at i = 2
        // becomes three long, with entry 1 at 0 until that constraint has its own turn.
        if ((f.*entries).size() <= i) (f.*entries).resize(i + 1, 0.0);
        (f.*entries)[i] = largest;
      }
      // Types whose formats have just become equal still carry different format indices. Merging
      // the formats first gives them the same one, and only then can the types match.
      mergeTruckFormats(model);
      mergeIdenticalTruckTypes(model);
    }
  };
  unifyFamily(model.incrementalCapacityConstraints.size(), &TruckFormat::incrementalCapacities);
  if (typeCount(model) > limit) unifyFamily(model.capacityConstraints.size(), &TruckFormat::capacities);
}

void unifyNodeCosts(VrpModel& model, TableStore& store) {
  std::vector<TruckType>& types = model.truckTypes;
  if (types.empty()) return;
  const bool shared = std::all_of(types.begin(), types.end(), [&](const TruckType& t) {
    return t.nodeCosts == types[0].nodeCosts && t.nodeWeight == types[0].nodeWeight;
  });
  if (shared) return;
  // When isTsp is set there is one entry more, at index nbCustomers, so each non-null table must
  // be that long too.
  const std::uint32_t size = model.nbCustomers() + (model.isTsp ? 1 : 0);
  // The weight is multiplied into the stored value, so the weight becomes 1 afterwards. An entry 4
  // with weight 2 and an entry 10 with weight 0.5 compare as 8 and 5, and 5 is stored.
  std::vector<double>& costs = store.appendVectorFrom(size, [&](std::uint32_t i) {
    double smallest = kReductionInf;
    for (const TruckType& t : types) smallest = std::min(smallest, weightedEntry(t.nodeCosts, t.nodeWeight, i));
    return smallest;
  });
  // The types are repointed only now, since the minima above still read their old tables. They
  // keep a bare pointer, so the stored vector must not be resized later.
  for (TruckType& t : types) {
    t.nodeCosts = costs.data();
    t.nodeWeight = 1;
  }
  mergeIdenticalTruckTypes(model);
}

void unifyDepotCosts(VrpModel& model, TableStore& store) {
  std::vector<TruckType>& types = model.truckTypes;
  if (types.empty()) return;
  const TruckType& t0 = types[0];
  // Symmetric means that each type uses the same table and weight in both directions. One new
  // table then serves both, and the types still pass this test by address afterwards.
  const bool symmetric = std::all_of(types.begin(), types.end(), [](const TruckType& t) {
    return t.depotOutCosts == t.depotInCosts && t.depotOutWeight == t.depotInWeight;
  });
  const bool same = std::all_of(types.begin(), types.end(), [&](const TruckType& t) {
    return t.depotOutCosts == t0.depotOutCosts && t.depotOutWeight == t0.depotOutWeight &&
           t.depotInCosts == t0.depotInCosts && t.depotInWeight == t0.depotInWeight;
  });
  if (same) return;
  const std::uint32_t n = model.nbCustomers();
  std::vector<double>& out = store.appendVectorFrom(n, [&](std::uint32_t i) {
    double smallest = kReductionInf;
    for (const TruckType& t : types) smallest = std::min(smallest, weightedEntry(t.depotOutCosts, t.depotOutWeight, i));
    return smallest;
  });
  const double* in = out.data();
  if (!symmetric) {
    in = store
             .appendVectorFrom(n,
                               [&](std::uint32_t i) {
                                 double smallest = kReductionInf;
                                 for (const TruckType& t : types)
                                   smallest = std::min(smallest, weightedEntry(t.depotInCosts, t.depotInWeight, i));
                                 return smallest;
                               })
             .data();
  }
  // out is read again after a possible second append, which relies on the store keeping earlier
  // vectors in place as it grows.
  for (TruckType& t : types) {
    t.depotOutCosts = out.data();
    t.depotOutWeight = 1;
    t.depotInCosts = in;
    t.depotInWeight = 1;
  }
  mergeIdenticalTruckTypes(model);
}

void unifyArcCosts(VrpModel& model, TableStore& store) {
  std::vector<TruckType>& types = model.truckTypes;
  if (types.empty()) return;
  const bool shared = std::all_of(types.begin(), types.end(), [&](const TruckType& t) {
    return t.arcMatrix == types[0].arcMatrix && t.arcWeight == types[0].arcWeight;
  });
  if (shared) return;
  const std::uint32_t n = model.nbCustomers();
  std::vector<double>& table = store.appendTable(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j) continue;
      // Row-major over the customers: with n = 4, arc (2, 1) is entry 9. The cast comes before the
      // product so that it is not computed in 32 bits. Diagonal entries are skipped and keep what
      // appendTable put there.
      const std::size_t at = static_cast<std::size_t>(i) * n + j;
      double smallest = kReductionInf;
      for (const TruckType& t : types) smallest = std::min(smallest, weightedEntry(t.arcMatrix, t.arcWeight, at));
      table[at] = smallest;
    }
  }
  for (TruckType& t : types) {
    t.arcMatrix = table.data();
    t.arcWeight = 1;
  }
  mergeIdenticalTruckTypes(model);
}

void reduceTruckTypes(VrpModel& model, TableStore& store, std::uint32_t limit) {
  // Cleared even when no step turns out to be needed, because the exact merges below may already
  // renumber types and formats.
  model.built = false;
  mergeTruckFormats(model);
  mergeIdenticalTruckTypes(model);
  // Counted after the exact merges, so the trace reports the effect of the relaxing steps alone:
  // 10 types merged to 6 and then relaxed to 4 read as "from 6 to 4".
  const std::uint32_t initial = typeCount(model);
  // The order of this list is the order of sacrifice, not the numeric one: depot costs (5) go
  // before per-arc costs (3), and arc matrices (6) come last. The result can stay above the limit:
  // with a limit of 0, merging still leaves one type.
  for (const int step : {0, 1, 2, 5, 3, 4, 6}) {
    if (typeCount(model) <= limit) break;
    switch (step) {
      case 0:
        for (TruckType& t : model.truckTypes) t.incompatibleCustomers.clear();
        mergeIdenticalTruckTypes(model);
        break;
      case 1: unifyCapacities(model, limit); break;
      case 2: unifyConstant(model, &TruckType::perRouteCost); break;
      case 5: unifyDepotCosts(model, store); break;
      case 3: unifyConstant(model, &TruckType::perArcCost); break;
      case 4: unifyNodeCosts(model, store); break;
      case 6: unifyArcCosts(model, store); break;
      default: break;
    }
  }
  const std::uint32_t reduced = typeCount(model);
  if (reduced < initial)
    if (auto* os = trace(TraceChannel::Vrp, 2))
      *os << "Number of truck types reduced from " << initial << " to " << reduced << std::endl;
}

}  // namespace vorlan
