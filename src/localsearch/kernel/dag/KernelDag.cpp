// Construction and finalisation of the kernel model.
//
// Every pass is a loop over the columns with explicit queues, never a
// recursion: models reach millions of nodes and chains of that depth.
#include "localsearch/kernel/dag/KernelDag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/propagation/CollectionFamilyPropagator.h"
#include "localsearch/kernel/propagation/CollectionVarPropagator.h"
#include "localsearch/kernel/propagation/EqPropagator.h"
#include "localsearch/kernel/propagation/IntervalPropagator.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The aggregates are built from the addresses of entries in categories, so buildCategories fills
// this struct in place on the heap and afterwards moves only the pointer to it.
struct KernelCategories {
  NodeClassification classification;
  std::array<NodeCategory, kNbKernelCategories> categories;
  std::array<AgregatedCategory, kNbKernelAggregates> aggregates;
};

namespace {

// computeRanks starts from these kinds and leaves them at rank 0, and the Expressions category is
// whatever this function rejects. A new kind without operands to evaluate has to be listed here
// for both to hold.
bool isLeafKind(std::uint8_t k) noexcept {
  switch (k) {
    case kind::kBoolean: case kind::kInteger: case kind::kFloat: case kind::kConstant:
    case kind::kConstArray: case kind::kList: case kind::kSet: case kind::kFunArg:
    case kind::kArrayFunArg: case kind::kExternal: case kind::kArrayExternal:
    case kind::kCompactArray: case kind::kInterval:
      return true;
    default:
      return false;
  }
}

// The extra word of these kinds is a double rather than a structure pointer.
bool hasConstantWord(std::uint8_t k) noexcept {
  switch (k) {
    case kind::kConstant: case kind::kMax: case kind::kMin: case kind::kProduct:
    case kind::kScalarMax: case kind::kScalarMin: case kind::kScalarSum: case kind::kSum:
    case kind::kXor:
      return true;
    default:
      return false;
  }
}

// Children rows sorted by node index.
bool isFunctionKind(std::uint8_t k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// The same six kinds make up the aggregate of all decisions in buildCategories; markPureFunctions
// relies on this test while computeDecisionFree relies on the aggregate, so a new decision kind
// must be added to both.
bool isDecisionKind(std::uint8_t k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList ||
         k == kind::kSet || k == kind::kInterval;
}

// The operand order of these kinds does not change their result, which is what lets
// sortCommutativeChildren reorder the row.
bool hasSortedChildren(std::uint8_t k) noexcept {
  switch (k) {
    case kind::kAnd: case kind::kMax: case kind::kMin: case kind::kOr: case kind::kProduct:
    case kind::kSum: case kind::kXor:
      return true;
    default:
      return false;
  }
}

// (child, coefficient) pairs sorted by child index.
bool hasSortedPairs(std::uint8_t k) noexcept {
  // Here a coefficient belongs to the child at the same position, so the two rows may only be
  // permuted together.
  return k == kind::kScalarMax || k == kind::kScalarMin || k == kind::kScalarSum;
}

// The kinds of each category, in KernelCategory order; FormerDecisions is
// a list and Expressions the complement of the leaf kinds.
bool inCategory(KernelCategory c, std::uint8_t k) noexcept {
  // Categories may overlap: a constant array is in both ConstArrays and Arrays, and a collection
  // family in both CollectionFamilies and Arrays.
  switch (c) {
    case KernelCategory::BooleanDecisions: return k == kind::kBoolean;
    case KernelCategory::IntegerDecisions: return k == kind::kInteger;
    case KernelCategory::FloatDecisions: return k == kind::kFloat;
    case KernelCategory::IntervalDecisions: return k == kind::kInterval;
    case KernelCategory::ListDecisions: return k == kind::kList;
    case KernelCategory::SetDecisions: return k == kind::kSet;
    case KernelCategory::Partitions: return k == kind::kPartition;
    case KernelCategory::Disjoints: return k == kind::kDisjoint;
    case KernelCategory::Covers: return k == kind::kCover;
    case KernelCategory::CollectionFamilies: return k == kind::kCollectionFamily;
    case KernelCategory::Stocks: return k == kind::kStock;
    case KernelCategory::Functions: return isFunctionKind(k);
    case KernelCategory::PureFunArrays: return k == kind::kPureFunArray;
    case KernelCategory::ConstArrays: return k == kind::kConstArray || k == kind::kCompactArray;
    case KernelCategory::Arrays:
      return k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kConstArray ||
             k == kind::kCollectionFamily || k == kind::kCompactArray || k == kind::kIntervalArray;
    // Membership comes from the formerDecisions list handed to the classification, not from the
    // kind.
    case KernelCategory::FormerDecisions: return false;
    case KernelCategory::Expressions: return !isLeafKind(k);
  }
  return false;
}

}  // namespace

KernelDag::KernelDag(KernelDagBuilder&& builder) {
  // takeOver leaves the builder empty before finalise runs, so when finalise throws, the builder
  // cannot be used for a second attempt.
  takeOver(builder);
  finalise();
}

void KernelDag::takeOver(KernelDagBuilder& builder) {
  // The count must be read before the kinds are moved out on the next line.
  nbNodes = static_cast<std::uint32_t>(builder.kinds.size());
  kind = std::move(builder.kinds);
  nbPriorities = builder.nbPriorities;
  propagatorSettings = builder.propagatorSettings;
  valueClass.resize(nbNodes);
  for (NodeIndex i = 0; i < nbNodes; ++i) valueClass[i] = static_cast<std::uint8_t>(nodeValueTypeOf(kind[i]));
  valueType = std::move(builder.valueTypes);
  minBound = std::move(builder.lowerBounds);
  maxBound = std::move(builder.upperBounds);
  failable = std::move(builder.failable);
  // A shorter bitset is padded with zeros, so nodes the builder did not mention count as not
  // failable. The word count rounds up: 33 nodes need (33 + 31) / 32 = 2 words.
  if (failable.bitCount < nbNodes) {
    failable.words.resize((static_cast<std::size_t>(nbNodes) + 31) / 32, 0);
    failable.bitCount = nbNodes;
  }
  changedBits = std::move(builder.changedBits);
  keepMark = std::move(builder.keepMarks);
  objectiveDirections = std::move(builder.objectiveDirections);
  constraints = std::move(builder.constraints);
  objectives = std::move(builder.objectives);
  formerDecisions = std::move(builder.formerDecisions);

  // Rows are stored end to end, row i spanning start[i] to start[i + 1]. Child rows of lengths 2,
  // 0 and 3 give childStart = 0, 2, 2, 5, hence the leading 0 and one more entry than there are
  // nodes.
  coefficientStart.assign(1, 0);
  childStart.assign(1, 0);
  extra.assign(nbNodes, 0);
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    // The builder's columns may stop before the last node; a node past their end gets an empty
    // row, but its start entry is still pushed below.
    if (i < builder.coefficients.size()) {
      const PCoeffList& row = builder.coefficients[i];
      coefficients.insert(coefficients.end(), row.begin(), row.end());
    }
    coefficientStart.push_back(static_cast<std::uint32_t>(coefficients.size()));
    if (hasConstantWord(kind[i]) && i < builder.constantValues.size()) {
      // The bits of the double are copied unchanged into the integer word; extraAsDouble reverses
      // this.
      std::memcpy(&extra[i], &builder.constantValues[i], sizeof extra[i]);
    }
    if (i < builder.children.size()) {
      const PNodeList& row = builder.children[i];
      children.insert(children.end(), row.begin(), row.end());
    }
    childStart.push_back(static_cast<std::uint32_t>(children.size()));
  }
  // Entries beyond the last node are dropped; the minimum means the vector is never lengthened,
  // hence the size check in bindStructures.
  builder.structures.resize(std::min<std::size_t>(builder.structures.size(), nbNodes));
  // The extra words below hold raw addresses of these structures, so the structures must live as
  // long as those words are read. Moving the vector leaves the structures themselves where they
  // are.
  structures_ = std::make_shared<std::vector<std::unique_ptr<NodeStructure>>>(std::move(builder.structures));
  for (NodeIndex i = 0; i < structures_->size(); ++i) {
    const NodeStructure* s = (*structures_)[i].get();
    // For a kind whose word is a constant, writing the address would destroy the double stored
    // above, so such a structure is reachable through structures_ only.
    if (s != nullptr && !hasConstantWord(kind[i])) extra[i] = reinterpret_cast<std::uintptr_t>(s);
  }
  builder = KernelDagBuilder{};
}

