/*
 * Decides, root by root, which nodes of the model a function computes itself and which it reads
 * from outside, and derives hashes and free variables from the result. After a reset, parameters
 * and decisions are marked in inSubDag_, so that the walk of collectRoot stops at them;
 * makeDefinition then copies the lists out. Marks have to come before the roots, since a finished
 * walk is not revisited. inSubDag_ lasts from one reset to the next, while visited_ and
 * rankBuckets_ serve a single walk. The hashing relies on order listing children before their
 * parents.
 */
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;

// Mixes one word into a running hash; the order of the words counts. The constant added last keeps
// a zero word from vanishing: combine(0, 0) is 0xe6546b64, not 0.
std::uint64_t combine(std::uint64_t h, std::uint64_t k) noexcept {
  k *= kMultiplier;
  k ^= k >> 47;
  k *= kMultiplier;
  h ^= k;
  h *= kMultiplier;
  return h + 0xe6546b64ULL;
}

bool isFunctionNodeKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// Inputs of every sub-DAG: values fixed by the model.
bool isFixedInput(NodeKind k) noexcept {
  return k == kind::kConstant || k == kind::kConstArray || k == kind::kCompactArray;
}

// Children that free variables never name: constants and the model's own
// data (external functions, constant and interval arrays).
bool isIgnoredByFreeVariables(NodeKind k) noexcept {
  // Wider than isFixedInput: external functions and interval arrays are left out here too,
  // although their kind alone does not stop a builder's walk.
  switch (k) {
    case kind::kConstant: case kind::kArrayOfArrays: case kind::kConstArray: case kind::kExternal:
    case kind::kExternalEval: case kind::kArrayExternal: case kind::kArrayExternalEval: case kind::kCompactArray:
    case kind::kIntervalArray:
      return true;
    default:
      return false;
  }
}

void sortUnique(std::vector<NodeIndex>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The free variables of a nested function node: its own definition's,
// computed on a copy when the model's are not ready.
std::set<NodeIndex> freeVariablesOfFunction(const KernelDag& model, NodeIndex function) {
  const SubDagFunctionDefinition* definition = model.functionDefinition(function);
  if (definition == nullptr) return {};
  if (definition->freeVariablesReady) return definition->freeVariables;
  // The model is const here, so the result is lost with the copy: until the model's own set is
  // ready, each call repeats the search, nested functions included.
  SubDagFunctionDefinition copy = *definition;
  copy.computeFreeVariables(model);
  return copy.freeVariables;
}

// A double as hashed: +0 and -0 alike.
std::uint64_t doubleBits(double x) noexcept {
  if (x == 0) return 0;
  return std::bit_cast<std::uint64_t>(x);
}

// Tells nodeHash how to read a node's extra value: as a double for these kinds, as an optional
// structure for the others.
bool extraIsDouble(NodeKind k) noexcept {
  switch (k) {
    case kind::kConstant: case kind::kMax: case kind::kMin: case kind::kProduct: case kind::kScalarMax:
    case kind::kScalarMin: case kind::kScalarSum: case kind::kSum: case kind::kXor:
      return true;
    default:
      return false;
  }
}

using HashMap = std::unordered_map<NodeIndex, std::uint64_t>;

std::uint64_t functionHash(const KernelDag& model, NodeIndex function, HashMap& map);

std::uint64_t nodeHash(const KernelDag& model, NodeIndex n, HashMap& map) {
  const NodeKind k = model.kind[n];
  std::uint64_t h = combine(0, k);
  for (double c : model.coefficientsOf(n)) h = combine(h, doubleBits(c));
  if (extraIsDouble(k)) {
    h = combine(h, doubleBits(model.extraAsDouble(n)));
  } else {
    const NodeStructure* structure = model.structure(n);
    h = combine(h, structure != nullptr ? structure->hash() : 0);
  }
  for (NodeIndex c : model.childrenOf(n)) {
    const auto it = map.find(c);
    // A child computed inside must already be in the map, hence the children-first order. If it
    // were missing it would be hashed by its index, and two sub-DAGs of the same shape would no
    // longer match.
    if (it != map.end()) {
      h = combine(h, it->second);
    } else if (!isFunctionNodeKind(model.kind[c])) {
      // An outside node counts by identity, not by content: two distinct constant nodes holding
      // the same value give different words here.
      h = combine(h, c);
    } else {
      // A nested function is hashed through its body, so two separate lambda nodes of the same
      // shape can still match.
      h = combine(h, functionHash(model, c, map));
    }
  }
  return h;
}

std::uint64_t functionHash(const KernelDag& model, NodeIndex function, HashMap& map) {
  const std::span<const NodeIndex> row = model.childrenOf(function);
  // Arguments are named by position, so their node indexes do not matter: argument 0 becomes
  // -100001, argument 1 becomes -100002, wrapped to unsigned. The outer parameters use 0, -1, -2
  // and so on, which keeps the two ranges apart up to 100001 outer parameters. The last child is
  // the body and gets no such code.
  for (std::uint32_t i = 0; i + 1 < row.size(); ++i) map[row[i]] = static_cast<std::uint64_t>(-(100001 + std::int64_t{i}));
  if (const SubDagFunctionDefinition* definition = model.functionDefinition(function)) {
    for (NodeIndex n : definition->order) map[n] = nodeHash(model, n, map);
  }
  const std::uint64_t body = row.empty() ? 0 : map.count(row.back()) != 0 ? map[row.back()] : 0;
  return combine(static_cast<std::uint64_t>(std::int64_t{-100000}), body);
}

}  // namespace

