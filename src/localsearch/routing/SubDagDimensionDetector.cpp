// The detection of the sub-DAG dimensions on the kernel model: for each
// list decision, the top-most scalar nodes computed from the list through
// array functions that feed a constraint or an objective become the
// outputs of a compiled function of the list.
//
// The passes over the model work rank by rank with one queue per rank and
// a queued mark, so each pass visits every node at most once; the working
// sets are sized once per run and reused for every list.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DimensionDetection.h"
#include "localsearch/routing/DistanceDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr std::int32_t kNoLabel = -1;

bool isArrayFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunArray || k == kind::kPureFunArray || k == kind::kArrayExternalEval;
}

// Nodes whose value needs no list, set or interval decision by themselves.
bool isListFreeSource(NodeKind k) noexcept {
  switch (k) {
    case kind::kConstant: case kind::kConstArray: case kind::kCompactArray: case kind::kFunArg:
    case kind::kArrayFunArg: case kind::kArrayExternal: case kind::kBoolean: case kind::kInteger:
    case kind::kFloat:
      return true;
    default:
      return false;
  }
}

bool isScalarDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

// A label goes on through these nodes to their operands.
bool passesLabel(NodeKind k) noexcept { return k == kind::kIf || k == kind::kScalarSum || k == kind::kSum; }

// The working state of one run.
class SubDagRun {
public:
  SubDagRun(const KernelDag& kernel, RoutingDimensions& registry)
      : kernel_(kernel), registry_(registry), builder_(kernel) {
    const std::uint32_t n = kernel.nbNodes;
    listReach_.assign(n, 0);
    listFree_.assign(n, 0);
    labels_.assign(n, kNoLabel);
    candidateZone_.assign(n, 0);
    aboveArrayFunction_.assign(n, 0);
    queued_.assign(n, 0);
    rankQueues_.resize(kernel.nodesByRank.size());
  }

  void run() {
    markListFree();
    propagateLabels();
    markAboveArrayFunctions();
    markCandidateZone();
    const NodeCategory& lists = kernel_.category(KernelCategory::ListDecisions);
    for (std::uint32_t i = 0; i < lists.count(); ++i) examineList(lists.at(i));
  }

private:
  // --- Queues

  void queue(NodeIndex node) {
    if (queued_[node] != 0) return;
    queued_[node] = 1;
    rankQueues_[kernel_.rank[node]].push_back(node);
  }
  void clearQueues() {
    for (std::vector<NodeIndex>& q : rankQueues_) {
      for (const NodeIndex node : q) queued_[node] = 0;
      q.clear();
    }
  }
  void queueParents(NodeIndex node) {
    for (const NodeIndex p : kernel_.parentsOf(node)) queue(p);
  }
  void queueOperands(NodeIndex node) {
    for (const NodeIndex c : kernel_.childrenOf(node)) queue(c);
  }
  // Calls visit on every queued node, rank by rank upward from `from`; a
  // visit may queue nodes of higher ranks only.
  template <class Visit>
  void upward(std::uint32_t from, Visit visit) {
    for (std::uint32_t r = from; r < rankQueues_.size(); ++r) {
      for (std::size_t i = 0; i < rankQueues_[r].size(); ++i) visit(rankQueues_[r][i]);
    }
  }
  // The same from the highest rank down; a visit may queue nodes of lower
  // ranks only.
  template <class Visit>
  void downward(Visit visit) {
    for (std::uint32_t r = static_cast<std::uint32_t>(rankQueues_.size()); r-- > 0;) {
      for (std::size_t i = 0; i < rankQueues_[r].size(); ++i) visit(rankQueues_[r][i]);
    }
  }

  bool childrenAllIn(NodeIndex node, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>* b) const {
    for (const NodeIndex c : kernel_.childrenOf(node)) {
      if (a[c] == 0 && (b == nullptr || (*b)[c] == 0)) return false;
    }
    return true;
  }

  // --- Passes over the whole model

  void markListFree() {
    clearQueues();
    for (NodeIndex node = 0; node < kernel_.nbNodes; ++node) {
      if (!isListFreeSource(kernel_.kind[node])) continue;
      listFree_[node] = 1;
      queue(node);
    }
    upward(0, [this](NodeIndex node) {
      if (listFree_[node] == 0 && !childrenAllIn(node, listFree_, nullptr)) return;
      listFree_[node] = 1;
      queueParents(node);
    });
  }