// The order of the passes matters: each one reads columns filled by those before it, and some
// rearrange rows that later ones index into.
void KernelDag::finalise() {
  nbNodesByKind.clear();
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    if (kind[i] >= nbNodesByKind.size()) nbNodesByKind.resize(kind[i] + std::size_t{1}, 0);
    ++nbNodesByKind[kind[i]];
  }
  indexConstraints();
  // Sorting comes before buildParents because that pass records the position of a child within its
  // parent's row; sorting afterwards would make those positions point at other children.
  sortCommutativeChildren();
  buildParents();
  // Ranks climb through the parent rows, and computePriorities then descends through the lists by
  // rank, so these three passes cannot be exchanged.
  computeRanks();
  markCheckedObjectives();
  computePriorities();
  // The classification receives the priority column and the last used level, so both must be final
  // here. computeDecisionFree then takes its starting nodes from the categories.
  buildCategories();
  computeDecisionFree();
  groupParentsByPriority();
  // This must precede markPureFunctions, which reads the lower bound of a function's body: with
  // empty bounds [1, 0] on a float body, the 1 would otherwise pass for a proof of non-negative
  // values.
  repairEmptyBounds();
  markConstantAndPlainArrays();
  markPureFunctions();
  indexFormerDecisions();
  // Binding uses the collectionVariables list made by buildCategories.
  bindStructures();
  buildFunctionDefinitions();
  buildPropagators();
}

