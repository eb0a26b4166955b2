/*
 * Finds violated reachability cuts by timing short node sequences and solving max-flow LPs on the
 * arcs they allow. `separate` builds the model's data once and reuses it: the gap matrix comes
 * first, because the arc lists are derived from sequences timed with those gaps. Each problem
 * merges the lists of one or two customers into a network whose capacities are the support graph's
 * arc values. The optimal flow splits the nodes in two, and the arcs crossing the split become a
 * cut in the host's pool. A stop request discards half-built data and unfinished solves.
 */
#include "routing/arcs/VrpReachability.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <utility>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpCutSeparator.h"
#include "routing/arcs/VrpSupportGraph.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_reachability {

constexpr double kLateTolerance = 1e-6;
constexpr double kSaturated = 1.0 - 1e-6;
constexpr double kViolation = 1e-6;
constexpr double kResidual = 1e-9;
// One past the cap, so that a scan which stops here has a list that the storing step will reject.
constexpr std::size_t kListLimit = VrpReachabilityData::kListCap + 1;
// Limits the single customers tried on a shuffled model and the pair problems solved on a large
// one. Keep it at most kShuffleAbove + 1, since the shuffled loop reads this many entries of an
// order of n customers.
constexpr std::uint32_t kMaxCandidates = 500;
constexpr std::uint32_t kShuffleAbove = 500;
constexpr std::uint32_t kAllPairsUpTo = 200;

// Linear search among the arcs entering j; an arc missing from the support graph has value 0.
double arcValue(const VrpSupportGraph& graph, std::uint32_t i, std::uint32_t j) {
  if (j >= graph.nodeCount()) return 0.0;
  for (const VrpSupportPair& p : graph.incoming(j))
    if (p.node == i) return p.value;
  return 0.0;
}

bool lessArc(const VrpArc& a, const VrpArc& b) { return a.tail != b.tail ? a.tail < b.tail : a.head < b.head; }
bool sameArc(const VrpArc& a, const VrpArc& b) { return a.tail == b.tail && a.head == b.head; }

// The order 0 .. n-1 shuffled from the front with a generator of seed 1.
std::vector<std::uint32_t> shuffledOrder(std::uint32_t n) {
  // The fixed seed gives the same order for the same n, so repeated separations try the same
  // customers.
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  RandomGenerator random(1);
  for (std::uint32_t a = 0; a + 1 < n; ++a) std::swap(order[a], order[a + random.below(n - a)]);
  return order;
}

}  // namespace vrp_reachability

VrpReachabilityData::VrpReachabilityData(const VrpModel& model)
    : model_(model), n_(model.nbCustomers()), arcsTo_(model.nbCustomers()), arcsFrom_(model.nbCustomers()) {}

// Floyd-Warshall closure, cubic in n. It must finish before gap() values are used as least times,
// and so before computeArcLists.
bool VrpReachabilityData::computeGapMatrix(const std::function<bool()>& stop) {
  const std::uint32_t n = n_;
  const std::size_t side = n + 1;
  gap_.assign(side * side, 0.0);
  for (std::uint32_t i = 0; i <= n; ++i)
    for (std::uint32_t j = 0; j <= n; ++j) {
      if (i == j) continue;
      double g = model_.travelTime(i, j);
      // dueTime bounds the end of service, so going from i to j takes at least readyTime[j] -
      // dueTime[i], waiting included. With travel 5, due 20 at i and ready 32 at j, the gap is 12.
      if (i != n && j != n) g = std::max(g, model_.timeWindows[j].readyTime - model_.timeWindows[i].dueTime);
      gap_[i * side + j] = g;
    }
  // Intermediate customers only; the depot rows and columns are closed too.
  for (std::uint32_t k = 0; k < n; ++k) {
    if (stop()) return false;
    const double service = model_.timeWindows[k].serviceTime;
    for (std::uint32_t j = 0; j <= n; ++j) {
      // A detour also spends the service time of k: gaps 3 and 4 with service 2 cost 9 and replace
      // a direct gap of 10.
      const double toK = gap_[j * side + k] + service;
      for (std::uint32_t l = 0; l <= n; ++l) {
        const double via = toK + gap_[k * side + l];
        if (via < gap_[j * side + l]) gap_[j * side + l] = via;
      }
    }
  }
  return true;
}

