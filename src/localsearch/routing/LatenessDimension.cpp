#include "localsearch/routing/DimensionElements.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
constexpr double kNeverDue = std::numeric_limits<double>::infinity();

// The tentative element at position p of a number array; NaN when there
// is none. The array's view answers when its handler keeps one; a bare
// context reads constant arrays from the model's rows and plain arrays from
// their children.
double dimensionArrayAt(const Dag& dag, NodeIndex array, std::int64_t p) {
  if (p < 0) return kNoTime;
  if (dag.handlerOrNull(array) != nullptr) {
    if (const CollectionData<double>* view = collectionDataOf<double>(dag, array)) return view->valueAt(p);
  }
  const KernelDag& k = dag.kernel();
  switch (k.kind[array]) {
    case kind::kConstArray: {
      const std::span<const double> row = k.coefficientsOf(array);
      return p < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(p)] : kNoTime;
    }
    case kind::kArray: {
      if (p >= static_cast<std::int64_t>(k.nbChildren(array))) return kNoTime;
      const NodeIndex c = k.child(array, static_cast<std::uint32_t>(p));
      return k.kind[c] == kind::kConstant ? k.extraAsDouble(c) : dag.tValue(c);
    }
    default: return kNoTime;
  }
}

// An index read from an index array, truncated to a 64-bit integer (NaN
// and the infinities give codes that lie outside every array).
std::int64_t dimensionIndexAt(const Dag& dag, NodeIndex array, std::int64_t p) {
  return toInt64Saturated(dimensionArrayAt(dag, array, p));
}

// Row r of an array of arrays; kAbsent when there is no such row.
NodeIndex matrixRowOf(const KernelDag& k, NodeIndex matrix, std::int64_t r) {
  if (r < 0 || k.kind[matrix] != kind::kArrayOfArrays) return DimensionElementFixedFields::kAbsent;
  if (r >= static_cast<std::int64_t>(k.nbChildren(matrix))) return DimensionElementFixedFields::kAbsent;
  return k.child(matrix, static_cast<std::uint32_t>(r));
}

}  // namespace

// --- Array distances ---

double ArrayDistancesFixedFields::startDistance(const Dag& dag, std::int64_t e) const {
  if (startDistArray == kAbsent) return 0.0;
  const std::int64_t at = startIndexArray != kAbsent ? dimensionIndexAt(dag, startIndexArray, e) : e;
  return dimensionArrayAt(dag, startDistArray, at);
}

double ArrayDistancesFixedFields::endDistance(const Dag& dag, std::int64_t e) const {
  if (endDistArray == kAbsent) return 0.0;
  const std::int64_t at = endIndexArray != kAbsent ? dimensionIndexAt(dag, endIndexArray, e) : e;
  return dimensionArrayAt(dag, endDistArray, at);
}

double ArrayDistancesFixedFields::travel(const Dag& dag, std::int64_t a, std::int64_t b) const {
  if (matrixIndexArray != kAbsent) {
    a = dimensionIndexAt(dag, matrixIndexArray, a);
    b = dimensionIndexAt(dag, matrixIndexArray, b);
  }
  const NodeIndex row = matrixRowOf(dag.kernel(), matrix, a);
  return row != kAbsent ? dimensionArrayAt(dag, row, b) : kNoTime;
}

// --- Time windows ---

double TimeWindowsFixedFields::earliestStart(const Dag& dag, std::int64_t e) const {
  return earliestStartArray != kAbsent ? dimensionArrayAt(dag, earliestStartArray, e) : 0.0;
}

double TimeWindowsFixedFields::serviceDuration(const Dag& dag, std::int64_t e) const {
  return constantDuration + (durationArray != kAbsent ? dimensionArrayAt(dag, durationArray, e) : 0.0);
}

double TimeWindowsFixedFields::latestEnd(const Dag& dag, std::int64_t e) const {
  if (latestEndArray != kAbsent) return dimensionArrayAt(dag, latestEndArray, e);
  if (latestStartArray == kAbsent) return kNeverDue;
  return dimensionArrayAt(dag, latestStartArray, e) + serviceDuration(dag, e);
}

// --- Lateness ---