// In this order: the equality and interval propagators, the set and list
// decisions', then the collection families'. Each reads the parent rows
// and priorities, so it comes last.
void KernelDag::buildPropagators() {
  const PropagatorSettings settings = propagatorSettings;
  if (settings.eq) addEqPropagators(settings);
  if (settings.interval) addIntervalPropagators(settings);
  if (settings.setVar) addSetVarPropagators(settings);
  if (settings.listVar) addListVarPropagators(settings);
  if (settings.collectionFamily) addCollectionFamilyPropagators(settings);
}

void KernelDag::setPropagator(NodeIndex node, std::shared_ptr<NodePropagator> propagator) {
  // The column stays empty until the first propagator is set, so a model without any pays nothing
  // for it. Assigning replaces a propagator the node already has, so for a node that qualifies
  // twice the later pass in buildPropagators wins.
  if (propagators.size() < nbNodes) propagators.resize(nbNodes);
  propagators[node] = std::move(propagator);
}

namespace {

// Gives 0 when the node has no structure or one of another type, since the cast yields null in
// both cases.
std::uint32_t collectionDomainSize(const KernelDag& kernel, NodeIndex node) {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s != nullptr ? s->domainSize : 0;
}

// The eq, interval and family propagators pay off only for a node with
// this many parents of the shape they track.
constexpr std::uint32_t kMinTrackedParents = 10;

}  // namespace

void KernelDag::addSetVarPropagators(const PropagatorSettings& settings) {
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (kind[node] != kind::kSet) continue;
    auto propagator = std::make_shared<SetVarPropagator>(node, collectionDomainSize(*this, node));
    propagator->init(*this, settings);
    setPropagator(node, std::move(propagator));
  }
}

void KernelDag::addListVarPropagators(const PropagatorSettings& settings) {
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (kind[node] != kind::kList) continue;
    auto propagator = std::make_shared<ListVarPropagator>(node, collectionDomainSize(*this, node));
    propagator->init(*this, settings);
    setPropagator(node, std::move(propagator));
  }
}

// Two passes: the first counts, for each node, the equalities that compare it with a constant, the
// second builds a propagator where the count is high enough. Ten equalities x == 1 to x == 10 give
// x a count of 10, which just reaches the threshold; nine would not.
void KernelDag::addEqPropagators(const PropagatorSettings& settings) {
  std::vector<std::uint32_t> counts(nbNodes, 0);
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (kind[node] != kind::kEq || nbChildren(node) != 2) continue;
    // Either side may be the one compared with a constant, so both are tried; the constant itself
    // is not kept, only the fact that there is one.
    for (std::uint32_t p = 0; p < 2; ++p) {
      double c = 0;
      const NodeIndex x = child(node, p);
      // A constant shared by many equalities must not collect a count, or it would be given a
      // propagator although it cannot change.
      if (kind[x] != kind::kConstant && EqPropagator::eqConstantOf(*this, node, x, c)) ++counts[x];
    }
  }
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (counts[node] < kMinTrackedParents) continue;
    auto propagator = std::make_shared<EqPropagator>(*this, node);
    // Whether a table exists is known only after construction; a candidate without one is dropped
    // before init and leaves no trace in the column.
    if (!propagator->hasTable()) continue;
    propagator->init(*this, settings);
    setPropagator(node, std::move(propagator));
  }
}

// The two shapes are counted apart because each has its own switch. Six intersections and six
// containment tests on one interval do not add up to twelve: neither count reaches 10, so no
// propagator is made.
void KernelDag::addIntervalPropagators(const PropagatorSettings& settings) {
  constexpr auto kIntervalClass = static_cast<std::uint8_t>(NodeValueType::Interval);
  std::vector<std::uint32_t> intersections(nbNodes, 0);
  std::vector<std::uint32_t> contains(nbNodes, 0);
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (nbChildren(node) != 2) continue;
    const NodeIndex a = child(node, 0);
    const NodeIndex b = child(node, 1);
    double c1 = 0;
    double c2 = 0;
    if (kind[node] == kind::kIntervalIntersection) {
      // The constant range may be on either side of an intersection. The second case is tried only
      // when the first fails, so one intersection adds to one interval at most.
      if (valueClass[b] == kIntervalClass && IntervalPropagator::constantRangeOf(*this, a, c1, c2)) {
        ++intersections[b];
      } else if (valueClass[a] == kIntervalClass && IntervalPropagator::constantRangeOf(*this, b, c1, c2)) {
        ++intersections[a];
      }
    } else if (kind[node] == kind::kContains && valueClass[a] == kIntervalClass && kind[b] == kind::kConstant &&
               !std::isnan(extraAsDouble(b))) {
      // The interval must be the first child here, and a NaN constant is left out, as no value is
      // there to test.
      ++contains[a];
    }
  }
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (!(settings.intervalIntersectionConstantRange && intersections[node] >= kMinTrackedParents) &&
        !(settings.intervalContainsConstant && contains[node] >= kMinTrackedParents)) {
      continue;
    }
    auto propagator = std::make_shared<IntervalPropagator>(node);
    propagator->init(*this, settings);
    setPropagator(node, std::move(propagator));
  }
}

