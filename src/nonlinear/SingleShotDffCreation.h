// Translation of the presolve graph into a light DFF, in one pass.
//
// Each presolve node becomes the DFF node of the same index. Its kind gives
// the DFF type (dffTypeOf); what the DFF cannot express becomes a free
// decision of the node's value type, a "lifted" node without operands. A
// marking pass over the levels (operands before parents) decides which
// nodes are lifted, and which are also opaque, that is unusable even as a
// free decision by a parent (non-scalar values, anything inside a lambda):
//  - a kind without DFF type is lifted, and opaque when its value is not a
//    scalar;
//  - a float external function node stays as it is;
//  - a node inside a function body (or a function), or a non-scalar node
//    that is not an array, is opaque and lifted;
//  - any other node is lifted when it reads an opaque scalar, a lifted
//    array, or a non-scalar, non-array operand other than a float external
//    function node.
// The node pass then carries types, bounds (an empty domain as [1, -1]),
// integer and failable flags, root groups, operands, coefficients (the
// folded constant of the n-ary kinds appended last), compact-array data,
// external-function evaluators and constraint roles; the objectives follow
// with their directions, and the builder creates with pruning, as a
// well-posed DFF for the mixed-integer engine or a continuous one for the
// continuous engine.
//
// Creation never fails on a kind without DFF type; it fails (null result,
// nothing reported) on a compact array without its data or an external
// function whose evaluators cannot be built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "nonlinear/dff/LightDff.h"
#include "presolve/PNode.h"

namespace vorlan {

class LightDFFCreatorImpl;
class PDag;
class PDagLevels;
class PNodeArgumentMap;

enum class DffCreationMode : std::uint8_t { Minlp, Nlp };

// What one creation reads. `rootGroups` holds per node the group it serves
// (0 feasibility, k + 1 objective k: the levels of PDagObjectiveLevels).
struct DffCreationInput {
  PDag& dag;
  const PDagLevels& levels;
  std::span<const std::uint32_t> rootGroups;
  const PNodeArgumentMap& arguments;
};

// The DFF type of a node's kind, or nothing.
std::optional<DffNodeType> dffTypeOf(PNode node);

// The node pass and the objectives, into `creator`: false when creation
// must fail (the creator then holds the nodes before the failing one).
bool translatePresolveGraph(const DffCreationInput& input, LightDFFCreatorImpl& creator);

// The DFF of the graph, or null (see above; also null when the graph has no
// node or no objective, or when the DFF does not suit the mode).
std::unique_ptr<LightDff> createSingleShotDff(const DffCreationInput& input, DffCreationMode mode);

// Builds the levels, root groups and argument map of `dag` and creates.
std::unique_ptr<LightDff> createSingleShotDff(PDag& dag, DffCreationMode mode);

}  // namespace vorlan
