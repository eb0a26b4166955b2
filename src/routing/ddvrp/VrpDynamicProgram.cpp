// Construction, states, transitions and arc costs of the routing dynamic
// program. The relaxation choice and the rounders are in VrpRounders.cpp,
// the conflicts and the flow view in VrpConflicts.cpp.
#include "routing/ddvrp/VrpDynamicProgram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"

namespace vorlan {

namespace vrp_dynamic_program {

constexpr std::uint64_t kMurmurMultiplier = 0xc6a4a7935bd1e995ULL;

// Multiplication carries changes upwards only, so the shift brings the high bits down before the
// second multiplication.
std::uint64_t mix(std::uint64_t k) {
  k *= kMurmurMultiplier;
  k ^= k >> 47;
  return k * kMurmurMultiplier;
}

// The result depends on the order of the values. The added constant keeps a zero hash from staying
// zero when zeros are fed in, so runs of zeros of different lengths still change it.
void combine(std::uint64_t& h, std::uint64_t k) {
  h ^= mix(k);
  h *= kMurmurMultiplier;
  h += 0xe6546b64;
}

// Equality compares numbers with ==, under which both zeros are equal, so they must also hash
// alike.
std::uint64_t doubleBits(double x) {
  if (x == 0) return 0;  // 0.0 and -0.0 alike
  return std::bit_cast<std::uint64_t>(x);
}

// The comparison is exact, because a tolerance would not be transitive and could not agree with
// the hash. A NaN makes the vectors differ, even from themselves.
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// An absolute slack added to due times and to the return deadline, so that rounding errors in
// summed travel times do not refuse an arc that just fits.
constexpr double kTimeTolerance = 1e-6;

// The largest multiple of the rounder not above x (x itself when it is
// negative, not finite or beyond the 32-bit range): rounding only ever
// lowers a resource.
double roundDown(double x, std::int64_t rounder) {
  // The negated comparison also catches NaN, and the upper limit keeps the conversion to an
  // integer in range. A rounder of 1 or less means no rounding.
  if (rounder <= 1 || !(x >= 0) || x >= 2147483647.0) return x;
  const std::int64_t g = static_cast<std::int64_t>(std::floor(x));
  // With x = 17.6 and rounder 5, g is 17 and g % 5 is 2, so 15.6 is floored to 15.
  return std::floor(x - static_cast<double>(g % rounder));
}

}  // namespace vrp_dynamic_program

// --- states ------------------------------------------------------------------------

bool VrpStateEqual::operator()(const VrpState& a, const VrpState& b) const {
  // The single numbers are compared before the load vector and the visited set, so most unequal
  // pairs can be told apart cheaply.
  return a.kind == b.kind && a.family == b.family && a.member == b.member && a.node == b.node && a.time == b.time &&
         vrp_dynamic_program::sameNumbers(a.loads, b.loads) && a.visited == b.visited;
}

std::size_t VrpStateHash::operator()(const VrpState& s) const {
  namespace dp = vrp_dynamic_program;
  // The hash reads the same fields as VrpStateEqual. A field added to one has to be considered in
  // the other, or equal states may land in different buckets.
  std::uint64_t h = 0;
  dp::combine(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.kind)));
  dp::combine(h, s.family);
  dp::combine(h, s.member);
  dp::combine(h, s.node);
  std::uint64_t loads = 0;
  for (const double x : s.loads) dp::combine(loads, dp::doubleBits(x));
  dp::combine(h, loads);
  // The size of the set is the starting value, so sets with the same words but different sizes
  // hash apart.
  std::uint64_t bits = s.visited.size();
  std::uint64_t blocks = 0;
  for (const std::uint32_t w : s.visited.words()) dp::combine(blocks, w);
  dp::combine(bits, blocks);
  dp::combine(h, bits);
  dp::combine(h, dp::doubleBits(s.time));
  return static_cast<std::size_t>(h);
}