void KernelDag::addCollectionFamilyPropagators(const PropagatorSettings& settings) {
  std::vector<std::uint32_t> counts(nbNodes, 0);
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    // The first child is counted whatever its kind is; the loop below keeps only the collection
    // families.
    if (kind[node] == kind::kFind && nbChildren(node) == 2 && kind[child(node, 1)] == kind::kConstant) {
      ++counts[child(node, 0)];
    }
  }
  for (NodeIndex node = 0; node < nbNodes; ++node) {
    if (kind[node] != kind::kCollectionFamily || counts[node] < kMinTrackedParents) continue;
    auto propagator = std::make_shared<CollectionFamilyPropagator>(node, familyDomainSize(*this, node));
    propagator->init(*this, settings);
    setPropagator(node, std::move(propagator));
  }
}

// Inner functions first (a function's rank is above every node of its
// body), so that an outer body's walk finds the free variables of the
// functions it holds.
void KernelDag::buildFunctionDefinitions() {
  // While this vector is empty functionDefinition answers null, which also covers models without
  // functions.
  functionDefinitions_.clear();
  const NodeCategory& functions = category(KernelCategory::Functions);
  if (functions.count() == 0) return;
  std::vector<std::uint32_t> positions(functions.count());
  for (std::uint32_t p = 0; p < positions.size(); ++p) positions[p] = p;
  // Sorts positions, not nodes, so that a definition can be stored under its position in the
  // category whatever the building order. With ranks 5 and 2 at positions 0 and 1, position 1 is
  // built first and still lands in slot 1.
  std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
    return rank[functions.at(a)] < rank[functions.at(b)];
  });
  functionDefinitions_.resize(functions.count());
  SubDagFunctionBuilderFromParams builder(*this);
  for (std::uint32_t position : positions) {
    const NodeIndex function = functions.at(position);
    // The last child is the body and those before it are the parameters, in order. A function
    // without children gets a definition with neither.
    const std::span<const NodeIndex> row = childrenOf(function);
    // One builder serves all functions, so what it gathered for the previous one must be cleared
    // first.
    builder.reset();
    if (!row.empty()) {
      builder.addParameters(row.first(row.size() - 1));
      builder.addRoot(row.back());
    }
    std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
    definition->computeFreeVariables(*this);
    functionDefinitions_[position] = std::move(definition);
  }
}

const SubDagFunctionDefinition* KernelDag::functionDefinition(NodeIndex node) const noexcept {
  // The kind is tested before indexOf, because only a function node has a position in the category
  // that matches a slot here.
  if (functionDefinitions_.empty() || !isFunctionKind(kind[node])) return nullptr;
  return functionDefinitions_[category(KernelCategory::Functions).indexOf(node)].get();
}

void KernelDag::bindStructures() {
  if (!structures_) return;
  // Slots are handed out in a loop of their own, so by the time any structure is bound every
  // collection decision with a structure knows its slot, whatever the order of the nodes.
  for (std::size_t k = 0; k < collectionVariables.size(); ++k) {
    const NodeIndex node = collectionVariables[k];
    if (node < structures_->size() && (*structures_)[node]) {
      (*structures_)[node]->setDecisionSlot(static_cast<std::int32_t>(k));
    }
  }
  for (const std::unique_ptr<NodeStructure>& s : *structures_) {
    if (s) s->bind(*this);
  }
}

void KernelDag::indexConstraints() {
  // The inverse of the constraints list, with -1 for the other nodes: constraints {4, 2} give
  // index 0 to node 4 and 1 to node 2, and a second 4 would throw.
  constraintIndex.assign(nbNodes, -1);
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    std::int32_t& slot = constraintIndex[constraints[i]];
    if (slot != -1) throw KernelError("This node is already a constraint.");
    slot = static_cast<std::int32_t>(i);
  }
}

