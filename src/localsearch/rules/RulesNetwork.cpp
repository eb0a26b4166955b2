#include "localsearch/rules/RulesNetwork.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/EraseFirst.h"
#include "core/SetUpInterrupt.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/rules/collections/CollectionContents.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Rules feeding each other are cut off after this many calls per rule.
constexpr std::int64_t kCallsPerRule = 100;

// The set every node outside the scope range stands for.
const AttachedRuleSet kNoAttachedRules{};

}  // namespace

RulesNetwork::RulesNetwork(const RulesNetworkFixedFields& fixedFields, Dag& dag, RandomGenerator& random,
                           bool floatsAllowed, const CollectionContents* contents, const SetUpInterrupt* interrupt,
                           const CollectionVarMoveStructure* collectionMoves)
    : floatsAllowed_(floatsAllowed),
      random_(&random),
      fixedFields_(&fixedFields),
      dag_(&dag),
      contents_(contents),
      collectionMoves_(collectionMoves) {
  CommitEngine& engine = dag.commitEngine();
  engine.commitListeners().push_back(this);
  engine.rollbackListeners().push_back(this);
  engine.evalListeners().push_back(this);
  dag.collectionListeners().push_back(this);
  try {
    SetUpPoller poller(interrupt);
    poller.check();
    for (const std::unique_ptr<Rule>& rule : fixedFields.rules()) {
      for (std::int32_t i = 0; i < rule->nbStructures(); ++i) {
        structures_.push_back(rule->createStructure(*this, i));
        poller.tick();
      }
      collectSubDagFunctions(*rule);
    }
    if (fixedFields.minNode() <= fixedFields.maxNode()) {
      attachedRules_.resize(static_cast<std::size_t>(fixedFields.maxNode() - fixedFields.minNode()) + 1);
    }
    attachInitial(poller);
  } catch (...) {
    leaveListeners();
    throw;
  }
}

RulesNetwork::~RulesNetwork() { leaveListeners(); }

void RulesNetwork::leaveListeners() noexcept {
  CommitEngine& engine = dag_->commitEngine();
  eraseFirst<CommitListener>(engine.commitListeners(), this);
  eraseFirst<RollbackListener>(engine.rollbackListeners(), this);
  eraseFirst<EvalListener>(engine.evalListeners(), this);
  eraseFirst<CollectionModificationListener>(dag_->collectionListeners(), this);
}

void RulesNetwork::beforeEvaluation(Dag& dag, std::uint32_t) {
  if (isStopRequested() || fixedFields_->rules().empty()) return;
  failed_ = false;
  std::int64_t counter = 0;
  const std::size_t movedDecisions = dag.commitEngine().modifiedDecisions().size();
  for (std::int32_t level = 0; level < 2; ++level) {
    runPass(level, counter);
    if (failed_ || isStopRequested()) break;
  }
  totalNbPropagatedRules_ += static_cast<std::uint64_t>(counter);
  totalNbPropagatedVariables_ += dag.commitEngine().modifiedDecisions().size() - movedDecisions;
  if (failed_) totalNbFailures_ += 1;
  modifiedCursor_ = static_cast<std::uint32_t>(dag.commitEngine().modifiedDecisions().size());
}

