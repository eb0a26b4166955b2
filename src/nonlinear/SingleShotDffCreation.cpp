/*
 * Turns a presolve graph into a light DFF in two passes over the same node indices. markNodes
 * walks the nodes by level and decides which become free decisions; translateNode then feeds the
 * builder in index order and relies on those marks, so the graph must not change between the
 * passes. The objectives follow once the nodes are in, and create() makes the DFF. When
 * translation returns false, createSingleShotDff returns null and drops its half-filled local
 * builder.
 */
#include "nonlinear/SingleShotDffCreation.h"

#include <utility>
#include <vector>

#include "nonlinear/DffExternalFunction.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/graph/PNodeArgumentMap.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

using T = DffNodeType;

bool isScalar(NodeKind k) { return nodeValueTypeOf(k) == NodeValueType::Scalar; }

// Collection families and interval arrays count as arrays although dffTypeOf has no type for them:
// markNodes lifts such a node, and a parent that reads it then meets the lifted-array test.
bool isArrayLike(NodeKind k) {
  switch (k) {
    case kind::kArrayOfArrays:
    case kind::kArray:
    case kind::kConstArray:
    case kind::kCollectionFamily:
    case kind::kCompactArray:
    case kind::kIntervalArray:
      return true;
    default:
      return false;
  }
}

bool isFloatExternal(const PDag& dag, std::uint32_t i) {
  return dag.type(i) == kind::kExternal && dag.subValueType(i) == subvalue::kFloat;
}

bool isIntegral(SubValueType s) { return s == subvalue::kBool || s == subvalue::kInt; }


// The lifted and opaque marks of one creation.
struct Marks {
  std::vector<bool> lifted;
  std::vector<bool> opaque;
};

Marks markNodes(const DffCreationInput& input) {
  PDag& dag = input.dag;
  const std::uint32_t n = dag.nodeCount();
  Marks marks{std::vector<bool>(n, false), std::vector<bool>(n, false)};
  // A parent reads the marks of its operands, so these must be final by then. In plain index order
  // a parent could read a mark that is still false.
  for (const std::uint32_t i : input.levels.order()) {
    const PNode node = dag.node(i);
    const NodeKind k = dag.type(i);
    if (!dffTypeOf(node)) {
      marks.lifted[i] = true;
      marks.opaque[i] = !isScalar(k);
      continue;
    }
    // Must come before the next test, whose argument and value-kind conditions could mark the
    // function node opaque.
    if (isFloatExternal(dag, i)) continue;
    if (input.arguments.dependsOnArgument(node) || (!isScalar(k) && !isArrayLike(k))) {
      marks.lifted[i] = true;
      marks.opaque[i] = true;
      continue;
    }
    for (const std::uint32_t o : dag.operands(i)) {
      const NodeKind ok = dag.type(o);
      // A scalar operand that is lifted but not opaque does not block, since it is still a usable
      // decision. Example: an At over a lifted array is lifted but not opaque, so a sum reading
      // that At stays a Sum with one free decision among its operands.
      const bool blocks = isScalar(ok)       ? marks.opaque[o]
                          : isArrayLike(ok) ? marks.lifted[o]
                                            : !isFloatExternal(dag, o);
      if (blocks) {
        marks.lifted[i] = true;
        break;
      }
    }
  }
  return marks;
}

// Both closures hold their own copy of f, so the entry outlives the local optional in
// translateNode. The result of guardedGradient is dropped; a caller gets only what was written to
// `gradient`.
ExternalFunctionEntry entryOf(const DffExternalFunction& f) {
  return {[f](const std::vector<double>& arguments) { return f.guardedValue(arguments); },
          [f](const std::vector<double>& arguments, std::vector<double>& gradient) {
            (void)f.guardedGradient(arguments, gradient);
          }};
}

// Copies a compact array's data into the builder; false without data.
bool copyCompactArray(const PNode node, std::uint64_t index, LightDFFCreatorImpl& creator) {
  if (node.type() != kind::kCompactArray) return false;
  if (isIntegral(node.subValueType())) {
    // The cast gives null both for an absent data set and for one of another element type, so the
    // one test below covers both. Boolean arrays are read as 64-bit integers too.
    const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(node.dataSet());
    if (data == nullptr) return false;
    creator.integerArrays.insert_or_assign(index, data->array);
    return true;
  }
  const auto* data = dynamic_cast<const CompactArrayDataSet<double>*>(node.dataSet());
  if (data == nullptr) return false;
  creator.floatArrays.insert_or_assign(index, data->array);
  return true;
}