void KernelDag::sortCommutativeChildren() {
  std::vector<std::pair<NodeIndex, double>> pairs;
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    NodeIndex* first = children.data() + childStart[i];
    NodeIndex* last = children.data() + childStart[i + 1];
    if (hasSortedChildren(kind[i])) {
      std::sort(first, last);
    } else if (hasSortedPairs(kind[i]) && coefficientStart[i + 1] - coefficientStart[i] == nbChildren(i)) {
      // Reached only when there are as many coefficients as children; otherwise they cannot be
      // paired and the row keeps its order. Children (7, 3) with coefficients (2, 5) become (3, 7)
      // with (5, 2).
      double* coefficient = coefficients.data() + coefficientStart[i];
      pairs.clear();
      for (std::uint32_t k = 0; k < nbChildren(i); ++k) pairs.emplace_back(first[k], coefficient[k]);
      // Comparing the child alone in a stable sort keeps the coefficients of a repeated child in
      // their original order.
      std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::uint32_t k = 0; k < pairs.size(); ++k) {
        first[k] = pairs[k].first;
        coefficient[k] = pairs[k].second;
      }
    }
  }
}

// A counting sort that inverts the child rows. A parent using the same child twice appears twice
// in that child's row, with two different positions, and computeRanks depends on this.
void KernelDag::buildParents() {
  const std::size_t stride = nbPriorities + std::size_t{1};
  std::vector<std::uint32_t> count(nbNodes, 0);
  for (NodeIndex c : children) ++count[c];
  parentStart.assign(nbNodes, 0);
  std::uint32_t total = 0;
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    // Running sum of the counts: counts 2, 0 and 1 give starts 0, 2 and 2.
    parentStart[i] = total;
    total += count[i];
  }
  parents.assign(total, 0);
  parentPosition.assign(total, 0);
  // Write cursors, one per child, copied so that parentStart keeps the beginnings of the rows. As
  // parents are visited in index order, each row comes out sorted by parent.
  std::vector<std::uint32_t> next(parentStart);
  for (NodeIndex p = 0; p < nbNodes; ++p) {
    for (std::uint32_t k = 0; k < nbChildren(p); ++k) {
      const std::uint32_t at = next[child(p, k)]++;
      parents[at] = p;
      parentPosition[at] = k;
    }
  }
  // Each node has L + 1 row ends, one per level. Only the last, the full length, is known now;
  // groupParentsByPriority fills in the others once priorities exist.
  parentLevelEnd.assign(nbNodes * stride, 0);
  for (NodeIndex i = 0; i < nbNodes; ++i) parentLevelEnd[i * stride + nbPriorities] = count[i];
}

// Breadth-first from the nodes that need no child: the leaf kinds and every
// node without children. A node of another kind is queued once its last
// child is popped, so each node's rank is final before its parents read it.
// Leaf kinds keep rank 0 even when they hold children.
void KernelDag::computeRanks() {
  rank.assign(nbNodes, 0);
  std::vector<std::uint32_t> waiting(nbNodes, 0);
  std::vector<NodeIndex> queue;
  queue.reserve(nbNodes);
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    if (isLeafKind(kind[i]) || nbChildren(i) == 0) {
      queue.push_back(i);
    } else {
      // Counts occurrences, not distinct children, which matches the one parent entry per
      // occurrence made by buildParents: a node with the same child twice is decremented twice
      // when that child is popped.
      waiting[i] = nbChildren(i);
    }
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const NodeIndex c = queue[head];
    for (NodeIndex p : parentsOf(c)) {
      if (waiting[p] == 0) continue;  // a leaf kind
      // One above the highest child: children of ranks 0 and 2 give rank 3.
      rank[p] = std::max(rank[p], rank[c] + 1);
      if (--waiting[p] == 0) queue.push_back(p);
    }
  }
  nodesByRank.assign(1, {});  // rank 0 is listed even in an empty model
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    if (rank[i] >= nodesByRank.size()) nodesByRank.resize(rank[i] + std::size_t{1});
    nodesByRank[rank[i]].push_back(i);  // index order keeps each list sorted
  }
}

// An objective that may have no value is checked: being defined is a
// constraint on it.
void KernelDag::markCheckedObjectives() {
  checkedObjectives.resize(nbNodes);
  for (NodeIndex o : objectives) {
    // The bitset may be longer or shorter than assumed, so the index is checked first; an
    // objective past its end counts as always defined.
    if (o < failable.bitCount && failable.test(o)) checkedObjectives.set(o);
  }
}

