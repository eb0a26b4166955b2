/*
 * Turns the expressions of a closed model into graph nodes, driving an explicit work stack from
 * the constraint and objective roots. The loop takes the top expression, dispatch picks a handler
 * by operator code, form and operand types, and the handler either pushes pending operands and
 * returns or builds a node and calls finish. Status, node map and frame stack are the shared
 * state: finish writes the first two, and later parents read them through nodeOf. The graph's
 * constraint and objective lists are filled after the stack has run dry, because nodeOf needs the
 * roots converted.
 */
#include "presolve/convert/PConverter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

// Counts stop here because they are stored in eight bits: without a cap, an expression used 256
// times would wrap to 0 and pass for an unshared one in tests for fewer than 2 parents.
constexpr std::uint8_t kParentCountCap = 127;
// Sizes the lookup table and bounds the index in dispatch. A row whose code lies above it would
// index past the table during constant evaluation and so fail to compile.
constexpr std::uint8_t kLastOperatorCode = op::kPresence;

SubValueType intOrDouble(bool isDouble) { return isDouble ? subvalue::kFloat : subvalue::kInt; }

// Operators whose node takes the expression's own operands, with the kind
// and sub value type of the integer case and, where it differs, the kind
// chosen when an operand is double.
struct SimpleRow {
  std::uint8_t code;
  NodeKind kind;
  NodeKind doubleKind;  // the same as kind when there is no double variant
  SubValueType sub;     // kNoSub: int or double by the operands
};
// A marker that dispatch replaces with int or double before a node is built; it must not reach
// addNode.
constexpr SubValueType kNoSub = 0xFF;

// Row order is free, since lookup goes by code. Rows with a fixed sub value type keep it even for
// double operands: ceil of a double is an int node, while abs of a double is a float node.
constexpr SimpleRow kSimpleRows[] = {
    {op::kGeq, kind::kGeq, kind::kDoubleGeq, subvalue::kBool},
    {op::kLeq, kind::kLeq, kind::kDoubleLeq, subvalue::kBool},
    {op::kNot, kind::kNot, kind::kNot, subvalue::kBool},
    {op::kAbs, kind::kAbs, kind::kAbs, kNoSub},
    {op::kDist, kind::kDistance, kind::kDistance, kNoSub},
    {op::kDiv, kind::kDoubleDivide, kind::kDoubleDivide, subvalue::kFloat},
    {op::kMod, kind::kModulo, kind::kModulo, subvalue::kInt},
    {op::kCeil, kind::kDoubleCeil, kind::kDoubleCeil, subvalue::kInt},
    {op::kFloor, kind::kDoubleFloor, kind::kDoubleFloor, subvalue::kInt},
    {op::kRound, kind::kDoubleRound, kind::kDoubleRound, subvalue::kInt},
    {op::kSqrt, kind::kDoubleSqrt, kind::kDoubleSqrt, subvalue::kFloat},
    {op::kLog, kind::kDoubleLog, kind::kDoubleLog, subvalue::kFloat},
    {op::kExp, kind::kDoubleExp, kind::kDoubleExp, subvalue::kFloat},
    {op::kPow, kind::kDoublePow, kind::kDoublePow, subvalue::kFloat},
    {op::kCos, kind::kDoubleCos, kind::kDoubleCos, subvalue::kFloat},
    {op::kSin, kind::kDoubleSin, kind::kDoubleSin, subvalue::kFloat},
    {op::kTan, kind::kDoubleTan, kind::kDoubleTan, subvalue::kFloat},
    {op::kPiecewise, kind::kPiecewise, kind::kPiecewise, subvalue::kFloat},
    {op::kCount, kind::kCount, kind::kCount, subvalue::kInt},
    {op::kIndexOf, kind::kIndexOf, kind::kIndexOf, subvalue::kInt},
    {op::kRange, kind::kRange, kind::kRange, subvalue::kInt},
    {op::kFind, kind::kFind, kind::kFind, subvalue::kInt},
    {op::kStart, kind::kStart, kind::kStart, subvalue::kInt},
    {op::kEnd, kind::kEnd, kind::kEnd, subvalue::kInt},
    {op::kLength, kind::kLength, kind::kLength, subvalue::kInt},
    {op::kUnion, kind::kUnion, kind::kUnion, subvalue::kInt},
    {op::kPresence, kind::kPresence, kind::kPresence, subvalue::kBool},
};

