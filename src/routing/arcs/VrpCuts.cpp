/*
 * Represents cuts as sums over arcs that can be tested, listed and evaluated. The arc-list
 * families store their arcs outright; the capacity and comb cuts store node sets and derive the
 * entering arcs on demand. Constructors reject malformed input, so the const queries check little
 * themselves. For each cut, the coefficient, the arc listing and the evaluation must describe the
 * same sum, and the set families also rely on their sets staying unchanged once the first outside
 * tail has been computed.
 */
#include "routing/arcs/VrpCuts.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace vrp_cuts {

std::string arcText(VrpArc arc) {
  return "(" + std::to_string(arc.tail) + ", " + std::to_string(arc.head) + ")";
}

// The smallest node 0 .. n outside the set, n + 1 when there is none.
std::uint32_t firstNodeOutside(const VrpNodeSet& set) {
  // With members 0, 1 and 3 the answer is 2. The test of v against n comes first and ends the scan
  // when customers and depot are all inside.
  const std::uint32_t n = set.depotNumber();
  std::uint32_t v = 0;
  while (v <= n && set.contains(v)) ++v;
  return v;
}

// Calls visit(arc) for every arc entering the set: tails from `firstTail`
// up to the depot, skipping members, and for each tail the depot (when in
// the set) then the members in insertion order. Tails below firstTail are
// all members, so starting there skips nothing that enters the set.
template <class Visit>
void forEachArcEntering(const VrpNodeSet& set, std::uint32_t firstTail, Visit&& visit) {
  // For depot 4 and members added as 2, then 0, with firstTail 1, the arcs are (1, 2), (1, 0), (3,
  // 2), (3, 0), (4, 2), (4, 0). A firstTail of n + 1 visits nothing.
  const std::uint32_t n = set.depotNumber();
  for (std::uint32_t tail = firstTail; tail <= n; ++tail) {
    if (set.contains(tail)) continue;
    if (set.hasDepot()) visit(VrpArc{tail, n});
    for (const std::uint32_t head : set.members()) visit(VrpArc{tail, head});
  }
}

// The range check refuses nodes past the depot, which belong to no arc of this graph. A loop never
// enters, as its one node cannot be both outside and inside.
bool enters(const VrpNodeSet& set, VrpArc arc) noexcept {
  const std::uint32_t n = set.depotNumber();
  if (arc.tail > n || arc.head > n) return false;
  return !set.contains(arc.tail) && set.contains(arc.head);
}

void checkDepotNumber(const char* family, const VrpNodeSet& set, const VrpModel& model) {
  // The depot's number equals the customer count. With a set of another size, the node taken for
  // the depot here would be a customer there, or lie beyond its graph.
  if (set.depotNumber() != model.nbCustomers())
    throw std::invalid_argument(std::string(family) + ": a node set with depot number " +
                                std::to_string(set.depotNumber()) + " for a model of " +
                                std::to_string(model.nbCustomers()) + " customers.");
}

}  // namespace vrp_cuts

const char* vrpCutTypeName(VrpCutType type) noexcept {
  switch (type) {
    case VrpCutType::Capacity: return "Capacity";
    case VrpCutType::Cover: return "Cover";
    case VrpCutType::Clique: return "Clique";
    case VrpCutType::Reachability: return "Reachability";
    case VrpCutType::Tournament: return "Tournament";
    case VrpCutType::Comb: return "Comb";
  }
  // Reached only by a value outside the enumerators. Having no default label lets a compiler warn
  // when a new type lacks its case.
  return "Unknown";
}

const char* vrpCutOriginName(VrpCutOrigin origin) noexcept {
  switch (origin) {
    case VrpCutOrigin::Integrity: return "Integrity";
    case VrpCutOrigin::Capacity: return "Capacity";
    case VrpCutOrigin::TimeWindows: return "TimeWindows";
  }
  return "Unknown";
}