void writeDotLabel(std::ostream& out, const VrpState& state) {
  static const char* const kNames[] = {"root", "start", "visit", "end", "terminal"};
  // Guards the index into kNames. The braces and angle brackets written below are escaped because
  // Graphviz gives them a meaning in record labels.
  const bool named = state.kind >= 0 && state.kind <= 4;
  out << (named ? kNames[state.kind] : "?") << " f" << state.family << " m" << state.member << " n" << state.node
      << " t" << state.time << " \\{";
  bool first = true;
  state.visited.forEachSet([&](std::uint32_t c) {
    out << (first ? "" : ",") << c;
    first = false;
  });
  out << "\\} \\<";
  for (std::size_t i = 0; i < state.loads.size(); ++i) out << (i == 0 ? "" : ",") << state.loads[i];
  out << "\\>";
}

void writeDotLabel(std::ostream& out, const VrpLabel& label) { out << label.kind << ':' << label.index; }

// --- demands -----------------------------------------------------------------------

std::uint32_t VrpDemandView::nbDimensions() const {
  // Plain capacity constraints take the first dimension numbers and incremental ones follow. With
  // 2 plain and 1 incremental constraint, dimension 2 is incremental constraint 0.
  return static_cast<std::uint32_t>(model->capacityConstraints.size() + model->incrementalCapacityConstraints.size());
}

double VrpDemandView::demand(std::uint32_t d, std::uint32_t c) const {
  const std::size_t plain = model->capacityConstraints.size();
  return d < plain ? model->capacityConstraints[d].demands[c] : model->incrementalCapacityConstraints[d - plain].demands[c];
}

// A type without a format, or a format without an entry for the dimension, yields minus infinity,
// which lies below every finite load, rather than an out-of-range read.
double VrpDemandView::capacity(std::uint32_t t, std::uint32_t d) const {
  const VrpModel::TruckType& type = model->truckTypes[t];
  if (type.formatIndex >= model->truckFormats.size()) return -std::numeric_limits<double>::infinity();
  const TruckFormat& format = model->truckFormats[type.formatIndex];
  const std::size_t plain = model->capacityConstraints.size();
  if (d < plain) return d < format.capacities.size() ? format.capacities[d] : -std::numeric_limits<double>::infinity();
  const std::size_t k = d - plain;
  return k < format.incrementalCapacities.size() ? format.incrementalCapacities[k]
                                                 : -std::numeric_limits<double>::infinity();
}

// --- construction ------------------------------------------------------------------

VrpDynamicProgram::VrpDynamicProgram(const VrpModel& model) : model_(&model), n_(model.nbCustomers()) {
  if (model.truckTypes.empty()) throw std::invalid_argument("routing dynamic program: the model has no truck type");
  // Has to be set before chooseTrackedDimension and nbDimensions, which read the model through the
  // view.
  demandView.model = model_;
  chooseTrackedDimension();
  maxRouteLengthByTime = model.maxRouteLengthByTime();
  ignoreTime = false;
  timeCompatibleFraction = model.timeCompatibleArcRatio();
  maxRouteLengthByCapacity = model.maxRouteLengthByCapacity();
  const std::uint32_t dims = demandView.nbDimensions();
  demandMaxima.assign(dims, {0.0, 0.0});
  for (std::uint32_t d = 0; d < dims; ++d) {
    // Keeps the two largest positive demands of the dimension. A tie fills both places: demands 4,
    // 9, 9 give 9 and 9. With fewer than two positive demands the rest stays zero.
    auto& [largest, second] = demandMaxima[d];
    for (std::uint32_t c = 0; c < n_; ++c) {
      const double x = demandView.demand(d, c);
      if (x > largest) {
        second = largest;
        largest = x;
      } else if (x > second) {
        second = x;
      }
    }
  }
  ignoreCapacity = false;
  // A positive count settles it. Otherwise the predecessor sets are searched until one is not
  // empty.
  hasPrecedences_ = model.nbPrecedences > 0;
  for (std::uint32_t c = 0; c < n_ && !hasPrecedences_ && c < model.predecessors.size(); ++c)
    hasPrecedences_ = model.predecessors[c].any();
  returnDeadline_ = model.horizon;
  // The families have to exist before their route bounds are computed, since
  // computeFamilyRouteBounds lowers the maxCustomers values that grouping sets up.
  groupTruckTypes();
  computeFamilyRouteBounds();
  quantityRounder = initialQuantityRounder();
  timeRounder = initialTimeRounder();
  tuneRelaxation();
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    if (hasTimeWindows() && (ignoreCapacity || !hasCapacities())) {
      *os << "Column elimination: Ignoring capacity in initial relaxation, time rounder: " << timeRounder << std::endl;
    }
    if (hasCapacities() && (ignoreTime || !hasTimeWindows())) {
      *os << "Column elimination: Ignoring time in initial relaxation, quantity rounder: " << quantityRounder
          << std::endl;
    }
  }
}