// kSimpleRows indexed by operator code (null where the operator is not simple).
struct SimpleTable {
  const SimpleRow* rows[kLastOperatorCode + 1] = {};
  constexpr SimpleTable() {
    // Keeps pointers into kSimpleRows, which has static storage, so they stay valid for the whole
    // run. If two rows shared a code, the later one would win.
    for (const SimpleRow& r : kSimpleRows) rows[r.code] = &r;
  }
};
constexpr SimpleTable kSimpleTable;

// Operators that have both a functional and an aggregate form. Distinct and hull are left out
// because dispatch tests them for the functional form alone.
bool isReduction(std::uint8_t code) {
  switch (code) {
    case op::kSum:
    case op::kProd:
    case op::kMax:
    case op::kMin:
    case op::kAnd:
    case op::kOr:
    case op::kXor:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Frames are recycled through the pool, so whatever the previous expression left must be wiped
// here; a field added to the frame needs its line here too.
void ConvertFrame::reset(std::uint32_t e) {
  expression = e;
  intConstant = 0;
  doubleConstant = 0.0;
  intCoefficients.clear();
  doubleCoefficients.clear();
  operands.clear();
  scopeGuard = nullptr;
}

// The mixing depends on order, so argument types (Int, Double) and (Double, Int) normally hash
// apart. The number of arguments is not mixed in; key equality settles any collision.
std::size_t PConverter::LambdaKeyHash::operator()(const LambdaKey& k) const noexcept {
  std::size_t h = std::hash<std::uint32_t>{}(k.lambda);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  for (ExprType t : k.arguments) mix(code(t));
  mix(code(k.body));
  return h;
}

PConverter::PConverter(BModel& model, PDag& dag)
    : model_(model),
      dag_(&dag),
      propagator_(model),
      nodeMapSnapshot_(model, nodeMap_),
      statusSnapshot_(model, status_) {
  // The parts go in as types, node map, status, the order that snapshots() promises to its
  // callers.
  composite_.addPart(&propagator_.scopes());
  composite_.addPart(&nodeMapSnapshot_);
  composite_.addPart(&statusSnapshot_);
  reset();
}

PConverter::~PConverter() = default;

void PConverter::convert(BModel& model, PDag& dag) {
  PConverter converter(model, dag);
  converter.convertConstraints(0, static_cast<std::uint32_t>(model.constraints().size()));
  converter.convertObjectives(0, static_cast<std::uint32_t>(model.objectives().size()));
  // Tests the graph's list, not the model's: a model whose objectives all have a direction other
  // than 0 or 1 adds none, and still gets the default here.
  if (dag.objectives().empty()) converter.addDefaultObjective();
}

void PConverter::reset() {
  // The arrays below are indexed by expression number, so the model must hold all its expressions
  // before this runs.
  const std::uint32_t n = model_.expressionCount();
  status_.assign(n, ConvertStatus::NotConverted);
  nodeMap_.assign(n, kNoNode);
  parentCounts_.assign(n, 0);
  for (std::uint32_t e = 0; e < n; ++e) {
    const ExpressionRecord& r = model_.record(e);
    const std::uint32_t* ops = r.operands();
    for (std::uint32_t i = 0; i < r.operandCount; ++i) {
      // Counts operand slots over the whole model, not distinct parents: in x * x, x gets 2 from a
      // single product. Expressions that no root reaches count as parents too.
      std::uint8_t& c = parentCounts_[ops[i]];
      if (c < kParentCountCap) ++c;
    }
  }
}

// --- Roots ---

void PConverter::convertRoots(const std::vector<std::uint32_t>& expressions) {
  // The last root ends on top and is converted first. A root listed twice is pushed twice, and the
  // loop drops the second entry once it finds it converted.
  for (std::uint32_t e : expressions) push(e);
  convertProgram();
}

void PConverter::convertConstraints(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = first; p < last; ++p) positions.push_back(p);
  convertConstraintSelection(positions);
}

void PConverter::convertObjectives(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = first; p < last; ++p) positions.push_back(p);
  convertObjectiveSelection(positions);
}

void PConverter::convertConstraintSelection(std::vector<std::uint32_t>& positions) {
  std::vector<std::uint32_t> roots;
  roots.reserve(positions.size());
  for (std::uint32_t p : positions) roots.push_back(model_.constraints()[p]);
  // Safe to empty before the conversion, since the roots have been copied out and the positions
  // are not needed again.
  positions.clear();
  convertRoots(roots);
  for (std::uint32_t e : roots) {
    const PNode n = nodeOf(e);
    // Two constraints may be the same expression and so share a node; the test keeps that node
    // from being added twice.
    if (!n.isConstraint()) dag_->addConstraint(n);
  }
}

