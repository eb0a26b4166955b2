#include "presolve/actions/bounds/FixedByOperands.h"

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// A single value, and no failure possible.
bool singleValueNoFailure(PNode u) {
  const DoubleInterval b = u.getBounds();
  return !b.isEmpty() && b.lo == b.hi && !u.isFailable();
}

bool isConstantOrDecision(PNode n) {
  const NodeKind k = n.type();
  return k == kind::kConstant || k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

}  // namespace

void FixedByOperands::reset(const PDag& dag) { state_.assign(dag.nodeCount(), 0); }

bool FixedByOperands::isFixed(PNode u) {
  if (!singleValueNoFailure(u)) return false;
  if (isConstantOrDecision(u)) return true;
  if (u.index >= state_.size()) return false;
  if (state_[u.index] != 0) return state_[u.index] == 1;
  // Bottom up over the operands, without recursion.
  std::vector<std::uint32_t> work{u.index};
  while (!work.empty()) {
    const PNode n = u.dag->node(work.back());
    if (state_[n.index] != 0) {
      work.pop_back();
      continue;
    }
    std::uint8_t verdict = 1;
    bool pending = false;
    if (!singleValueNoFailure(n) || n.operandCount() == 0 || nodeValueTypeOf(n.type()) != NodeValueType::Scalar) {
      verdict = 2;
    } else {
      for (std::uint32_t i = 0; i < n.operandCount() && verdict == 1; ++i) {
        const PNode o = n.operand(i);
        if (isConstantOrDecision(o)) {
          if (!singleValueNoFailure(o)) verdict = 2;
        } else if (o.index >= state_.size() || state_[o.index] == 2) {
          verdict = 2;
        } else if (state_[o.index] == 0) {
          work.push_back(o.index);
          pending = true;
        }
      }
    }
    if (pending && verdict == 1) continue;
    state_[n.index] = verdict;
    work.pop_back();
  }
  return state_[u.index] == 1;
}

}  // namespace vorlan
