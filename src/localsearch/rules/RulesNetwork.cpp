#include "localsearch/rules/RulesNetwork.h"

#include <algorithm>

#include "localsearch/kernel/CommitEngine.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

template <class Listener>
void eraseFirst(std::vector<Listener*>& listeners, Listener* listener) {
  const auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

// Rules feeding each other are cut off after this many calls per rule.
constexpr std::int64_t kCallsPerRule = 100;

}  // namespace

RulesNetwork::RulesNetwork(const RulesNetworkFixedFields& fixedFields, Dag& dag, RandomGenerator& random,
                           bool floatsAllowed)
    : floatsAllowed_(floatsAllowed), random_(&random), fixedFields_(&fixedFields), dag_(&dag) {
  CommitEngine& engine = dag.commitEngine();
  engine.commitListeners().push_back(this);
  engine.rollbackListeners().push_back(this);
  engine.evalListeners().push_back(this);
  for (const std::unique_ptr<Rule>& rule : fixedFields.rules()) {
    for (std::int32_t i = 0; i < rule->nbStructures(); ++i) structures_.push_back(rule->createStructure(*this, i));
  }
}

RulesNetwork::~RulesNetwork() {
  CommitEngine& engine = dag_->commitEngine();
  eraseFirst<CommitListener>(engine.commitListeners(), this);
  eraseFirst<RollbackListener>(engine.rollbackListeners(), this);
  eraseFirst<EvalListener>(engine.evalListeners(), this);
}

void RulesNetwork::beforeEvaluation(Dag& dag, std::uint32_t) {
  if (isStopRequested() || fixedFields_->rules().empty()) return;
  failed_ = false;
  std::int64_t counter = 0;
  for (std::int32_t level = 0; level < 2; ++level) {
    runPass(level, counter);
    if (failed_ || isStopRequested()) break;
  }
  totalNbPropagatedRules_ += counter;
  if (failed_) totalNbFailures_ += 1;
  modifiedCursor_ = static_cast<std::uint32_t>(dag.commitEngine().modifiedDecisions().size());
}

void RulesNetwork::runPass(std::int32_t level, std::int64_t& counter) {
  level_ = level;
  for (const std::unique_ptr<RuleStructure>& s : structures_) {
    if (s->level() == level) s->resetForPass();
  }
  // Pass 1 sees again the changes pass 0 saw, with those its rules made.
  const std::vector<NodeIndex>& modified = dag_->commitEngine().modifiedDecisions();
  for (std::size_t i = modifiedCursor_; i < modified.size(); ++i) notifyChanged(modified[i], nullptr);
  const auto limit = kCallsPerRule * static_cast<std::int64_t>(fixedFields_->rules().size());
  while (!failed_ && queueHead_ < queue_.size()) {
    const Rule* rule = queue_[queueHead_++];
    if (rule->propagate(*this) == RuleStatus::Failed) failed_ = true;
    ++counter;
    tick(counter);
    if (isStopRequested() || counter > limit) failed_ = true;
  }
  queue_.clear();
  queueHead_ = 0;
}

void RulesNetwork::tick(std::int64_t counter) {
  const RulesNetworkParameters& parameters = fixedFields_->parameters();
  // A period of 0 or less disables the tick.
  if (!parameters.tickEnabled || parameters.nbRulesPerTick <= 0) return;
  if (counter % parameters.nbRulesPerTick != 0) return;
  for (PreEvalListenerCallback* callback : tickCallbacks_) callback->call();
}

void RulesNetwork::notifyChanged(NodeIndex node, const Rule* source) {
  for (const Rule* rule : fixedFields_->watchersOf(node)) {
    if (rule != source && rule->level() == level_) rule->schedule(*this, node);
  }
}

void RulesNetwork::flipBool(NodeIndex node, const Rule* source) {
  dag_->setScalarValue(node, 1 - dag_->tValue(node));
  notifyChanged(node, source);
}

bool RulesNetwork::canIncrease(const RulesNetwork& network, NodeIndex node) noexcept {
  const KernelDag& kernel = network.dag().kernel();
  if (kernel.kind[node] == kind::kFloat && !network.floatsAllowed_) return false;
  const ValuePair& v = network.dag().values(node);
  return v.tValue < kernel.maxBound[node] && v.tValue >= v.value;
}

bool RulesNetwork::canDecrease(const RulesNetwork& network, NodeIndex node) noexcept {
  const KernelDag& kernel = network.dag().kernel();
  if (kernel.kind[node] == kind::kFloat && !network.floatsAllowed_) return false;
  const ValuePair& v = network.dag().values(node);
  return v.tValue > kernel.minBound[node] && v.tValue <= v.value;
}

void RulesNetwork::beforeCommit(Dag&) {
  modifiedCursor_ = 0;
  for (const std::unique_ptr<RuleStructure>& s : structures_) s->onCommit();
  level_ = 1;
}

void RulesNetwork::beforeRollback(Dag&) {
  modifiedCursor_ = 0;
  for (const std::unique_ptr<RuleStructure>& s : structures_) s->onRollback();
}

}  // namespace vorlan