void PConverter::convertObjectiveSelection(std::vector<std::uint32_t>& positions) {
  std::vector<std::uint32_t> roots;
  roots.reserve(positions.size());
  for (std::uint32_t p : positions) roots.push_back(model_.objectives()[p]);
  convertRoots(roots);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The unsigned cast turns a negative direction into a huge value, so the single comparison
    // below rejects it as well. The expression has been converted by then, but is not appended as
    // an objective.
    const auto direction = static_cast<std::uint32_t>(model_.objectiveDirection(positions[i]));
    if (direction <= 1) dag_->addObjective(nodeOf(roots[i]), static_cast<std::int32_t>(direction));
  }
  // Emptied last, because the loop above still reads the directions through the positions.
  positions.clear();
}

void PConverter::addDefaultObjective() { dag_->addObjective(dag_->addIntConstant(0), 0); }

// --- The loop ---

void PConverter::convertProgram() {
  while (!workStack_.empty()) {
    // Copied by value: handlers push and pop, which can move or remove the stack's top element.
    const std::uint32_t e = workStack_.back();
    // An expression can be on the stack several times, as an operand of different parents or twice
    // in one list. Skipping the later entries keeps it to one node.
    if (isConverted(e)) {
      pop();
      continue;
    }
    const std::size_t depth = workStack_.size();
    dispatch(e);
    // A handler that neither finished e nor pushed an operand would leave
    // e on top for ever: that combination is not supported.
    if (workStack_.size() == depth && workStack_.back() == e && !isConverted(e)) refuse(e);
  }
}

void PConverter::push(std::uint32_t e) {
  workStack_.push_back(e);
  // Both stacks grow together, the frame starting as null, so handlers that never call frame()
  // cost no allocation.
  frames_.emplace_back();
}

void PConverter::pop() {
  // The frame must be moved out before its slot is removed, or it would be destroyed instead of
  // reused.
  if (frames_.back()) framePool_.push_back(std::move(frames_.back()));
  frames_.pop_back();
  workStack_.pop_back();
}

// Belongs to whatever is on top now, so a handler must take its reference before it pushes
// operands. The reference survives growth of the stack because the frame lives on the heap.
ConvertFrame& PConverter::frame() {
  std::unique_ptr<ConvertFrame>& f = frames_.back();
  if (!f) {
    if (framePool_.empty()) {
      f = std::make_unique<ConvertFrame>();
    } else {
      f = std::move(framePool_.back());
      framePool_.pop_back();
    }
    f->reset(workStack_.back());
  }
  return *f;
}

bool PConverter::pushPending(const std::uint32_t* list, std::size_t n) {
  bool pushed = false;
  for (std::size_t i = 0; i < n; ++i) {
    // An expression that occurs twice in the list is pushed twice, as neither push changes its
    // status. As the last one pushed is on top, operands are converted from last to first.
    if (!isConverted(list[i])) {
      push(list[i]);
      pushed = true;
    }
  }
  return pushed;
}

bool PConverter::pushPendingOperands(std::uint32_t e) {
  const ExpressionRecord& r = model_.record(e);
  return pushPending(r.operands(), r.operandCount);
}

bool PConverter::collectOwnOperands(std::uint32_t e) {
  // Taken before any push, while e is still the top entry.
  ConvertFrame& f = frame();
  const ExpressionRecord& r = model_.record(e);
  f.operands.assign(r.operands(), r.operands() + r.operandCount);
  // Marks the list as gathered, so that the revisit of e goes on to build from the frame instead
  // of collecting again. When nothing is pending, the result is false and the handler builds in
  // the same visit.
  setStatus(e, ConvertStatus::OperandsCollected);
  // Pushing may reallocate the frame stack; the frame itself stays put.
  return pushPending(f.operands.data(), f.operands.size());
}

void PConverter::addOperandNodes(PNode node, const std::uint32_t* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) node.addOperand(nodeOf(list[i]));
}

