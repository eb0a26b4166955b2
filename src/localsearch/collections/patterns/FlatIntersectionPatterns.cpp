/*
 * Collects one record for each matched intersection node that has at least one collection among
 * its leaves. findIntersectionPatterns builds a detector, detectIntersectionPatterns registers the
 * rule on its matcher, and matchAll runs the callback, which splits the flattened leaves into
 * collections and constant arrays. The callback appends to the detector's records through a raw
 * pointer, so the detector must stay in place until matchAll has returned.
 */
#include "localsearch/collections/patterns/FlatIntersectionPatterns.h"

#include <ostream>
#include <sstream>
#include <utility>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {
namespace patterns {

FlatIntersectionPattern::FlatIntersectionPattern()
    : FlattenWithoutDuplicatesPattern(PTypePattern({kind::kIntersection}),
                                      POrPattern(typeListOrSet, typeIntConstOrCompactArray)) {}

}  // namespace patterns

namespace flat_intersection_detail {

// The separator goes before each index, so 3 and 7 give " #3, #7" and an empty list adds nothing,
// which toString closes to "{ }".
void appendIndices(std::ostringstream& os, const std::vector<std::uint32_t>& indices) {
  for (std::size_t i = 0; i < indices.size(); ++i) os << (i == 0 ? " #" : ", #") << indices[i];
}

// The rule's callback: flattens the matched node again with its own copy
// of the pattern and files a record when some leaf is a collection.
struct IntersectionMatchCallback {
  patterns::FlatIntersectionPattern pattern;
  IntersectionPatternDetector* detector;

  void operator()(const PMatcherContext& context) const {
    // flatten needs a context it can modify, while the matcher hands over a const one.
    PMatcherContext bindings = context;
    const PNode node = context.root;
    // match reports only success and drops the leaves, so they are gathered a second time here.
    const std::optional<patterns::FlattenResult<PNode>> flat = pattern.flatten(node, bindings);
    if (!flat.has_value()) return;
    IntersectionPattern record;
    for (const PNode& leaf : flat->leaves) {
      const NodeKind k = leaf.type();
      (k == kind::kList || k == kind::kSet ? record.collections : record.constArrays).push_back(leaf.index);
    }
    // The pattern asks for two distinct leaves of either sort, so an intersection of two constant
    // arrays does get this far.
    if (record.collections.empty()) return;  // constant arrays only
    std::sort(record.collections.begin(), record.collections.end());
    record.node = node.index;
    const DoubleInterval b = node.getBounds();
    record.bounds = {b.lo, b.hi};
    detector->records.push_back(std::move(record));
    if (std::ostream* os = trace(TraceChannel::Ls, 6)) {
      *os << "Detected intersection pattern on node " << node.toString() << "\n" << std::endl;
      *os << "\t" << detector->records.back().toString() << "\n" << std::endl;
    }
  }
};

}  // namespace flat_intersection_detail

std::string IntersectionPattern::toString() const {
  std::ostringstream os;
  os << "IntersectionPattern(collections = {";
  flat_intersection_detail::appendIndices(os, collections);
  os << " }, const arrays = {";
  flat_intersection_detail::appendIndices(os, constArrays);
  os << " })";
  return os.str();
}

void detectIntersectionPatterns(IntersectionPatternDetector& detector) {
  const patterns::FlatIntersectionPattern flat;
  const PAndPattern rule(PTrueFilter{}, flat);
  detector.matcher.addRule(rule, flat_intersection_detail::IntersectionMatchCallback{flat, &detector});
}

std::vector<IntersectionPattern> findIntersectionPatterns(PDag& dag) {
  IntersectionPatternDetector detector(dag);
  detectIntersectionPatterns(detector);
  detector.matcher.matchAll();
  // records is a member, not a local variable, so without the explicit move the return would copy
  // it.
  return std::move(detector.records);
}

}  // namespace vorlan