// Runs the earliest schedule: a leading depot departs at time 0, a leading customer is served as
// its window opens. Because gaps are least times over any intermediate customers, a rejected
// sequence stays infeasible with further stops inserted.
bool VrpReachabilityData::isSequenceFeasible(const std::vector<std::uint32_t>& nodes) const {
  if (nodes.size() <= 1) return true;
  const std::uint32_t n = n_;
  double t = 0;
  if (nodes[0] != n) t = model_.timeWindows[nodes[0]].readyTime + model_.timeWindows[nodes[0]].serviceTime;
  double lateness = 0;
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    t += gap(nodes[k - 1], nodes[k]);
    double late = 0;
    if (nodes[k] == n) {
      late = t - model_.horizon;
    } else {
      const TimeWindow& w = model_.timeWindows[nodes[k]];
      // Early arrivals wait, and the end of service is compared with dueTime. Arrival 14 with
      // ready 10, service 2 and due 15 ends at 16, which is 1 late.
      t = std::max(w.readyTime, t) + w.serviceTime;
      late = t - w.dueTime;
    }
    if (late > 0) lateness += late;
  }
  return lateness < vrp_reachability::kLateTolerance;
}

bool VrpReachabilityData::computeArcLists(const std::function<bool()>& stop) {
  using namespace vrp_reachability;
  const std::uint32_t n = n_;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (stop()) return false;
    std::vector<VrpArc> a;
    std::vector<VrpArc> b;
    for (std::uint32_t j = 0; j < n && (a.size() < kListLimit || b.size() < kListLimit); ++j) {
      if (j == i) continue;
      if (isSequenceFeasible({n, j, i})) {
        for (std::uint32_t k = 0; k < n && a.size() < kListLimit; ++k) {
          if (k == j) continue;
          // For k == i the sequence is depot, j, i, which was accepted just above.
          const bool feasible = k == i ? true : isSequenceFeasible({n, j, k, i});
          if (!feasible) continue;
          // Records the arc (j, k) of a path that goes on to i. The arc (k, i) is recorded when
          // the outer loop reaches k and the inner one reaches i.
          a.push_back({j, k});
          a.push_back({n, j});
        }
      }
      if (isSequenceFeasible({i, j, n})) {
        for (std::uint32_t k = 0; k < n && b.size() < kListLimit; ++k) {
          if (k == j) continue;
          const bool feasible = k == i ? true : isSequenceFeasible({i, k, j, n});
          if (!feasible) continue;
          b.push_back({k, j});
          b.push_back({j, n});
        }
      }
    }
    const auto store = [](std::vector<VrpArc>& list, VrpArc direct, std::vector<VrpArc>& target) {
      target.clear();
      // An incomplete list would miss arcs that feasible routes may use and make the cut invalid,
      // so the customer gets none. The size counts repeated entries, as duplicates are removed
      // later. The direct arc is added after this test, so a finished build leaves a list empty
      // only when the cap was hit.
      if (list.size() >= VrpReachabilityData::kListCap) return;
      list.push_back(direct);
      // solveProblem looks up the direct arc by binary search with this same order.
      std::sort(list.begin(), list.end(), lessArc);
      list.erase(std::unique(list.begin(), list.end(), sameArc), list.end());
      target = std::move(list);
    };
    store(a, VrpArc{n, i}, arcsTo_[i]);
    store(b, VrpArc{i, n}, arcsFrom_[i]);
  }
  return true;
}

// ---------------------------------------------------------------------------

void VrpFindReachabilityCuts::VrpMipCallback::tick(mipsolver::MipSolver* solver, std::int32_t /*where*/) {
  host_.tick();
  if (host_.isStopped() && solver != nullptr) solver->interrupt();
}

VrpFindReachabilityCuts::VrpFindReachabilityCuts(VrpCutSeparatorHost& host, const VrpModel& model)
    : host_(host), model_(model) {}

VrpFindReachabilityCuts::~VrpFindReachabilityCuts() = default;

// True when neither order fits one route: even the earliest end of service at one customer plus
// the gap misses the latest service start at the other. Two such customers need two vehicles,
// which justifies a bound of 2 for the pair.
bool VrpFindReachabilityCuts::incompatible(std::uint32_t a, std::uint32_t b) const {
  const TimeWindow& wa = model_.timeWindows[a];
  const TimeWindow& wb = model_.timeWindows[b];
  return wb.dueTime - wb.serviceTime < wa.readyTime + wa.serviceTime + data_->gap(a, b) &&
         wb.readyTime + wb.serviceTime + data_->gap(b, a) > wa.dueTime - wa.serviceTime;
}

