// Small readers of the presolve graph shared by the detections that work on
// collection families: integral constants and lambda arguments, and the
// family named by find(F, c) with a constant c.
#pragma once

#include <cstdint>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

// A boolean or integer constant.
inline bool isIntegralConstant(const PDag& g, std::uint32_t node) {
  return g.type(node) == kind::kConstant &&
         (g.subValueType(node) == subvalue::kBool || g.subValueType(node) == subvalue::kInt);
}

// A boolean or integer lambda argument.
inline bool isIntegralArgument(const PDag& g, std::uint32_t node) {
  return g.type(node) == kind::kFunArg &&
         (g.subValueType(node) == subvalue::kBool || g.subValueType(node) == subvalue::kInt);
}

// The collection family F of find(F, c) with c a boolean or integer
// constant, or -1 for any other node.
inline std::int64_t constantFindFamily(const PDag& g, std::uint32_t node) {
  if (g.type(node) != kind::kFind) return -1;
  const PNodeList& ops = g.operands(node);
  if (ops.size() != 2 || g.type(ops[0]) != kind::kCollectionFamily) return -1;
  if (!isIntegralConstant(g, ops[1])) return -1;
  return ops[0];
}

}  // namespace vorlan
