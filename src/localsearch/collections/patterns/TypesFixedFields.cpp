/*
 * Turns a flat list of typed-collection constraints into tables read by element and by collection
 * position. The detection groups the entries by function, merges those of one collection,
 * evaluates the function over the element range and links each new record into the rows of its
 * collections. Totals and report come last because they read the finished records. The holder owns
 * the records and the rows only point to them; both keep a pointer to the kernel model, which must
 * outlive them.
 */
#include "localsearch/collections/patterns/TypesFixedFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/HistogramReports.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace types_fixed_fields_detail {

struct TypedRecord {
  NodeIndex collection;
  double lower, upper;
  bool allDifferent;
};

const NodeCollectionStructure* collectionStructureOf(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
}

// Answers Category::kNone for a node that is no set or list decision. The range test comes first
// so that an index past the model never reaches the lookup.
std::uint32_t positionOf(const KernelDag& kernel, NodeIndex node) {
  if (node >= kernel.nbNodes) return Category::kNone;
  return kernel.aggregate(KernelAggregate::ListAndSetDecisions).indexOf(node);
}

// Purity is required because the type is tabulated once per element: a value that moved with a
// decision would make the table stale.
bool isTypeFunction(const KernelDag& kernel, NodeIndex f) {
  if (f >= kernel.nbNodes) return false;
  const std::uint8_t k = kernel.kind[f];
  if (k != kind::kFunction && k != kind::kArrayFunction && k != kind::kIntervalFunction) return false;
  return kernel.isPureFunction(f);
}

bool emptyInterval(const std::pair<double, double>& b) { return b.second < b.first; }

}  // namespace types_fixed_fields_detail

// A negative maxSize stands for no limit, so a domain of 8 elements then gives 8. A node without a
// collection structure gives 0.
double collectionSizeLimit(const KernelDag& kernel, NodeIndex collection) noexcept {
  const NodeCollectionStructure* s = types_fixed_fields_detail::collectionStructureOf(kernel, collection);
  if (s == nullptr) return 0;
  return s->maxSize >= 0 ? static_cast<double>(s->maxSize) : static_cast<double>(s->domainSize);
}

bool TypeFixedFields::constrains(NodeIndex collection) const noexcept {
  const std::uint32_t p = types_fixed_fields_detail::positionOf(*kernel, collection);
  if (p == Category::kNone || p >= bounds.size()) return false;
  if (allDifferent[p]) return true;
  // A collection never shows more types than it has elements, so an upper bound at or above the
  // size limit cannot bind: with at most 5 elements, a bound of 5 is idle and a bound of 3 is not.
  // Lower bounds play no part.
  return collectionSizeLimit(*kernel, collection) > bounds[p].second;
}

std::string TypeFixedFields::report(bool details) const {
  const char* prefix = "   ";
  std::ostringstream os;
  os << "\n";
  os << "  ¤ TypeFixedFields " << id << ":\n";
  os << prefix << "- Nb collections : " << collections.size() << "\n";
  std::vector<double> upperBounds;
  std::uint32_t unconstrained = 0;
  for (NodeIndex c : collections) {
    const std::uint32_t p = types_fixed_fields_detail::positionOf(*kernel, c);
    const double upper = bounds[p].second;
    if (collectionSizeLimit(*kernel, c) > upper) {
      upperBounds.push_back(upper);
    } else {
      ++unconstrained;
    }
  }
  os << prefix << "- Nb unconstrained collections: " << unconstrained << "\n";
  if (!upperBounds.empty()) {
    os << prefix << "- Upper bounds € " << formatMinMaxValues(upperBounds);
    if (details) os << formatHistogramSection(upperBounds, prefix);
  }
  return os.str();
}

std::uint64_t TypesFixedFields::typeCountOf(NodeIndex collection) const noexcept {
  // Returns before the kernel is touched, which keeps the call valid on a holder that was never
  // filled and whose kernel is still null.
  if (maxTypesPerCollection == 0) return 0;
  const std::uint32_t p = types_fixed_fields_detail::positionOf(*kernel, collection);
  return p < typesPerCollection.size() ? typesPerCollection[p].size() : 0;
}

std::string TypesFixedFields::report(bool details) const {
  std::ostringstream os;
  os << "[TypesFixedFields]\n";
  os << "- Nb TypeFixedFields detected: " << types.size() << "\n";
  os << "- Nb all different constraints detected: " << nbAllDifferentConstraints << "\n";
  os << "- Nb upper bound constraints detected: " << nbUpperBoundConstraints << "\n";
  for (const auto& type : types) os << type->report(details);
  os << "\n";
  return os.str();
}

