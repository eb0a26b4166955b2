#include "presolve/actions/finders/ModuloSuccessorSplitter.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/TraceContext.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/actions/rewriters/VariadicOperatorUnroller.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace modulo_successor_detail {

// Large enough for the bodies of tour lengths, small enough to copy once.
constexpr std::int32_t kMaxBodySize = 200;

void settle(PNode n) { settleFromOperands(n); }

std::optional<std::int64_t> intConstant(PNode n) {
  if (n.type() != kind::kConstant) return std::nullopt;
  const double v = n.value();
  if (v != std::floor(v) || std::fabs(v) > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The upper end of the range holds at least one position.
bool holdsAPosition(PNode hi) {
  if (const auto v = intConstant(hi)) return *v >= 1;
  return hi.type() == kind::kCount && hi.computeFloatBounds().lo >= 1;
}

// The value of an integer constant, or of a node whose bounds fix it.
std::optional<std::int64_t> fixedValue(PNode n) {
  if (const auto v = intConstant(n)) return v;
  const DoubleInterval b = n.computeFloatBounds();
  if (b.isEmpty() || b.lo != b.hi || b.lo != std::floor(b.lo) || std::fabs(b.lo) > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(b.lo);
}

bool sameValue(PNode a, PNode b) {
  if (a == b) return true;
  const auto x = fixedValue(a);
  const auto y = fixedValue(b);
  return x && y && *x == *y;
}

// arg + 1 as an integer sum of the single operand `arg`.
bool isSuccessorOf(PNode n, PNode arg) {
  return n.type() == kind::kSum && n.operandCount() == 1 && n.operand(0) == arg && n.value() == 1 &&
         n.coefficientCount() == 0;
}

// The modulo node of the body: (arg + 1) % hi read as a position, or none.
PNode successorModulo(PNode arg, PNode hi) {
  PNode found;
  for (const PNode p : arg.parents()) {
    if (!isSuccessorOf(p, arg)) continue;
    for (const PNode m : p.parents()) {
      if (m.type() != kind::kModulo || m.operandCount() != 2 || m.operand(0) != p) continue;
      if (!sameValue(m.operand(1), hi)) continue;
      bool position = m.parentCount() > 0;
      for (const PNode r : m.parents()) {
        position = position && r.type() == kind::kAt && r.operandCount() >= 2 && r.operand(0) != m;
      }
      if (!position) continue;
      if (!found.isEmpty() && found != m) return PNode{};
      found = m;
    }
  }
  return found;
}

// A short text of an operand of the modulo: i for the argument, i + k for
// the argument shifted, a constant, count(list), or the kind's number.
std::string operandText(PNode n, PNode arg) {
  if (n == arg) return "i";
  if (n.type() == kind::kSum && n.operandCount() == 1 && n.operand(0) == arg && n.coefficientCount() == 0) {
    const auto k = static_cast<std::int64_t>(n.value());
    return k < 0 ? "i - " + std::to_string(-k) : "i + " + std::to_string(k);
  }
  if (const auto v = intConstant(n)) return std::to_string(*v);
  if (n.type() == kind::kCount) return "count(list)";
  return "expression of kind " + std::to_string(static_cast<int>(n.type()));
}

// Why a modulo of the argument read as a position of the body is no
// successor of the walk, on the routing report; nothing for a sum without
// such a modulo.
void explainDeclinedModulo(PNode aggregate, PNode arg, PNode hi) {
  std::ostream* os = trace(TraceChannel::Vrp, 2);
  if (os == nullptr) return;
  std::vector<PNode> candidates(arg.parents().begin(), arg.parents().end());
  for (const PNode p : arg.parents()) {
    if (p.type() == kind::kSum) candidates.insert(candidates.end(), p.parents().begin(), p.parents().end());
  }
  for (const PNode m : candidates) {
    if (m.type() != kind::kModulo || m.operandCount() != 2) continue;
    const PNode dividend = m.operand(0);
    const char* reason = nullptr;
    if (!isSuccessorOf(dividend, arg)) {
      reason = "its dividend is not the index plus one";
    } else if (!sameValue(m.operand(1), hi)) {
      reason = "its divisor is not the end of the summed range";
    } else {
      reason = "the sum over its range is not a walk along one list";
    }
    *os << "Sum over positions (node " << aggregate.index << ") not read as a closed tour: the position ("
        << operandText(dividend, arg) << ") % " << operandText(m.operand(1), arg) << " stopped it, " << reason
        << std::endl;
    return;
  }
}

bool splitOne(PDag& dag, PNode aggregate, std::vector<PNode>& removalSeeds) {
  const PNode range = aggregate.operand(0);
  const PNode function = aggregate.operand(1);
  if (range.operandCount() != 2 || function.type() != kind::kFunction || function.operandCount() != 2) return false;
  if (function.parentCount() >= 2) return false;
  const auto lo = intConstant(range.operand(0));
  const PNode hi = range.operand(1);
  if (!lo || *lo != 0 || !holdsAPosition(hi)) return false;
  const PNode arg = function.operand(0);
  const PNode body = function.operand(1);
  if (arg.type() != kind::kFunArg) return false;
  const PNode modulo = successorModulo(arg, hi);
  if (modulo.isEmpty()) {
    explainDeclinedModulo(aggregate, arg, hi);
    return false;
  }

  PUpwardCollector collector;
  if (!collector.collect(dag, {arg}, {function}, kMaxBodySize, 2)) return false;
  bool bodyInRegion = false;
  bool moduloInRegion = false;
  for (const PNode r : collector.region()) {
    bodyInRegion = bodyInRegion || r == body;
    moduloInRegion = moduloInRegion || r == modulo;
  }
  if (!bodyInRegion || !moduloInRegion) return false;

  // The last position, hi - 1, ends the shortened range and is the
  // argument of the closing term, whose successor is position 0.
  PNode last;
  if (const auto n = fixedValue(hi)) {
    last = dag.addIntConstant(*n - 1);
  } else {
    last = dag.addNode(kind::kSum, subvalue::kInt);
    last.addOperand(hi);
    dag.setValue(last.index, -1.0);
    settle(last);
  }
  PSubDagCopier copier(dag);
  copier.copy(collector.region(), arg, last, modulo, dag.addIntConstant(0));
  const PNode closing = copier.copyOf(body);
  for (const PNode r : collector.region()) {
    const PNode c = copier.copyOf(r);
    if (c != r) settle(c);
  }

  // The walk: the successor without the modulo.
  const PNode successor = modulo.operand(0);
  dag.transferParents(modulo, successor);
  modulo.clearOperands();
  removalSeeds.push_back(modulo);
  const PNode shortened = dag.addNode(kind::kRange, subvalue::kInt);
  shortened.addOperand(range.operand(0));
  shortened.addOperand(last);
  settle(shortened);
  const SubValueType v = aggregate.subValueType();
  const PNode walk = dag.addNode(kind::kFunSum, v);
  walk.addOperand(shortened);
  walk.addOperand(function);
  settle(walk);
  removalSeeds.push_back(range);
  resetNodeWith(aggregate, kind::kSum, v, [&] {
    aggregate.addOperand(walk);
    aggregate.addOperand(closing);
  });
  settle(aggregate);
  return true;
}

}  // namespace modulo_successor_detail

void splitModuloSuccessorSums(PDag& dag, std::vector<PNode>& removalSeeds) {
  using namespace modulo_successor_detail;
  const std::uint32_t n = dag.nodeCount();
  bool split = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag.node(i);
    if (node.type() != kind::kFunSum || node.operandCount() != 2 || node.operand(0).type() != kind::kRange) continue;
    split = splitOne(dag, node, removalSeeds) || split;
  }
  // The successors left their modulo nodes: the parent lists follow.
  if (split) dag.rebuildParents();
}

}  // namespace vorlan
