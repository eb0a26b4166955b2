/*
 * Picks a builder by node kind and copies what the presolve left in the node's bounds, domain and
 * data set into a kernel descriptor, falling back to default contents where a cast finds no such
 * data. Function and bound descriptors instead go through recomputeBounds, which overwrites the
 * graph's bounds and domains for a moment and restores them before returning. That recomputation
 * and the closed-function test share one traversal object, so neither may run inside the other.
 * Node levels are computed at the first recomputation and then kept, so the graph's nodes and
 * operands must stay the same while one builder is in use.
 */
#include "localsearch/NodeStructureBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/ranges/DomainTightening.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// The size range of a collection domain as integers: the lower end rounded
// up and the upper end down (1e-6 tolerance, infinities saturated), [1, -1]
// when they cross.
void storeCollectionSizeRange(DoubleInterval count, NodeCollectionStructure& s) noexcept {
  // A count of [1.2, 3.7] gives 2 to 3. A count of [2.3, 2.7] gives 3 and 2, which cross, so the
  // pair 1, -1 replaces them.
  s.minSize = ceilToInt64(count.lo);
  s.maxSize = floorToInt64(count.hi);
  if (s.maxSize < s.minSize) {
    s.minSize = 1;
    s.maxSize = -1;
  }
}

// A null data pointer still yields a descriptor, with the default fields of Structure<T>, so the
// caller gets an object in both cases.
template <template <class> class Structure, class T>
std::unique_ptr<NodeStructure> copyNativeDataSet(const NativeDataSet<T>* data) {
  auto s = std::make_unique<Structure<T>>();
  if (data != nullptr) {
    s->function = data->function;
    s->range = data->bounds;
    s->failable = data->failable;
  }
  return s;
}

// The class of the data set decides the value type. Whatever is not the integer form, a null
// pointer included, goes through the second cast; when that fails too, the result is a default
// descriptor of the double form.
template <template <class> class Structure>
std::unique_ptr<NodeStructure> nativeStructureOf(const PDataSet* data) {
  if (const auto* ints = dynamic_cast<const NativeDataSet<std::int64_t>*>(data)) {
    return copyNativeDataSet<Structure>(ints);
  }
  return copyNativeDataSet<Structure>(dynamic_cast<const NativeDataSet<double>*>(data));
}

// Out-of-range sizes saturate instead of wrapping: -3 becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t clampToUint32(std::int64_t v) noexcept {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// With no data set, or one of another class, the descriptor is built from a default-constructed
// DataSet, so the result is not null.
template <class Structure, class DataSet>
std::unique_ptr<NodeStructure> cumulStructureOf(const PDataSet* data) {
  const auto* typed = dynamic_cast<const DataSet*>(data);
  return std::make_unique<Structure>(typed != nullptr ? *typed : DataSet{});
}

// Kept apart from the wider test below because recomputeBounds can leave just these kinds at their
// current bounds.
bool isStructureScalarDecision(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
}

// A node through which a function body reads something that is no argument
// of its own.
bool isStructureDecision(NodeKind k) noexcept {
  return isStructureScalarDecision(k) || k == kind::kList || k == kind::kSet || k == kind::kInterval;
}

// What a node held before a recomputation widened it.
struct SavedNode {
  std::uint32_t node = 0;
  double lower = 0;
  double upper = 0;
  std::unique_ptr<PDomain> domain;  // null when the node had none
};

}  // namespace

// Resets the marks between the smallest and largest visited index: after visiting 7, 3 and 12,
// entries 3 to 12 are cleared. Marks set other than through visit could lie outside that span and
// survive. The emptiness test is needed because visited may still have no entry at all, and the
// fill would then write past its end.
void NodeStructureBuilder::Traversal::clear() {
  if (!list.empty()) std::fill(visited.begin() + smallest, visited.begin() + largest + 1, false);
  list.clear();
  stack.clear();
  smallest = 0;
  largest = 0;
}

bool NodeStructureBuilder::Traversal::visit(std::uint32_t node) {
  // The marks grow on demand and keep their size across walks. The sum is done in size_t so that
  // the largest 32-bit index does not wrap to 0.
  if (node >= visited.size()) visited.resize(node + std::size_t{1}, false);
  if (visited[node]) return false;
  visited[node] = true;
  // The first node sets both ends; a plain min would keep smallest at the 0 that clear leaves and
  // make the next clear start from index 0.
  if (list.empty()) {
    smallest = largest = node;
  } else {
    smallest = std::min(smallest, node);
    largest = std::max(largest, node);
  }
  list.push_back(node);
  return true;
}

