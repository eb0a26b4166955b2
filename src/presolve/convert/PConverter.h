// The converter from a closed model to a presolve graph.
//
// Every model expression reachable from the converted constraints and
// objectives becomes one graph node (a few operators a small group of nodes
// whose top node stands for the expression), built in post-order so that a
// node's operands exist before the node. Each node records the expression
// it stands for in its modelIndex column; constraint roots are bounded to
// [1, 1]; a graph without objective gets a constant 0 to minimise.
//
// The walk is iterative: a work stack of expressions whose top is the one
// being converted. A handler either finishes the top expression (builds its
// node and pops it) or pushes those of its operands that are not converted
// yet and returns, to be visited again after them. A handler that does
// neither refuses the expression: the loop throws PreprocessorError
// "Node type <code> not supported" rather than visit it forever. Deep
// models therefore never recurse, neither here nor in the folding rules.
//
// Handlers are members, grouped by file:
//   PConverter.cpp          the loop, roots, dispatch, simple operators;
//   LinearFolding.cpp       sum, sub, prod, max, min, and, or, xor, scalar
//                           (flattening and constant folding);
//   FunctionConversion.cpp  reductions over lambdas and aggregates, lambda
//                           functions, arguments, calls, external
//                           functions, sort by a key;
//   DecisionConversion.cpp  decisions, arrays, constant and step arrays,
//                           at, partition, disjoint, cover.
//
// A converter serves one conversion into one graph and is dropped after
// it; the graph keeps no reference to it. The model must not change
// meanwhile (inferred types of lambda bodies aside).
#pragma once

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/BModelPropagator.h"
#include "model/BSnapshot.h"
#include "model/ExprType.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/convert/ConversionSnapshot.h"

namespace vorlan {

class BModel;
class PDag;

// The working state of one work-stack entry that collects its operands.
struct ConvertFrame {
  std::uint32_t expression = 0;
  // Folded constant part: int64 (value-space encoding) or double, by the
  // operator's numeric class.
  std::int64_t intConstant = 0;
  double doubleConstant = 0.0;
  // One weight per collected operand where the operator has weights (or
  // the values of a constant array); one of the two lists is used.
  boost::container::small_vector<std::int64_t, 4> intCoefficients;
  boost::container::small_vector<double, 4> doubleCoefficients;
  // The working operand list (model expressions), in order.
  boost::container::small_vector<std::uint32_t, 4> operands;
  // The composite snapshot while a lambda scope opened for this entry is
  // open, else null; the handler that opened it restores it.
  BSnapshot* scopeGuard = nullptr;

  void reset(std::uint32_t e);
};

class PConverter {
public:
  // Key of the lambda cache: the lambda function expression, the value types
  // of its arguments and of its body.
  struct LambdaKey {
    std::uint32_t lambda;
    std::vector<ExprType> arguments;
    ExprType body;
    bool operator==(const LambdaKey&) const = default;
  };
  struct LambdaKeyHash {
    std::size_t operator()(const LambdaKey& k) const noexcept;
  };

  // Every status NotConverted; the parent counts computed.
  PConverter(BModel& model, PDag& dag);
  PConverter(const PConverter&) = delete;
  PConverter& operator=(const PConverter&) = delete;
  ~PConverter();

  // Converts every constraint and objective of `model`, then adds the
  // default objective when the graph has none.
  static void convert(BModel& model, PDag& dag);

  // Sizes the status array (all NotConverted) and the node map to the
  // model and recomputes the parent counts.
  void reset();
  // Convert the constraints (objectives) at positions [first, last) of the
  // model's lists. Constraint nodes are flagged once, bounded to [1, 1] and
  // made not failable; objectives with direction 0 or 1 are appended with
  // their direction (an expression that is the objective twice, twice).
  void convertConstraints(std::uint32_t first, std::uint32_t last);
  void convertObjectives(std::uint32_t first, std::uint32_t last);
  // The same for explicit positions; the list is consumed.
  void convertConstraintSelection(std::vector<std::uint32_t>& positions);
  void convertObjectiveSelection(std::vector<std::uint32_t>& positions);
  // A boolean constant 0 node, minimised.
  void addDefaultObjective();
  // Runs the work stack until it is empty.
  void convertProgram();

  // --- State of an expression ---
  ConvertStatus status(std::uint32_t e) const { return statusSnapshot_.value(e); }
  bool isConverted(std::uint32_t e) const { return status(e) == ConvertStatus::Converted; }
  void setStatus(std::uint32_t e, ConvertStatus s) { statusSnapshot_.setValue(e, s); }
  // The node of a converted expression.
  PNode nodeOf(std::uint32_t e) const;
  // Saturates at 127; only "below 2" is meaningful.
  std::uint8_t parentCount(std::uint32_t e) const { return parentCounts_[e]; }

  BModel& model() noexcept { return model_; }
  PDag& dag() noexcept { return *dag_; }
  BModelPropagator& propagator() noexcept { return propagator_; }
  // The propagator's current value type.
  ExprType typeOf(std::uint32_t e) const { return propagator_.typeOf(e); }
  std::uint8_t opOf(std::uint32_t e) const;
  std::uint32_t operandCount(std::uint32_t e) const;
  std::uint32_t operandAt(std::uint32_t e, std::uint32_t i) const;
  // Some operand has value type double.
  bool hasDoubleOperand(std::uint32_t e) const;
  // The composite of the type, node-map and status snapshots, in that order.
  BCompositeSnapshot& snapshots() noexcept { return composite_; }
  std::unordered_map<LambdaKey, PNode, LambdaKeyHash>& lambdaCache() noexcept { return lambdaCache_; }

