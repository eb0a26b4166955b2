/*
 * Connects the black-box optimizer to the solver: it detects whether the closed model calls a
 * surrogate function, records what presolve proved about its decisions, and turns that into at
 * most one task per createTasks call. preprocess fills the call flag, the inconsistent nodes and
 * the bounds; isApplicable, refusal and createTasks only read them, so it has to run first. The
 * bounds travel from graph nodes to model decisions through the node map of a copied presolve
 * state.
 */
#include "blackbox/BbEnvironment.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "blackbox/BbEngineTask.h"
#include "blackbox/BbModelChecks.h"
#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/Operator.h"
#include "presolve/PNode.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace bb_environment {

// The pair standing for "nothing proved".
constexpr std::pair<double, double> kNoBounds{1.0, -1.0};

// Per node of `dag` whose model expression is a decision of `model`, its
// bounds, (1, -1) when they are empty.
std::unordered_map<std::uint32_t, std::pair<double, double>> decisionNodeBounds(const BModel& model,
                                                                                const PDag& dag) {
  std::unordered_map<std::uint32_t, std::pair<double, double>> bounds;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const std::uint32_t m = dag.modelIndex(i);
    // The range test must precede model.op(m), which needs an index of an existing expression.
    if (m == kNoNode || m >= model.expressionCount() || !operatorDescriptor(model.op(m)).isDecision) continue;
    const double lo = dag.lower(i);
    const double hi = dag.upper(i);
    // A crossed range such as lower 3, upper 2 is stored as (1, -1), so readers have a single
    // empty pair to test for.
    bounds[i] = hi < lo ? kNoBounds : std::make_pair(lo, hi);
  }
  return bounds;
}

}  // namespace bb_environment

BbEnvironment::BbEnvironment(BCorvane& solver) : solver_(solver), bounds_(solver.model()) {
  bounds_.resetToInfinity();
  bounds_.setInfeasibility(0);
}

BbEnvironment::~BbEnvironment() = default;

BModel& BbEnvironment::model() const noexcept { return solver_.model(); }

const BParameters& BbEnvironment::parameters() const noexcept { return solver_.parameters(); }

bool BbEnvironment::isApplicable() const {
  return parameters().get(param::bb) > 0 && hasSurrogateCall_ && inconsistentNodes_.empty();
}

// Tests the conditions in the order of isApplicable. The last sentence is a fall-through, so the
// answer is meaningful only when isApplicable() is false.
std::string BbEnvironment::refusal() const {
  if (parameters().get(param::bb) <= 0) return "it is switched off";
  if (!hasSurrogateCall_) return "the model calls no black-box function";
  return "its preprocessing proved the model inconsistent";
}

// Scalar calls take precedence: 2 scalar and 3 array nodes give 2, while 0 and 3 give 3.
// preprocess uses only whether the result is zero.
std::uint32_t BbEnvironment::countSurrogateCalls(const PDag& dag) {
  std::uint32_t scalar = 0;
  std::uint32_t array = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind k = dag.type(i);
    if (k == kind::kBlackBoxEval) ++scalar;
    if (k == kind::kArrayBlackBoxEval) ++array;
  }
  return scalar != 0 ? scalar : array;
}

void BbEnvironment::preprocess(ModelPreprocessor& commonPreprocessor, ActionProgress& /*progress*/) {
  auto& common = dynamic_cast<Preprocessor&>(commonPreprocessor);
  hasSurrogateCall_ = countSurrogateCalls(common.pdag()) != 0;
  if (!hasSurrogateCall_) return;
  checkSurrogateModel(model());

  // A copy of the common state: no action of our own runs on it.
  auto own = std::make_unique<Preprocessor>(model());
  common.copyTo(*own);
  own->collectInconsistentNodes(inconsistentNodes_);

  const auto nodeBounds = bb_environment::decisionNodeBounds(model(), own->pdag());
  std::vector<std::uint32_t> nodeOf;
  own->exportNodeMap(nodeOf);
  decisionBounds_.clear();
  for (const std::uint32_t d : model().decisions()) {
    // Either lookup can miss: the decision may have no graph node, or the node no recorded bounds.
    // A pair is pushed even then, which keeps entry k of decisionBounds_ aligned with the k-th
    // decision.
    const std::uint32_t node = d < nodeOf.size() ? nodeOf[d] : kNoNode;
    const auto it = node == kNoNode ? nodeBounds.end() : nodeBounds.find(node);
    decisionBounds_.push_back(it == nodeBounds.end() ? bb_environment::kNoBounds : it->second);
  }
}

void BbEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress,
                                std::uint32_t /*maxTasks*/, std::uint32_t /*freeSlots*/) {
  if (!isApplicable()) return;
  progress.total += 1;
  tasks.push_back(std::make_unique<BbEngineTask>(*this));
  progress.stepDone();
}

void registerBbEnvironment() {
  registerEnvironmentFactory(Engine::Bb, [](BCorvane& solver) { return std::make_unique<BbEnvironment>(solver); });
}

}  // namespace vorlan
