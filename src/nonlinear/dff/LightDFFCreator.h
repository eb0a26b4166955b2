// Builders of light DFFs.
//
// A translator never fills a LightDff field by field: it appends nodes to a
// builder, each followed by its operands and constants, declares the
// constraints and objectives, and asks the builder to create the DFF. The
// builder derives the rest (parents, ranks, order, variable numbering,
// constraint classes, counts, classification flags) and checks whether the
// DFF suits the caller's use.
//
//   LightDFFCreatorImpl        the builder state and the appending operations
//   LightDFFCreator            create copies the state: the builder can
//                              create again
//   SingleShotLightDFFCreator  create moves the state into the DFF and
//                              leaves the builder empty (except on the
//                              pruning path, which only reads it)
//
// Contract of the appending operations: the operands and constants of a
// node are appended right after its addNode and before the next one (they
// extend the last node's lists); a CompA node's array goes into
// integerArrays (integer bit set) or floatArrays under its index, an Ext
// node's callables into externalFunctions. Misuse is not detected.
//
// create(mode, prune):
//   mode 0  the DFF must be well-posed: finite constants, constant
//           exponents, no division by a constant zero, no external
//           function, bounded objectives, consistent bounds;
//   mode 1  continuous: no integer node, no discrete or logical operator,
//           one objective, no lifted node;
//   mode 2  smooth: no Min, Max, Pw, discrete or logical operator, no
//           external function;
//   other   nothing required.
//   prune 1 first replaces every node that no objective, constraint,
//           decision or lifted node reaches by a constant of the same
//           index, so node indices and the variable numbering stay.
// It returns null when the builder holds no node or no objective, when a
// lifted node's group exceeds the number of objectives, or when the mode's
// requirement fails. Every DFF gets both convexity statuses
// (ConvexityChecker, integers affine and integers fixed). A DFF with one
// objective also gets its structure flags: isMipRepresentable
// (piecewise-linear), isLinear, and isLp (linear, smooth and continuous); with more objectives they stay 0.
//
// Linear in nodes plus links (hash-map work for arrays and external
// functions aside): breadth-first walks with a queue and a visited bit per
// node, the order by a counting sort.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

class LightDFFCreatorImpl;

// A node of a builder: the builder and the node's index.
struct NodeHandle {
  LightDFFCreatorImpl* builder = nullptr;
  std::uint64_t index = 0;
};

// The capability flags of a DFF (`smoothReady` is not kept in the record).
struct DffCapabilities {
  bool wellPosed = true;
  bool continuousReady = true;
  bool smoothReady = true;
};

// The capability test on a built DFF (counts, order and parents filled).
DffCapabilities checkCapabilities(const LightDff& dff);
// Turns the operand-less n-ary and array nodes into Cte nodes and drops the
// Int and Cte nodes from the constraint list (clearing their constraint
// bits and counting them out of nbConstraints).
void normalizeDff(LightDff& dff);

class LightDFFCreatorImpl {
public:
  virtual ~LightDFFCreatorImpl();
  virtual std::unique_ptr<LightDff> create(int mode, int prune) = 0;

  // Appends a node without operands or constants. `group` must not exceed
  // the number of objectives at create.
  NodeHandle addNode(DffNodeType type, double lower, double upper, bool isIntegerNode, std::uint32_t group,
                     bool failable, bool lifted);
  // Extend the last node's operand or constant list.
  void addOperand(std::uint64_t node);
  void addOperands(std::span<const std::uint64_t> nodes);
  void addCoef(double c);
  void addCoefs(std::span<const double> cs);
  void addConstraint(std::uint64_t node) { constraints.push_back(node); }
  void addObjective(std::uint64_t node, bool minimize);
  std::uint64_t nodeCount() const noexcept { return types.size(); }