// Every operand must be converted already, since their nodes are looked up at once. Operand order
// is kept, which matters for operators such as div and mod.
PNode PConverter::addNodeWithOwnOperands(std::uint32_t e, NodeKind kind, SubValueType sub) {
  const PNode node = dag_->addNode(kind, sub);
  const ExpressionRecord& r = model_.record(e);
  addOperandNodes(node, r.operands(), r.operandCount);
  return node;
}

// The last step of a handler: the pop sends e's frame back to the pool, so no reference to it may
// be used afterwards. Status and node index are written through the snapshots that composite_
// groups, not straight into the vectors.
void PConverter::finish(std::uint32_t e, PNode node) {
  dag_->setModelIndex(node.index, e);
  nodeMapSnapshot_.setValue(e, node.index);
  setStatus(e, ConvertStatus::Converted);
  pop();
}

// Before e is converted the map holds kNoNode, so the handle returned then has no node behind it.
PNode PConverter::nodeOf(std::uint32_t e) const { return {dag_, nodeMap_[e]}; }

void PConverter::refuse(std::uint32_t e) const {
  throw PreprocessorError("Node type " + std::to_string(model_.op(e)) + " not supported");
}

std::uint8_t PConverter::opOf(std::uint32_t e) const { return model_.op(e); }
std::uint32_t PConverter::operandCount(std::uint32_t e) const { return model_.operandCount(e); }
std::uint32_t PConverter::operandAt(std::uint32_t e, std::uint32_t i) const { return model_.operandAt(e, i); }

// Looks at the scalar double type alone; an array of doubles does not count. It asks for current
// types, so the answer can follow what the propagator has inferred.
bool PConverter::hasDoubleOperand(std::uint32_t e) const {
  const ExpressionRecord& r = model_.record(e);
  for (std::uint32_t i = 0; i < r.operandCount; ++i) {
    if (typeOf(r.operands()[i]) == ExprType::Double) return true;
  }
  return false;
}

// --- Dispatch ---

void PConverter::dispatch(std::uint32_t e) {
  const std::uint8_t code = model_.op(e);
  // These forms are tested first because they share operator codes with the plain ones: a sum over
  // an iterable and a lambda would otherwise reach convertSum as if the lambda were a term.
  if (isReduction(code) || code == op::kDistinct || code == op::kHull) {
    if (propagator_.isFunctionalForm(e)) return convertFunctionalForm(e);
    if (isReduction(code) && propagator_.isAggregate(e)) return convertAggregate(e);
  }
  // The bound is checked before the table is indexed, as a code may lie past its end.
  if (code <= kLastOperatorCode && kSimpleTable.rows[code] != nullptr) {
    const SimpleRow& row = *kSimpleTable.rows[code];
    const bool isDouble = hasDoubleOperand(e);
    // Double >= and <= leave the table route because their tolerance window depends on the
    // constants in the operands; integer ones stay simple.
    if (isDouble && (code == op::kGeq || code == op::kLeq)) return convertToleratedComparison(e, row.doubleKind);
    return convertSimple(e, isDouble ? row.doubleKind : row.kind, row.sub == kNoSub ? intOrDouble(isDouble) : row.sub);
  }
  switch (code) {
    case op::kConst:
      return convertConstant(e);
    case op::kSum:
    case op::kSub:
      return convertSum(e);
    case op::kProd:
      return convertProduct(e);
    case op::kMax:
    case op::kMin:
      return convertMinMax(e);
    case op::kAnd:
    case op::kOr:
      return convertAndOr(e);
    case op::kXor:
      return convertXor(e);
    case op::kScalar:
      return convertScalar(e);
    case op::kEq:
    case op::kNeq:
    case op::kGt:
    case op::kLt:
      return convertComparison(e);
    case op::kIf:
      return convertIf(e);
    case op::kContains:
      return convertContains(e);
    case op::kHull:
      return convertHull(e);
    case op::kDistinct:
      return convertSimple(e, kind::kDistinct, subvalue::kInt);
    case op::kIntersection:
      return convertSimple(e, propagator_.isInterval(e) ? kind::kIntervalIntersection : kind::kIntersection,
                           subvalue::kInt);
    case op::kSort:
      // The second operand is the key lambda, which the plain sort node below does not take.
      if (operandCount(e) == 2) return convertSortByKey(e);
      return convertSimple(e, kind::kSort,
                           inMask(maskOf(ExprType::DoubleArray, ExprType::DoubleArrayN), typeOf(operandAt(e, 0)))
                               ? subvalue::kFloat
                               : subvalue::kInt);
    case op::kBool:
    case op::kFloat:
    case op::kInt:
    case op::kList:
    case op::kSet:
    case op::kInterval:
    case op::kOptionalInterval:
      return convertDecision(e);
    case op::kArray:
      return convertArray(e);
    case op::kConstArray:
      return convertConstArray(e);
    case op::kAt:
      return convertAt(e);
    case op::kStepArray:
      return convertStepArray(e);
    case op::kPartition:
    case op::kDisjoint:
    case op::kCover:
      return convertFamilyConstraint(e);
    case op::kExternalFunction:
      return convertExternalFunction(e);
    case op::kCall:
      return convertCall(e);
    case op::kLambdaFunction:
      return convertLambdaFunction(e);
    case op::kArgument:
      return convertArgument(e);
    default:
      return;  // 50 and codes past the last operator: left as they are, the loop refuses them
  }
}