NodeStructureBuilder::NodeStructureBuilder(PDag& graph, const NodeStructureLimits& limits)
    : graph_(&graph), limits_(limits) {}

// Defined here because the header only forward-declares PDagLevels, and destroying the unique_ptr
// to it needs the complete type.
NodeStructureBuilder::~NodeStructureBuilder() = default;

// Computes the levels on first use and returns the same object afterwards, so a builder that never
// recomputes bounds does not pay for them.
const PDagLevels& NodeStructureBuilder::levels() {
  if (!levels_) {
    levels_ = std::make_unique<PDagLevels>(*graph_);
    levels_->computeLevels();
    levels_->buildLevelIndex();
  }
  return *levels_;
}

NodeStructureLimits readNodeStructureLimits(const BParameters& parameters) {
  NodeStructureLimits limits;
  limits.maxConstArrayStructureSize = parameters.get(param::maxConstArrayStructureSize);
  limits.maxFunDistinctSize = parameters.get(param::maxFunDistinctSize);
  return limits;
}

// Null results are stored too, so that entry i belongs to node i.
std::vector<std::unique_ptr<NodeStructure>> NodeStructureBuilder::buildAll() {
  std::vector<std::unique_ptr<NodeStructure>> all;
  const std::uint32_t n = graph_->nodeCount();
  all.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) all.push_back(buildStructure(i));
  return all;
}