std::uint32_t VrpFindReachabilityCuts::separate(const VrpSupportGraph& graph) {
  using namespace vrp_reachability;
  const std::uint32_t n = model_.nbCustomers();
  if (n > kMaxCustomers || n == 0) return 0;
  count_ = 0;
  if (!data_) {
    auto data = std::make_unique<VrpReachabilityData>(model_);
    const auto stop = [this] {
      host_.tick();
      return host_.isStopped();
    };
    // data_ is set after both steps succeed, so a stop leaves it null and the next call builds
    // again from the start.
    if (!data->computeGapMatrix(stop) || !data->computeArcLists(stop)) return 0;
    data_ = std::move(data);
  }

  const bool shuffle = n > kShuffleAbove;
  const std::vector<std::uint32_t> order = shuffle ? shuffledOrder(n) : shuffledOrder(0);
  const auto customerAt = [&](std::uint32_t f) { return shuffle ? order[f] : f; };
  const std::uint32_t singles = shuffle ? kMaxCandidates : n;
  for (std::uint32_t f = 0; f < singles; ++f) {
    host_.tick();
    if (host_.isStopped()) continue;
    const std::uint32_t g = customerAt(f);
    if (!data_->arcsToCustomer(g).empty()) solveProblem(graph, {g}, true);
    host_.tick();
    if (!host_.isStopped() && !data_->arcsFromCustomer(g).empty()) solveProblem(graph, {g}, false);
  }

  // Pairs are a fallback for when no single customer gave a cut, and are tried in the inbound
  // direction only.
  if (count_ == 0) {
    std::uint64_t pairProblems = 0;
    for (std::uint32_t f = 0; f < n; ++f) {
      const std::uint32_t a = customerAt(f);
      if (data_->arcsToCustomer(a).empty()) continue;
      for (std::uint32_t h = 0; h < n; ++h) {
        const std::uint32_t b = customerAt(h);
        if (a == b || data_->arcsToCustomer(b).empty() || !incompatible(a, b)) continue;
        if (n > kAllPairsUpTo && pairProblems >= kMaxCandidates) break;
        host_.tick();
        if (host_.isStopped()) continue;
        const std::uint64_t before = solved_;
        solveProblem(graph, {a, b}, true);
        // Adds 1 only if an LP was really run; pairs dismissed as trivial do not use up the
        // budget.
        pairProblems += solved_ - before;
      }
      if (host_.isStopped() || (n > kAllPairsUpTo && pairProblems >= kMaxCandidates)) break;
    }
  }
  host_.tick();
  return count_;
}

