// The self-check of the light DFF's invariants, for tests and debugging of
// the creators. Each check names the first node where it fails.
#include <algorithm>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

namespace {

// All messages here start with the node's index, so a failure can be traced straight to its line
// in report().
std::string at(std::uint64_t node, const std::string& what) { return "node " + std::to_string(node) + ": " + what; }

bool isVariableType(int type) { return type == dffCode(DffNodeType::Float) || type == dffCode(DffNodeType::Int); }

bool isInequalityType(int type) {
  return type == dffCode(DffNodeType::Leq) || type == dffCode(DffNodeType::Lt) || type == dffCode(DffNodeType::Geq) ||
         type == dffCode(DffNodeType::Gt);
}

// Runs before the other checks because they index these columns by node without testing the
// length. The flat arrays operands, coefs and parents are left out: their length depends on the
// links and constants, so the later checks test each node's start plus count against it instead.
std::string checkColumnLengths(const LightDff& dff) {
  const std::uint64_t n = dff.nbNodes;
  const std::vector<std::pair<const char*, std::size_t>> columns = {
      {"objectiveOfNode", dff.objectiveOfNode.size()}, {"lower", dff.lower.size()},
      {"upper", dff.upper.size()},                     {"types", dff.types.size()},
      {"operandStart", dff.operandStart.size()},       {"operandCount", dff.operandCount.size()},
      {"rankOfNode", dff.rankOfNode.size()},           {"coefStart", dff.coefStart.size()},
      {"coefCount", dff.coefCount.size()},             {"isConstraint", dff.isConstraint.size()},
      {"isInteger", dff.isInteger.size()},             {"parentStart", dff.parentStart.size()},
      {"parentCount", dff.parentCount.size()},         {"variableOfNode", dff.variableOfNode.size()},
      {"objectiveGroup", dff.objectiveGroup.size()},   {"isFailable", dff.isFailable.size()},
      {"isLifted", dff.isLifted.size()},               {"order", dff.order.size()},
  };
  for (const auto& [name, size] : columns) {
    if (size != n) return std::string(name) + " has " + std::to_string(size) + " entries, not " + std::to_string(n);
  }
  if (dff.objectives.size() != dff.nbObjectives || dff.minimizeObjective.size() != dff.nbObjectives) {
    return "objectives and minimizeObjective must have nbObjectives entries";
  }
  if (dff.rankSize.size() != dff.nbRanks || dff.rankStart.size() != dff.nbRanks) {
    return "rankSize and rankStart must have nbRanks entries";
  }
  return "";
}

// Recomputes each rank as one more than the highest recorded rank among the operands, or 0 without
// operands: operands of ranks 0 and 2 give 3. Operand ranks are read as recorded, so the nodes can
// be visited by index rather than in `order`, which is not verified yet.
std::string checkLinksAndRanks(const LightDff& dff) {
  std::uint64_t highest = 0;
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    // These tests come first because operand() below is unchecked. A node without operands may
    // start exactly at the end of the array, since only a sum beyond the size fails.
    if (dff.operandStart[node] + dff.operandCount[node] > dff.operands.size()) return at(node, "operands past the end");
    if (dff.coefStart[node] + dff.coefCount[node] > dff.coefs.size()) return at(node, "constants past the end");
    std::uint64_t rank = 0;
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) {
      const std::uint64_t operand = dff.operand(node, k);
      if (operand >= dff.nbNodes) return at(node, "operand " + std::to_string(operand) + " out of range");
      rank = std::max(rank, dff.rankOfNode[operand] + 1);
    }
    // Ranks that all obey this rule rule out a cycle.
    if (dff.rankOfNode[node] != rank) return at(node, "rank " + std::to_string(dff.rankOfNode[node]) + ", expected " + std::to_string(rank));
    highest = std::max(highest, rank);
  }
  // highest is 0 both for a graph of leaves and for no nodes at all, so the empty graph needs its
  // own case: 0 ranks against 1.
  const std::uint64_t nbRanks = dff.nbNodes == 0 ? 0 : highest + 1;
  if (dff.nbRanks != nbRanks) return "nbRanks " + std::to_string(dff.nbRanks) + ", expected " + std::to_string(nbRanks);
  return "";
}

std::string checkOrder(const LightDff& dff) {
  std::vector<bool> seen(dff.nbNodes, false);
  std::uint64_t position = 0;
  for (std::uint64_t rank = 0; rank < dff.nbRanks; ++rank) {
    // The running position is the total size of the ranks before this one: ranks of sizes 3 and 2
    // must start at 0 and 3. A gap or an overlap fails here.
    if (dff.rankStart[rank] != position) return "rank " + std::to_string(rank) + " starts at the wrong position";
    for (std::uint64_t i = 0; i < dff.rankSize[rank]; ++i, ++position) {
      if (position >= dff.order.size()) return "order is shorter than the ranks";
      const std::uint64_t node = dff.order[position];
      // The range test must stay on the left, as it keeps seen[node] within bounds.
      if (node >= dff.nbNodes || seen[node]) return "order holds a node twice or out of range";
      seen[node] = true;
      if (dff.rankOfNode[node] != rank) return at(node, "placed in rank " + std::to_string(rank));
      if (i > 0 && dff.order[position - 1] > node) return at(node, "out of index order within its rank");
    }
  }
  if (position != dff.nbNodes) return "the ranks do not cover every node";
  return "";
}

