#include "localsearch/routing/DimensionDetection.h"

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "solver/BParameters.h"

namespace vorlan {

DimensionPatternDetector::DimensionPatternDetector(PDag& graph, DimensionMatches& out)
    : graph_(&graph), out_(&out), matcher_(std::make_unique<PMatcher>(graph)) {}

DimensionPatternDetector::~DimensionPatternDetector() = default;

void DimensionPatternDetector::run() { matcher_->matchAll(); }

// The rules are not written yet: nothing is ever recorded.
void DimensionPatternDetector::addLatenessRules() {}

void detectRouteDimensionPatterns(PDag& /*graph*/, const BParameters& /*parameters*/, DimensionMatches& /*out*/) {}

void registerLatenessMatch(RoutingDimensions& /*registry*/, const LatenessMatch& /*match*/) {}

void registerDimensionMatches(RoutingDimensions& registry, const DimensionMatches& matches) {
  for (const LatenessMatch& m : matches.lateness) registerLatenessMatch(registry, m);
  for (const TimeLag& lag : matches.lags) registry.addTimeLag(lag);
  for (const WeightMatch& m : matches.weights) registerWeightMatch(registry, m);
}

}  // namespace vorlan