bool VrpFindReachabilityCuts::solveProblem(const VrpSupportGraph& graph, const std::vector<std::uint32_t>& set,
                                           bool inbound) {
  using namespace vrp_reachability;
  const std::uint32_t n = model_.nbCustomers();
  if (set.empty()) return false;
  // Trivial: every member's direct depot arc is listed and saturated.
  bool trivial = true;
  // Saturated direct arcs alone already carry about one unit per member, so no violated cut can
  // exist and the LP is skipped.
  for (std::uint32_t g : set) {
    const VrpArc direct = inbound ? VrpArc{n, g} : VrpArc{g, n};
    const std::vector<VrpArc>& list = inbound ? data_->arcsToCustomer(g) : data_->arcsFromCustomer(g);
    const bool listed = std::binary_search(list.begin(), list.end(), direct, lessArc);
    if (!listed || arcValue(graph, direct.tail, direct.head) < kSaturated) trivial = false;
  }
  if (trivial) return false;

  std::vector<bool> isSource(n + 1, false);
  std::vector<bool> isSink(n + 1, false);
  (inbound ? isSource : isSink)[n] = true;
  for (std::uint32_t g : set) (inbound ? isSink : isSource)[g] = true;
  std::vector<std::vector<std::uint32_t>> successors(n + 1);
  std::vector<bool> involved(n + 1, false);
  std::vector<VrpArc> arcSet;
  for (std::uint32_t g : set) {
    involved[g] = true;
    for (const VrpArc& arc : inbound ? data_->arcsToCustomer(g) : data_->arcsFromCustomer(g)) {
      std::vector<std::uint32_t>& out = successors[arc.tail];
      // Lists of two customers can share arcs. A second column would double the arc's capacity and
      // repeat it in the cut, which VrpArcListCut refuses.
      if (std::find(out.begin(), out.end(), arc.head) != out.end()) continue;
      out.push_back(arc.head);
      involved[arc.tail] = involved[arc.head] = true;
    }
  }

  // Columns in the order of the tails, each tail's heads in insertion order.
  mipsolver::MipSolver lp;
  lp.setIntParameter(mipsolver::kParamLogging, 0);
  lp.setMaximize(true);
  std::vector<VrpArc> columns;
  std::vector<double> capacity;
  for (std::uint32_t i = 0; i <= n; ++i)
    for (std::uint32_t v : successors[i]) {
      columns.push_back({i, v});
      // Arcs of value 0 stay in the network: if they cross the split they must appear in the cut,
      // because other route sets may use them.
      capacity.push_back(arcValue(graph, i, v));
    }
  const auto nbColumns = static_cast<std::int32_t>(columns.size());
  lp.addVariables(nbColumns);
  for (std::int32_t c = 0; c < nbColumns; ++c) {
    lp.setVariableKind(c, mipsolver::BoundKind::Ranged);
    lp.setVariableLower(c, 0.0);
    lp.setVariableUpper(c, capacity[static_cast<std::size_t>(c)]);
    lp.setObjectiveCoefficient(c, isSource[columns[static_cast<std::size_t>(c)].tail] ? 1.0 : 0.0);
  }
  std::vector<std::int32_t> rowOf(n + 1, -1);
  std::int32_t nbRows = 0;
  // Flow is conserved at intermediate customers. Sources and sinks get no row, and the depot is
  // always one of them.
  for (std::uint32_t i = 0; i < n; ++i)
    if (involved[i] && !isSource[i] && !isSink[i]) rowOf[i] = nbRows++;
  lp.addConstraints(nbRows);
  for (std::int32_t r = 0; r < nbRows; ++r) {
    lp.setConstraintKind(r, mipsolver::BoundKind::Fixed);
    lp.setConstraintLower(r, 0.0);
    lp.setConstraintUpper(r, 0.0);
  }
  for (std::int32_t c = 0; c < nbColumns; ++c) {
    const VrpArc& arc = columns[static_cast<std::size_t>(c)];
    if (rowOf[arc.head] >= 0) lp.setCoefficient(rowOf[arc.head], c, 1.0);
    if (rowOf[arc.tail] >= 0) lp.setCoefficient(rowOf[arc.tail], c, -1.0);
  }
  // Grows with the problem: 40 rows and 200 columns allow 2500 iterations.
  lp.setIntOption("simplex_iteration_limit", 10 * (nbRows + nbColumns) + 100);
  VrpMipCallback callback(host_);
  lp.addCallback(&callback);
  ++solved_;
  bool optimal = false;
  try {
    lp.Optimize();
    optimal = lp.getStatus() == mipsolver::SolveStatus::Optimal && !host_.isStopped();
  } catch (const DependencyFailure&) {
    // The callback is a local object, so it is detached on this path too before the exception
    // leaves.
    lp.removeCallback(&callback);
    throw;  // the LP library failed: the task ends
  } catch (const std::exception&) {
    optimal = false;  // a limit or an interruption: no cut
  }
  lp.removeCallback(&callback);
  if (!optimal) return false;
  const double bound = static_cast<double>(set.size());
  // Each member needs one unit. A pair with maximum flow 1.6 is below 2 and goes on; a single
  // customer with flow 1 stops here.
  if (!(lp.getObjectiveValue() + kViolation < bound)) return false;

  // The minimum cut from the optimal flow: the nodes the sources reach in
  // the residual graph, and the arcs leaving them. A cut whose arcs all
  // separate the sources from the sinks holds for every route set whatever
  // the numerics of the solve; its capacity is checked again below.
  std::vector<double> flow(columns.size());
  for (std::int32_t c = 0; c < nbColumns; ++c) flow[static_cast<std::size_t>(c)] = lp.getVariableValue(c);
  std::vector<bool> reached(n + 1, false);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t v = 0; v <= n; ++v)
    if (isSource[v]) {
      reached[v] = true;
      queue.push_back(v);
    }
  while (!queue.empty()) {
    const std::uint32_t u = queue.front();
    queue.pop_front();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const VrpArc& arc = columns[c];
      std::uint32_t next = n + 1;
      // Residual steps go forward along arcs with spare capacity and backward along arcs carrying
      // flow; n + 1 means no step.
      if (arc.tail == u && flow[c] < capacity[c] - kResidual) next = arc.head;
      if (arc.head == u && flow[c] > kResidual) next = arc.tail;
      if (next > n || reached[next]) continue;
      reached[next] = true;
      queue.push_back(next);
    }
  }
  // A reached sink means the flow is not maximal within the tolerance, so the reached set
  // separates nothing.
  for (std::uint32_t v = 0; v <= n; ++v)
    if (isSink[v] && reached[v]) return false;
  std::vector<VrpArc> cutArcs;
  double cutValue = 0;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (reached[columns[c].tail] && !reached[columns[c].head]) {
      cutArcs.push_back(columns[c]);
      // Sums capacities rather than flows, which gives the cut's left side at the LP point.
      // Crossing arcs worth 0.3 and 0.4 give 0.7 against a bound of 1, a violated cut.
      cutValue += capacity[c];
    }
  if (cutArcs.empty() || !(cutValue + kViolation < bound)) return false;
  host_.cutPool().add(
      std::make_unique<VrpReachabilityCut>(model_, std::move(cutArcs), static_cast<std::uint32_t>(set.size())));
  ++count_;
  return true;
}

}  // namespace vorlan