VrpDynamicProgram::~VrpDynamicProgram() = default;

// States built by transition follow the load in one dimension, the one with the highest total
// demand per truck capacity. Totals 100 and 90 with capacities 20 and 10 give 5 and 9, so the
// second is tracked. The first wins a tie, and dimension 0 stays if no ratio is above zero.
void VrpDynamicProgram::chooseTrackedDimension() {
  const VrpModel& m = *model_;
  const std::uint32_t dims = demandView.nbDimensions();
  const std::size_t plain = m.capacityConstraints.size();
  double best = 0;
  demandView.trackedDimension = 0;
  for (std::uint32_t d = 0; d < dims; ++d) {
    double total = 0;
    double capacity = 0;
    if (d < plain) {
      total = m.capacityConstraints[d].totalDemand;
      capacity = m.capacityConstraints[d].truckCapacity;
    } else {
      const CapacityConstraint& cc = m.incrementalCapacityConstraints[d - plain];
      for (const double x : cc.demands)
        if (x > 0) total += x;
      capacity = cc.truckCapacity;
    }
    const double ratio = total / capacity;
    if (ratio > best) {
      best = ratio;
      demandView.trackedDimension = d;
    }
  }
}

// Types that pass share a family, and cost() prices an arc between customers with one type for the
// whole family. A field that changes such a cost therefore belongs in this comparison.
bool VrpDynamicProgram::sameCustomerCosts(std::uint32_t a, std::uint32_t b) const {
  const VrpModel::TruckType& x = model_->truckTypes[a];
  const VrpModel::TruckType& y = model_->truckTypes[b];
  return x.arcMatrix == y.arcMatrix && x.arcWeight == y.arcWeight && x.nodeCosts == y.nodeCosts &&
         x.nodeWeight == y.nodeWeight && x.perArcCost == y.perArcCost && x.depotIsNode == y.depotIsNode;
}

// Types that pass as well share a member, and cost() prices depot arcs with the member's first
// type. The customers they can serve must also agree, which takes a scan over the customers.
bool VrpDynamicProgram::sameDepotData(std::uint32_t a, std::uint32_t b) const {
  const VrpModel::TruckType& x = model_->truckTypes[a];
  const VrpModel::TruckType& y = model_->truckTypes[b];
  if (x.depotOutCosts != y.depotOutCosts || !(x.depotOutWeight == y.depotOutWeight)) return false;
  if (x.depotInCosts != y.depotInCosts || !(x.depotInWeight == y.depotInWeight)) return false;
  if (!(x.perRouteCost == y.perRouteCost)) return false;
  for (std::uint32_t c = 0; c < n_; ++c)
    if (model_->canServe(a, c) != model_->canServe(b, c)) return false;
  return true;
}

