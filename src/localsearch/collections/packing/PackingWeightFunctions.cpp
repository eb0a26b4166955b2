#include "localsearch/collections/packing/PackingWeightFunctions.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

void PackingWeightFunction::addSumNode(NodeIndex sum, NodeIndex collection, NodeIndex function) {
  if (sumNodes.emplace(collection, sum).second) collections.push_back(collection);
  if (functions.insert(function).second && functions.size() == 1) firstFunction = function;
}

std::int64_t PackingWeightFunction::sumNodeOf(NodeIndex collection) const noexcept {
  const auto it = sumNodes.find(collection);
  return it == sumNodes.end() ? -1 : static_cast<std::int64_t>(it->second);
}

long long packingWeightToInt(double x) noexcept { return toInt64Saturated(x); }

namespace {

// FNV-1a over the four bytes of a node id.
struct NodeHash {
  std::size_t operator()(NodeIndex node) const noexcept {
    std::uint32_t h = 2166136261U;
    for (int i = 0; i < 4; ++i) {
      h ^= (node >> (8 * i)) & 0xFFU;
      h *= 16777619U;
    }
    return h;
  }
};

// The values of the weight functions at 0, 1, 2, ..., each computed once
// and kept for every later request; lives for one detection run.
class FunctionValueCache {
public:
  struct Entry {
    std::vector<double> values;
    bool invalid = false;
  };

  explicit FunctionValueCache(Dag& dag) : dag_(dag) {}

  // The entry of `function` holding at least its values at 0 .. count - 1;
  // invalid once some computed value is NaN or infinite.
  const Entry& values(NodeIndex function, std::uint32_t count) {
    Entry& entry = entries_[function];
    const std::uint8_t type = dag_.kernel().valueType[function];
    while (entry.values.size() < count) {
      const auto x = static_cast<double>(entry.values.size());
      const double y = evaluateExternalCall(dag_, function, &x, &type, 1);
      if (!std::isfinite(y)) entry.invalid = true;
      entry.values.push_back(y);
    }
    return entry;
  }

private:
  Dag& dag_;
  std::unordered_map<NodeIndex, Entry, NodeHash> entries_;
};

// The first n values are all finite. The cache's own flag also covers
// values computed for a longer collection, which this sum never reads.
bool finiteOver(const std::vector<double>& values, std::uint32_t n) noexcept {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

bool isWeightFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

bool isNonNegativeSingleParameter(const KernelDag& kernel, NodeIndex function) {
  const NodeCategory& functions = kernel.category(KernelCategory::Functions);
  if (!functions.containsNode(function)) return false;
  const std::uint32_t position = functions.indexOf(function);
  return position < kernel.nonNegativePureFunctions.bitCount && kernel.nonNegativePureFunctions.test(position);
}

// Below this depth two bodies count as different.
constexpr std::uint32_t kBodyCompareDepth = 32;

// Whether node a of one function body and node b of another compute the
// same value, argument i of the first standing for argument i of the
// second (`arguments` pairs them). Nodes outside the bodies match only
// themselves; inside, two nodes match when their kinds, value types and
// extra words agree and their children match in order. A node with a
// structure matches only itself.
bool sameBodyNode(const KernelDag& kernel, NodeIndex a, NodeIndex b,
                  const std::vector<std::pair<NodeIndex, NodeIndex>>& arguments, std::uint32_t depth) {
  if (a == b) return true;
  if (kernel.kind[a] == kind::kFunArg) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const auto& p) { return p.first == a && p.second == b; });
  }
  if (depth >= kBodyCompareDepth || kernel.kind[a] != kernel.kind[b] || kernel.valueType[a] != kernel.valueType[b]) {
    return false;
  }
  const std::uint32_t n = kernel.nbChildren(a);
  // A leaf that is not the same node is another decision or constant
  // array; constants compare by value.
  if (n == 0) return kernel.kind[a] == kind::kConstant && kernel.extra[a] == kernel.extra[b];
  if (n != kernel.nbChildren(b) || kernel.structure(a) != nullptr || kernel.structure(b) != nullptr ||
      kernel.extra[a] != kernel.extra[b]) {
    return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!sameBodyNode(kernel, kernel.child(a, i), kernel.child(b, i), arguments, depth + 1)) return false;
  }
  return true;
}

// Whether the weight functions f and g are one function written twice:
// two lambdas (kernel kind function: its arguments, then its body) whose
// bodies are the same up to the renaming of their arguments, as when each
// bin writes its own `i => w[i]`. Sums over equal functions then weigh
// their collections alike and share one packing weight function.
bool sameWeightFunction(const KernelDag& kernel, NodeIndex f, NodeIndex g) {
  if (f == g) return true;
  if (kernel.kind[f] != kind::kFunction || kernel.kind[g] != kind::kFunction) return false;
  const std::uint32_t n = kernel.nbChildren(f);
  if (n == 0 || n != kernel.nbChildren(g) || kernel.valueType[f] != kernel.valueType[g]) return false;
  std::vector<std::pair<NodeIndex, NodeIndex>> arguments;
  for (std::uint32_t i = 0; i + 1 < n; ++i) arguments.emplace_back(kernel.child(f, i), kernel.child(g, i));
  return sameBodyNode(kernel, kernel.child(f, n - 1), kernel.child(g, n - 1), arguments, 0);
}