// One creator node for presolve node i; false when creation must fail.
bool translateNode(const DffCreationInput& input, const Marks& marks, std::uint32_t i,
                   LightDFFCreatorImpl& creator) {
  PDag& dag = input.dag;
  const PNode node = dag.node(i);
  const bool integral = isIntegral(node.subValueType());
  const bool lifted = marks.lifted[i];
  // The dereference is valid because markNodes lifts each node for which dffTypeOf is empty.
  const T type = lifted ? (integral ? T::Int : T::Float) : *dffTypeOf(node);
  const DoubleInterval bounds = node.getBounds();
  const std::uint32_t group = input.rootGroups.empty() ? 0 : input.rootGroups[i];
  creator.addNode(type, bounds.lo, bounds.hi, integral, group, node.isFailable(), lifted);
  if (lifted) return true;
  // Operand indices go in unchanged. This works because lifted nodes are added as well, so no
  // index is skipped.
  for (const std::uint32_t o : dag.operands(i)) creator.addOperand(o);
  creator.addCoefs(node.coefficients());
  // The constant must follow the regular coefficients: {2, 3} with a folded constant of 5 becomes
  // {2, 3, 5}.
  if (holdsFoldedConstant(node.type())) creator.addCoef(node.value());
  if (type == T::CompA && !copyCompactArray(node, i, creator)) return false;
  if (type == T::Ext) {
    const std::optional<DffExternalFunction> f = DffExternalFunction::fromNode(node);
    if (!f) return false;
    creator.externalFunctions.insert_or_assign(i, entryOf(*f));
  }
  if (node.isConstraint()) creator.addConstraint(i);
  return true;
}

}  // namespace

std::optional<DffNodeType> dffTypeOf(PNode node) {
  using namespace kind;
  switch (node.type()) {
    // A Boolean has no DFF type of its own; it becomes an Int, with its range given by the node
    // bounds.
    case kBoolean:
    case kInteger: return T::Int;
    case kFloat: return T::Float;
    case kConstant: return T::Cte;
    case kSum: return T::Sum;
    case kScalarSum: return T::SSum;
    case kProduct: return T::Prod;
    case kDoubleDivide: return T::Div;
    case kDoublePow: return T::Pow;
    case kDoubleSqrt: return T::Sqrt;
    case kDoubleExp: return T::Exp;
    case kDoubleLog: return T::Log;
    case kDoubleSin: return T::Sin;
    case kDoubleCos: return T::Cos;
    case kDoubleTan: return T::Tan;
    case kAbs: return T::Abs;
    case kMin: return T::Min;
    case kMax: return T::Max;
    case kScalarMin: return T::SMin;
    case kScalarMax: return T::SMax;
    case kIf: return T::If;
    case kEq:
    case kDoubleEq: return T::Eq;
    case kNeq:
    case kDoubleNeq: return T::Neq;
    case kLeq:
    case kDoubleLeq: return T::Leq;
    case kLt:
    case kDoubleLt: return T::Lt;
    case kGeq:
    case kDoubleGeq: return T::Geq;
    case kGt:
    case kDoubleGt: return T::Gt;
    case kOr: return T::Or;
    case kAnd: return T::And;
    case kXor: return T::Xor;
    case kNot: return T::Not;
    case kDoubleCeil: return T::Ceil;
    case kDoubleFloor: return T::Floor;
    case kDoubleRound: return T::Round;
    case kModulo: return T::Mod;
    case kPiecewise: return T::Pw;
    case kConstArray: return T::CteA;
    case kArray: return T::OneDArr;
    case kArrayOfArrays: return T::NDArr;
    case kCompactArray: return T::CompA;
    case kAt: return T::At;
    case kExternal: return T::Ext;
    case kExternalEval: return T::ExtCall;
    default: return std::nullopt;
  }
}

bool translatePresolveGraph(const DffCreationInput& input, LightDFFCreatorImpl& creator) {
  PDag& dag = input.dag;
  const Marks marks = markNodes(input);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (!translateNode(input, marks, i, creator)) return false;
  }
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  for (std::size_t k = 0; k < objectives.size(); ++k) {
    // Direction 0 is passed as true and other values as false. The two lists are parallel, so each
    // objective needs a direction at the same position.
    creator.addObjective(objectives[k], dag.objectiveDirections()[k] == 0);
  }
  return true;
}

std::unique_ptr<LightDff> createSingleShotDff(const DffCreationInput& input, DffCreationMode mode) {
  SingleShotLightDFFCreator creator;
  if (!translatePresolveGraph(input, creator)) return nullptr;
  // The mode matters only here; the translation before it is the same for both engines.
  return creator.create(mode == DffCreationMode::Nlp ? 1 : 0, 1);
}

std::unique_ptr<LightDff> createSingleShotDff(PDag& dag, DffCreationMode mode) {
  // The input struct holds references and a span into these locals, so they must live until the
  // inner call returns. The levels are computed before their index is built, and markNodes needs
  // both done.
  PDagLevels levels(dag);
  levels.computeLevels();
  levels.buildLevelIndex();
  const PDagObjectiveLevels groups(dag);
  const PNodeArgumentMap arguments(dag);
  return createSingleShotDff({dag, levels, groups.levels(), arguments}, mode);
}

}  // namespace vorlan