void VrpDynamicProgram::groupTruckTypes() {
  const std::uint32_t nbTypes = model_->nbTruckTypes();
  const std::uint32_t dims = demandView.nbDimensions();
  memberOfTruckType.assign(nbTypes, 0);
  std::vector<std::uint32_t> memberRepresentative;
  for (std::uint32_t t = 0; t < nbTypes; ++t) {
    std::uint32_t f = 0;
    while (f < families.size() && !sameCustomerCosts(families[f].representative, t)) ++f;
    if (f == families.size()) {
      TruckDistanceFamily family;
      family.index = f;
      // Starts at the number of customers, the loosest bound. computeFamilyRouteBounds lowers it
      // for each dimension.
      family.maxCustomers = n_;
      family.maxCapacity.assign(dims, 0.0);
      family.representative = t;
      families.push_back(std::move(family));
    }
    TruckDistanceFamily& family = families[f];
    // The largest value stands for "no member found", as 0 is a valid member index.
    std::uint32_t m = std::numeric_limits<std::uint32_t>::max();
    for (const std::uint32_t candidate : family.members)
      if (sameDepotData(memberRepresentative[candidate], t)) {
        m = candidate;
        break;
      }
    if (m == std::numeric_limits<std::uint32_t>::max()) {
      m = static_cast<std::uint32_t>(members.size());
      TruckDistanceFamilyMember member;
      member.index = m;
      member.family = f;
      member.maxCapacity.assign(dims, 0.0);
      members.push_back(std::move(member));
      // Grows in step with members, so that it can be indexed by member number.
      memberRepresentative.push_back(t);
      family.members.push_back(m);
    }
    TruckDistanceFamilyMember& member = members[m];
    member.truckTypes.push_back(t);
    // Truck counts add up over the types of a member, and arcCapacity uses the sum to limit how
    // many routes start there.
    member.nbTrucks += model_->truckTypes[t].nbTrucks;
    family.nbTrucks += model_->truckTypes[t].nbTrucks;
    for (std::uint32_t d = 0; d < dims; ++d) {
      const double capacity = demandView.capacity(t, d);
      // The first truck type sets the value, so that a family of types
      // without capacity keeps -infinity rather than 0.
      if (member.truckTypes.size() == 1 || capacity > member.maxCapacity[d] || std::isnan(capacity))
        member.maxCapacity[d] = capacity;
      // The first type of the family sets the value here, and later types can raise it. The maxima
      // are taken per dimension, so they may belong to different types.
      if ((member.truckTypes.size() == 1 && family.members.size() == 1) || capacity > family.maxCapacity[d] ||
          std::isnan(capacity))
        family.maxCapacity[d] = capacity;
    }
    memberOfTruckType[t] = m;
  }
}

// Taking the smallest demands first gives the largest number of customers that fit. Demands 5, 2,
// 4, 3 with capacity 9 sort to 2, 3, 4, 5: the first three sum to 9, the fourth would make 14, so
// the bound is 3. The tightest dimension decides.
void VrpDynamicProgram::computeFamilyRouteBounds() {
  const std::uint32_t dims = demandView.nbDimensions();
  std::vector<double> sorted(n_);
  for (std::uint32_t d = 0; d < dims; ++d) {
    for (std::uint32_t c = 0; c < n_; ++c) sorted[c] = demandView.demand(d, c);
    std::sort(sorted.begin(), sorted.end());
    for (TruckDistanceFamily& family : families) {
      std::uint32_t count = 0;
      double sum = 0;
      while (count < n_ && !exceeds(sum + sorted[count], family.maxCapacity[d])) sum += sorted[count++];
      family.maxCustomers = std::min(family.maxCustomers, count);
    }
  }
}

// --- time and load tests ----------------------------------------------------------

bool VrpDynamicProgram::exceeds(double load, double capacity) {
  // A NaN load counts as too much, so that it is refused. Loads slightly above the capacity pass
  // through the approximate comparison, which absorbs summation errors.
  if (std::isnan(load)) return true;
  if (load <= capacity) return false;
  return !approxEqual(load, capacity, 1e-6);
}