// Checked nodes (the constraints, the nodes presolve marked and the checked
// objectives), collection decisions and former decisions head
// level 0, the i-th objective level i + 1 (L for the objectives beyond L);
// a node then takes the smallest level among itself and its ancestors,
// pushed down rank by rank.
void KernelDag::computePriorities() {
  const std::uint32_t top = nbPriorities;
  // Level L is also where nodes stay when no constraint, objective, collection or former decision
  // depends on them.
  priority.assign(nbNodes, top);
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    if (isConstraintNode(*this, i) || kind[i] == kind::kList || kind[i] == kind::kSet) priority[i] = 0;
  }
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    // With L = 2 the objectives get levels 1, 2, 2, and so on: the third is capped rather than
    // given a level that has no slot.
    const std::uint32_t level = i < top ? static_cast<std::uint32_t>(i) + 1 : top;
    // The minimum keeps an objective that is also a constraint at level 0, and a node listed as
    // objective twice at its earlier level.
    priority[objectives[i]] = std::min(priority[objectives[i]], level);
  }
  for (NodeIndex node : formerDecisions) priority[node] = 0;
  // Highest rank first: a ranked expression lies above its children, so its own level has received
  // everything from its ancestors before it is passed down. The loop condition decrements after
  // the test, which lets the unsigned index stop at 0.
  for (std::size_t r = nodesByRank.size(); r-- > 0;) {
    for (NodeIndex node : nodesByRank[r]) {
      for (NodeIndex c : childrenOf(node)) priority[c] = std::min(priority[c], priority[node]);
    }
  }
  nbNodesByPriority.assign(top + std::size_t{1}, 0);
  for (NodeIndex i = 0; i < nbNodes; ++i) ++nbNodesByPriority[priority[i]];
  // The highest level that holds a node, which may be below L: with counts 5, 3 and 0 for levels 0
  // to 2 it is 1. An empty model keeps 0.
  lastPriority = 0;
  for (std::uint32_t p = top + 1; p-- > 0;) {
    if (nbNodesByPriority[p] != 0) {
      lastPriority = p;
      break;
    }
  }
}

void KernelDag::buildCategories() {
  auto groups = std::make_unique<KernelCategories>();
  NodeClassification& classification = groups->classification;
  const std::uint8_t* kinds = kind.data();  // the predicates run only inside close()
  // Each category is stored under its enum value, the index that category() uses.
  for (std::size_t c = 0; c < kNbKernelCategories; ++c) {
    const auto which = static_cast<KernelCategory>(c);
    groups->categories[c] = which == KernelCategory::FormerDecisions
                                ? classification.createCategoryFromList(&formerDecisions)
                                : classification.createCategory([kinds, which](NodeIndex node) {
                                    return inCategory(which, kinds[node]);
                                  });
  }
  // Membership is settled here, so categories must not be queried before this call nor created
  // after it.
  classification.close(NodeLevels{priority, nbPriorities, lastPriority});
  const auto part = [&groups](KernelCategory c) { return &groups->categories[static_cast<std::size_t>(c)]; };
  using C = KernelCategory;
  // The order of this list must follow KernelAggregate, since aggregate() uses the enum value as
  // an index; inserting an entry in the middle would shift the ones behind it.
  groups->aggregates = {
      AgregatedCategory({part(C::FormerDecisions), part(C::Expressions)}),
      AgregatedCategory({part(C::BooleanDecisions), part(C::IntegerDecisions), part(C::FloatDecisions)}),
      AgregatedCategory({part(C::BooleanDecisions), part(C::IntegerDecisions), part(C::FloatDecisions),
                         part(C::IntervalDecisions), part(C::ListDecisions), part(C::SetDecisions)}),
      AgregatedCategory({part(C::ListDecisions), part(C::SetDecisions)}),
      AgregatedCategory({part(C::Partitions), part(C::Disjoints), part(C::Covers)}),
  };
  categories_ = std::move(groups);
  // Intervals are listed along with lists and sets, in node order. The position in this list is
  // what bindStructures hands out as the decision slot, so changing the order changes the slots.
  collectionVariables.clear();
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    if (kind[i] == kind::kList || kind[i] == kind::kSet || kind[i] == kind::kInterval) collectionVariables.push_back(i);
  }
}

const NodeClassification& KernelDag::classification() const noexcept { return categories_->classification; }

// Like the two accessors around it, usable only once buildCategories has run; until then
// categories_ is null.
const NodeCategory& KernelDag::category(KernelCategory which) const noexcept {
  return categories_->categories[static_cast<std::size_t>(which)];
}

const AgregatedCategory& KernelDag::aggregate(KernelAggregate which) const noexcept {
  return categories_->aggregates[static_cast<std::size_t>(which)];
}

void KernelDag::computeDecisionFree() {
  decisionFree.resize(nbNodes);
  // Every node starts as free of decisions and loses the bit when a decision is found below it. In
  // x + 1 the sum loses it and the constant keeps it. Bits past the last node in the final word
  // are set too, so counting whole words would overstate the result.
  std::fill(decisionFree.words.begin(), decisionFree.words.end(), ~std::uint32_t{0});
  std::vector<NodeIndex> queue;
  const AgregatedCategory& decisions = aggregate(KernelAggregate::Decisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    decisionFree.reset(decisions.at(i));
    queue.push_back(decisions.at(i));
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (NodeIndex p : parentsOf(queue[head])) {
      // The bit doubles as the visited mark, so a node reached along several paths is queued once
      // and the walk stays linear in the number of parent links.
      if (!decisionFree.test(p)) continue;
      decisionFree.reset(p);
      queue.push_back(p);
    }
  }
}

