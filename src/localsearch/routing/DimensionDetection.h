// Detection of the route dimensions: the shapes in which models write the
// time along a route (arrival, waiting until the earliest start, service),
// its lateness terms, time lags between two visits and the load of a
// route, and the scalar quantities computed from a route by array
// functions.
//
// The pattern rules run on the presolve graph before the kernel model takes
// its columns; their actions only record what they found (DimensionMatches).
// Once the kernel model and the dimensions registry exist, the records are
// registered in the order they were found (registerDimensionMatches): the
// kernel model keeps the graph's node numbering, so the recorded node
// indices name the same nodes there. The sub-DAG detector runs on the
// kernel model itself.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan {

class BParameters;
class PDag;
class PMatcher;

// What a lateness rule found. Node fields are graph node indices, -1 when
// absent.
struct LatenessMatch {
  static constexpr std::int32_t kNoNode = -1;
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

  // 0 per-visit lateness, 1 home lateness, 2 duration excess, 3 duration.
  std::int32_t mode = 0;
  std::int32_t list = kNoNode;
  std::int32_t extraNode = kNoNode;
  std::int32_t root = kNoNode;
  std::int32_t durationArray = kNoNode;
  std::int32_t earliestStartArray = kNoNode;
  std::int32_t latestStartArray = kNoNode;
  std::int32_t latestEndArray = kNoNode;
  std::int32_t matrix = kNoNode;
  std::int32_t startDistArray = kNoNode;
  std::int32_t endDistArray = kNoNode;
  std::int32_t departureDecision = kNoNode;
  std::int32_t waitingArray = kNoNode;
  std::int32_t matrixIndexArray = kNoNode;
  std::int32_t startIndexArray = kNoNode;
  std::int32_t endIndexArray = kNoNode;
  double constantDuration = 0.0;
  double horizon = kNone;
  double maxDuration = kNone;
};

// What the weight rule found: a load constraint on a route.
struct WeightMatch {
  std::int32_t weighedList = LatenessMatch::kNoNode;
  std::int32_t weightRoot = LatenessMatch::kNoNode;       // the weight of one element
  std::int32_t weightParameter = LatenessMatch::kNoNode;  // stands for the element in weightRoot
  double capacity = LatenessMatch::kNone;
};

// The records of the pattern rules, each kind in the order found.
struct DimensionMatches {
  std::vector<LatenessMatch> lateness;
  std::vector<TimeLag> lags;
  std::vector<WeightMatch> weights;

  bool empty() const noexcept { return lateness.empty() && lags.empty() && weights.empty(); }
};

// The working state of one rule set: a matcher on the graph and the record
// its actions append to.
class DimensionPatternDetector {
public:
  // `graph` and `out` must outlive the detector.
  DimensionPatternDetector(PDag& graph, DimensionMatches& out);
  ~DimensionPatternDetector();
  DimensionPatternDetector(const DimensionPatternDetector&) = delete;
  DimensionPatternDetector& operator=(const DimensionPatternDetector&) = delete;

  // The five lateness rules, in their order.
  void addLatenessRules();
  // max(0, T(b) - T(c) + K) between two elements of a list family.
  void addTimeLagRule();
  // A load constraint: a running sum of per-element weights below a
  // capacity at every position.
  void addWeightRule();
  // Runs the added rules over the graph (each action at once).
  void run();

  PDag& graph() const noexcept { return *graph_; }
  DimensionMatches& matches() const noexcept { return *out_; }
  PMatcher& matcher() const noexcept { return *matcher_; }

private:
  PDag* graph_;
  DimensionMatches* out_;
  std::unique_ptr<PMatcher> matcher_;
};

// Runs the rule sets under "dimensionsLatenessEnabled" (lateness rules,
// then the time-lag rule) and "dimensionsPdWeightEnabled" (weight rule),
// each on a fresh detector, appending to `out`.
void detectRouteDimensionPatterns(PDag& graph, const BParameters& parameters, DimensionMatches& out);

// Builds or finds the array-distance, time-window and lateness elements of
// a lateness match and attaches the lateness element to its list; nothing
// when the match's root is already an output of a dimension of the list.
void registerLatenessMatch(RoutingDimensions& registry, const LatenessMatch& match);
// Builds the weight element of a match and attaches it to its list.
void registerWeightMatch(RoutingDimensions& registry, const WeightMatch& match);
// Registers every record: the lateness matches in order, then the time
// lags, then the weight matches.
void registerDimensionMatches(RoutingDimensions& registry, const DimensionMatches& matches);

// Finds the scalar outputs computed from each list by array functions that
// feed a constraint or an objective, and records them as sub-DAG
// dimensions of the list.
class SubDagDimensionDetector {
public:
  void run(const KernelDag& kernel, RoutingDimensions& registry);
};

}  // namespace vorlan