// --- Simple operators ---

void PConverter::convertConstant(std::uint32_t e) {
  finish(e, typeOf(e) == ExprType::Double ? dag_->addFloatConstant(model_.doubleValue(e))
                                          : dag_->addIntConstant(model_.intValue(e)));
}

void PConverter::convertSimple(std::uint32_t e, NodeKind kind, SubValueType sub) {
  // The status stays NotConverted between visits, so the revisit scans the operands again, finds
  // none pending and falls through. For abs(x) with x pending, the first visit pushes x and the
  // second builds the node.
  if (status(e) == ConvertStatus::NotConverted && pushPendingOperands(e)) return;
  finish(e, addNodeWithOwnOperands(e, kind, sub));
}

// The model's ==, <= and >= of doubles widen their window to the largest
// constant written in a sum operand (sum(3.25, -x) == 0), not to one folded
// from a difference or nested terms (3.25 - x == 0), where the dag's widen
// theirs to the constant of a sum node however it came. Where the dag's
// would be wider than the model's plain window, the comparison is written
// as the negation of its complement, whose window is plain in both: the
// model's != , > and < are the exact complements of its ==, <= and >= at
// the plain window. A model window wider than 1 is kept as it is.
double PConverter::writtenSumScale(std::uint32_t e) const {
  // A sum over a lambda has no written terms to inspect, so it counts as plain, like an expression
  // that is not a sum.
  if (opOf(e) != op::kSum || propagator_.isLambdaOverIterable(e)) return 1.0;
  double scale = 1.0;
  for (std::uint32_t i = 0; i < operandCount(e); ++i) {
    const std::uint32_t o = operandAt(e, i);
    // Direct operands alone are looked at, by magnitude: sum(-8.0, x) gives 8, sum(0.5, x) stays
    // at 1, and a constant inside a nested sum is not seen.
    if (opOf(o) == op::kConst) scale = std::max(scale, std::fabs(constDoubleValue(o)));
  }
  return scale;
}

void PConverter::convertToleratedComparison(std::uint32_t e, NodeKind k) {
  // The operands must be converted before going on, because the scale on the dag's side is read
  // from their nodes.
  if (status(e) == ConvertStatus::NotConverted && pushPendingOperands(e)) return;
  const std::uint32_t a = operandAt(e, 0), b = operandAt(e, 1);
  // For sum(3.25, -x) == 0 the written scale is 3.25, so this is false and the direct node is
  // kept. For 3.25 - x == 0 it is 1 and this is true, which leaves the choice to the dag's scale.
  const bool plainInModel = !(std::max(writtenSumScale(a), writtenSumScale(b)) > 1.0);
  const bool plainInDag = sumConstantScale(nodeOf(a)) <= 1.0 && sumConstantScale(nodeOf(b)) <= 1.0;
  if (!plainInModel || plainInDag) {
    finish(e, addNodeWithOwnOperands(e, k, subvalue::kBool));
    return;
  }
  // Callers pass double ==, >= or <=, so the last branch stands for <=. As an example, a >= b is
  // built as not (a < b).
  const NodeKind complement = k == kind::kDoubleEq    ? kind::kDoubleNeq
                              : k == kind::kDoubleGeq ? kind::kDoubleLt
                                                      : kind::kDoubleGt;
  const PNode inner = addNodeWithOwnOperands(e, complement, subvalue::kBool);
  const PNode node = dag_->addNode(kind::kNot, subvalue::kBool);
  node.addOperand(inner);
  // Maps e to the outer negation, which has the value of the comparison; the inner node carries
  // the opposite value and must not stand for e.
  finish(e, node);
}