// Works on node indexes in list order, so it identifies particular nodes, whereas the root hashes
// compare shapes.
std::uint64_t SubDagFunctionDefinition::hashOf(std::span<const NodeIndex> parameters,
                                               std::span<const NodeIndex> roots) noexcept {
  std::uint64_t h = 0;
  for (NodeIndex p : parameters) h = combine(h, p);
  for (NodeIndex r : roots) h = combine(h, r);
  return h;
}

// Gathers everything the computed nodes and roots read, adds what nested functions read from
// outside, then removes the function's own nodes. For a body x + y * z with parameter x, the reads
// are x, y, z, y * z and the sum itself; the own nodes are x, y * z and the sum, which leaves y
// and z.
void SubDagFunctionDefinition::computeFreeVariables(const KernelDag& model) {
  if (freeVariablesReady) return;
  std::vector<NodeIndex> nestedFunctions;
  std::vector<NodeIndex> references;
  const auto read = [&](NodeIndex c) {
    const NodeKind k = model.kind[c];
    if (isIgnoredByFreeVariables(k)) return;
    (isFunctionNodeKind(k) ? nestedFunctions : references).push_back(c);
  };
  for (NodeIndex n : order) {
    for (NodeIndex c : model.childrenOf(n)) read(c);
  }
  // A root is read too: one computed outside (a body that does not depend
  // on the parameters) is a free variable, which an enclosing function must
  // compute before it calls this one.
  for (NodeIndex r : roots) read(r);
  std::vector<NodeIndex> own(order);
  own.insert(own.end(), parameters.begin(), parameters.end());
  // isOwn searches by bisection, so this list must be sorted before the first call.
  sortUnique(own);
  sortUnique(nestedFunctions);
  const auto isOwn = [&own](NodeIndex n) { return std::binary_search(own.begin(), own.end(), n); };
  for (NodeIndex f : nestedFunctions) {
    // A function that is itself a parameter or a computed node belongs to this definition, so its
    // outside reads are not added.
    if (isOwn(f)) continue;
    for (NodeIndex v : freeVariablesOfFunction(model, f)) {
      if (!isIgnoredByFreeVariables(model.kind[v])) references.push_back(v);
    }
  }
  sortUnique(references);
  freeVariables.clear();
  for (NodeIndex r : references) {
    if (!isOwn(r)) freeVariables.insert(r);
  }
  freeVariablesReady = true;
}