namespace {

// max and min that give NaN when either side is NaN.
double laterOf(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return kNoTime;
  return a < b ? b : a;
}
double earlierOf(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return kNoTime;
  return b < a ? b : a;
}
// How far d lies above 0; NaN stays NaN.
double lateBy(double d) noexcept { return laterOf(0.0, d); }

// The tentative content of a list decision, element by element.
std::vector<std::int64_t> routeContentOf(const Dag& dag, NodeIndex list) {
  const auto& node = static_cast<const NodeListVar&>(dag.handler(list));
  const std::uint32_t n = node.tentativeLength();
  std::vector<std::int64_t> content(n);
  for (std::uint32_t p = 0; p < n; ++p) content[p] = toInt64Saturated(node.tentativeElementAt(p));
  return content;
}

// A scalar decision whose value the lateness element may write.
bool isTimingDecision(const KernelDag& k, NodeIndex node) noexcept {
  const NodeKind nodeKind = k.kind[node];
  return nodeKind == kind::kBoolean || nodeKind == kind::kInteger || nodeKind == kind::kFloat;
}

// The schedule of a route whose services are each pushed as late as they
// can go without delaying the end of the last service, a due time or a
// time lag. Node 0 is the depot start, node k (1 to n) the k-th visit.
struct SlackSchedule {
  std::vector<double> earliest;  // E: earliest service start
  std::vector<double> due;       // L: latest service end
  std::vector<double> duration;  // D: service duration
  std::vector<double> leg;       // T: travel leaving the node
  // For each node, the pairs (q, w): its end must not exceed the end of
  // the earlier node q plus w.
  std::vector<std::vector<std::pair<std::size_t, double>>> lags;
  std::vector<double> end;  // S: service ends; end[0] is the departure
  bool hasLags = false;
};

SlackSchedule buildSlackSchedule(const Dag& dag, const LatenessFixedFields& lateness, NodeIndex list,
                                 std::span<const std::int64_t> content, const RoutingDimensions& registry) {
  const TimeWindowsFixedFields& tw = *lateness.timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const std::size_t n = content.size();
  SlackSchedule s;
  s.earliest.assign(n + 1, 0.0);
  s.due.assign(n + 1, 0.0);
  s.duration.assign(n + 1, 0.0);
  s.leg.assign(n + 1, 0.0);
  s.lags.resize(n + 1);
  s.end.assign(n + 1, 0.0);
  s.due[0] = std::isnan(lateness.horizon) ? kNeverDue : lateness.horizon;
  s.leg[0] = dist.startDistance(dag, content[0]);
  for (std::size_t k = 1; k <= n; ++k) {
    const std::int64_t e = content[k - 1];
    s.earliest[k] = tw.earliestStart(dag, e);
    s.due[k] = tw.latestEnd(dag, e);
    s.duration[k] = tw.serviceDuration(dag, e);
    s.leg[k] = k < n ? dist.travel(dag, e, content[k]) : dist.endDistance(dag, e);
  }
  // Time lags: only between elements of this route, the earlier one placed
  // before the later one.
  if (list != DimensionElementFixedFields::kAbsent && list < dag.kernel().nbNodes) {
    std::unordered_map<std::int64_t, std::size_t> positionOf;
    bool indexed = false;
    for (std::size_t p = 0; p < n; ++p) {
      const std::int64_t v = content[p];
      if (v < 0 || v > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) continue;
      registry.forEachLag(list, static_cast<std::uint32_t>(v), [&](std::uint32_t earlier, double w) {
        if (!indexed) {
          for (std::size_t q = 0; q < n; ++q) positionOf.emplace(content[q], q);
          indexed = true;
        }
        const auto it = positionOf.find(static_cast<std::int64_t>(earlier));
        if (it == positionOf.end() || it->second >= p) return;
        s.lags[p + 1].emplace_back(it->second + 1, w);
        s.hasLags = true;
      });
    }
  }
  // Fix the nodes one by one, each as late as the rest of the route allows.
  std::vector<double>& S = s.end;
  for (std::size_t i = 0; i < n; ++i) {
    double x = S[i];
    for (std::size_t j = i + 1; j <= n; ++j) x = laterOf(x + s.leg[j - 1], s.earliest[j]) + s.duration[j];
    double y = x;
    for (std::size_t k = n; k >= i + 1; --k) {
      double h = kNeverDue;
      for (const auto& [q, w] : s.lags[k - 1]) {
        if (q < i) h = earlierOf(h, S[q] + w);
      }
      y = earlierOf(earlierOf(h, y - s.duration[k] - s.leg[k - 1]), s.due[k - 1]);
    }
    S[i] = S[i] + laterOf(0.0, y - S[i]);
    S[i + 1] = laterOf(S[i] + s.leg[i], s.earliest[i + 1]) + s.duration[i + 1];
  }
  return s;
}

// The lateness terms of a slack schedule whose output nodes are present.
double slackLateness(const LatenessFixedFields& lateness, const SlackSchedule& s) {
  const std::size_t n = s.end.size() - 1;
  const double back = s.end[n] + s.leg[n];
  double cost = 0.0;
  if (lateness.perVisitLatenessNode != DimensionElementFixedFields::kAbsent) {
    for (std::size_t k = 0; k <= n; ++k) cost += lateBy(s.end[k] - s.due[k]);
  }
  if (lateness.homeLatenessNode != DimensionElementFixedFields::kAbsent) cost += lateBy(back - lateness.horizon);
  if (lateness.durationExcessNode != DimensionElementFixedFields::kAbsent)
    cost += lateBy(back - s.end[0] - lateness.maxDuration);
  if (lateness.durationNode != DimensionElementFixedFields::kAbsent) cost += back - s.end[0];
  if (s.hasLags) {
    for (std::size_t k = 0; k <= n; ++k) {
      for (const auto& [q, w] : s.lags[k]) cost += lateBy(s.end[k] - s.end[q] - w);
    }
  }
  return cost;
}

}  // namespace