// ---------------------------------------------------------------------------
// VrpNodeSet

VrpNodeSet::VrpNodeSet(const VrpNodeSet& other)
    : members_(other.members_),
      membership_(other.membership_),
      hasDepot_(other.hasDepot_),
      depotNumber_(other.depotNumber_) {}

// Copies the contents but not the observer, and drops the target's own: whoever watched the old
// contents would otherwise be told of changes to a set it never measured. Self-assignment returns
// early and keeps the observer.
VrpNodeSet& VrpNodeSet::operator=(const VrpNodeSet& other) {
  if (this == &other) return *this;
  members_ = other.members_;
  membership_ = other.membership_;
  hasDepot_ = other.hasDepot_;
  depotNumber_ = other.depotNumber_;
  observer_ = nullptr;
  return *this;
}

void VrpNodeSet::add(std::uint32_t v) {
  // The depot is held as a flag and never enters members_, so code that walks the members has to
  // handle it separately.
  if (v == depotNumber_) {
    if (hasDepot_) return;
    hasDepot_ = true;
  } else {
    if (v > depotNumber_)
      throw std::invalid_argument("VrpNodeSet::add: node " + std::to_string(v) + " is beyond the depot " +
                                  std::to_string(depotNumber_) + ".");
    // A repeated node returns before the notification, so the observer hears of each real change
    // once and members_ holds no duplicates.
    if (contains(v)) return;
    if (v >= membership_.size()) membership_.resize(static_cast<std::size_t>(v) + 1, false);
    members_.push_back(v);
    membership_[v] = true;
  }
  // Sent after the update, so an observer that looks at the set already finds the node in it.
  if (observer_ != nullptr) observer_->onNodeAdded(v);
}

void VrpNodeSet::removeDepot() {
  // Removing an absent depot changes nothing, so the observer must not be told.
  if (!hasDepot_) return;
  hasDepot_ = false;
  if (observer_ != nullptr) observer_->onDepotRemoved();
}

// ---------------------------------------------------------------------------
// Arc-list families

VrpArcListCut::VrpArcListCut(const char* family, std::vector<VrpArc> arcs, std::optional<std::uint32_t> maxNode)
    : arcs_(std::move(arcs)) {
  for (std::size_t i = 0; i < arcs_.size(); ++i) {
    const VrpArc arc = arcs_[i];
    if (arc.tail == arc.head)
      throw std::invalid_argument(std::string(family) + ": the loop " + vrp_cuts::arcText(arc) + " is not an arc.");
    // Without a maxNode only loops and duplicates are refused, and node numbers go unchecked.
    if (maxNode && (arc.tail > *maxNode || arc.head > *maxNode))
      throw std::invalid_argument(std::string(family) + ": the arc " + vrp_cuts::arcText(arc) +
                                  " leaves the graph of depot " + std::to_string(*maxNode) + ".");
    // Compares each arc with all earlier ones, which is quadratic: 10 arcs take 45 comparisons. A
    // duplicate would be counted twice by evaluate() while coefficient() still said 1.
    for (std::size_t j = 0; j < i; ++j) {
      if (arcs_[j] == arc)
        throw std::invalid_argument(std::string(family) + ": the arc " + vrp_cuts::arcText(arc) +
                                    " is listed twice.");
    }
  }
}

bool VrpArcListCut::containsArc(VrpArc arc) const {
  for (const VrpArc a : arcs_) {
    if (a == arc) return true;
  }
  return false;
}

std::optional<double> VrpArcListCut::coefficient(VrpArc arc) const {
  if (containsArc(arc)) return 1.0;
  // An empty result means that the arc is not part of the cut.
  return std::nullopt;
}

void VrpArcListCut::forEachArc(VrpArcVisitor visit) const {
  for (const VrpArc a : arcs_) visit(a);
}