void detectTypesFixedFields(TypesFixedFields& out, Dag& dag, const TypedCollectionConstraints& constraints) {
  namespace d = types_fixed_fields_detail;
  const KernelDag& kernel = dag.kernel();
  out.kernel = &kernel;
  // The counters restart here but `types` is appended to, and ids follow its size, so the holder
  // is expected to come in empty.
  out.maxTypesPerCollection = 0;
  out.nbUpperBoundConstraints = 0;
  out.nbAllDifferentConstraints = 0;
  if (constraints.size() > 0) {
    const std::uint32_t collectionCount = kernel.aggregate(KernelAggregate::ListAndSetDecisions).count();
    out.typesPerCollection.assign(collectionCount, {});
    // The entries of each type function, in input order; the groups are
    // taken by ascending node index.
    std::map<NodeIndex, std::vector<d::TypedRecord>> groups;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
      const NodeIndex c = constraints.collections[i];
      if (d::positionOf(kernel, c) == Category::kNone) continue;
      groups[constraints.typeFunctions[i]].push_back(
          {c, constraints.bounds[i].first, constraints.bounds[i].second,
           i < constraints.allDifferent.size() && constraints.allDifferent[i]});
    }
    for (auto& [f, records] : groups) {
      if (!d::isTypeFunction(kernel, f)) continue;
      // Puts the entries of one collection side by side; the merge below relies on it, since it
      // compares with the last kept record only.
      std::stable_sort(records.begin(), records.end(),
                       [](const d::TypedRecord& a, const d::TypedRecord& b) { return a.collection < b.collection; });
      std::vector<d::TypedRecord> merged;
      for (const d::TypedRecord& r : records) {
        if (!merged.empty() && merged.back().collection == r.collection) {
          d::TypedRecord& kept = merged.back();
          // Intervals are intersected: [0, 4] with [2, 9] gives [2, 4]. Once empty, as when [0, 2]
          // meets [3, 5] and leaves lower 3 and upper 2, the interval is frozen, while the
          // all-different flag still accumulates.
          if (!(kept.upper < kept.lower)) {
            kept.upper = std::min(kept.upper, r.upper);
            kept.lower = std::max(kept.lower, r.lower);
          }
          kept.allDifferent = kept.allDifferent || r.allDifferent;
          continue;
        }
        merged.push_back(r);
      }
      auto type = std::make_unique<TypeFixedFields>();
      type->id = static_cast<std::uint32_t>(out.types.size());
      type->kernel = &kernel;
      std::uint32_t u = 0;
      for (const d::TypedRecord& r : merged) {
        if (const NodeCollectionStructure* s = d::collectionStructureOf(kernel, r.collection)) {
          // The largest domain sets the length, so that one table serves all collections of the
          // type.
          u = std::max(u, s->domainSize);
        }
        for (const NodeIndex parent : kernel.parentsOf(r.collection)) {
          if (kernel.kind[parent] == kind::kCollectionFamily) type->families.push_back(parent);
        }
      }
      std::sort(type->families.begin(), type->families.end());
      // A family above several of these collections was pushed once for each; the sort brings the
      // copies together for unique.
      type->families.erase(std::unique(type->families.begin(), type->families.end()), type->families.end());
      if (u > 0) {
        const SubDagFunctionDefinition* body = kernel.functionDefinition(f);
        CompiledSubDagFunction* compiled =
            body != nullptr ? dag.subDagContext().getOrCompileSubDagFunction(*body) : nullptr;
        type->typeOfElement.reserve(u);
        for (std::uint32_t k = 0; k < u; ++k) {
          // An entry is pushed even when nothing can be evaluated, so that index k stays the
          // element and the table keeps u entries.
          double value = std::numeric_limits<double>::quiet_NaN();
          if (compiled != nullptr && compiled->outputCount() > 0) {
            const double argument = k;
            compiled->bindArguments(&argument, std::min<std::uint32_t>(1, compiled->parameterCount()));
            value = compiled->evaluate(0, nullptr);
          }
          type->typeOfElement.push_back(value);
        }
      }
      // Sized for all collection decisions so that a position indexes directly; `collections`
      // tells which entries belong to the type.
      type->bounds.assign(collectionCount, {0.0, 0.0});
      type->allDifferent.assign(collectionCount, false);
      for (const d::TypedRecord& r : merged) {
        type->collections.push_back(r.collection);
        const std::uint32_t p = d::positionOf(kernel, r.collection);
        type->bounds[p] = {r.lower, r.upper};
        type->allDifferent[p] = r.allDifferent;
      }
      // The raw pointer stays valid after the move and when `types` grows, since only the
      // unique_ptr changes place.
      const TypeFixedFields* kept = type.get();
      out.types.push_back(std::move(type));
      for (NodeIndex c : kept->collections) {
        std::vector<const TypeFixedFields*>& row = out.typesPerCollection[d::positionOf(kernel, c)];
        row.push_back(kept);
        out.maxTypesPerCollection = std::max<std::uint64_t>(out.maxTypesPerCollection, row.size());
      }
    }
  }
  // Totals; a collection of several types counts once per type.
  double hull = 0;
  for (const auto& type : out.types) {
    for (NodeIndex c : type->collections) {
      const std::uint32_t p = d::positionOf(kernel, c);
      const std::pair<double, double>& b = type->bounds[p];
      // Empty intervals are left out of the maximum but still enter the two counts below. Upper
      // bounds 3 and 7 with an empty (9, 8) give 7, and starting from 0 keeps the result from
      // being negative.
      if (!d::emptyInterval(b)) hull = std::max(hull, b.second);
      if (collectionSizeLimit(kernel, c) > b.second) ++out.nbUpperBoundConstraints;
      if (type->allDifferent[p]) ++out.nbAllDifferentConstraints;
    }
  }
  out.maxUpperBound = hull;
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    const std::int32_t verbosity = currentTraceContext()->channel(TraceChannel::Ls).verbosity;
    *os << std::endl;
    *os << out.report(verbosity >= 5) << std::endl;
  }
}

}  // namespace vorlan