  void propagateLabel(std::int32_t label) {
    downward([this, label](NodeIndex node) {
      if (labels_[node] != kNoLabel) return;
      labels_[node] = label;
      if (passesLabel(kernel_.kind[node]) || kernel_.nbChildren(node) == 1) queueOperands(node);
    });
  }

  void propagateLabels() {
    clearQueues();
    for (const NodeIndex c : kernel_.constraints) {
      queue(c);
      queueOperands(c);
    }
    propagateLabel(0);
    for (std::size_t j = 0; j < kernel_.objectives.size(); ++j) {
      clearQueues();
      const NodeIndex o = kernel_.objectives[j];
      queue(o);
      queueOperands(o);
      propagateLabel(static_cast<std::int32_t>(j) + 1);
    }
  }

  void markAboveArrayFunctions() {
    clearQueues();
    for (NodeIndex node = 0; node < kernel_.nbNodes; ++node) {
      if (isArrayFunctionKind(kernel_.kind[node])) queue(node);
    }
    upward(0, [this](NodeIndex node) {
      aboveArrayFunction_[node] = 1;
      queueParents(node);
    });
  }

  void markCandidateZone() {
    clearQueues();
    for (NodeIndex node = 0; node < kernel_.nbNodes; ++node) {
      if (kernel_.valueClass[node] == 0 && labels_[node] != kNoLabel && aboveArrayFunction_[node] != 0) queue(node);
    }
    downward([this](NodeIndex node) {
      candidateZone_[node] = 1;
      queueOperands(node);
    });
  }

  // --- One list

  bool qualifies(NodeIndex node) const {
    return kernel_.valueClass[node] == 0 && labels_[node] != kNoLabel && aboveArrayFunction_[node] != 0;
  }

  void collectListSubDag(NodeIndex list) {
    for (const NodeIndex node : listSubDag_) listReach_[node] = 0;
    listSubDag_.assign({list});
    listReach_[list] = 1;
    clearQueues();
    queue(list);
    upward(kernel_.rank[list], [this](NodeIndex node) {
      if (listReach_[node] == 0) {
        if (!childrenAllIn(node, listReach_, &listFree_)) return;
        listReach_[node] = 1;
        listSubDag_.push_back(node);
      }
      queueParents(node);
    });
  }

  std::vector<NodeIndex> candidatesOf(NodeIndex list) const {
    std::vector<NodeIndex> candidates;
    for (const NodeIndex p : listSubDag_) {
      if (!qualifies(p)) continue;
      const auto parents = kernel_.parentsOf(p);
      if (std::any_of(parents.begin(), parents.end(),
                      [this](NodeIndex q) { return listReach_[q] != 0 && qualifies(q); })) {
        continue;
      }
      if (registry_.isOutputOfListDimension(list, p)) continue;
      if (std::find(candidates.begin(), candidates.end(), p) == candidates.end()) candidates.push_back(p);
    }
    return candidates;
  }

  std::unique_ptr<SubDagFunctionDefinition> buildFunction(std::span<const NodeIndex> parameters,
                                                          const std::vector<NodeIndex>& roots) {
    builder_.reset();
    builder_.addParameters(parameters);
    for (const NodeIndex r : roots) builder_.addRoot(r);
    return builder_.makeDefinition();
  }

  // The decisions the function reads besides its parameters: those met
  // walking down from every node its collected nodes read from outside,
  // nested function bodies included.
  std::vector<NodeIndex> decisionsRead(const SubDagFunctionDefinition& definition) const {
    std::unordered_set<NodeIndex> own(definition.order.begin(), definition.order.end());
    own.insert(definition.parameters.begin(), definition.parameters.end());
    std::unordered_set<NodeIndex> seen;
    std::vector<NodeIndex> stack;
    for (const NodeIndex n : definition.order) {
      for (const NodeIndex c : kernel_.childrenOf(n)) {
        if (own.count(c) == 0) stack.push_back(c);
      }
    }
    const AgregatedCategory& decisions = kernel_.aggregate(KernelAggregate::Decisions);
    std::vector<NodeIndex> read;
    while (!stack.empty()) {
      const NodeIndex n = stack.back();
      stack.pop_back();
      if (own.count(n) != 0 || !seen.insert(n).second) continue;
      if (decisions.containsNode(n)) {
        read.push_back(n);
        continue;
      }
      for (const NodeIndex c : kernel_.childrenOf(n)) stack.push_back(c);
    }
    std::sort(read.begin(), read.end());
    return read;
  }