bool carriesConstraint(const KernelDag& kernel, NodeIndex node) noexcept {
  const bool listed = node < kernel.constraintIndex.size() && kernel.constraintIndex[node] >= 0;
  return listed || kernel.isCheckedObjective(node);
}

// Finds the function of key (function, range) in one kind's list, or
// appends a new one; its ordinal counts the functions of both kinds.
PackingWeightFunction& findOrCreate(PackingWeightRecords& records, bool isFloat, const KernelDag& kernel,
                                    NodeIndex function, std::int32_t range) {
  auto& index = isFloat ? records.floatFunctionIndex : records.intFunctionIndex;
  auto& list = isFloat ? records.floatFunctions : records.intFunctions;
  const PackingWeightRecords::Key key{function, range};
  const auto it = index.find(key);
  if (it != index.end()) return *list[it->second];
  auto created = std::make_unique<PackingWeightFunction>();
  created->kernel = &kernel;
  created->rangeNode = range;
  created->ordinal = static_cast<std::int64_t>(records.intFunctions.size() + records.floatFunctions.size());
  index.emplace(key, static_cast<std::uint32_t>(list.size()));
  list.push_back(std::move(created));
  return *list.back();
}

// `key` is the first function met that equals `function`.
void registerSum(CollectionVarFixedFields& fields, bool isFloat, NodeIndex sum, NodeIndex collection,
                 NodeIndex function, NodeIndex key) {
  const KernelDag& kernel = fields.kernel();
  PackingWeightRecords& records = fields.packingWeights();
  const auto add = [&](std::int32_t range) {
    PackingWeightFunction& f = findOrCreate(records, isFloat, kernel, key, range);
    // The collections of one family share their value count.
    if (f.collections.empty()) f.valueCount = fields.valueCount(collection);
    f.addSumNode(sum, collection, function);
  };
  if (!fields.linkedSets.containsNode(collection) && !fields.linkedLists.containsNode(collection)) {
    add(static_cast<std::int32_t>(collection));
    return;
  }
  const std::uint32_t position = fields.positionOf(collection);
  for (const auto& rows : {fields.partitionMemberships(position), fields.disjointMemberships(position),
                           fields.coverMemberships(position)}) {
    for (const CollectionMembership& m : rows) add(static_cast<std::int32_t>(kernel.child(m.node, 0)));
  }
}

template <class T>
T typedWeight(double x) noexcept {
  if constexpr (std::is_same_v<T, long long>) {
    return packingWeightToInt(x);
  } else {
    return x;
  }
}

template <class T>
std::unique_ptr<PackingWeights<T>> buildTable(const PackingWeightFunction& function, FunctionValueCache& cache) {
  const KernelDag& kernel = *function.kernel;
  auto table = std::make_unique<PackingWeights<T>>();
  table->function = &function;
  const std::vector<double>& values = cache.values(function.firstFunction, function.valueCount).values;
  table->weights.reserve(function.valueCount);
  for (std::uint32_t v = 0; v < function.valueCount; ++v) {
    const T w = typedWeight<T>(values[v]);
    table->weights.push_back(w);
    if (w < table->minWeight) table->minWeight = w;
    if (w > table->maxWeight) table->maxWeight = w;
  }
  for (const NodeIndex c : function.collections) {
    const auto sum = static_cast<NodeIndex>(function.sumNodeOf(c));
    table->capacities.push_back(typedWeight<T>(kernel.maxBound[sum]));
    table->constrained.push_back(carriesConstraint(kernel, sum));
  }
  return table;
}

// Equal within a relative tolerance: |a - b| / max(1, |a|, |b|) at most
// twice the tolerance.
bool nearlyEqual(double a, double b, double tolerance) noexcept {
  if (a == b) return true;
  const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
  return std::fabs(a - b) / scale <= 2 * tolerance;
}

void excludeHeavyValues(CollectionVarFixedFields& fields, const PackingWeights<double>& table) {
  const std::vector<NodeIndex>& collections = table.function->collections;
  for (std::size_t i = 0; i < collections.size(); ++i) {
    const double capacity = table.capacities[i];
    if (capacity > table.maxWeight) continue;
    for (std::uint32_t v = 0; v < table.weights.size(); ++v) {
      const double w = table.weights[v];
      if (w > capacity && !nearlyEqual(w, capacity, 1e-6)) fields.fixValue(collections[i], v, false);
    }
  }
}

void excludeHeavyValues(CollectionVarFixedFields& fields, const PackingWeights<long long>& table) {
  constexpr long long kMin = std::numeric_limits<long long>::min();
  const std::vector<NodeIndex>& collections = table.function->collections;
  for (std::size_t i = 0; i < collections.size(); ++i) {
    const long long capacity = table.capacities[i];
    if (capacity > table.maxWeight) continue;
    for (std::uint32_t v = 0; v < table.weights.size(); ++v) {
      const long long w = table.weights[v];
      if (w != kMin && capacity != kMin && w > capacity) fields.fixValue(collections[i], v, false);
    }
  }
}

}  // namespace