// Kinds above kMaxNodeKind are turned away before their value type is looked up. The interval test
// comes before the switch, so it wins for every kind whose value type is interval.
std::unique_ptr<NodeStructure> NodeStructureBuilder::buildStructure(std::uint32_t node) {
  const NodeKind k = graph_->type(node);
  if (k > kMaxNodeKind) return nullptr;
  if (nodeValueTypeOf(k) == NodeValueType::Interval) return buildInterval(node);
  switch (k) {
    case kind::kConstArray: return buildConstArray(node);
    case kind::kStock: return buildStock(node);
    case kind::kList: return buildCollection(node, true);
    case kind::kSet: return buildCollection(node, false);
    case kind::kCollectionFamily: return buildCollectionFamily(node);
    case kind::kCompactArray: return buildCompactArray(node);
    case kind::kExternal: return buildNativeFunction(node, false);
    case kind::kArrayExternal: return buildNativeFunction(node, true);
    case kind::kFunCumulative: return buildFunCumulative(node);
    case kind::kFunState: return buildFunState(node);
    case kind::kIntCumul:
    case kind::kIntervalCumul:
    case kind::kStepCumul: return buildCumul(node);
    case kind::kFunction: return buildFunction(node);
    case kind::kIntersection:
    case kind::kUnion: return buildBound(node);
    default: return nullptr;
  }
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildInterval(std::uint32_t node) const {
  const auto* domain = dynamic_cast<const IntervalDomain*>(graph_->domain(node));
  const IntervalBounds bounds = domain != nullptr ? domain->bounds() : IntervalBounds::full();
  auto s = std::make_unique<NodeIntervalStructure>();
  // The range void_ tells whether the interval can be absent: an upper end of 0 rules absence out,
  // a lower end of 1 forces it, and [0, 1] leaves both open.
  if (bounds.void_.hi == 0) {
    s->presenceMode = NodeIntervalStructure::kAlwaysPresent;
  } else if (bounds.void_.lo == 1) {
    s->presenceMode = NodeIntervalStructure::kAlwaysAbsent;
  } else {
    s->presenceMode = NodeIntervalStructure::kOptional;
  }
  // An absent interval gets the widest start, end and length, whatever ranges its domain still
  // holds.
  if (s->presenceMode == NodeIntervalStructure::kAlwaysAbsent) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    s->start = {-inf, inf};
    s->end = {-inf, inf};
    s->length = {0, inf};
  } else {
    s->start = bounds.start;
    s->end = bounds.end;
    s->length = bounds.length;
  }
  return s;
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildConstArray(std::uint32_t node) {
  auto s = std::make_unique<NodeConstArrayStructure>();
  s->node = node;
  const double lower = graph_->lower(node);
  const double upper = graph_->upper(node);
  // Crossed bounds mean an array without values. It is stored with lo above hi, so no value lies
  // in its range.
  const bool empty = upper < lower;
  std::int64_t width = 0;
  if (empty) {
    s->lo = kIntPlusInfinity;
    s->hi = kIntMinusInfinity;
  } else {
    s->lo = toInt64Saturated(lower);
    s->hi = toInt64Saturated(upper);
    // The subtraction is done in double because the two ends may be saturated, and their
    // difference could then overflow 64 bits. A huge width saturates.
    width = toInt64Saturated(static_cast<double>(s->hi) - static_cast<double>(s->lo));
  }
  bool readAsSet = false;
  // The bitset is only filled for arrays that some contains, intersection or union node reads; one
  // such parent is enough to stop the search.
  for (const std::uint32_t p : graph_->parents(node)) {
    const NodeKind pk = graph_->type(p);
    if (pk == kind::kContains || pk == kind::kIntersection || pk == kind::kUnion) {
      readAsSet = true;
      break;
    }
  }
  // The bitset needs width + 1 bits, so the strict comparison with the 32-bit maximum keeps that
  // sum from wrapping to 0. For values 3, 5 and 9, lo is 3, width is 6, and bits 0, 2 and 6 of 7
  // are set.
  if (readAsSet && !empty && width >= 0 && width <= limits_.maxConstArrayStructureSize &&
      width < std::numeric_limits<std::uint32_t>::max()) {
    s->members.resize(static_cast<std::uint32_t>(width + 1));
    for (const double c : graph_->coefficients(node)) {
      const std::int64_t v = toInt64Saturated(c);
      // The range test keeps the bit index inside the bitset; repeated values just set the same
      // bit again.
      if (v >= s->lo && v <= s->hi) s->members.set(static_cast<std::uint32_t>(v - s->lo));
    }
  }
  return s;
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildStock(std::uint32_t node) const {
  auto s = std::make_unique<NodeStockStructure>();
  if (const auto* data = dynamic_cast<const StockDataSet*>(graph_->dataSet(node))) {
    s->lowerBounds = data->lowerBounds;
    s->upperBounds = data->upperBounds;
  }
  // The tree shape follows from the number of upper bounds, so it is computed after they are
  // copied. Without a data set that number is that of a default descriptor.
  std::tie(s->treeSize, s->firstLeaf) = NodeStockStructure::treeShape(s->upperBounds.size());
  return s;
}

// The domain size is set first because it serves as the upper end of the size range when the node
// has no collection domain. In that case the needed and forbidden values also keep their defaults.
std::unique_ptr<NodeStructure> NodeStructureBuilder::buildCollection(std::uint32_t node, bool isList) const {
  std::unique_ptr<NodeCollectionStructure> s;
  if (isList) {
    s = std::make_unique<NodeListStructure>();
  } else {
    s = std::make_unique<NodeSetStructure>();
  }
  s->node = node;
  if (const auto* data = dynamic_cast<const DomainSizeDataSet*>(graph_->dataSet(node))) {
    s->domainSize = clampToUint32(data->domainSize);
  }
  if (const auto* domain = dynamic_cast<const CollectionDomain*>(graph_->domain(node))) {
    storeCollectionSizeRange(domain->count(), *s);
    domain->inOutValues(&s->neededValues, &s->forbiddenValues);
  } else {
    storeCollectionSizeRange({0, static_cast<double>(s->domainSize)}, *s);
  }
  return s;
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildCollectionFamily(std::uint32_t node) const {
  auto s = std::make_unique<NodeCollectionFamilyStructure>();
  s->node = node;
  if (const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(graph_->domain(node))) {
    s->nbValues = clampToUint32(domain->domainSize());
    s->globalOccurrence = domain->globalOccurrence();
  }
  double total = 0;
  for (const std::uint32_t member : graph_->operands(node)) {
    if (const auto* domain = dynamic_cast<const CollectionDomain*>(graph_->domain(member))) {
      const DoubleInterval count = domain->count();
      // Members whose size range is empty, like those without a collection domain, add nothing to
      // the total.
      if (!count.isEmpty()) total += count.lo;
    }
  }
  // Minimum sizes 2 and 1.5 total 3.5 and are stored as 3. The clamp happens in double, before the
  // cast, because converting an out-of-range double to int32 is undefined.
  s->minTotalSize = static_cast<std::int32_t>(
      std::clamp(std::trunc(total), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  return s;
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildCompactArray(std::uint32_t node) const {
  const PDataSet* data = graph_->dataSet(node);
  if (const auto* ints = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(data)) {
    return NodeCompactArrayStructure::fromIntegerRuns(ints->array.runs());
  }
  if (const auto* doubles = dynamic_cast<const CompactArrayDataSet<double>*>(data)) {
    return NodeCompactArrayStructure::fromDoubleArray(doubles->array);
  }
  // Neither array form was found, so the node is described as an integer array without runs.
  return NodeCompactArrayStructure::fromIntegerRuns({});
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildNativeFunction(std::uint32_t node, bool isArray) const {
  const PDataSet* data = graph_->dataSet(node);
  return isArray ? nativeStructureOf<NodeExternalArrayStructure>(data) : nativeStructureOf<NodeExternalStructure>(data);
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildFunCumulative(std::uint32_t node) const {
  const auto* data = dynamic_cast<const CumulativeDataSet*>(graph_->dataSet(node));
  return std::make_unique<NodeFunCumulativeStructure>(data != nullptr ? *data : CumulativeDataSet{});
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildFunState(std::uint32_t node) const {
  const auto* data = dynamic_cast<const StateDataSet*>(graph_->dataSet(node));
  return std::make_unique<NodeFunStateStructure>(data != nullptr ? *data : StateDataSet{});
}

std::unique_ptr<NodeStructure> NodeStructureBuilder::buildCumul(std::uint32_t node) const {
  const PDataSet* data = graph_->dataSet(node);
  switch (graph_->type(node)) {
    case kind::kIntCumul: return cumulStructureOf<NodeIntCumulStructure, IntCumulDataSet>(data);
    case kind::kIntervalCumul: return cumulStructureOf<NodeIntervalCumulStructure, IntervalCumulDataSet>(data);
    // buildStructure sends only the three cumul kinds here, so the default case is the step cumul.
    default: return cumulStructureOf<NodeStepCumulStructure, StepCumulDataSet>(data);
  }
}

// Walks depth first from the function through its operands and stops at the first node that makes
// it depend on something outside. Its last operand is the body and the ones before it are its
// arguments, so the argument search leaves out the last child. An argument of another function,
// even one nested in the body, makes it not closed.
bool NodeStructureBuilder::isClosedFunction(std::uint32_t function) {
  const PNodeList& children = graph_->operands(function);
  const auto isOwnArgument = [&](std::uint32_t n) {
    for (std::uint32_t k = 0; k + 1 < children.size(); ++k) {
      if (children[k] == n) return true;
    }
    return false;
  };
  traversal_.clear();
  traversal_.visit(function);
  traversal_.stack.push_back(function);
  bool closed = true;
  while (closed && !traversal_.stack.empty()) {
    const std::uint32_t n = traversal_.stack.back();
    traversal_.stack.pop_back();
    for (const std::uint32_t c : graph_->operands(n)) {
      if (!traversal_.visit(c)) continue;
      const NodeKind k = graph_->type(c);
      if (k == kind::kFunArg || k == kind::kArrayFunArg) {
        closed = isOwnArgument(c);
      } else if (isStructureDecision(k)) {
        closed = false;
      } else {
        // Only other nodes are expanded; an own argument ends its branch.
        traversal_.stack.push_back(c);
      }
      if (!closed) break;
    }
  }
  traversal_.clear();
  return closed;
}

// Works in phases: collect, sort, save, widen all, re-evaluate, read the seeds, restore. The
// result has one entry per seed, in seed order, even when a seed is repeated.
std::vector<DoubleInterval> NodeStructureBuilder::recomputeBounds(const std::vector<std::uint32_t>& seeds,
                                                                  bool spareScalarDecisions) {
  // Breadth first from the seeds: every node below them, once.
  traversal_.clear();
  for (const std::uint32_t s : seeds) traversal_.visit(s);
  // The list grows while it is scanned, which makes it the queue of the walk. It is read by index
  // because push_back may invalidate iterators.
  for (std::size_t k = 0; k < traversal_.list.size(); ++k) {
    for (const std::uint32_t c : graph_->operands(traversal_.list[k])) traversal_.visit(c);
  }
  std::vector<std::uint32_t> widened;
  for (const std::uint32_t n : traversal_.list) {
    // A spared scalar decision keeps its current bounds, and these feed the nodes above it.
    if (!spareScalarDecisions || !isStructureScalarDecision(graph_->type(n))) widened.push_back(n);
  }
  traversal_.clear();

  const PDagLevels& order = levels();
  // Sorting by level puts operands before the nodes that use them; equal levels fall back to the
  // node index, which makes the order deterministic.
  std::sort(widened.begin(), widened.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::pair(order.level(a), a) < std::pair(order.level(b), b);
  });
  std::vector<SavedNode> saved;
  saved.reserve(widened.size());
  for (const std::uint32_t n : widened) {
    SavedNode& s = saved.emplace_back();
    s.node = n;
    s.lower = graph_->lower(n);
    s.upper = graph_->upper(n);
    // The domain is cloned before anything is widened, since the later assignment overwrites the
    // graph's own object in place.
    if (const PDomain* domain = graph_->domain(n)) s.domain = domain->manager().clone(*domain);
  }
  const auto restore = [&] {
    for (const SavedNode& s : saved) {
      graph_->setBoundColumns(s.node, s.lower, s.upper);
      if (s.domain) s.domain->manager().assign(*s.domain, *graph_->domain(s.node));
    }
  };

  std::vector<DoubleInterval> result;
  try {
    // The rounding guard lives inside the try block, so it is gone before restore runs on either
    // path.
    RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    // Every node is widened before the first is re-evaluated, so no presolve result flows into the
    // second loop except from spared decisions.
    for (const SavedNode& s : saved) {
      graph_->initBounds(s.node);
      // A domain is made full in place, in its own class, so that it can
      // be put back.
      if (s.domain) s.domain->manager().assign(*s.domain->manager().createFull(*s.domain), *graph_->domain(s.node));
    }
    for (const std::uint32_t n : widened) {
      const PNode node = graph_->node(n);
      if (PDomain* domain = node.domain()) propagateDomainBounds(node, *domain);
      node.refreshFloatBounds();
      (void)node.intersectBoundsTyped(node.inferFloatRange());
    }
    result.reserve(seeds.size());
    // The seeds must be read before restore, which would bring the old bounds back.
    for (const std::uint32_t s : seeds) result.push_back(graph_->node(s).getBounds());
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

// Collects the first operand of each fun_distinct parent, once each, and takes the hull of their
// recomputed bounds as the range. The closed test comes before the costlier recomputation.
std::unique_ptr<NodeStructure> NodeStructureBuilder::buildFunction(std::uint32_t node) {
  std::vector<std::uint32_t> arguments;
  for (const std::uint32_t p : graph_->parents(node)) {
    if (graph_->type(p) != kind::kFunDistinct || graph_->operands(p).size() == 0) continue;
    const std::uint32_t first = graph_->operands(p)[0];
    if (std::find(arguments.begin(), arguments.end(), first) == arguments.end()) arguments.push_back(first);
  }
  if (arguments.empty() || !isClosedFunction(node)) return nullptr;
  DoubleInterval range = DoubleInterval::empty();
  for (const DoubleInterval& b : recomputeBounds(arguments, false)) range = hullDoubleIntervals(range, b);
  // A difference equal to the limit is already too wide: with the limit 10000, [0, 9999] gets a
  // descriptor and [0, 10000] gets none.
  if (static_cast<double>(limits_.maxFunDistinctSize) <= range.hi - range.lo) return nullptr;
  auto s = std::make_unique<NodeFunctionStructure>();
  s->lo = ceilToInt64(range.lo);
  s->hi = floorToInt64(range.hi);
  return s;
}

// Unlike buildFunction, keeps the current bounds of scalar decisions during the recomputation. An
// empty result leaves the descriptor's default bounds in place.
std::unique_ptr<NodeStructure> NodeStructureBuilder::buildBound(std::uint32_t node) {
  const DoubleInterval bounds = recomputeBounds({node}, true).front();
  auto s = std::make_unique<NodeBoundStructure>();
  if (!bounds.isEmpty()) {
    s->lower = bounds.lo;
    s->upper = bounds.hi;
  }
  return s;
}

}  // namespace vorlan