// Partitions each parent row by level, in place, so that the parents up to level p are the first
// parentLevelEnd entries for p. With L = 2 and parent levels (2, 0, 1, 0) the row becomes levels
// (0, 0, 1, 2) with ends 2 and 3.
void KernelDag::groupParentsByPriority() {
  const std::size_t stride = nbPriorities + std::size_t{1};
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    const std::uint32_t start = parentStart[i];
    const std::uint32_t end = start + nbParents(i);
    std::uint32_t placed = start;
    // Level L is not visited: what remains at the back of the row belongs to it, and its end, the
    // row length, was stored by buildParents.
    for (std::uint32_t p = 0; p < nbPriorities; ++p) {
      for (std::uint32_t at = placed; at < end; ++at) {
        if (priority[parents[at]] != p) continue;
        std::swap(parents[at], parents[placed]);
        // Parents and positions are parallel columns, so each exchange must be made in both. The
        // exchanges do not keep the order by index within a level.
        std::swap(parentPosition[at], parentPosition[placed]);
        ++placed;
      }
      parentLevelEnd[i * stride + p] = placed - start;
    }
  }
}

void KernelDag::repairEmptyBounds() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (NodeIndex i = 0; i < nbNodes; ++i) {
    // Only a lower bound strictly above the upper one counts as empty; equal bounds are a valid
    // fixed value, and a NaN bound fails the comparison and is left alone.
    if (valueClass[i] != static_cast<std::uint8_t>(NodeValueType::Scalar) || !(minBound[i] > maxBound[i])) continue;
    if (valueType[i] == kBooleanType) {
      minBound[i] = 0;
      maxBound[i] = 1;
    } else {
      // An integer with bounds [3, 1] is widened to the whole line, which claims nothing about its
      // value.
      minBound[i] = -kInf;
      maxBound[i] = kInf;
    }
  }
}

// Rank order visits every child before its parent, so one pass suffices.
void KernelDag::markConstantAndPlainArrays() {
  constantArrays.resize(nbNodes);
  plainArrays.resize(nbNodes);
  // True for a node without children, so an empty array counts as constant, and an empty array of
  // arrays as plain.
  const auto allChildrenIn = [this](NodeIndex node, const KernelBitset& set) {
    for (NodeIndex c : childrenOf(node)) {
      if (!set.test(c)) return false;
    }
    return true;
  };
  const NodeCategory& arrays = category(KernelCategory::Arrays);
  const NodeCategory& constArrays = category(KernelCategory::ConstArrays);
  for (const std::vector<NodeIndex>& level : nodesByRank) {
    for (NodeIndex node : level) {
      const std::uint8_t k = kind[node];
      if (k == kind::kConstArray || k == kind::kCompactArray ||
          ((k == kind::kArrayOfArrays || k == kind::kArray || k == kind::kCollectionFamily ||
            k == kind::kIntervalArray) &&
           allChildrenIn(node, constantArrays))) {
        // The bit is set before the parents are reached at higher ranks, where it decides whether
        // an array of arrays is constant in turn.
        constantArrays.set(node);
      }
      if (!arrays.containsNode(node) && !constArrays.containsNode(node)) continue;
      // The first three kinds are plain whatever they hold, while an array of arrays needs plain
      // rows. Collection families and interval arrays are never marked plain, though they can be
      // constant.
      if (k == kind::kArray || k == kind::kConstArray || k == kind::kCompactArray ||
          (k == kind::kArrayOfArrays && allChildrenIn(node, plainArrays))) {
        plainArrays.set(node);
      }
    }
  }
}

