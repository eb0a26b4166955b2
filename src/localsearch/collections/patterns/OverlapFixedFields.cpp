/*
 * Turns overlap records into groups that share one pair of start and end functions, with both
 * functions tabulated once over the elements. OverlapFixedFields::build must run before lookups
 * find anything: it filters the records, keeps one bound per collection and creates an
 * OverlapGroup for each usable pair. Both classes index their per-collection tables by the
 * collection's position among the list and set decisions, which positionOf supplies. groupsOf
 * leads from a collection to its groups, and the reports summarise the same data.
 */
#include "localsearch/collections/patterns/OverlapFixedFields.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/HistogramReports.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace overlap_fixed_fields_detail {

// The range check comes first so that an index outside the kernel gives kNone instead of reaching
// the lookup.
std::uint32_t positionOf(const KernelDag& kernel, NodeIndex node) {
  if (node >= kernel.nbNodes) return Category::kNone;
  return kernel.aggregate(KernelAggregate::ListAndSetDecisions).indexOf(node);
}

// A function of the element alone: its value depends on no decision.
bool isFixedFunction(const KernelDag& kernel, std::int32_t f) {
  if (f < 0 || static_cast<NodeIndex>(f) >= kernel.nbNodes) return false;
  const std::uint8_t k = kernel.kind[static_cast<NodeIndex>(f)];
  if (k != kind::kFunction && k != kind::kArrayFunction && k != kind::kIntervalFunction) return false;
  return kernel.isPureFunction(static_cast<NodeIndex>(f));
}

// The function's value at every element 0 .. n - 1 (NaN where it cannot
// be evaluated).
std::vector<double> tableOf(Dag& dag, std::int32_t f, std::uint32_t n) {
  std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
  const SubDagFunctionDefinition* body = dag.kernel().functionDefinition(static_cast<NodeIndex>(f));
  // With no definition, no compiled form or no output, the whole table stays NaN.
  CompiledSubDagFunction* compiled = body != nullptr ? dag.subDagContext().getOrCompileSubDagFunction(*body) : nullptr;
  if (compiled == nullptr || compiled->outputCount() == 0) return out;
  for (std::uint32_t k = 0; k < n; ++k) {
    const double argument = k;
    compiled->bindArguments(&argument, std::min<std::uint32_t>(1, compiled->parameterCount()));
    out[k] = compiled->evaluate(0, nullptr);
  }
  return out;
}

// The first index fills the upper 32 bits and the second the lower ones, so distinct pairs give
// distinct keys: (1, 2) becomes 4294967298. The unsigned cast stops a negative second index from
// spreading its sign over the upper half.
struct PairHash {
  std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& p) const noexcept {
    return std::hash<std::int64_t>()((static_cast<std::int64_t>(p.first) << 32) ^
                                     static_cast<std::uint32_t>(p.second));
  }
};

}  // namespace overlap_fixed_fields_detail

// minOverlaps, maxNodes and minNodes run parallel to collections: entry i of each belongs to
// collection i.
OverlapGroup::OverlapGroup(std::int32_t id, const KernelDag* dag, std::vector<double> startValues,
                           std::vector<double> endValues, std::vector<NodeIndex> collections,
                           const std::vector<double>& minOverlaps, const std::vector<NodeIndex>& maxNodes,
                           const std::vector<NodeIndex>& minNodes)
    : id(id),
      dag(dag),
      startValues(std::move(startValues)),
      endValues(std::move(endValues)),
      collections(std::move(collections)) {
  namespace d = overlap_fixed_fields_detail;
  const std::uint32_t positions = dag->aggregate(KernelAggregate::ListAndSetDecisions).count();
  // Minus infinity and -1 mark the positions outside the group; a lower bound of minus infinity
  // demands nothing.
  minOverlapByCollection.assign(positions, -std::numeric_limits<double>::infinity());
  maxNodeByCollection.assign(positions, -1);
  minNodeByCollection.assign(positions, -1);
  // The parameter of the same name has been moved from, so the loop must go through
  // this->collections.
  for (std::size_t i = 0; i < this->collections.size(); ++i) {
    const std::uint32_t p = d::positionOf(*dag, this->collections[i]);
    if (p >= positions) continue;
    minOverlapByCollection[p] = minOverlaps[i];
    maxNodeByCollection[p] = maxNodes[i];
    minNodeByCollection[p] = minNodes[i];
  }
}

std::string OverlapGroup::report(bool verbose) const {
  namespace d = overlap_fixed_fields_detail;
  const char* indent = "   ";
  std::vector<double> minOverlaps;
  // Relies on build having admitted only list and set decisions, whose positions lie inside the
  // table.
  for (const NodeIndex c : collections) minOverlaps.push_back(minOverlapByCollection[d::positionOf(*dag, c)]);
  std::vector<double> lengths(endValues.size());
  for (std::size_t i = 0; i < endValues.size(); ++i) lengths[i] = endValues[i] - startValues[i];
  std::ostringstream os;
  os << "\n";
  os << "  ¤ OverlapFixedFields " << id << ":\n";
  os << indent << "- Nb collections : " << collections.size() << "\n";
  os << indent << "- Min overlap € " << formatMinMaxValues(minOverlaps);
  if (verbose) os << formatHistogramSectionOf(minOverlaps, "", HistogramLayout{});
  os << "\n";
  const auto values = [&](const char* label, const std::vector<double>& v) {
    os << indent << label << formatMinMaxValues(v);
    if (verbose) os << formatHistogramSection(v, indent);
    os << "\n";
  };
  values("- Start € ", startValues);
  values("- End € ", endValues);
  values("- Length € ", lengths);
  return os.str();
}