void PConverter::convertComparison(std::uint32_t e) {
  const std::uint8_t code = model_.op(e);
  // The first operand alone decides between the numeric and the interval route.
  if (!propagator_.isInterval(operandAt(e, 0))) {
    const bool isDouble = hasDoubleOperand(e);
    NodeKind k = kind::kEq;
    if (code == op::kEq && isDouble) return convertToleratedComparison(e, kind::kDoubleEq);
    switch (code) {
      case op::kEq: k = kind::kEq; break;
      case op::kNeq: k = isDouble ? kind::kDoubleNeq : kind::kNeq; break;
      case op::kGt: k = isDouble ? kind::kDoubleGt : kind::kGt; break;
      // Greater-or-equal and less-or-equal were taken by the simple table in dispatch, so < is
      // what remains here.
      default: k = isDouble ? kind::kDoubleLt : kind::kLt; break;
    }
    return convertSimple(e, k, subvalue::kBool);
  }
  // Comparisons of intervals: frame handlers over the operands.
  if (status(e) == ConvertStatus::NotConverted && collectOwnOperands(e)) return;
  // On a revisit this is the frame filled by the first visit, so the operand list is still there.
  const ConvertFrame& f = frame();
  PNode node;
  // Built from two nodes, interval equality and a negation over it; the negation is the one that
  // stands for e.
  if (code == op::kNeq) {
    const PNode eq = dag_->addNode(kind::kIntervalEq, subvalue::kBool);
    addOperandNodes(eq, f.operands.data(), f.operands.size());
    node = dag_->addNode(kind::kNot, subvalue::kBool);
    node.addOperand(eq);
  } else if (code == op::kGt) {  // a > b: b before a
    node = dag_->addNode(kind::kBefore, subvalue::kBool);
    node.addOperand(nodeOf(f.operands[1]));
    node.addOperand(nodeOf(f.operands[0]));
  } else {
    // For < the operands keep their order, a before b, the mirror of the swap made for > above.
    node = dag_->addNode(code == op::kEq ? kind::kIntervalEq : kind::kBefore, subvalue::kBool);
    addOperandNodes(node, f.operands.data(), f.operands.size());
  }
  finish(e, node);
}

void PConverter::convertIf(std::uint32_t e) {
  bool allBool = true;
  // The condition is counted too. With a bool condition, two bool branches give a bool node, a
  // bool and an int branch give int, and a double branch gives float.
  for (std::uint32_t i = 0; i < operandCount(e); ++i) allBool = allBool && typeOf(operandAt(e, i)) == ExprType::Bool;
  convertSimple(e, kind::kIf, allBool ? subvalue::kBool : intOrDouble(hasDoubleOperand(e)));
}

void PConverter::convertContains(std::uint32_t e) {
  constexpr TypeMask kScanned = masks::kCollection | maskOf(ExprType::Interval, ExprType::BoolArray,
                                                             ExprType::IntArray, ExprType::BoolArrayN,
                                                             ExprType::IntArrayN);
  NodeKind k = kind::kFamilyContains;
  // The type of the container, operand 0, picks the kind. The operand count is checked before
  // operand 1 is read, so a contains with a single operand falls to the plain kind.
  if (inMask(kScanned, typeOf(operandAt(e, 0)))) {
    k = operandCount(e) > 1 && propagator_.isInterval(operandAt(e, 1)) ? kind::kIntervalContains : kind::kContains;
  }
  convertSimple(e, k, subvalue::kBool);
}

// hull of one array: the array's node is built, but the hull takes the
// nodes of the array's elements.
void PConverter::convertHull(std::uint32_t e) {
  if (operandCount(e) != 1 || !propagator_.isArray(operandAt(e, 0))) {
    return convertSimple(e, kind::kHull, subvalue::kInt);
  }
  const std::uint32_t array = operandAt(e, 0);
  // The array goes first and alone; the push grows the stack, so the loop does not refuse e and
  // comes back to it later.
  if (!isConverted(array)) return push(array);
  if (pushPendingOperands(array)) return;  // elements the array's node does not hold
  // Reads the operands of the array, not of e: for hull(array(a, b)) the new node holds a and b,
  // and finish then maps e to it.
  finish(e, addNodeWithOwnOperands(array, kind::kHull, subvalue::kInt));
}

}  // namespace vorlan
