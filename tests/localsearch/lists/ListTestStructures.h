// The list-move machinery over the list decisions of a collection model,
// built in the order a task builds it, with helpers to set fixed ends, map
// a distance to the lists and build candidate lists over every pair.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::testing_lists {

struct ListStructures {
  ListStructures(testing_collections::CollectionModel model, std::uint32_t seed)
      : ctx(std::move(model)),
        fields(ctx.kernel(), {}, {}),
        ends(ctx.kernel().nbListDecisions()),
        tracker(fields, ctx.dag()),
        random(seed),
        structure(ctx.dag(), fields, tracker, nullptr, random),
        routing(fields),
        lists(routing, structure) {
    fields.listFixedEnds = &ends;
  }

  // Commits the contents; list i keeps its first prefix[i] and last
  // suffix[i] items as fixed ends (none when not given).
  void setLists(const std::vector<std::vector<std::int64_t>>& contents, const std::vector<std::uint32_t>& prefix = {},
                const std::vector<std::uint32_t>& suffix = {}) {
    ctx.assign(contents);
    for (std::uint32_t i = 0; i < contents.size(); ++i) {
      const std::uint32_t p = i < prefix.size() ? prefix[i] : 0;
      const std::uint32_t s = i < suffix.size() ? suffix[i] : 0;
      std::vector<std::uint32_t> head;
      std::vector<std::uint32_t> tail;
      for (std::uint32_t k = 0; k < p && k < contents[i].size(); ++k) {
        head.push_back(static_cast<std::uint32_t>(contents[i][k]));
      }
      for (std::uint32_t k = 0; k < s && k < contents[i].size(); ++k) {
        tail.push_back(static_cast<std::uint32_t>(contents[i][contents[i].size() - 1 - k]));
      }
      ends.assign(i, head, tail);
    }
  }

  // Registers the distance and maps it to list i when `mapped` is empty or
  // mapped[i]; returns the registered distance.
  template <class D>
  D* useDistance(std::unique_ptr<D> distance, const std::vector<bool>& mapped = {}) {
    D* raw = distance.get();
    const std::uint32_t id = routing.distances().addDistance(std::move(distance));
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      if (mapped.empty() || mapped[i]) routing.distances().mapListToDistance(ctx.collection(i), id);
    }
    return raw;
  }

  testing_collections::CollectionContext ctx;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
  RoutingStructure routing;
  ListMoveStructure lists;
};

// Builds the candidate lists of `distance` over every pair of items
// (nearest 25), with a generator seeded from `seed`, and hands them to it.
inline void buildAllPairCandidates(CandidateLists& candidates, Dag& dag, DistanceFixedFields& distance,
                                   std::uint32_t seed) {
  CandidateLists::BuildSettings settings;
  const auto size = static_cast<std::uint64_t>(distance.size());
  settings.perItemBudget = size * size + 1;
  settings.nearestLimit = 25;
  RandomGenerator buildRandom(seed + 1818);
  candidates.build(dag, buildRandom, settings);
  distance.setCandidateLists(&candidates);
}

}  // namespace vorlan::testing_lists