double VrpArcListCut::evaluate(VrpArcValue value) const {
  double sum = 0.0;
  for (const VrpArc a : arcs_) sum += value(a);
  return sum;
}

VrpCoverCut::VrpCoverCut(VrpCutOrigin origin, std::vector<VrpArc> arcs)
    : VrpArcListCut("VrpCoverCut", std::move(arcs), std::nullopt), origin_(origin) {
  // The parameter was moved into the base and also hides the accessor of the same name, so the
  // stored list has to be reached through this.
  if (this->arcs().empty()) throw std::invalid_argument("VrpCoverCut: a cover cut needs at least one arc.");
}

namespace vrp_cuts {

// Lists each pair of customers in path order, not just neighbours: the path 3, 7, 5 gives (3, 7),
// (3, 5) and (7, 5).
std::vector<VrpArc> tournamentArcs(const std::vector<std::uint32_t>& path) {
  if (path.size() < 2)
    throw std::invalid_argument("VrpTournamentCut: a path of " + std::to_string(path.size()) +
                                " customers; at least two are needed.");
  std::vector<VrpArc> arcs;
  // The number of pairs, k(k - 1) / 2: 4 customers give 6 arcs.
  arcs.reserve(path.size() * (path.size() - 1) / 2);
  for (std::size_t a = 0; a < path.size(); ++a) {
    for (std::size_t b = a + 1; b < path.size(); ++b) {
      // Every pair is compared, so any repeat is found, even between customers far apart on the
      // path.
      if (path[a] == path[b])
        throw std::invalid_argument("VrpTournamentCut: customer " + std::to_string(path[a]) +
                                    " appears twice in the path.");
      arcs.push_back(VrpArc{path[a], path[b]});
    }
  }
  return arcs;
}

}  // namespace vrp_cuts

// The base is built first, so tournamentArcs has already refused paths of fewer than two customers
// and the bound cannot be negative. Driving a path of k customers uses k - 1 of the arcs, one more
// than the bound: 3 customers give a bound of 1.
VrpTournamentCut::VrpTournamentCut(const std::vector<std::uint32_t>& path)
    : VrpArcListCut("VrpTournamentCut", vrp_cuts::tournamentArcs(path), std::nullopt),
      bound_(static_cast<double>(path.size()) - 2.0) {}

// Passing the customer count as the largest node admits arcs at the depot and refuses those beyond
// it.
VrpReachabilityCut::VrpReachabilityCut(const VrpModel& model, std::vector<VrpArc> arcs, std::uint32_t count)
    : VrpArcListCut("VrpReachabilityCut", std::move(arcs), model.nbCustomers()), model_(model), count_(count) {}

// Room for one arc into each customer and as many into the depot: 50 customers give 100.
double VrpReachabilityCut::upperBound() const { return 2.0 * static_cast<double>(model_.nbCustomers()); }

// ---------------------------------------------------------------------------
// VrpCapacityCut

VrpCapacityCut::VrpCapacityCut(const VrpModel& model, VrpCutOrigin origin, const std::vector<std::uint32_t>& nodes,
                               double lowerBound)
    : model_(model), origin_(origin), set_(model.nbCustomers()), lowerBound_(lowerBound), firstTail_(0) {
  // The set is made with the model's own depot number, so add() does the checking: it refuses
  // nodes beyond the depot, ignores repeats and takes n as the depot.
  for (const std::uint32_t v : nodes) set_.add(v);
  // Has to follow the last change to the set, since the arc walk starts at this tail.
  firstTail_ = vrp_cuts::firstNodeOutside(set_);
}

VrpCapacityCut::VrpCapacityCut(const VrpModel& model, VrpCutOrigin origin, const VrpNodeSet& set, double lowerBound)
    : model_(model), origin_(origin), set_(set), lowerBound_(lowerBound), firstTail_(0) {
  // A ready-made set may come from another model, so its depot number is compared here, unlike in
  // the constructor above.
  vrp_cuts::checkDepotNumber("VrpCapacityCut", set_, model);
  firstTail_ = vrp_cuts::firstNodeOutside(set_);
}

