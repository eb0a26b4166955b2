// Small bin packings for the tests of the packing detector's constraint
// passes (precedences, exclusions and conflicts, colours and classes,
// groups, bin types): a model of set decisions over the items with a
// family array for find, and the constraints written on top, as users
// write them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "routing/detect/PackingModels.h"

namespace vorlan {
namespace packing_pass_models {

using packing_models::Bins;
using packing_models::Tie;
using vrp_detected_models::Expr;
using vrp_detected_models::ModelWriter;

struct PassModel {
  ModelWriter w;
  Bins bins;
  Expr family = 0;  // array of the bins, the family find reads

  // find(family, item).
  Expr find(std::int64_t item) { return w.expr(op::kFind, {family, w.constant(item)}); }
  // family[find(family, item)]: the bin holding the item.
  Expr binOf(std::int64_t item) { return w.expr(op::kAt, {family, find(item)}); }
  void constraint(Expr e) { w.model.addConstraint(e); }
  Expr constArray(const std::vector<std::int64_t>& values) { return w.constArray(values); }
  // count(distinct(set, i => values[i])).
  Expr distinctCount(Expr set, Expr values) {
    const Expr v = w.model.createExpression(op::kArgument);
    return w.expr(op::kCount, {w.expr(op::kDistinct, {set, w.expr(op::kLambdaFunction, {v, w.expr(op::kAt, {values, v})})})});
  }
  // count(intersection(set, values)).
  Expr sharedCount(Expr set, Expr values) { return w.expr(op::kCount, {w.expr(op::kIntersection, {set, values})}); }
  // A boolean that the model is free to set: the constraint c or false.
  Expr optional(Expr c) {
    const Expr free = w.model.createExpression(op::kBool);
    return w.expr(op::kOr, {c, free});
  }
};

// Items of `sizes` in `nbBins` bins of capacity `capacity`, tied by
// `tie`, minimizing the number of used bins.
inline std::unique_ptr<PassModel> binPacking(const std::vector<std::int64_t>& sizes, int nbBins,
                                             std::int64_t capacity, Tie tie = Tie::Partition) {
  auto m = std::make_unique<PassModel>();
  m->bins = packing_models::writeBins(m->w, static_cast<std::int64_t>(sizes.size()), nbBins, tie);
  const Expr weights = m->w.constArray(sizes);
  for (const Expr s : m->bins.sets) {
    m->w.model.addConstraint(m->w.expr(op::kLeq, {m->w.load(s, weights), m->w.constant(capacity)}));
  }
  m->w.model.addObjective(packing_models::usedBinCount(m->w, m->bins), ObjectiveDirection::Minimize);
  m->family = m->w.model.createExpression(op::kArray);
  for (const Expr s : m->bins.sets) m->w.model.addOperand(m->family, s);
  return m;
}

}  // namespace packing_pass_models
}  // namespace vorlan
