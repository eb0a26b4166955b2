// Routing models written as users write them, closed, presolved by the
// common plan and then by the routing engine's own list (adjacency sums,
// simplifications, domain facts restated as constraints), and detected:
// the shared ground of the detector's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <variant>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/VrpDetector.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace vrp_detected_models {

using Expr = std::uint32_t;

struct ModelWriter {
  BModel model;

  Expr expr(std::uint8_t o, std::initializer_list<Expr> operands) {
    const Expr e = model.createExpression(o);
    for (const Expr x : operands) model.addOperand(e, x);
    return e;
  }
  Expr constant(std::int64_t v) { return model.intConstant(v); }
  Expr constArray(const std::vector<std::int64_t>& values) {
    return model.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
  }
  Expr matrix(const std::vector<std::vector<std::int64_t>>& rows) {
    const Expr m = model.createExpression(op::kArray);
    for (const auto& row : rows) model.addOperand(m, constArray(row));
    return m;
  }
  // sum(lo..end, i => body(i)), i over the range lo to end - 1.
  template <class Body>
  Expr sumOver(Expr lo, Expr end, Body body) {
    const Expr i = model.createExpression(op::kArgument);
    const Expr b = body(i);
    return expr(op::kSum, {expr(op::kRange, {lo, end}), expr(op::kLambdaFunction, {i, b})});
  }
  // sum(x, v => weights[v]).
  Expr load(Expr x, Expr weights) {
    const Expr v = model.createExpression(op::kArgument);
    return expr(op::kSum, {x, expr(op::kLambdaFunction, {v, expr(op::kAt, {weights, v})})});
  }
  // sum(1..count(x), i => M[x[i - 1]][x[i]]).
  Expr routeDistance(Expr m, Expr x, Expr end) {
    return sumOver(constant(1), end, [&](Expr i) {
      return expr(op::kAt, {m, expr(op::kAt, {x, expr(op::kSub, {i, constant(1)})}), expr(op::kAt, {x, i})});
    });
  }
};

inline std::vector<std::vector<std::int64_t>> randomMatrix(std::mt19937& rng, std::int64_t n) {
  std::uniform_int_distribution<std::int64_t> d(1, 50);
  std::vector<std::vector<std::int64_t>> rows(static_cast<std::size_t>(n));
  for (auto& row : rows) {
    for (std::int64_t j = 0; j < n; ++j) row.push_back(d(rng));
  }
  return rows;
}

// The routing list of the engine's own preprocessing, run after the common
// plan on a copy of its graph.
inline PreprocessingPlan routingPlan() {
  using A = PreprocessingAction;
  PreprocessingPlan plan;
  for (const A a : {A::ListAdjSumFinder, A::ListAdjSumExtractor, A::ListAdjSumBoundCalculator, A::NodeRemover,
                    A::NArySimplifier, A::NodeRemover, A::NaturallyDefinedCalculator}) {
    plan.push_back({a, std::monostate{}, {}});
  }
  plan.push_back({A::DomainConverter, DomainConverterSettings{}, {}});
  plan.push_back({A::Constraintifier, std::monostate{}, {}});
  plan.push_back({A::DuplicatesRemover, DuplicatesRemoverSettings{1}, {}});
  plan.push_back({A::VariableTypeSimplifier, VariableTypeSimplifierSettings{true}, {}});
  return plan;
}

struct Detection {
  std::unique_ptr<Preprocessor> common;
  std::unique_ptr<Preprocessor> routing;
  std::unique_ptr<VrpDetector> detector;
  PDag& dag() { return routing->pdag(); }
  const std::vector<VrpCandidate>& candidates() const { return detector->candidates(); }
};

inline std::unique_ptr<Detection> detectIn(BModel& model, std::uint32_t maxSize = 10000) {
  model.close();
  auto d = std::make_unique<Detection>();
  BParameters parameters(nullptr);
  parameters.registerParameters();
  ActionProgress progress;
  d->common = std::make_unique<Preprocessor>(model);
  d->common->convert(ConversionRequest{});
  d->common->appendActions(commonPreprocessingPlan(parameters));
  d->common->run(progress);
  d->routing = std::make_unique<Preprocessor>(model);
  d->common->copyTo(*d->routing);
  d->routing->appendActions(routingPlan());
  d->routing->run(progress);
  d->detector = std::make_unique<VrpDetector>(d->routing->pdag(), nullptr, maxSize);
  d->detector->detect();
  return d;
}

// --- Vehicle routing: several trucks ---

enum class Tie { Partition, Disjoint, None };
enum class Goal {
  MinimizeTotal,       // minimize the total distance
  UsedCountInTotal,    // minimize total distance + 100 x number of used trucks
  UsedCountFirst,      // minimize used trucks, then the total distance
  MaximizeTotal,       // maximize the total distance
  BoundedOnly,         // total distance <= 1000, minimize used trucks
  SeparateObjectives,  // one objective per route distance
};