// A function is pure when the walk down from it (each node once) meets no
// decision and no argument other than its parameters, which are all its
// children but the last (the body).
void KernelDag::markPureFunctions() {
  const NodeCategory& functions = category(KernelCategory::Functions);
  // Both sets are indexed by the position in the Functions category, not by node; isPureFunction
  // makes the conversion.
  pureFunctions.resize(functions.count());
  nonNegativePureFunctions.resize(functions.count());
  // Stamping nodes with the position of the walk avoids clearing the marks between functions. The
  // initial value matches no position, so the first walk sees every node as new.
  std::vector<std::uint32_t> seenBy(nbNodes, ~std::uint32_t{0});  // the position of the last walk
  std::vector<NodeIndex> stack;
  for (std::uint32_t position = 0; position < functions.count(); ++position) {
    const NodeIndex function = functions.at(position);
    const std::span<const NodeIndex> row = childrenOf(function);
    const std::span<const NodeIndex> parameters = row.empty() ? row : row.first(row.size() - 1);
    bool pure = true;
    stack.assign(1, function);
    seenBy[function] = position;
    while (pure && !stack.empty()) {
      const NodeIndex node = stack.back();
      stack.pop_back();
      const std::uint8_t k = kind[node];
      const bool argument = k == kind::kFunArg || k == kind::kArrayFunArg;
      // Arguments of a function nested in the body are foreign as well, since the walk passes
      // through that function's parameters; the outer function is then not pure.
      if (isDecisionKind(k) || (argument && std::find(parameters.begin(), parameters.end(), node) == parameters.end())) {
        pure = false;
        break;
      }
      for (NodeIndex c : childrenOf(node)) {
        if (seenBy[c] == position) continue;
        seenBy[c] = position;
        stack.push_back(c);
      }
    }
    if (!pure) continue;
    pureFunctions.set(position);
    // Two children mean exactly one parameter and the body, so functions of several parameters are
    // left out even when their body cannot be negative.
    if (row.size() == 2 && minBound[row.back()] >= 0) nonNegativePureFunctions.set(position);
  }
}

bool KernelDag::isPureFunction(NodeIndex node) const noexcept {
  return isFunctionKind(kind[node]) && pureFunctions.test(category(KernelCategory::Functions).indexOf(node));
}

bool KernelDag::isFixed(NodeIndex node) const noexcept {
  // The tolerance makes a float with bounds 2 and 2.0000001 count as fixed, although the bounds
  // differ.
  return approxEqual(minBound[node], maxBound[node], 1e-6);
}

double KernelDag::extraAsDouble(NodeIndex node) const noexcept {
  // Meaningful only for kinds that pass hasConstantWord; for the others the word is the address of
  // a structure, or 0. Copying the bytes avoids reading an integer through a double pointer.
  double x;
  std::memcpy(&x, &extra[node], sizeof x);
  return x;
}

bool KernelDag::isInterval(NodeIndex node) const noexcept { return kind[node] == kind::kInterval; }
bool KernelDag::isList(NodeIndex node) const noexcept { return kind[node] == kind::kList; }
bool KernelDag::isSet(NodeIndex node) const noexcept { return kind[node] == kind::kSet; }

bool KernelDag::isExtraSolutionNode(NodeIndex node) const noexcept {
  return category(KernelCategory::FormerDecisions).containsNode(node);
}

std::uint32_t KernelDag::nbListDecisions() const noexcept { return category(KernelCategory::ListDecisions).count(); }

std::uint32_t KernelDag::familyConstraintCount() const noexcept {
  return category(KernelCategory::Disjoints).count() + category(KernelCategory::Covers).count() +
         category(KernelCategory::Partitions).count();
}

void KernelDag::indexFormerDecisions() {
  // A bitset over the nodes makes membership a single lookup, and a node listed twice sets the
  // same bit.
  formerDecisionSet_.resize(nbNodes);
  for (NodeIndex node : formerDecisions) formerDecisionSet_.set(node);
}

std::string KernelDag::describeNode(NodeIndex node) const {
  std::ostringstream os;
  if (constraintIndex[node] != -1) os << "Constraint:";
  os << kernelKindName(kind[node]);
  // Bounds are printed for scalars only; a boolean constraint reads as the prefix, its kind name
  // and then [bounds: 0, 1].
  if (valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Scalar)) {
    os << " [bounds: " << minBound[node] << ", " << maxBound[node] << "]";
  }
  return os.str();
}

std::ostream& KernelDag::printStatistics(std::ostream& os) const {
  // Without categories the count of variables is printed as 0 rather than read through a null
  // pointer.
  const std::uint32_t decisions = categories_ ? aggregate(KernelAggregate::Decisions).count() : 0;
  os << "Kernel dag statistics:\n";
  os << "  nodes = " << nbNodes << "\n";
  os << "  variables = " << decisions << "\n";
  os << "  constraints = " << constraints.size() << "\n";
  os << "  objectives = " << objectives.size() << "\n";
  // computeRanks lists rank 0 even for an empty model, so the subtraction gives 0 there instead of
  // wrapping around.
  os << "  maxRank = " << nodesByRank.size() - 1 << "\n";
  os << "  nbOperands = " << children.size() << "\n";
  for (std::size_t k = 0; k < nbNodesByKind.size(); ++k) {
    if (nbNodesByKind[k] != 0) os << "  " << kernelKindName(static_cast<NodeKind>(k)) << " = " << nbNodesByKind[k] << "\n";
  }
  os << "\nNodes by priority: ";
  for (std::size_t p = 0; p < nbNodesByPriority.size(); ++p) os << (p == 0 ? "" : ", ") << nbNodesByPriority[p];
  os << "\n";
  return os;
}

}  // namespace vorlan