void clearPackingWeightRows(CollectionVarFixedFields& fields) {
  PackingWeightRecords& records = fields.packingWeights();
  const std::uint32_t nbCollections = fields.nbCollections();
  records.intFunctionsByCollection.assign(nbCollections, {});
  records.floatFunctionsByCollection.assign(nbCollections, {});
  records.intFunctionIndex.clear();
  records.floatFunctionIndex.clear();
}

bool hasWeightedSums(const KernelDag& kernel) noexcept {
  return kernel.nbNodesByKind.size() > kind::kFunSum && kernel.nbNodesByKind[kind::kFunSum] != 0;
}

void detectPackingWeightFunctions(CollectionVarFixedFields& fields, Dag& dag) {
  clearPackingWeightRows(fields);
  const KernelDag& kernel = fields.kernel();
  if (!hasWeightedSums(kernel)) return;
  PackingWeightRecords& records = fields.packingWeights();

  FunctionValueCache cache(dag);
  const AgregatedCategory& expressions = kernel.aggregate(KernelAggregate::FormerDecisionsAndExpressions);
  std::unordered_set<NodeIndex, NodeHash> seen;
  // The weight functions met so far, one per group of equal ones.
  std::vector<NodeIndex> keys;
  for (std::uint32_t i = 0; i < expressions.count(); ++i) {
    const NodeIndex sum = expressions.at(i);
    if (kernel.kind[sum] != kind::kFunSum || kernel.nbChildren(sum) < 2 || !seen.insert(sum).second) continue;
    const NodeIndex collection = kernel.child(sum, 0);
    const NodeIndex function = kernel.child(sum, 1);
    if (!fields.isSet(collection) && !fields.isList(collection)) continue;
    if (!isWeightFunctionKind(kernel.kind[function]) || !isNonNegativeSingleParameter(kernel, function)) continue;
    if (!finiteOver(cache.values(function, fields.valueCount(collection)).values, fields.valueCount(collection))) {
      continue;
    }
    const bool isFloat = kernel.valueStructure(sum) == 0 && kernel.valueType[sum] == KernelDag::kFloatType;
    const auto equal = std::find_if(keys.begin(), keys.end(),
                                    [&](NodeIndex k) { return sameWeightFunction(kernel, k, function); });
    const NodeIndex key = equal != keys.end() ? *equal : keys.emplace_back(function);
    registerSum(fields, isFloat, sum, collection, function, key);
  }

  for (const auto& f : records.floatFunctions) records.floatWeights.push_back(buildTable<double>(*f, cache));
  for (const auto& f : records.intFunctions) records.intWeights.push_back(buildTable<long long>(*f, cache));

  const auto fillRows = [&](const std::vector<std::unique_ptr<PackingWeightFunction>>& functions,
                            std::vector<std::vector<const PackingWeightFunction*>>& rows) {
    for (const auto& f : functions) {
      for (const NodeIndex c : f->collections) rows[fields.positionOf(c)].push_back(f.get());
    }
  };
  fillRows(records.intFunctions, records.intFunctionsByCollection);
  fillRows(records.floatFunctions, records.floatFunctionsByCollection);

  for (const auto& table : records.floatWeights) excludeHeavyValues(fields, *table);
  for (const auto& table : records.intWeights) excludeHeavyValues(fields, *table);
}

namespace {

// The row's functions in order; below the model's top level, those whose
// sum node for the collection lies above `level` are skipped.
void forEachInRow(const KernelDag& kernel, const std::vector<const PackingWeightFunction*>& row,
                  NodeIndex collection, const std::function<void(const PackingWeightFunction&)>& callback,
                  std::uint32_t level) {
  const bool filtered = level < kernel.nbPriorities;
  for (const PackingWeightFunction* f : row) {
    if (filtered) {
      const std::int64_t sum = f->sumNodeOf(collection);
      if (sum >= 0 && kernel.priority[static_cast<NodeIndex>(sum)] > level) continue;
    }
    callback(*f);
  }
}

}  // namespace

void CollectionVarFixedFields::forEachIntWeightFunction(
    NodeIndex collection, const std::function<void(const PackingWeightFunction&)>& callback,
    std::uint32_t level) const {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone || p >= packing_.intFunctionsByCollection.size()) return;
  forEachInRow(*kernel_, packing_.intFunctionsByCollection[p], collection, callback, level);
}

void CollectionVarFixedFields::forEachFloatWeightFunction(
    NodeIndex collection, const std::function<void(const PackingWeightFunction&)>& callback,
    std::uint32_t level) const {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone || p >= packing_.floatFunctionsByCollection.size()) return;
  forEachInRow(*kernel_, packing_.floatFunctionsByCollection[p], collection, callback, level);
}

}  // namespace vorlan
