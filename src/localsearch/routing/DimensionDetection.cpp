/*
 * Detection appends plain records while matching the presolve graph, and registration later
 * replays them against the registry. A lateness record becomes a chain of array distances, time
 * windows and lateness, built from the base up because each element stores the pointer the
 * registry returned for the one below it. Records that share arrays can therefore end up on the
 * same elements.
 */
#include "localsearch/routing/DimensionDetection.h"

#include <memory>
#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

DimensionPatternDetector::DimensionPatternDetector(PDag& graph, DimensionMatches& out)
    : graph_(&graph), out_(&out), matcher_(std::make_unique<PMatcher>(graph)) {}

// Defaulted here because the header only declares PMatcher, and destroying the unique_ptr needs
// the complete type.
DimensionPatternDetector::~DimensionPatternDetector() = default;

void DimensionPatternDetector::run() { matcher_->matchAll(); }

namespace {

// Runs one rule set on a fresh detector, so that no rule of another set is
// tried with it.
template <class AddRules>
void runRuleSet(PDag& graph, DimensionMatches& out, AddRules addRules) {
  DimensionPatternDetector detector(graph, out);
  addRules(detector);
  detector.run();
}

// Records mark a missing node with a negative index, elements with kAbsent; index 0 passes through
// as a real node.
NodeIndex nodeOf(std::int32_t recorded) noexcept {
  return recorded < 0 ? DimensionElementFixedFields::kAbsent : static_cast<NodeIndex>(recorded);
}

}  // namespace

void detectRouteDimensionPatterns(PDag& graph, const BParameters& parameters, DimensionMatches& out) {
  if (parameters.get(param::dimensionsLatenessEnabled)) {
    runRuleSet(graph, out, [](DimensionPatternDetector& d) { d.addLatenessRules(); });
    runRuleSet(graph, out, [](DimensionPatternDetector& d) { d.addTimeLagRule(); });
  }
  if (parameters.get(param::dimensionsPdWeightEnabled)) {
    runRuleSet(graph, out, [](DimensionPatternDetector& d) { d.addWeightRule(); });
  }
}

void registerLatenessMatch(RoutingDimensions& registry, const LatenessMatch& match) {
  const NodeIndex list = nodeOf(match.list);
  if (list == DimensionElementFixedFields::kAbsent) return;
  // Tested before anything is built, so a repeated root adds no elements to the registry.
  if (registry.isOutputOfListDimension(list, nodeOf(match.root))) return;

  auto distances = std::make_unique<ArrayDistancesFixedFields>();
  distances->matrix = nodeOf(match.matrix);
  distances->startDistArray = nodeOf(match.startDistArray);
  distances->endDistArray = nodeOf(match.endDistArray);
  distances->matrixIndexArray = nodeOf(match.matrixIndexArray);
  distances->startIndexArray = nodeOf(match.startIndexArray);
  distances->endIndexArray = nodeOf(match.endIndexArray);
  // The registry may hand back an equal element found earlier instead of the new one. Time windows
  // compare their distances by address, so the returned pointer has to be used from here on.
  auto* ad = static_cast<ArrayDistancesFixedFields*>(registry.addOrMerge(std::move(distances)));

  auto windows = std::make_unique<TimeWindowsFixedFields>();
  windows->earliestStartArray = nodeOf(match.earliestStartArray);
  windows->latestStartArray = nodeOf(match.latestStartArray);
  windows->latestEndArray = nodeOf(match.latestEndArray);
  windows->durationArray = nodeOf(match.durationArray);
  windows->constantDuration = match.constantDuration;
  windows->arrayDistances = ad;
  auto* tw = static_cast<TimeWindowsFixedFields*>(registry.addOrMerge(std::move(windows)));

  auto lateness = std::make_unique<LatenessFixedFields>();
  const NodeIndex root = nodeOf(match.root);
  // One match fills one output field and leaves the others absent. A match of mode 0 with root 40
  // and one of mode 1 with root 41 over the same time windows can thus merge into one lateness
  // element holding both.
  switch (match.mode) {
    case 0: lateness->perVisitLatenessNode = root; break;
    case 1: lateness->homeLatenessNode = root; break;
    case 2: lateness->durationExcessNode = root; break;
    case 3: lateness->durationNode = root; break;
    default: return;
  }
  lateness->timeWindows = tw;
  lateness->horizon = match.horizon;
  lateness->maxDuration = match.maxDuration;
  lateness->departureDecision = nodeOf(match.departureDecision);
  lateness->waitingArray = nodeOf(match.waitingArray);
  lateness->extraNode = nodeOf(match.extraNode);
  auto* registered = static_cast<LatenessFixedFields*>(registry.addOrMerge(std::move(lateness)));
  // The list goes to the registered element, which may be an earlier one that this match was
  // merged into.
  registry.attach(list, *registered);
}

void registerDimensionMatches(RoutingDimensions& registry, const DimensionMatches& matches) {
  for (const LatenessMatch& m : matches.lateness) registerLatenessMatch(registry, m);
  for (const TimeLag& lag : matches.lags) registry.addTimeLag(lag);
  for (const WeightMatch& m : matches.weights) registerWeightMatch(registry, m);
}

}  // namespace vorlan
