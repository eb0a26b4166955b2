#include "presolve/linearization/FunctionPurity.h"

#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool purityIsArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

}  // namespace

bool FunctionPurityContext::isPureArray(PNode array) {
  if (auto it = pureArrays_.find(array.index); it != pureArrays_.end()) return it->second;
  const ArraySubDag& sub = arrays_.entry(array);
  bool pure = sub.decisionFree;
  // An array built from a lambda's argument is not constant data either.
  for (std::size_t i = 0; pure && i < sub.nodes.size(); ++i) pure = !purityIsArgumentKind(sub.nodes[i].type());
  pureArrays_.emplace(array.index, pure);
  return pure;
}

FunctionPurity analyzeFunctionPurity(FunctionPurityContext& context, PNode function) {
  FunctionPurity result;
  collectFunctionBody(context.arrays(), result.body, function);
  // The walk has judged the body itself (decisions, other lambdas'
  // arguments) and the arrays' decisions; an array must also be free of
  // arguments to be constant data.
  bool pure = result.body.closed;
  for (auto it = result.body.atArrays.begin(); pure && it != result.body.atArrays.end(); ++it) {
    pure = context.isPureArray(it->second);
  }
  result.pure = pure;
  return result;
}

}  // namespace vorlan