void RulesNetwork::runPass(std::int32_t level, std::int64_t& counter) {
  level_ = level;
  for (const std::unique_ptr<RuleStructure>& s : structures_) {
    if (s->level() == level) s->resetForPass();
  }
  updateAttachments(level);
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

void RulesNetwork::collectSubDagFunctions(const Rule& rule) {
  // The order of the ids detection gave: the sub-rules' functions, then the
  // rule's own. A rule that cannot give its function still takes its id.
  for (std::int32_t i = 0; i < rule.nbSubRules(); ++i) {
    const Rule* part = rule.subRule(i);
    if (part != nullptr && part->hasSubDagFunction()) subDagFunctions_.push_back(part->subDagFunction(*this));
  }
  if (rule.hasSubDagFunction()) subDagFunctions_.push_back(rule.subDagFunction(*this));
}

void RulesNetwork::bindArguments(std::span<const NodeIndex> nodes, CompiledSubDagFunction& function) {
  scalarArguments_.clear();
  floatArguments_.clear();
  collectionArguments_.clear();
  const KernelDag& kernel = dag_->kernel();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto argument = static_cast<std::uint32_t>(i);
    const NodeIndex n = nodes[i];
    const NodeKind k = kernel.kind[n];
    if (k == kind::kFloat) {
      floatArguments_.emplace_back(argument, dag_->tValue(n));
    } else if (k == kind::kList || k == kind::kSet || k == kind::kInterval) {
      collectionArguments_.emplace_back(argument, collectionViewOf(*dag_, n));
    } else if (k == kind::kFind) {
      // The find node itself is evaluated only after the propagation.
      scalarArguments_.emplace_back(argument, evaluateFind(*dag_, n));
    } else {
      scalarArguments_.emplace_back(argument, dag_->tValue(n));
    }
  }
  // Bound only now: the vectors no longer move.
  for (const auto& [argument, value] : scalarArguments_) function.bindArgument(argument, &value);
  for (const auto& [argument, value] : floatArguments_) function.bindArgument(argument, &value);
  for (const auto& [argument, view] : collectionArguments_) function.bindArgument(argument, view);
}

double evaluateFind(const Dag& dag, NodeIndex find) noexcept {
  const KernelDag& kernel = dag.kernel();
  if (find >= kernel.nbNodes || kernel.kind[find] != kind::kFind || kernel.nbChildren(find) < 2) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double x = dag.tValue(kernel.child(find, 1));
  if (std::isnan(x)) return x;
  const auto v = static_cast<std::int64_t>(x);
  const NodeIndex family = kernel.child(find, 0);
  const std::uint32_t n = kernel.nbChildren(family);
  for (std::uint32_t i = 0; i < n; ++i) {
    const CollectionData<double>* member = collectionDataOf<double>(dag, kernel.child(family, i));
    if (member != nullptr && member->containsValue(v)) return i;
  }
  return -1;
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
  for (const Rule* rule : attachedRules(node)) {
    if (rule != source && rule->level() == level_) rule->schedule(*this, node);
  }
  notifyCollectionWatchers(node, source);
}

void RulesNetwork::notifyCollectionWatchers(NodeIndex collection, const Rule* source) {
  if (!fixedFields_->hasCollectionWatchers()) return;
  const NodeKind k = dag_->kernel().kind[collection];
  if (k != kind::kList && k != kind::kSet) return;
  const CollectionData<double>* view = collectionDataOf<double>(*dag_, collection);
  if (view == nullptr) return;
  bool changed = false;
  const auto scheduleElement = [&](std::int64_t element) {
    changed = true;
    for (const Rule* rule : fixedFields_->elementWatchersOf(collection, element)) {
      if (rule != source && rule->level() == level_) rule->schedule(*this, collection);
    }
  };
  view->forEachAddedValue(scheduleElement);
  view->forEachRemovedValue(scheduleElement);
  if (!changed) return;
  for (const Rule* rule : fixedFields_->collectionWatchersOf(collection)) {
    if (rule != source && rule->level() == level_) rule->schedule(*this, collection);
  }
}

bool RulesNetwork::isCollectionClosed(NodeIndex collection) const noexcept {
  return collectionMoves_ != nullptr && collectionMoves_->isClosedCollection(collection);
}

const AttachedRuleSet& RulesNetwork::attachedRules(NodeIndex node) const noexcept {
  const NodeIndex minNode = fixedFields_->minNode();
  if (node < minNode || node - minNode >= attachedRules_.size()) return kNoAttachedRules;
  return attachedRules_[node - minNode];
}

void RulesNetwork::recordElement(NodeIndex collection, std::int64_t element) {
  if (contents_ == nullptr || fixedFields_->attachingRulesOf(collection).empty()) return;
  const auto it = std::find(changedCollections_.begin(), changedCollections_.end(), collection);
  if (it == changedCollections_.end()) {
    changedCollections_.push_back(collection);
    changedElements_.emplace_back().push_back(element);
  } else {
    changedElements_[static_cast<std::size_t>(it - changedCollections_.begin())].push_back(element);
  }
}