  // --- The state, one entry per node in the per-node columns.
  std::vector<std::uint16_t> types;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> isInteger;
  std::vector<bool> isLifted;
  std::vector<std::uint64_t> operandStart;
  std::vector<std::uint64_t> operandCount;
  std::vector<std::uint64_t> operands;
  std::vector<std::uint64_t> coefStart;
  std::vector<std::uint64_t> coefCount;
  std::vector<double> coefs;
  std::unordered_map<std::uint64_t, DffIntegerArray> integerArrays;
  std::unordered_map<std::uint64_t, DffFloatArray> floatArrays;
  std::unordered_map<std::uint64_t, ExternalFunctionEntry> externalFunctions;
  std::vector<std::uint64_t> constraints;
  std::vector<std::uint64_t> objectives;
  std::vector<bool> minimizeObjective;  // per objective; 1 = minimise
  std::vector<std::uint64_t> objectiveGroup;  // per node
  std::vector<bool> isFailable;

protected:
  LightDFFCreatorImpl();
  LightDFFCreatorImpl(const LightDFFCreatorImpl&) = default;
  LightDFFCreatorImpl& operator=(const LightDFFCreatorImpl&) = default;

  // The creation shared by both builders; `move` transfers the columns.
  template <class Builder>
  std::unique_ptr<LightDff> createAs(int mode, int prune, bool move);

private:
  // Per node: reached from an objective, a constraint, a decision or a
  // lifted node through operand links.
  std::vector<bool> markReachable() const;
  // Fills `into` with this state, unmarked nodes turned into constants.
  void fillPruned(LightDFFCreatorImpl& into, const std::vector<bool>& marked) const;
  // Steps after the transfer: derived columns, capabilities, normalisation,
  // flags. Null when the mode's requirement fails.
  static std::unique_ptr<LightDff> finish(LightDff& dff, int mode);
};

// Creates as often as asked, copying its state each time. Besides the empty
// builder it can start from a DFF, to derive a second DFF from it: the
// whole graph, or the part below some of its nodes; the caller then adds
// or replaces nodes and objectives and creates again.
class LightDFFCreator final : public LightDFFCreatorImpl {
public:
  LightDFFCreator() = default;
  // Holds the DFF's primary columns (nodes, bounds, operands, constants,
  // arrays, external functions, bits, groups, constraints after
  // normalisation, objectives), so that create gives the same graph again.
  // Nothing derived is copied: create recomputes it.
  explicit LightDFFCreator(const LightDff& dff);
  // Holds the sub-DFF of the given nodes: those nodes, every variable and
  // every node they use, renumbered by increasing old index (so variables
  // keep their numbering), with the DFF's constraints among them in the
  // DFF's order and no objective. Throws std::invalid_argument for an index
  // that is not a node of the DFF.
  LightDFFCreator(const LightDff& dff, const std::vector<std::uint64_t>& nodes);

  std::unique_ptr<LightDff> create(int mode, int prune) override;

  // Turns each listed node into a Cte of its value: bounds at the value, no
  // operand, one constant, integer bit clear, not lifted, in group 0, no
  // array or external function. The operand and constant lists are
  // rebuilt, so that they again hold exactly the nodes' entries in node
  // order (create's parents count every entry of `operands` as a link: a
  // node whose count alone was cleared left its old links there, gave the
  // nodes they named parents that were not theirs, and ranks past the last
  // one). False, with the builder unchanged, when a node is not in the
  // builder.
  bool replaceByConstants(const std::vector<std::pair<std::uint64_t, double>>& nodesAndValues);

  // Replaces the objectives by one minimised objective, the sum of
  // (nodes[j] - targets[j])^2, appending 1 + 3 * size + 1 nodes (the
  // constant 2, per target a constant, a difference and a square, then the
  // sum), and returns createRelaxation(). Null, with the builder unchanged,
  // when the two lists differ in length or a node is not in the builder.
  std::unique_ptr<LightDff> createProjection(const std::vector<double>& targets,
                                             const std::vector<std::uint64_t>& nodes);
  // The continuous relaxation: every Int node becomes a Float and integer
  // bits are cleared (a constant array keeps its bit, which names the map
  // holding it), then create(2, 0). Null at once at the first Or, And,
  // Xor, Not, Mod or At node (the builder is then partly relaxed and
  // should be discarded), and null when the smooth test fails or no
  // objective is declared. The builder stays usable afterwards.
  std::unique_ptr<LightDff> createRelaxation();
};

// Creates once: its state moves into the DFF.
class SingleShotLightDFFCreator final : public LightDFFCreatorImpl {
public:
  SingleShotLightDFFCreator() = default;
  std::unique_ptr<LightDff> create(int mode, int prune) override;
};

}  // namespace vorlan