// Service starts at arrival or at the ready time, whichever is later, and the state stores when it
// ends. Leaving at 10 with travel 5, ready time 20 and service 3 gives max(20, 15) + 3 = 23. Index
// i may be n_ for the depot.
double VrpDynamicProgram::finishTime(std::uint32_t i, std::uint32_t c, double time) const {
  const TimeWindow& w = model_->timeWindows[c];
  return std::max(w.readyTime, model_->travelTime(i, c) + time) + w.serviceTime;
}

// The due time is compared with the end of service, not its start. Writing the test as a negated
// <= makes a NaN finish count as missed.
bool VrpDynamicProgram::missesWindow(std::uint32_t c, double finish) const {
  return !(finish <= model_->timeWindows[c].dueTime + vrp_dynamic_program::kTimeTolerance);
}

bool VrpDynamicProgram::missesReturn(std::uint32_t v, double time) const {
  return !(model_->travelTime(v, n_) + time <= returnDeadline_ + vrp_dynamic_program::kTimeTolerance);
}

// Tests the tracked dimension only; checkTransition covers the others along a path. An empty load
// vector means that the state tracks no load, and then everything fits.
bool VrpDynamicProgram::loadFits(const std::vector<double>& loads, std::uint32_t c,
                                 const std::vector<double>& maxCapacity) const {
  if (loads.empty()) return true;
  const std::uint32_t d = demandView.trackedDimension;
  return !exceeds(loads[d] + demandView.demand(d, c), maxCapacity[d]);
}

// At the start the member is still known, so its own truck types and maximum capacity are used,
// which is tighter than the family's.
bool VrpDynamicProgram::firstCustomerFeasible(const VrpState& s, std::uint32_t m, std::uint32_t c) const {
  if (s.visited.test(c)) return false;
  bool starts = false;
  for (const std::uint32_t t : members[m].truckTypes)
    if (!model_->isFirstArcForbidden(t, c, 0)) {
      starts = true;
      break;
    }
  if (!starts) return false;
  if (!ignoreCapacity && !loadFits(s.loads, c, members[m].maxCapacity)) return false;
  if (hasTimeWindows() && !ignoreTime && missesWindow(c, finishTime(n_, c, s.time))) return false;
  return true;
}

bool VrpDynamicProgram::nextCustomerFeasible(const VrpState& s, std::uint32_t c) const {
  if (s.visited.test(c)) return false;
  const TruckDistanceFamily& family = families[s.family];
  bool admitted = false;
  // The state at a customer no longer knows its member, so the arc is open if one truck type of
  // the whole family may drive it.
  for (const std::uint32_t m : family.members) {
    for (const std::uint32_t t : members[m].truckTypes)
      if (!model_->isArcForbidden(t, s.node, c, 0)) {
        admitted = true;
        break;
      }
    if (admitted) break;
  }
  if (!admitted) return false;
  if (!ignoreCapacity && hasCapacities() && !loadFits(s.loads, c, family.maxCapacity)) return false;
  if (hasTimeWindows()) {
    if (!ignoreTime) {
      if (missesWindow(c, finishTime(s.node, c, s.time))) return false;
    } else if (!model_->canFollowInTime(s.node, c)) {
      return false;
    }
  }
  return true;
}

// Asks whether some type of member m may end here and whether the member's largest capacity holds
// the load. The two answers may come from different types, so forEachLabel tests each type again.
bool VrpDynamicProgram::returnFeasible(const VrpState& s, std::uint32_t m) const {
  bool ends = false;
  for (const std::uint32_t t : members[m].truckTypes)
    if (!model_->isLastArcForbidden(t, s.node, 0)) {
      ends = true;
      break;
    }
  if (!ends) return false;
  if (!ignoreCapacity && !s.loads.empty()) {
    const std::uint32_t d = demandView.trackedDimension;
    if (exceeds(s.loads[d], members[m].maxCapacity[d])) return false;
  }
  if (hasTimeWindows() && !ignoreTime && missesReturn(s.node, s.time)) return false;
  return true;
}

