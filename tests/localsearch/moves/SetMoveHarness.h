// A collection model with everything the set moves work on: its search
// context, the collection structure record (with the given set classes),
// the occurrence tracker, a generator and the collection move structure,
// built in this order; the start contents are committed once everything
// listens.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/moves/Move.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_set_moves {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using Contents = std::vector<std::vector<std::int64_t>>;
using Classes = std::vector<std::vector<std::uint32_t>>;

struct SetMoveHarness {
  // `classes` lists collection indices (0 .. k - 1), turned into node ids.
  SetMoveHarness(CollectionModel model, const Contents& start, const Classes& classes = {},
                 std::uint32_t seed = 7)
      : context(std::move(model)),
        fields(context.kernel(), nodeClasses(classes), {}),
        tracker(fields, context.dag()),
        random(seed),
        structure(context.dag(), fields, tracker, nullptr, random) {
    context.assign(start);
  }

  std::vector<std::vector<std::uint32_t>> nodeClasses(const Classes& classes) const {
    std::vector<std::vector<std::uint32_t>> out;
    for (const std::vector<std::uint32_t>& row : classes) {
      out.emplace_back();
      for (std::uint32_t i : row) out.back().push_back(context.collection(i));
    }
    return out;
  }

  Dag& dag() { return context.dag(); }
  // Evaluates the tentative change, then keeps it or drops it.
  void settle(Move& move, bool keep) {
    if (keep) dag().evaluateUpToLevel(EvaluationRequest{context.kernel().nbPriorities, false});
    move.onOutcome(keep ? MoveOutcome::Accepted : MoveOutcome::Rejected, true);
  }

  CollectionContext context;
  CollectionVarFixedFields fields;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
};

// "" when the active prefix of every set and list slot of the structure is
// exactly the set of its members whose committed content is not empty, else
// the first slot that differs.
inline std::string slotMismatch(const CollectionVarMoveStructure& structure, const Dag& dag) {
  for (std::uint32_t s = 0; s < 18; ++s) {
    const CandidateSlot& slot = s < 9 ? structure.setSlot(s) : structure.listSlot(s - 9);
    std::set<std::uint32_t> active;
    for (std::uint32_t i = 0; i < slot.nonEmptyCount; ++i) active.insert(slot.members[i]);
    std::set<std::uint32_t> nonEmpty;
    const std::uint32_t members = slot.category == nullptr ? 0 : slot.category->count();
    for (std::uint32_t p = 0; p < members; ++p) {
      const NodeIndex c = slot.category->at(p);
      const bool holds = dag.kernel().kind[c] == kind::kSet
                             ? static_cast<const NodeSetVar&>(dag.handler(c)).committedCount() > 0
                             : static_cast<const NodeListVar&>(dag.handler(c)).committedLength() > 0;
      if (holds) nonEmpty.insert(p);
    }
    if (active != nonEmpty) return "slot " + std::to_string(s);
  }
  return "";
}

}  // namespace vorlan::testing_set_moves