void SubDagFunctionDefinition::computeRootHashes(const KernelDag& model) {
  if (!rootHashes.empty()) return;
  HashMap map;
  // Parameter i is known only by its position, which makes the hash independent of which nodes
  // serve as parameters.
  for (std::uint32_t i = 0; i < parameters.size(); ++i) map[parameters[i]] = static_cast<std::uint64_t>(-std::int64_t{i});
  for (NodeIndex n : order) map[n] = nodeHash(model, n, map);
  for (NodeIndex r : roots) {
    const auto it = map.find(r);
    // A root that is neither computed here nor a parameter is hashed by its node index.
    rootHashes.push_back(combine(0, it != map.end() ? it->second : r));
  }
}

// --- SubDagFunctionBuilder ---

void SubDagFunctionBuilder::reset() {
  // Sizes are taken from the model at this moment and the constructor sets none, so a reset must
  // come before the first use and again after the model has grown.
  const KernelDag& m = *model_;
  visited_.resize(m.nbNodes);
  visited_.clear();
  inSubDag_.resize(m.nbNodes);
  inSubDag_.clear();
  rankBuckets_.resize(m.nodesByRank.size());
  for (auto& bucket : rankBuckets_) bucket.clear();
  parameters_.clear();
  roots_.clear();
  order_.clear();
  rootEnds_.clear();
  collected_.clear();
  onReset();
}

void SubDagFunctionBuilder::addRoot(NodeIndex root) {
  roots_.push_back(root);
  collectRoot(root);
}

void SubDagFunctionBuilder::visit(NodeIndex node) {
  if (visited_.pushIfAbsent(node)) rankBuckets_[model_->rank[node]].push_back(node);
}

// Handles the ranks from the root's down to 0, so a node is examined once all its possible readers
// in the walk have been. The loop starts one above the root's rank because the test decrements r
// before the body uses it.
void SubDagFunctionBuilder::collectRoot(NodeIndex root) {
  const KernelDag& m = *model_;
  collected_.clear();
  visit(root);
  for (std::uint32_t r = m.rank[root] + 1; r-- > 0;) {
    std::vector<NodeIndex>& bucket = rankBuckets_[r];
    // Nodes visited from this bucket have a lower rank and land in later buckets, so the length
    // cannot change during the scan.
    const std::size_t length = bucket.size();
    for (std::size_t i = 0; i < length; ++i) {
      const NodeIndex n = bucket[i];
      const NodeKind k = m.kind[n];
      // inSubDag_ holds parameters, marked decisions and the nodes collected for earlier roots;
      // stopping at them keeps each node in order_ at most once.
      if (isFixedInput(k) || isExternal(n) || inSubDag_.test(n)) continue;
      if (isFunctionNodeKind(k)) {
        // A lambda is not entered: what its body reads from outside is.
        for (NodeIndex v : freeVariablesOfFunction(m, n)) visit(v);
        continue;
      }
      inSubDag_.pushIfAbsent(n);
      collected_.push_back(n);
      for (NodeIndex c : m.childrenOf(n)) visit(c);
    }
  }
  // Collection went from high rank to low, so the reversed list puts children first: root, a, b is
  // appended as b, a, root.
  order_.insert(order_.end(), collected_.rbegin(), collected_.rend());
  // If the first root collects three nodes and the second two more, the ends are 3 and 5. A second
  // root that was already collected adds an empty share, giving 3 and 3.
  rootEnds_.push_back(static_cast<NodeIndex>(order_.size()));
  // Every visited node sits in a bucket.
  visited_.clear();
  for (auto& bucket : rankBuckets_) bucket.clear();
}