// --- the state space ---------------------------------------------------------------

VrpState VrpDynamicProgram::rootState() {
  VrpState root;
  root.kind = kVrpRoot;
  root.visited = VrpBitset(n_);
  return root;
}

unsigned VrpDynamicProgram::nbLayers() { return std::min(maxRouteLengthByTime, maxRouteLengthByCapacity) + 2; }

void VrpDynamicProgram::forEachLabel(const VrpState& s, const std::function<void(VrpLabel)>& visit, unsigned depth) {
  const std::uint32_t nbM = nbMembers();
  // Labels follow the fixed order of a route: start a member, visit customers, return with a truck
  // type, close. An ended route has one way on and the terminal none.
  switch (s.kind) {
    case kVrpRoot:
      for (std::uint32_t m = 0; m < nbM; ++m) visit(VrpLabel{kVrpStartLabel, static_cast<std::int32_t>(m)});
      return;
    case kVrpRouteStarted:
    case kVrpAtCustomer: {
      const TruckDistanceFamily& family = families[s.family];
      // Past this depth no further visits are offered, but the return labels below are, so a route
      // at the limit can still end.
      const std::uint32_t limit = std::min(maxRouteLengthByTime, family.maxCustomers + 1);
      if (depth < limit) {
        for (std::uint32_t c = 0; c < n_; ++c) {
          const bool feasible =
              s.kind == kVrpRouteStarted ? firstCustomerFeasible(s, s.member, c) : nextCustomerFeasible(s, c);
          if (feasible) visit(VrpLabel{kVrpVisitLabel, static_cast<std::int32_t>(c)});
        }
      }
      if (s.kind == kVrpRouteStarted) {
        // The empty route, for every truck type of the member.
        for (const std::uint32_t t : members[s.member].truckTypes)
          visit(VrpLabel{kVrpReturnLabel, static_cast<std::int32_t>(t * nbM + s.member)});
        return;
      }
      // Here the type is fixed, so its own capacity counts. If a member has types with capacities
      // 10 and 20, a load of 15 passes returnFeasible, yet only the second type gets a label.
      const std::uint32_t d = demandView.trackedDimension;
      for (const std::uint32_t m : family.members) {
        if (!returnFeasible(s, m)) continue;
        for (const std::uint32_t t : members[m].truckTypes) {
          if (model_->isLastArcForbidden(t, s.node, 0)) continue;
          if (!s.loads.empty() && exceeds(s.loads[d], demandView.capacity(t, d))) continue;
          visit(VrpLabel{kVrpReturnLabel, static_cast<std::int32_t>(t * nbM + m)});
        }
      }
      return;
    }
    case kVrpRouteEnded:
      visit(VrpLabel{kVrpCloseLabel, static_cast<std::int32_t>(n_)});
      return;
    default:
      return;
  }
}