void OverlapFixedFields::build(Dag& context, const std::vector<OverlapConstraint>& records) {
  namespace d = overlap_fixed_fields_detail;
  // Without records the lookup tables are not set up, yet the report below is still written if
  // tracing is on.
  if (!records.empty()) {
    const KernelDag& kernel = context.kernel();
    dag = &kernel;
    groupsByCollection.assign(kernel.aggregate(KernelAggregate::ListAndSetDecisions).count(), {});
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::vector<OverlapConstraint>, d::PairHash> pairs;
    for (const OverlapConstraint& r : records) pairs[{r.startFunction, r.endFunction}].push_back(r);
    // Group ids follow the iteration order of the hash map, not the order of the records.
    for (auto& [functions, list] : pairs) {
      // The tables are filled once, so a function that depended on a decision would leave them out
      // of date; such a pair is dropped with all its records.
      if (!d::isFixedFunction(kernel, functions.first) || !d::isFixedFunction(kernel, functions.second)) continue;
      // Within a collection the largest overlap comes first, so the duplicate test below keeps the
      // strongest bound: of 2 and 5 on one collection, 5 stays and 2 is skipped.
      std::sort(list.begin(), list.end(), [](const OverlapConstraint& a, const OverlapConstraint& b) {
        return a.collection != b.collection ? a.collection < b.collection : a.minOverlap > b.minOverlap;
      });
      std::vector<NodeIndex> collections;
      std::vector<double> minOverlaps;
      std::vector<NodeIndex> maxNodes;
      std::vector<NodeIndex> minNodes;
      std::uint32_t n = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const OverlapConstraint& r = list[i];
        if (i > 0 && list[i - 1].collection == r.collection) continue;
        const NodeIndex c = static_cast<NodeIndex>(r.collection);
        // Rejecting before the first push keeps the four vectors parallel.
        if (r.collection < 0 || d::positionOf(kernel, c) == Category::kNone) continue;
        collections.push_back(c);
        minOverlaps.push_back(r.minOverlap);
        maxNodes.push_back(static_cast<NodeIndex>(r.maxNode));
        minNodes.push_back(static_cast<NodeIndex>(r.minNode));
        if (const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(c))) {
          // The tables must cover the largest domain in the group: with domains of 4 and 9
          // elements, both functions are tabulated for 0 to 8.
          n = std::max(n, s->domainSize);
        }
      }
      if (collections.empty()) continue;
      auto group = std::make_unique<OverlapGroup>(static_cast<std::int32_t>(groups.size()), &kernel,
                                                  d::tableOf(context, functions.first, n),
                                                  d::tableOf(context, functions.second, n), collections,
                                                  minOverlaps, maxNodes, minNodes);
      // The raw pointers stay valid after the move below, because moving a unique_ptr leaves the
      // group itself in place. Duplicates are already gone, so a group is entered once per
      // collection.
      for (const NodeIndex c : group->collections) groupsByCollection[d::positionOf(kernel, c)].push_back(group.get());
      groups.push_back(std::move(group));
    }
  }
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    const std::int32_t verbosity = currentTraceContext()->channel(TraceChannel::Ls).verbosity;
    *os << report(verbosity >= 5) << std::endl;
  }
}

int OverlapFixedFields::groupCountOf(NodeIndex collection) const noexcept {
  return static_cast<int>(groupsOf(collection).size());
}

// The static empty vector lets a reference be returned when nothing was built or the node is no
// list or set decision.
const std::vector<const OverlapGroup*>& OverlapFixedFields::groupsOf(NodeIndex collection) const noexcept {
  static const std::vector<const OverlapGroup*> kNone;
  if (groupsByCollection.empty() || dag == nullptr) return kNone;
  const std::uint32_t p = overlap_fixed_fields_detail::positionOf(*dag, collection);
  return p < groupsByCollection.size() ? groupsByCollection[p] : kNone;
}

std::string OverlapFixedFields::report(bool verbose) const {
  std::ostringstream os;
  os << "[OverlapFixedFields]\n";
  os << "- Nb OverlapFixedFields detected: " << groups.size() << "\n";
  // Counts what is left after duplicates and unusable records are dropped; a collection in two
  // groups counts twice.
  std::size_t total = 0;
  for (const auto& group : groups) {
    os << group->report(verbose);
    total += group->collections.size();
  }
  os << "- Nb total constraints detected: " << total << "\n";
  return os.str();
}

}  // namespace vorlan