// Without waiting decisions the route leaves the depot at time 0 and every
// service starts as soon as both the vehicle and its time window allow.
DimensionValue LatenessFixedFields::evaluate(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                                             const RoutingDimensions& registry) const {
  if (content.empty()) return {};
  if (waitingArray != kAbsent) return {slackLateness(*this, buildSlackSchedule(dag, *this, list, content, registry))};
  const TimeWindowsFixedFields& tw = *timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const bool perVisit = perVisitLatenessNode != kAbsent;
  double cost = 0.0;
  double arrival = dist.startDistance(dag, content[0]);
  double departure = 0.0;
  double end = 0.0;
  for (std::size_t k = 0; k < content.size(); ++k) {
    const std::int64_t e = content[k];
    if (k > 0) arrival = end + dist.travel(dag, content[k - 1], e);
    const double start = laterOf(arrival, tw.earliestStart(dag, e));
    if (k == 0) departure = start - dist.startDistance(dag, e);
    end = start + tw.serviceDuration(dag, e);
    if (perVisit) cost += lateBy(end - tw.latestEnd(dag, e));
  }
  const double back = end + dist.endDistance(dag, content.back());
  if (homeLatenessNode != kAbsent) cost += lateBy(back - horizon);
  if (durationExcessNode != kAbsent) cost += lateBy(back - departure - maxDuration);
  if (durationNode != kAbsent) cost += back - latestDeparture(dag, content);
  return {cost};
}

DimensionValue LatenessFixedFields::evaluateCurrent(Dag& dag, NodeIndex list,
                                                    const RoutingDimensions& registry) const {
  if (waitingArray != kAbsent) {
    const std::vector<std::int64_t> content = routeContentOf(dag, list);
    if (content.empty()) return {};
    return {slackLateness(*this, buildSlackSchedule(dag, *this, list, content, registry))};
  }
  double cost = 0.0;
  for (const NodeIndex output : {perVisitLatenessNode, homeLatenessNode, durationExcessNode, durationNode}) {
    if (output != kAbsent) cost += dag.tValue(output);
  }
  return {cost};
}

double LatenessFixedFields::latestDeparture(const Dag& dag, std::span<const std::int64_t> content) const {
  if (departureDecision == kAbsent || content.empty()) return 0.0;
  const TimeWindowsFixedFields& tw = *timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const std::size_t n = content.size();
  // End of the last service in the schedule that departs at time 0.
  double c = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double arrival =
        k == 0 ? dist.startDistance(dag, content[0]) : c + dist.travel(dag, content[k - 1], content[k]);
    c = laterOf(arrival, tw.earliestStart(dag, content[k])) + tw.serviceDuration(dag, content[k]);
  }
  // Walk back to the latest first start that keeps that end and the due
  // times of the visits before the last one.
  for (std::size_t k = n; k-- > 0;) {
    if (k + 1 < n) c = earlierOf(c - dist.travel(dag, content[k], content[k + 1]), tw.latestEnd(dag, content[k]));
    c -= tw.serviceDuration(dag, content[k]);
  }
  const KernelDag& kernel = dag.kernel();
  return earlierOf(kernel.maxBound[departureDecision],
                  laterOf(kernel.minBound[departureDecision], c - dist.startDistance(dag, content[0])));
}

bool LatenessFixedFields::adjustExtraVariables(Dag& dag, RandomGenerator& /*random*/, NodeIndex list,
                                               const RoutingDimensions& registry) {
  const std::vector<std::int64_t> content = routeContentOf(dag, list);
  if (waitingArray == kAbsent) {
    if (departureDecision == kAbsent) return false;
    dag.setDecisionWithinBounds(departureDecision, latestDeparture(dag, content));
    return true;
  }
  if (content.empty()) return false;
  const SlackSchedule s = buildSlackSchedule(dag, *this, list, content, registry);
  bool changed = false;
  if (departureDecision != kAbsent) {
    dag.setDecisionWithinBounds(departureDecision, s.end[0]);
    changed = true;
  }
  // The waiting before each service: the delay beyond the earliest start
  // the vehicle could make.
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t nbWaits = kernel.nbChildren(waitingArray);
  double reach = (departureDecision != kAbsent ? s.end[0] : 0.0) + s.leg[0];
  for (std::size_t k = 1; k < s.end.size(); ++k) {
    const std::int64_t e = content[k - 1];
    const double earliestPossible = laterOf(s.earliest[k], reach);
    if (e >= 0 && e < static_cast<std::int64_t>(nbWaits)) {
      const NodeIndex wait = kernel.child(waitingArray, static_cast<std::uint32_t>(e));
      if (isTimingDecision(kernel, wait)) {
        dag.setDecisionWithinBounds(wait, s.end[k] - s.duration[k] - earliestPossible);
        changed = true;
      }
    }
    reach = s.end[k] + s.leg[k];
  }
  return changed;
}

}  // namespace vorlan
