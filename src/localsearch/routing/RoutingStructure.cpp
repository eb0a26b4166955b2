/*
 * Builds what the routing moves know about a model, in two stages. The constructor works on the
 * kernel model alone: it fills the dimensions, derives the distances with their help, then records
 * the largest list domain, the constant arrays read through lists and the couples of values.
 * buildCandidateLists is the second stage, as it needs a Dag to evaluate weights and distances.
 * The later stage reads the registries filled by the first, so the order matters.
 */
#include "localsearch/routing/RoutingStructure.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/routing/DimensionDetection.h"
#include "localsearch/routing/DistanceDetection.h"
#include "localsearch/lists/CandidateLists.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

RoutingStructure::RoutingStructure(const CollectionVarFixedFields& fields, const DistanceDetectionSettings& settings,
                                   std::ostream* log, const DimensionSetupSettings& dimensionSettings)
    : collections_(&fields), distances_(settings.maxSizeCachedDistance), dimensions_(fields.kernel()) {
  const KernelDag& kernel = fields.kernel();
  // Both sources of dimensions must be done before the two set-up calls below: linkToBases covers
  // the elements registered so far, and time lags may not be added after setUpTimeLags.
  if (dimensionSettings.matches != nullptr) registerDimensionMatches(dimensions_, *dimensionSettings.matches);
  if (dimensionSettings.subDagDimensions) SubDagDimensionDetector().run(kernel, dimensions_);
  dimensions_.linkToBases();
  dimensions_.setUpTimeLags();
  dimensions_.printReport(log);
  // Receives the finished dimensions, so it has to follow their set-up.
  detectRoutingDistances(kernel, dimensions_, distances_, settings.subDagDimensionDistances,
                         settings.undirectedDistances, log);
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(lists.at(i)));
    // Keeps the largest domain size over the lists: domains of 10 and 25 values give 25. Lists
    // with another structure are passed over.
    if (structure != nullptr) valueBound_ = std::max(valueBound_, structure->domainSize);
  }
  collectIndexedArrays(kernel);
  collectCouples(fields, couples_, log);
}

RoutingStructure::~RoutingStructure() = default;

// To be called once, after construction, because the weight tables it builds may be built only
// once.
void RoutingStructure::buildCandidateLists(Dag& dag, const BParameters& parameters) {
  CandidateListsSet::Settings settings;
  settings.seed = parameters.get(param::seed);
  settings.kdTreeEnabled = parameters.get(param::nnInitKdTreeEnabled);
  settings.maxTrilaterationError = parameters.get(param::nnInitMaxTrilaterationError);
  settings.nearestLimit = parameters.get(param::nearestNeighborLimit);
  settings.colocatedMemoryLimit = parameters.get(param::colocatedNeighborsTotalMemoryLimit);
  settings.evaluationLimit = parameters.get(param::nearestNeighborLambdaEvaluationLimit);
  settings.bitsetThreshold = parameters.get(param::pointNeighborsBitsetThreshold);
  dimensions_.buildWeightTables(dag);
  darp_.detect(dag, *collections_, dimensions_);
  candidates_ = std::make_unique<CandidateListsSet>(dag, distances_, settings);
}

namespace {

constexpr NodeIndex kNoIndexedArray = ~NodeIndex{0};

// A constant integer array indexed by an element read of the list: the
// first `at` over a const_array whose index is an `at` of the list.
NodeIndex indexedConstArray(const KernelDag& kernel, NodeIndex list) {
  // For array[list[i]], `read` is list[i], with the list as child 0, and `access` is the outer
  // read, with the array as child 0 and `read` as child 1. Testing the positions rejects
  // expressions where the list or the read plays the other role. The search stops at the first
  // match in parent order, so further arrays indexed by the same list are ignored.
  for (const NodeIndex read : kernel.parentsOf(list)) {
    const NodeKind k = kernel.kind[read];
    if ((k != kind::kAtList && k != kind::kAt) || kernel.nbChildren(read) < 2 || kernel.child(read, 0) != list) continue;
    for (const NodeIndex access : kernel.parentsOf(read)) {
      const NodeKind a = kernel.kind[access];
      if ((a != kind::kAt && a != kind::kAtScalarArray) || kernel.nbChildren(access) < 2) continue;
      if (kernel.child(access, 1) != read) continue;
      const NodeIndex array = kernel.child(access, 0);
      if (kernel.kind[array] == kind::kConstArray) return array;
    }
  }
  return kNoIndexedArray;
}

}  // namespace

void collectCouples(const CollectionVarFixedFields& fields, ListCouples& out, std::ostream* log) {
  out.entries.clear();
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> seen;  // unordered pair -> entry
  std::vector<const ValueGroup*> partial;
  for (const ValueGroup& group : fields.groups()) {
    if (group.values.size() != 2) continue;
    // An empty collection set means that the group is not restricted to some collections. A
    // restricted pair is no couple for the whole model and is kept only for the log.
    if (!group.collections.empty()) {
      partial.push_back(&group);
      continue;
    }
    const std::uint32_t a = group.values[0];
    const std::uint32_t b = group.values[1];
    // The key ignores the order of the pair, and the mapped value is the position the new entry is
    // about to take. When the pair is already known, emplace changes nothing and `it` leads to the
    // existing entry.
    const auto [it, inserted] = seen.emplace(std::minmax(a, b), out.entries.size());
    if (inserted) {
      out.entries.emplace_back(a, b);
    } else if (group.ordered) {
      // An ordered group imposes its direction on a couple already seen: (5, 2) unordered, then
      // (2, 5) ordered, leaves the single entry (2, 5). An unordered repeat changes nothing.
      out.entries[it->second] = {a, b};
    }
  }
  if (log == nullptr) return;
  const std::uint32_t collections = fields.kernel().aggregate(KernelAggregate::ListAndSetDecisions).count();
  *log << "\nCouples:\n- Nb couples detected: " << out.entries.size() << "\n";
  for (const ValueGroup* group : partial) {
    *log << "- Group (" << group->values[0] << ", " << group->values[1] << ") left out: it holds on "
         << group->collections.size() << " of " << collections << " collections\n";
  }
  log->flush();
}

// Needs both a list decision to rearrange and at least one registered distance; it does not check
// that the distance is mapped to a list.
bool RoutingStructure::supportsKOpt() const noexcept {
  return collections_->kernel().category(KernelCategory::ListDecisions).count() > 0 &&
         !distances_.distances().empty();
}

void RoutingStructure::collectIndexedArrays(const KernelDag& kernel) {
  indexedArrays_.clear();
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  for (std::uint32_t i = 0; i < lists.count(); ++i) {
    const NodeIndex list = lists.at(i);
    const NodeIndex array = indexedConstArray(kernel, list);
    // Lists without such an array get no record, so a position in indexedArrays_ is not a list
    // position; the list has to be read from the record.
    if (array == kNoIndexedArray) continue;
    IndexedArray record{list, array, {}};
    for (const double w : kernel.coefficientsOf(array)) record.values.push_back(toInt64Saturated(w));
    indexedArrays_.push_back(std::move(record));
  }
}

}  // namespace vorlan