  // --- Helpers of the handlers; each acts on the top entry ---
  std::uint32_t top() const { return workStack_.back(); }
  // The top entry's frame, made (or taken from the pool) on first use.
  ConvertFrame& frame();
  // Pushes e (with no frame).
  void push(std::uint32_t e);
  // Pushes those of `list` that are not converted, in list order (the last
  // ends on top); true when any was pushed.
  bool pushPending(const std::uint32_t* list, std::size_t n);
  // pushPending over e's own operands.
  bool pushPendingOperands(std::uint32_t e);
  // The frame handler's first visit with the default operand list: copies
  // e's operands into the frame, sets OperandsCollected and pushes the
  // pending ones; true when any was pushed (the handler then returns).
  bool collectOwnOperands(std::uint32_t e);
  // Adds the nodes of `list`'s expressions to `node`, in order.
  void addOperandNodes(PNode node, const std::uint32_t* list, std::size_t n);
  // A new node with the nodes of e's own operands.
  PNode addNodeWithOwnOperands(std::uint32_t e, NodeKind kind, SubValueType sub);
  // Writes e into the node's modelIndex, maps e to the node, marks e
  // Converted and pops the top entry (which must be e).
  void finish(std::uint32_t e, PNode node);
  // Throws PreprocessorError "Node type <e's operator code> not supported".
  [[noreturn]] void refuse(std::uint32_t e) const;

  // --- Handlers. Each is called with e on top, not converted. ---
  // PConverter.cpp
  void dispatch(std::uint32_t e);
  void convertConstant(std::uint32_t e);
  void convertSimple(std::uint32_t e, NodeKind kind, SubValueType sub);
  void convertComparison(std::uint32_t e);
  void convertToleratedComparison(std::uint32_t e, NodeKind k);
  // The largest constant written in e when e is a plain sum, at least 1.
  double writtenSumScale(std::uint32_t e) const;
  void convertIf(std::uint32_t e);
  void convertContains(std::uint32_t e);
  void convertHull(std::uint32_t e);
  // LinearFolding.cpp
  void convertSum(std::uint32_t e);  // sum and sub
  void convertMinMax(std::uint32_t e);
  void convertProduct(std::uint32_t e);
  void convertAndOr(std::uint32_t e);
  void convertXor(std::uint32_t e);
  void convertScalar(std::uint32_t e);
  // FunctionConversion.cpp
  // sum, prod, max, min, and, or, xor, distinct, hull over (iterable, lambda).
  void convertFunctionalForm(std::uint32_t e);
  // sum, prod, max, min, and, or, xor over one array, collection or family.
  void convertAggregate(std::uint32_t e);
  void convertLambdaFunction(std::uint32_t e);
  void convertArgument(std::uint32_t e);
  void convertCall(std::uint32_t e);
  void convertExternalFunction(std::uint32_t e);
  // sort with two operands (array, key lambda).
  void convertSortByKey(std::uint32_t e);
  // DecisionConversion.cpp
  // bool, float, int, list, set, interval, optionalInterval.
  void convertDecision(std::uint32_t e);
  // array, the functional form included (which may call the function
  // handlers).
  void convertArray(std::uint32_t e);
  void convertConstArray(std::uint32_t e);
  void convertAt(std::uint32_t e);
  // partition, disjoint, cover.
  void convertFamilyConstraint(std::uint32_t e);
  void convertStepArray(std::uint32_t e);

  // --- Folding (LinearFolding.cpp) ---
  // The merge test for a nested expression n under the root r: n is not a
  // functional or aggregate form, and n is r or has fewer than 2 parents;
  // with `sameClass`, n also has r's numeric class.
  bool canMerge(std::uint32_t n, std::uint32_t r, bool sameClass);
  bool mergesIntoDoubleProduct(std::uint32_t n) const;
  // The value of a const expression as int64 (doubles truncated toward
  // zero, saturated) or as double.
  std::int64_t constIntValue(std::uint32_t e) const;
  double constDoubleValue(std::uint32_t e) const;
  // The model's own value of e where e is built of constants alone through
  // double sums, differences and quotients, each step computed as the
  // model computes it; false for any other expression and past `depth`
  // levels.
  bool modelConstantValue(std::uint32_t e, int depth, double& value);

private:
  void pop();
  void convertRoots(const std::vector<std::uint32_t>& expressions);
  void convertWeighted(std::uint32_t e);  // sums, minima, maxima
  template <typename W>
  // `flatten` false takes r's own operands only (a sub's second negated).
  void collectWeighted(std::uint32_t r, std::uint8_t rootOp, bool flatten = true);
  template <typename W>
  void buildWeighted(std::uint32_t e, NodeKind plain, NodeKind scaled);

  BModel& model_;
  PDag* dag_;
  BModelPropagator propagator_;
  std::unordered_map<LambdaKey, PNode, LambdaKeyHash> lambdaCache_;
  std::vector<ConvertStatus> status_;
  std::vector<std::uint32_t> nodeMap_;
  std::vector<std::uint8_t> parentCounts_;
  std::vector<std::uint32_t> workStack_;
  std::vector<std::unique_ptr<ConvertFrame>> frames_;  // parallel to workStack_
  std::vector<std::unique_ptr<ConvertFrame>> framePool_;
  // Scratch stacks of the folding collections, emptied at each start.
  std::vector<std::uint32_t> plainStack_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> intWeightStack_;
  std::vector<std::pair<double, std::uint32_t>> doubleWeightStack_;
  // The parts of the exact sum of a double collection's constants.
  std::vector<double> foldParts_;
  BSharedFunctionalAccessorSnapshot<std::uint32_t> nodeMapSnapshot_;
  BSharedFunctionalAccessorSnapshot<ConvertStatus> statusSnapshot_;
  BCompositeSnapshot composite_;
};

}  // namespace vorlan
