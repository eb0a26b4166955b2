#include "presolve/actions/bounds/IntrinsicBounds.h"

#include <cmath>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

const DoubleInterval kWholeLine{-INFINITY, INFINITY};

// Nodes whose stored bounds hold whatever stands above them.
bool intrinsicKeepsStored(PNode n) {
  switch (n.type()) {
    case kind::kConstant:
    case kind::kConstArray:
    case kind::kCompactArray:
    case kind::kBoolean:
    case kind::kInteger:
    case kind::kFloat:
      return true;
    default:
      return false;
  }
}

// The range rounded inward to the node's sub value type.
DoubleInterval intrinsicTyped(PNode n, DoubleInterval b) {
  if (b.isEmpty() || n.subValueType() == subvalue::kFloat) return b;
  b.lo = std::ceil(b.lo);
  b.hi = std::floor(b.hi);
  if (n.subValueType() == subvalue::kBool) {
    b.lo = std::max(b.lo, 0.0);
    b.hi = std::min(b.hi, 1.0);
  }
  return b;
}

bool intrinsicContains(DoubleInterval outer, DoubleInterval inner) {
  if (inner.isEmpty()) return true;
  return !outer.isEmpty() && outer.lo <= inner.lo && outer.hi >= inner.hi;
}

}  // namespace

void IntrinsicBounds::reset(const PDag& dag) {
  state_.assign(dag.nodeCount(), 0);
  bounds_.assign(dag.nodeCount(), kWholeLine);
}

DoubleInterval IntrinsicBounds::of(PNode u) {
  if (intrinsicKeepsStored(u)) return u.getBounds();
  if (u.index >= state_.size()) return kWholeLine;
  if (state_[u.index] == 0) resolve(u);
  return bounds_[u.index];
}

void IntrinsicBounds::resolve(PNode u) {
  // Bottom up over the operands, without recursion.
  std::vector<std::uint32_t> work{u.index};
  while (!work.empty()) {
    const PNode n = u.dag->node(work.back());
    if (state_[n.index] != 0) {
      work.pop_back();
      continue;
    }
    if (intrinsicKeepsStored(n)) {
      state_[n.index] = 1;
      bounds_[n.index] = n.getBounds();
      work.pop_back();
      continue;
    }
    if (nodeValueTypeOf(n.type()) != NodeValueType::Scalar || n.operandCount() == 0) {
      state_[n.index] = 2;
      work.pop_back();
      continue;
    }
    bool pending = false;
    bool operandsKeepStored = true;
    for (const PNode o : n.operands()) {
      if (o.index >= state_.size()) {
        operandsKeepStored = false;
      } else if (state_[o.index] == 0) {
        work.push_back(o.index);
        pending = true;
      } else if (state_[o.index] == 2) {
        operandsKeepStored = false;
      }
    }
    if (pending) continue;
    work.pop_back();
    if (!operandsKeepStored) {
      state_[n.index] = 2;
      continue;
    }
    // The operands' stored bounds hold by the operands alone, so the range
    // computed from them does too.
    const DoubleInterval computed = intrinsicTyped(n, n.computeFloatBounds());
    if (intrinsicContains(n.getBounds(), computed)) {
      state_[n.index] = 1;
      bounds_[n.index] = n.getBounds();
    } else {
      state_[n.index] = 2;
      bounds_[n.index] = computed;
    }
  }
}

}  // namespace vorlan