// Free variables and root hashes stay uncomputed. A root passed straight to collectRoot has its
// share in rootEnds but does not appear in roots or in the hash.
std::unique_ptr<SubDagFunctionDefinition> SubDagFunctionBuilder::makeDefinition() const {
  auto definition = std::make_unique<SubDagFunctionDefinition>();
  definition->parameters = parameters_;
  definition->roots = roots_;
  definition->order = order_;
  definition->rootEnds = rootEnds_;
  definition->outputs = roots_;
  definition->hash = SubDagFunctionDefinition::hashOf(parameters_, roots_);
  return definition;
}

// --- SubDagFunctionBuilderFromParams ---

void SubDagFunctionBuilderFromParams::onReset() {
  dependencyBuckets_.resize(model_->nodesByRank.size());
  for (auto& bucket : dependencyBuckets_) bucket.clear();
  dependsOnSources_.resize(model_->nbNodes);
  dependsOnSources_.clear();
}

void SubDagFunctionBuilderFromParams::addSource(NodeIndex node) {
  // Each node is queued at most once between resets, however many sources lie below it.
  if (dependsOnSources_.pushIfAbsent(node)) dependencyBuckets_[model_->rank[node]].push_back(node);
}

void SubDagFunctionBuilderFromParams::propagate() {
  const KernelDag& m = *model_;
  // A parent's rank is above its child's: a bucket never grows while it is
  // scanned.
  for (auto& bucket : dependencyBuckets_) {
    for (std::size_t i = 0; i < bucket.size(); ++i) {
      for (NodeIndex q : m.parentsOf(bucket[i])) addSource(q);
    }
  }
  // Only the queue is emptied. The marks stay, so a later source extends them, and a node marked
  // earlier needs no second pass because its parents are marked already.
  for (auto& bucket : dependencyBuckets_) bucket.clear();
}

void SubDagFunctionBuilderFromParams::addParameter(NodeIndex node) {
  parameters_.push_back(node);
  // A parameter depends on itself as a source and so is not external; this mark is what keeps it
  // from being collected.
  inSubDag_.pushIfAbsent(node);
  addSource(node);
  propagate();
}

// Queues all the sources before one upward sweep, with the same marks as adding them singly but
// without a sweep for each.
void SubDagFunctionBuilderFromParams::addParameters(std::span<const NodeIndex> nodes) {
  for (NodeIndex node : nodes) {
    parameters_.push_back(node);
    inSubDag_.pushIfAbsent(node);
    addSource(node);
  }
  propagate();
}

// Nodes above a decision become dependent and are therefore collected, while the decisions
// themselves are read from outside.
void SubDagFunctionBuilderFromParams::markDecisions() {
  const AgregatedCategory& decisions = model_->aggregate(KernelAggregate::Decisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    const NodeIndex d = decisions.at(i);
    inSubDag_.pushIfAbsent(d);
    addSource(d);
  }
  propagate();
}

// --- PureSubDagFunctionBuilderFromRoots ---

void PureSubDagFunctionBuilderFromRoots::addParameter(NodeIndex node) {
  // No dependency is tracked here, so nodes that do not depend on the parameters are collected as
  // well.
  parameters_.push_back(node);
  inSubDag_.pushIfAbsent(node);
}

void PureSubDagFunctionBuilderFromRoots::addParameters(std::span<const NodeIndex> nodes) {
  for (NodeIndex node : nodes) addParameter(node);
}

void PureSubDagFunctionBuilderFromRoots::markDecisions() {
  const AgregatedCategory& decisions = model_->aggregate(KernelAggregate::Decisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) inSubDag_.pushIfAbsent(decisions.at(i));
}

bool PureSubDagFunctionBuilderFromRoots::isExternal(NodeIndex node) const {
  // The function's own parameters are already stopped by inSubDag_; this test stops at the
  // arguments of enclosing functions, whose values come from the enclosing call.
  const NodeKind k = model_->kind[node];
  return k == kind::kFunArg || k == kind::kArrayFunArg;
}

}  // namespace vorlan