void RulesNetwork::attach(const Rule* rule, NodeIndex collection, std::int64_t element) {
  rule->attachedNodes(*this, collection, element, scratchNodes_);
  const NodeIndex minNode = fixedFields_->minNode();
  for (const NodeIndex node : scratchNodes_) {
    // A node outside the scope range has no set: the attachment is dropped.
    if (node >= minNode && node - minNode < attachedRules_.size()) attachedRules_[node - minNode].insert(rule);
  }
}

template <class Keep>
void RulesNetwork::detach(const Rule* rule, NodeIndex collection, std::int64_t element, Keep keep) {
  rule->attachedNodes(*this, collection, element, scratchNodes_);
  const NodeIndex minNode = fixedFields_->minNode();
  for (const NodeIndex node : scratchNodes_) {
    if (node < minNode || node - minNode >= attachedRules_.size() || keep(*rule, node)) continue;
    attachedRules_[node - minNode].erase(rule);
  }
}

void RulesNetwork::attachInitial(SetUpPoller& poller) {
  if (contents_ == nullptr) return;
  for (const NodeIndex collection : fixedFields_->attachingCollections()) {
    for (const Rule* rule : fixedFields_->attachingRulesOf(collection)) {
      contents_->forEachTentative(collection, [&](std::int64_t element) {
        attach(rule, collection, element);
        poller.tick();
      });
    }
  }
}

void RulesNetwork::updateAttachments(std::int32_t level) {
  const auto keepOnRemoval = [this](const Rule& rule, NodeIndex node) {
    return rule.keepsAttachmentOnRemoval(*this, node);
  };
  for (std::size_t i = 0; i < changedCollections_.size(); ++i) {
    const NodeIndex collection = changedCollections_[i];
    const std::vector<std::int64_t>& elements = changedElements_[i];
    for (const Rule* rule : fixedFields_->attachingRulesOf(collection)) {
      if (rule->level() > level) continue;
      for (const std::int64_t e : elements) {
        if (contents_->committedContains(collection, e) && !contents_->tentativeContains(collection, e)) {
          detach(rule, collection, e, keepOnRemoval);
        }
      }
      for (const std::int64_t e : elements) {
        if (!contents_->committedContains(collection, e) && contents_->tentativeContains(collection, e)) {
          attach(rule, collection, e);
        }
      }
    }
  }
}

void RulesNetwork::revertAttachments() {
  const auto keepOnRollback = [this](const Rule& rule, NodeIndex node) {
    return rule.keepsAttachmentOnRollback(*this, node);
  };
  for (std::size_t i = 0; i < changedCollections_.size(); ++i) {
    const NodeIndex collection = changedCollections_[i];
    const std::vector<std::int64_t>& elements = changedElements_[i];
    for (const Rule* rule : fixedFields_->attachingRulesOf(collection)) {
      // The move's additions disappear, then its removals come back.
      for (const std::int64_t e : elements) {
        if (!contents_->committedContains(collection, e) && contents_->tentativeContains(collection, e)) {
          detach(rule, collection, e, keepOnRollback);
        }
      }
      for (const std::int64_t e : elements) {
        if (contents_->committedContains(collection, e) && !contents_->tentativeContains(collection, e)) {
          attach(rule, collection, e);
        }
      }
    }
  }
}

void RulesNetwork::clearChangedElements() {
  changedCollections_.clear();
  changedElements_.clear();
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
  updateAttachments(1);
  clearChangedElements();
  modifiedCursor_ = 0;
  for (const std::unique_ptr<RuleStructure>& s : structures_) s->onCommit();
  level_ = 1;
}

void RulesNetwork::beforeRollback(Dag&) {
  revertAttachments();
  clearChangedElements();
  modifiedCursor_ = 0;
  for (const std::unique_ptr<RuleStructure>& s : structures_) s->onRollback();
}

}  // namespace vorlan