struct FleetCase {
  const char* name;
  int nbTrucks;
  std::int64_t n;
  Tie tie;
  bool depotLegs;
  bool capacity;
  Goal goal;
  bool shortRow = false;          // one matrix row misses a value
  bool oneRouteBare = false;      // the last truck's route distance is left out of the total
  std::uint32_t maxSize = 10000;  // the detector's limit
  // Expected outcome.
  std::size_t nbCandidates = 1;
  std::uint32_t disjointMode = 0;
  std::uint32_t objectiveIndex = 0;
  double coef = 1;
  std::int64_t perCustomer = 0;  // a cost per customer of each route, times count
};

struct Fleet {
  std::vector<Expr> lists;
  std::vector<Expr> routeDistances;
  Expr demand = 0;
  // The data written: distance rows, demands, depot legs out and back.
  std::vector<std::vector<std::int64_t>> rows;
  std::vector<std::int64_t> demands, fromDepot, toDepot;
};

inline Fleet writeFleet(ModelWriter& w, const FleetCase& c, std::mt19937& rng) {
  Fleet fleet;
  auto rows = randomMatrix(rng, c.n);
  if (c.shortRow) rows[1].pop_back();
  const Expr m = w.matrix(rows);
  std::vector<std::int64_t> demands, fromDepot, toDepot;
  for (std::int64_t j = 0; j < c.n; ++j) {
    demands.push_back(1 + j % 3);
    fromDepot.push_back(5 + j);
    toDepot.push_back(9 - j % 4);
  }
  const Expr demand = w.constArray(demands);
  fleet.demand = demand;
  const Expr depotOut = w.constArray(fromDepot);
  const Expr depotIn = w.constArray(toDepot);
  fleet.rows = rows;
  fleet.demands = demands;
  fleet.fromDepot = fromDepot;
  fleet.toDepot = toDepot;
  const Expr tie = w.model.createExpression(c.tie == Tie::Disjoint ? op::kDisjoint : op::kPartition);
  std::vector<Expr> costs, used;
  for (int k = 0; k < c.nbTrucks; ++k) {
    const Expr x = w.expr(op::kList, {w.constant(c.n)});
    fleet.lists.push_back(x);
    w.model.addOperand(tie, x);
    const Expr count = w.expr(op::kCount, {x});
    const Expr route = w.routeDistance(m, x, count);
    fleet.routeDistances.push_back(route);
    Expr cost = route;
    if (c.depotLegs) {
      const Expr last = w.expr(op::kSub, {count, w.constant(1)});
      const Expr legs = w.expr(op::kSum, {w.expr(op::kAt, {depotOut, w.expr(op::kAt, {x, w.constant(0)})}),
                                          w.expr(op::kAt, {depotIn, w.expr(op::kAt, {x, last})})});
      cost = w.expr(op::kSum, {route, w.expr(op::kIf, {w.expr(op::kGt, {count, w.constant(0)}), legs, w.constant(0)})});
    }
    if (c.capacity) w.model.addConstraint(w.expr(op::kLeq, {w.load(x, demand), w.constant(c.n)}));
    if (c.perCustomer != 0) cost = w.expr(op::kSum, {cost, w.expr(op::kProd, {w.constant(c.perCustomer), count})});
    if (!(c.oneRouteBare && k + 1 == c.nbTrucks)) costs.push_back(cost);
    used.push_back(w.expr(op::kGt, {count, w.constant(0)}));
  }
  if (c.tie != Tie::None) w.model.addConstraint(tie);
  const Expr total = w.model.createExpression(op::kSum);
  for (const Expr e : costs) w.model.addOperand(total, e);
  const Expr nbUsed = w.model.createExpression(op::kSum);
  for (const Expr e : used) w.model.addOperand(nbUsed, e);
  switch (c.goal) {
    case Goal::MinimizeTotal: w.model.addObjective(total, ObjectiveDirection::Minimize); break;
    case Goal::UsedCountInTotal:
      w.model.addOperand(total, w.expr(op::kProd, {w.constant(100), nbUsed}));
      w.model.addObjective(total, ObjectiveDirection::Minimize);
      break;
    case Goal::UsedCountFirst:
      w.model.addObjective(nbUsed, ObjectiveDirection::Minimize);
      w.model.addObjective(total, ObjectiveDirection::Minimize);
      break;
    case Goal::MaximizeTotal: w.model.addObjective(total, ObjectiveDirection::Maximize); break;
    case Goal::BoundedOnly:
      w.model.addConstraint(w.expr(op::kLeq, {total, w.constant(1000)}));
      w.model.addObjective(nbUsed, ObjectiveDirection::Minimize);
      break;
    case Goal::SeparateObjectives:
      for (const Expr e : costs) w.model.addObjective(e, ObjectiveDirection::Minimize);
      break;
  }
  return fleet;
}

}  // namespace vrp_detected_models
}  // namespace vorlan
