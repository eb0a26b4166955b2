// The translation of the routing detector's candidates into routing models.
//
// Every candidate becomes one VrpModel, in candidate order, with up to three
// bound nodes of the presolve graph (the number of trucks used, the total
// cost, the lateness) that tie the model to the user's objectives. The
// models do not copy distance data: their truck types point into the
// tables of the ConstantArrayStore the detector filled (and into the
// TableStore that receives the tables the truck-type reduction builds), so
// both stores must outlive the models.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "presolve/PNode.h"
#include "routing/detect/PackingCandidate.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

class ConstantArrayStore;
class PDag;
class PackingDetector;
class PackingModel;
class TableStore;
struct VrpCandidate;

// A detected routing or packing model with the positions of its bound
// nodes in the environment's bound-node list.
struct DetectedModel {
  std::unique_ptr<AbstractVrpModel> model;
  std::optional<std::uint32_t> usedCountNode;
  std::optional<std::uint32_t> costNode;
  std::optional<std::uint32_t> latenessNode;
  // A packing whose bins are the values of one integer decision per item.
  PackingIntegerAssignment assignment;
};

// What the translation reads besides the candidates: the graph they were
// found in, the stores the models point into, and the limit on truck types.
struct VrpHandOffContext {
  PDag* dag = nullptr;
  ConstantArrayStore* arrayStore = nullptr;
  TableStore* tableStore = nullptr;
  std::uint32_t maxNbTruckTypes = 15;
};

// Whether trucks are minimised before the distance: the used-route count
// `usedCount` is the first minimised objective, or the second one when a
// lateness node stands first (with at least two objectives).
bool trucksComeFirst(const PDag& dag, const VrpCandidate& candidate);

// The routing model of one candidate, its cost data and capacities in the
// order of the candidate's route records.
std::unique_ptr<VrpModel> buildRoutingModel(const VrpCandidate& candidate, const VrpHandOffContext& context);

// The position of `node` in `boundNodes`, appended when absent.
std::uint32_t boundNodeIndex(std::vector<PNode>& boundNodes, PNode node);

// One DetectedModel per candidate, in order, appended to `models`; the
// bound nodes found are appended to `boundNodes` without duplicates.
void handOffRoutingCandidates(const std::vector<VrpCandidate>& candidates, const VrpHandOffContext& context,
                              std::vector<PNode>& boundNodes, std::vector<DetectedModel>& models);

// The packing model of candidate `candidate` of the detector, whose passes
// have run: its item groups are the model's items, its bin types the
// model's bin types.
std::unique_ptr<PackingModel> buildPackingModel(const PackingDetector& detector, std::uint32_t candidate);

// One DetectedModel per packing candidate, in order, appended to `models`
// (after the routing models): the used-bins count and the cost node found
// are appended to `boundNodes` without duplicates.
void handOffPackingCandidates(const PackingDetector& detector, std::vector<PNode>& boundNodes,
                              std::vector<DetectedModel>& models);

}  // namespace vorlan