// Rebuilds the parent lists from the operands and compares them whole, order and repeats included.
// Visiting nodes by index makes the expected lists increasing, and a node that uses an operand
// twice is pushed twice. checkLinksAndRanks must have passed, since operand values index
// `expected` directly.
std::string checkParents(const LightDff& dff) {
  std::vector<std::vector<std::uint64_t>> expected(dff.nbNodes);
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    for (std::uint64_t k = 0; k < dff.nbOperands(node); ++k) expected[dff.operand(node, k)].push_back(node);
  }
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.parentStart[node] + dff.parentCount[node] > dff.parents.size()) return at(node, "parents past the end");
    const auto first = dff.parents.begin() + static_cast<std::ptrdiff_t>(dff.parentStart[node]);
    const std::vector<std::uint64_t> listed(first, first + static_cast<std::ptrdiff_t>(dff.parentCount[node]));
    if (listed != expected[node]) return at(node, "parents are not the reverse of the operands");
  }
  return "";
}

std::string checkVariablesAndObjectives(const LightDff& dff) {
  std::uint64_t floats = 0, integers = 0, bools = 0;
  std::vector<std::uint64_t> variables;
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    const int type = dff.nodeType(node);
    // The size before the push is the number the next variable must have: the types Float, Sum,
    // Int expect 0, kDffNone, 1.
    const std::uint64_t expected = isVariableType(type) ? variables.size() : kDffNone;
    if (dff.variableOfNode[node] != expected) return at(node, "wrong variableOfNode");
    if (!isVariableType(type)) continue;
    variables.push_back(node);
    if (type == dffCode(DffNodeType::Float)) ++floats;
    if (type == dffCode(DffNodeType::Int)) ++integers;
    if (type == dffCode(DffNodeType::Int) && dff.lower[node] == 0.0 && dff.upper[node] == 1.0) ++bools;
  }
  if (dff.variables != variables) return "variables are not the Float and Int nodes by index";
  if (dff.nbFloats != floats || dff.nbIntegers != integers || dff.nbBools != bools ||
      dff.nbVariables != floats + integers) {
    return "wrong variable counts";
  }
  std::vector<std::uint64_t> objectiveOfNode(dff.nbNodes, kDffNone);
  // Runs from the last objective to the first so that the lowest index is written last and stays:
  // if objectives 0 and 2 share a node, the node must name 0.
  for (std::uint64_t i = dff.nbObjectives; i-- > 0;) {
    if (dff.objectives[i] >= dff.nbNodes) return "objective " + std::to_string(i) + " out of range";
    objectiveOfNode[dff.objectives[i]] = i;
  }
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.objectiveOfNode[node] != objectiveOfNode[node]) return at(node, "wrong objectiveOfNode");
  }
  return "";
}

std::string checkConstantsAndConstraints(const LightDff& dff) {
  for (std::uint64_t node = 0; node < dff.nbNodes; ++node) {
    if (dff.nodeType(node) != dffCode(DffNodeType::Cte)) continue;
    // Its value is its first constant. (Translated constants have exactly
    // one, equal to their bounds; the nodes that creation turns into
    // constants keep their own constants and bounds.)
    if (dff.nbCoefs(node) == 0) return at(node, "a constant without its value");
  }
  if (dff.constraints.size() != dff.nbConstraints) return "nbConstraints differs from the constraint list";
  // Rebuilt in the order of `constraints`, so the comparisons below also require the sub-lists to
  // keep that order. A constraint of another type, such as Or, joins neither list.
  std::vector<std::uint64_t> equalities, inequalities;
  for (const std::uint64_t node : dff.constraints) {
    if (node >= dff.nbNodes) return "a constraint out of range";
    const int type = dff.nodeType(node);
    if (!dff.isConstraint[node]) return at(node, "listed as a constraint without its bit");
    if (type == dffCode(DffNodeType::Int) || type == dffCode(DffNodeType::Cte)) return at(node, "an Int or Cte constraint");
    if (type == dffCode(DffNodeType::Eq)) equalities.push_back(node);
    if (isInequalityType(type)) inequalities.push_back(node);
  }
  if (dff.equalities != equalities || dff.nbEqualities != equalities.size()) return "equalities differ from the Eq constraints";
  if (dff.inequalities != inequalities || dff.nbInequalities != inequalities.size()) {
    return "inequalities differ from the Leq, Lt, Geq and Gt constraints";
  }
  return "";
}

}  // namespace

std::string LightDff::invariantViolation() const {
  // The sequence matters: column lengths and operand ranges are verified before the checks that
  // index with them, and the loop stops at the first violation so that later checks can rely on
  // the earlier ones.
  for (auto check : {checkColumnLengths, checkLinksAndRanks, checkOrder, checkParents, checkVariablesAndObjectives,
                     checkConstantsAndConstraints}) {
    std::string violation = check(*this);
    if (!violation.empty()) return violation;
  }
  return "";
}

}  // namespace vorlan