VrpState VrpDynamicProgram::transition(const VrpState& s, VrpLabel label) {
  const std::uint32_t nbM = nbMembers();
  switch (label.kind) {
    case kVrpStartLabel: {
      VrpState next = s;
      const std::uint32_t m = static_cast<std::uint32_t>(label.index);
      next.kind = kVrpRouteStarted;
      next.family = members[m].family;
      next.member = m;
      next.node = n_;
      // The loads are sized only if capacity is tracked. A vector left empty tells loadFits and
      // the visit step to skip the load.
      if (!ignoreCapacity) next.loads.resize(demandView.nbDimensions(), 0.0);
      return next;
    }
    case kVrpVisitLabel: {
      const std::uint32_t c = static_cast<std::uint32_t>(label.index);
      VrpState next = s;
      if (s.kind == kVrpRouteStarted) {
        next.kind = kVrpAtCustomer;
        // The value nbM means "no member". Dropping the member lets routes of different groups in
        // one family reach the same customer state.
        next.member = nbM;
      }
      next.node = c;
      if (!ignoreCapacity && hasCapacities() && !next.loads.empty()) {
        const std::uint32_t d = demandView.trackedDimension;
        const double x = s.loads[d] + demandView.demand(d, c);
        double load = x;
        if (demandView.isPlain(d)) {
          const double r = vrp_dynamic_program::roundDown(x, quantityRounder);
          // The rounded load is used only if it still rises above the old one. From load 10 with
          // rounder 5, demand 6 gives 16, rounded to 15; demand 3 gives 13, which would fall back
          // to 10, so 13 is kept. Otherwise the visit would seem to add nothing.
          if (s.loads[d] < r) load = r;
        }
        next.loads[d] = load;
      }
      if (hasTimeWindows() && !ignoreTime) {
        const double a = finishTime(s.kind == kVrpRouteStarted ? n_ : s.node, c, s.time);
        const TimeWindow& w = model_->timeWindows[c];
        // Service cannot end before ready time plus service time, so rounding does not go below
        // that. With ready time 20, service 3, finish 27 and rounder 10, rounding gives 20 and f
        // becomes 23. If the old time is already 23, the exact 27 is kept so that time moves on.
        const double f = std::max(w.readyTime + w.serviceTime, vrp_dynamic_program::roundDown(a, timeRounder));
        next.time = s.time < f ? f : a;
      }
      // A visit that moves no resource keeps what the state remembers, so
      // that no chain of such visits returns to a state it left.
      const bool progressed = s.kind == kVrpRouteStarted || !(next.time == s.time) ||
                              !vrp_dynamic_program::sameNumbers(next.loads, s.loads);
      // Earlier visits are forgotten here so that states can merge. This lets paths through that
      // visit a customer twice, which checkTransition finds when it replays them with the full
      // set.
      if (progressed) next.visited = VrpBitset(n_);
      next.visited.set(c);
      return next;
    }
    case kVrpReturnLabel: {
      const std::uint32_t k = static_cast<std::uint32_t>(label.index);
      const std::uint32_t m = k % nbM;
      // Built afresh rather than copied, so loads and visits are dropped and routes that end with
      // the same truck type meet in one state. Its node field holds the truck type, which
      // arcCapacity and pathsToRoutes read.
      VrpState next;
      next.kind = kVrpRouteEnded;
      next.family = members[m].family;
      next.member = m;
      next.node = k / nbM;
      next.time = 0;
      return next;
    }
    default:
      break;
  }
  VrpState terminal;
  terminal.kind = kVrpTerminal;
  return terminal;
}

double VrpDynamicProgram::cost(const VrpState& from, VrpLabel /*label*/, const VrpState& to) {
  // Starting a group and closing a route cost nothing; the depot arcs carry the route's costs.
  if (from.kind == kVrpRoot || to.kind == kVrpTerminal) return 0;
  if (from.kind == kVrpRouteStarted || to.kind == kVrpRouteEnded) {
    const std::uint32_t m = from.kind == kVrpRouteStarted ? from.member : to.member;
    // The first type can stand for the whole member because grouping required equal depot data.
    const std::uint32_t t = members[m].truckTypes.front();
    const std::uint32_t start = from.kind == kVrpRouteStarted ? n_ : from.node;
    const std::uint32_t end = to.kind == kVrpRouteEnded ? n_ : to.node;
    // A route that goes straight from start to return is an unused truck and is free.
    if (start == n_ && end == n_) return 0;
    if (start == n_) return model_->depotArcCost(t, end);
    if (end == n_) return model_->returnArcCost(t, start);
    return model_->arcCost(t, start, end);
  }
  // Between customers the member may be unknown, so the price comes from the first type of the
  // family's first member. Grouping by sameCustomerCosts makes that choice valid for the other
  // types too.
  const std::uint32_t t = members[families[from.family].members.front()].truckTypes.front();
  return model_->arcCost(t, from.node, to.node);
}

}  // namespace vorlan