  void examineList(NodeIndex list) {
    if (candidateZone_[list] == 0) return;
    collectListSubDag(list);
    const std::vector<NodeIndex> candidates = candidatesOf(list);
    if (candidates.empty()) return;

    std::vector<NodeIndex> parameters{list};
    std::unique_ptr<SubDagFunctionDefinition> function = buildFunction(parameters, candidates);
    const std::vector<NodeIndex> read = decisionsRead(*function);
    NodeIndex extraVariable = DimensionElementFixedFields::kAbsent;
    if (read.size() >= 2) return;
    if (read.size() == 1) {
      if (!isScalarDecisionKind(kernel_.kind[read[0]])) return;
      extraVariable = read[0];
      parameters.push_back(extraVariable);
      function = buildFunction(parameters, candidates);
    }
    // A function reading an argument of an enclosing function has no value
    // outside a call of that function.
    if (!definitionValidates(kernel_, *function)) return;
    function->computeRootHashes(kernel_);
    const std::vector<NodeIndex> roots = function->roots;
    const std::vector<std::uint64_t> signatures = function->rootHashes;

    auto unrooted = std::make_unique<UnrootedSubDagFixedFields>(kernel_, std::move(function));
    DimensionElementFixedFields* held = registry_.addOrMerge(std::move(unrooted));
    if (held->kind() != DimensionElementFixedFields::kUnrootedSubDag) return;
    auto& shared = static_cast<UnrootedSubDagFixedFields&>(*held);
    shared.function->computeRootHashes(kernel_);

    // The outputs in the order of the shared function's roots, matched by
    // signature; roots of one signature keep their own order.
    auto dimension = std::make_unique<SubDagDimensionFixedFields>();
    std::vector<std::uint64_t> done;
    for (const std::uint64_t signature : shared.function->rootHashes) {
      if (std::find(done.begin(), done.end(), signature) != done.end()) continue;
      done.push_back(signature);
      for (std::size_t k = 0; k < roots.size(); ++k) {
        if (signatures[k] != signature) continue;
        dimension->outputs.push_back(roots[k]);
        dimension->outputLabels.push_back(labels_[roots[k]]);
      }
    }
    dimension->labelThreshold = 0;
    for (const std::int32_t label : dimension->outputLabels) {
      dimension->labelThreshold = std::max(dimension->labelThreshold, label);
    }
    dimension->extraVariable = extraVariable;
    dimension->unrootedFunction = &shared;
    DimensionElementFixedFields* added = registry_.addOrMerge(std::move(dimension));
    registry_.attach(list, static_cast<SubDagDimensionFixedFields&>(*added));
  }

  const KernelDag& kernel_;
  RoutingDimensions& registry_;
  SubDagFunctionBuilderFromParams builder_;
  std::vector<std::uint8_t> listReach_;
  std::vector<NodeIndex> listSubDag_;
  std::vector<std::uint8_t> listFree_;
  std::vector<std::int32_t> labels_;
  std::vector<std::uint8_t> candidateZone_;
  std::vector<std::uint8_t> aboveArrayFunction_;
  std::vector<std::vector<NodeIndex>> rankQueues_;
  std::vector<std::uint8_t> queued_;
};

bool hasArrayFunctionNode(const KernelDag& kernel) {
  for (const NodeKind k : {kind::kFunArray, kind::kPureFunArray, kind::kArrayExternalEval}) {
    if (k < kernel.nbNodesByKind.size() && kernel.nbNodesByKind[k] > 0) return true;
  }
  return false;
}

}  // namespace

void SubDagDimensionDetector::run(const KernelDag& kernel, RoutingDimensions& registry) {
  if (kernel.nbNodes == 0 || !hasArrayFunctionNode(kernel)) return;
  SubDagRun(kernel, registry).run();
}

}  // namespace vorlan