bool VrpCapacityCut::containsArc(VrpArc arc) const { return vrp_cuts::enters(set_, arc); }

std::optional<double> VrpCapacityCut::coefficient(VrpArc arc) const {
  if (vrp_cuts::enters(set_, arc)) return 1.0;
  return std::nullopt;
}

void VrpCapacityCut::forEachArc(VrpArcVisitor visit) const {
  vrp_cuts::forEachArcEntering(set_, firstTail_, visit);
}

double VrpCapacityCut::upperBound() const { return 2.0 * static_cast<double>(model_.nbCustomers()); }

// Reads a value for each arc from an outside node to an inside one: a set of 10 among 100
// customers has 91 outside nodes, depot included, and so 910 arcs.
double VrpCapacityCut::evaluate(VrpArcValue value) const {
  double sum = 0.0;
  vrp_cuts::forEachArcEntering(set_, firstTail_, [&](VrpArc arc) { sum += value(arc); });
  return sum;
}

// ---------------------------------------------------------------------------
// VrpCombCut

VrpCombCut::VrpCombCut(const VrpModel& model, std::vector<VrpNodeSet> sets, double lowerBound)
    : model_(model), sets_(std::move(sets)), lowerBound_(lowerBound), upperBound_(0.0) {
  if (sets_.empty()) throw std::invalid_argument("VrpCombCut: a comb needs at least its handle.");
  const double trucks = static_cast<double>(model.nbTrucks());
  firstTails_.reserve(sets_.size());
  for (VrpNodeSet& set : sets_) {
    vrp_cuts::checkDepotNumber("VrpCombCut", set, model);
    set.setObserver(nullptr);  // moved-in sets keep theirs; the cut never changes a set
    // Kept in step with sets_: entry i belongs to set i, and the arc walks below pair them by
    // index.
    firstTails_.push_back(vrp_cuts::firstNodeOutside(set));
    // Each set adds its customers, and one with the depot also 1 plus the trucks. With 3 trucks, a
    // handle of 5 customers and a tooth of 4 customers and the depot give 5 + 8 = 13.
    upperBound_ += static_cast<double>(set.members().size()) + (set.hasDepot() ? 1.0 + trucks : 0.0);
  }
}

// Counts the sets that the arc enters, handle and teeth alike. An arc from outside both into a
// customer shared by the handle and one tooth counts 2; one from the rest of the handle into that
// customer counts 1.
std::uint32_t VrpCombCut::entries(VrpArc arc) const noexcept {
  std::uint32_t count = 0;
  for (const VrpNodeSet& set : sets_) {
    if (vrp_cuts::enters(set, arc)) ++count;
  }
  return count;
}

bool VrpCombCut::containsArc(VrpArc arc) const { return entries(arc) > 0; }

std::optional<double> VrpCombCut::coefficient(VrpArc arc) const {
  const std::uint32_t count = entries(arc);
  if (count == 0) return std::nullopt;
  return static_cast<double>(count);
}

void VrpCombCut::forEachArc(VrpArcVisitor visit) const {
  // An arc that enters several sets is visited once for each, so a visitor must add up repeats to
  // arrive at coefficient().
  for (std::size_t i = 0; i < sets_.size(); ++i) vrp_cuts::forEachArcEntering(sets_[i], firstTails_[i], visit);
}

double VrpCombCut::evaluate(VrpArcValue value) const {
  double sum = 0.0;
  // Summing set by set weights each arc by the number of sets it enters, which is its coefficient.
  for (std::size_t i = 0; i < sets_.size(); ++i)
    vrp_cuts::forEachArcEntering(sets_[i], firstTails_[i], [&](VrpArc arc) { sum += value(arc); });
  return sum;
}

}  // namespace vorlan
