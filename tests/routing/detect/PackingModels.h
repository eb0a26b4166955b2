// Bin-packing models written as users write them (set decisions over the
// items, tied by a partition or disjoint constraint), closed, presolved by
// the common plan and by the routing engine's own list, and run through the
// packing detector: the shared ground of the packing detector's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/DetectedModels.h"
#include "routing/detect/PackingDetector.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace packing_models {

using vrp_detected_models::Expr;
using vrp_detected_models::ModelWriter;

struct PackingDetection {
  std::unique_ptr<Preprocessor> common;
  std::unique_ptr<Preprocessor> routing;
  std::unique_ptr<PackingDetector> detector;
  PDag& dag() { return routing->pdag(); }
  const std::vector<PackingCandidate>& candidates() const { return detector->candidates(); }
  // The graph, one node a line, for failure messages.
  std::string graphText() {
    std::string text;
    for (std::uint32_t i = 0; i < dag().nodeCount(); ++i) text += PNode(&dag(), i).toString() + "\n";
    return text;
  }
};

inline std::unique_ptr<PackingDetection> detectPacking(BModel& model, std::uint32_t maxSize = 10000,
                                                       std::uint32_t cmaMaxSize = 120000) {
  model.close();
  auto d = std::make_unique<PackingDetection>();
  BParameters parameters(nullptr);
  parameters.registerParameters();
  ActionProgress progress;
  d->common = std::make_unique<Preprocessor>(model);
  d->common->convert(ConversionRequest{});
  d->common->appendActions(commonPreprocessingPlan(parameters));
  d->common->run(progress);
  d->routing = std::make_unique<Preprocessor>(model);
  d->common->copyTo(*d->routing);
  d->routing->appendActions(vrp_detected_models::routingPlan());
  d->routing->run(progress);
  d->detector = std::make_unique<PackingDetector>(d->routing->pdag(), maxSize, cmaMaxSize);
  d->detector->run();
  return d;
}

// Bins: one set decision per bin over n items, tied by partition or
// disjoint (or nothing).
enum class Tie { Partition, Disjoint, None };

struct Bins {
  std::vector<Expr> sets;
  Expr tie = 0;
};

inline Expr expr(BModel& m, std::uint8_t o, std::initializer_list<Expr> operands) {
  const Expr e = m.createExpression(o);
  for (const Expr x : operands) m.addOperand(e, x);
  return e;
}

inline Bins writeBins(BModel& m, std::int64_t n, int nbBins, Tie tie = Tie::Partition) {
  Bins bins;
  bins.tie = m.createExpression(tie == Tie::Disjoint ? op::kDisjoint : op::kPartition);
  for (int b = 0; b < nbBins; ++b) {
    const Expr s = expr(m, op::kSet, {m.intConstant(n)});
    bins.sets.push_back(s);
    m.addOperand(bins.tie, s);
  }
  if (tie != Tie::None) m.addConstraint(bins.tie);
  return bins;
}
inline Bins writeBins(ModelWriter& w, std::int64_t n, int nbBins, Tie tie = Tie::Partition) {
  return writeBins(w.model, n, nbBins, tie);
}

// sum over the bins of (count(bin) > 0).
inline Expr usedBinCount(BModel& m, const Bins& bins) {
  const Expr used = m.createExpression(op::kSum);
  for (const Expr s : bins.sets) m.addOperand(used, expr(m, op::kGt, {expr(m, op::kCount, {s}), m.intConstant(0)}));
  return used;
}
inline Expr usedBinCount(ModelWriter& w, const Bins& bins) { return usedBinCount(w.model, bins); }

// sum(x, v => weights[v]).
inline Expr load(BModel& m, Expr x, Expr weights) {
  const Expr v = m.createExpression(op::kArgument);
  return expr(m, op::kSum, {x, expr(m, op::kLambdaFunction, {v, expr(m, op::kAt, {weights, v})})});
}

// A classic bin packing: items of `sizes`, bins of `capacity`, minimize the
// number of non-empty bins.
inline Bins writeBinPacking(BModel& m, const std::vector<std::int64_t>& sizes, int nbBins, std::int64_t capacity) {
  const Bins bins = writeBins(m, static_cast<std::int64_t>(sizes.size()), nbBins);
  const Expr weights = m.createIntConstArray(sizes.data(), static_cast<std::uint32_t>(sizes.size()));
  for (const Expr s : bins.sets) m.addConstraint(expr(m, op::kLeq, {load(m, s, weights), m.intConstant(capacity)}));
  m.addObjective(usedBinCount(m, bins), ObjectiveDirection::Minimize);
  return bins;
}
inline Bins writeBinPacking(ModelWriter& w, const std::vector<std::int64_t>& sizes, int nbBins, std::int64_t capacity) {
  return writeBinPacking(w.model, sizes, nbBins, capacity);
}

}  // namespace packing_models
}  // namespace vorlan
