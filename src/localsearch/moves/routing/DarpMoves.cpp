// The dial-a-ride list moves (see DarpMoves.h). Candidates are filtered by
// cost first (against the best so far, or through the bound handed to the
// best insertion), then by the cached constant-time tests of the
// DarpStructure, and only then by its exact route checks; routes are
// refreshed lazily, when a move is about to read their tables.
#include "localsearch/moves/routing/DarpMoves.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

namespace darp_moves {

// Starting value for every best cost, so the first candidate with a finite cost is accepted
// whatever its sign. It also marks "no insertion found": subtracting a finite gain leaves it
// infinite, and infinity < infinity is false.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The load change of v, 0 for the depot and values outside the tables.
double loadDeltaOf(const DarpData& data, std::int64_t v) noexcept {
  // The range test has to come before the cast: valueAt gives -1 past a route's ends, and -1 as
  // std::size_t would be a huge index.
  return data.inTable(v) ? data.loadDelta[static_cast<std::size_t>(v)] : 0.0;
}

// Narrows to the type the list editor takes. Only for real list values: the -1 used for "no value"
// would turn into 4294967295.
std::uint32_t toValue(std::int64_t v) noexcept { return static_cast<std::uint32_t>(v); }

}  // namespace darp_moves

// ---------------------------------------------------------------------------
// DarpMove

DarpMove::DarpMove(std::string name, int weight, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()) {
  // Set in the body because the base constructor takes weight, Dag and generator but no name.
  name_ = std::move(name);
}

DarpStructure& DarpMove::darp() const noexcept { return structure_->darp(); }

const DarpData& DarpMove::data() const noexcept { return structure_->darp().data(); }

// The cast is unchecked, so `list` must be the node of a list decision; routeOf tests isList
// before it calls this.
const NodeListVar& DarpMove::route(NodeIndex list) const {
  return static_cast<const NodeListVar&>(dag().handler(list));
}

std::int64_t DarpMove::valueAt(NodeIndex list, std::int64_t p) const {
  const NodeListVar& node = route(list);
  if (p < 0 || p >= static_cast<std::int64_t>(node.tentativeLength())) return -1;
  return static_cast<std::int64_t>(node.tentativeElementAt(p));
}

// Takes the pick-up out first and then the delivery from what is left. For A P D B with i = 1 and
// g = 2, the terms are the detour of P between A and D and that of D between A and B; using P as
// D's neighbour would count travel through a value already gone.
double DarpMove::requestRemovalGain(NodeIndex list, std::int64_t i, std::int64_t g) const {
  const DarpData& data = this->data();
  const std::int64_t pickup = valueAt(list, i);
  const std::int64_t delivery = valueAt(list, g);
  const std::int64_t beforeI = valueAt(list, i - 1);
  const std::int64_t beforeG = valueAt(list, g - 1);
  // With the pair adjacent, the delivery's neighbour before is the
  // pick-up's once the pick-up is gone.
  const std::int64_t x = beforeG == pickup ? beforeI : beforeG;
  return data.detour(dag(), beforeI, pickup, valueAt(list, i + 1)) +
         data.detour(dag(), x, delivery, valueAt(list, g + 1));
}

std::uint32_t DarpMove::levelListCount() const {
  return dag().kernel().category(KernelCategory::ListDecisions).countAt(dag().optimizedPriority());
}

// The index runs over the whole category, so i must stay below levelListCount(); this relies on
// the level's lists holding the first indices.
NodeIndex DarpMove::levelList(std::uint32_t i) const {
  return dag().kernel().category(KernelCategory::ListDecisions).at(i);
}

// The picker keeps its picks in `picked`, so it is reset before each request. The result is signed
// to leave room for -1, and callers must test it before casting to NodeIndex.
std::int64_t DarpMove::selectRoute() {
  if (darp().empty()) return -1;
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return -1;
  return static_cast<std::int64_t>(picker.picked.front());
}

// ---------------------------------------------------------------------------
// MoveListDarpRelocate

MoveListDarpRelocate::MoveListDarpRelocate(std::string name, int weight, ListMoveStructure& structure)
    : DarpMove(std::move(name), weight, structure), insertion_(structure.darp()) {}

// Tries each request of the picked route in every other open list, and edits only after the whole
// scan, so the positions it remembers stay valid and a false return has nothing to undo.
bool MoveListDarpRelocate::apply(HeuristicPulsar* /*pulsar*/) {
  const std::int64_t picked = selectRoute();
  if (picked < 0) return false;
  const auto r = static_cast<NodeIndex>(picked);
  DarpStructure& darp = this->darp();
  // The insertion search below reads the cached tables of the target routes, so all of them must
  // be up to date before the first query.
  darp.refreshDirtyRoutes();
  const DarpData& data = this->data();
  const CollectionVarMoveStructure& context = structure_->context();
  const NodeListVar& node = route(r);
  const std::uint32_t n = node.tentativeLength();
  const std::uint32_t lists = levelListCount();

  double best = darp_moves::kInfinity;
  bool found = false;
  std::uint32_t bestPickup = 0;
  std::uint32_t bestDelivery = 0;
  // The last position is left out because a pick-up there could have no delivery behind it.
  // Written as i + 1 < n, the test also holds for an empty route, where n - 1 would wrap around.
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const std::int64_t e = valueAt(r, i);
    if (!data.pickup(e)) continue;
    const std::int64_t f = data.partnerOf(e);
    const std::int64_t g = node.tentativePositionOf(f);
    // Covers two cases at once: a partner that is not in this route (negative position) and one
    // that stands before the pick-up.
    if (g < static_cast<std::int64_t>(i)) continue;
    const double gain = requestRemovalGain(r, i, g);
    // An insertion ties the best when it costs best + gain; each target
    // route must beat the cheapest insertion found so far.
    double bound = best + gain;
    double cheapest = darp_moves::kInfinity;
    DarpInsertion choice;
    for (std::uint32_t t = 0; t < lists; ++t) {
      const NodeIndex target = levelList(t);
      // The source is skipped because this move only changes routes, and a closed collection is
      // not offered as a target.
      if (target == r || context.isClosedCollection(target)) continue;
      const DarpInsertion c = insertion_.findBest(target, e, f, bound);
      if (c.found() && c.cost < cheapest) {
        choice = c;
        cheapest = c.cost;
      }
      // Tightens the limit for the remaining routes. With best = -3 and gain = 10 the limit starts
      // at 7; a target costing 6 lowers it to 6, and the total becomes 6 - 10 = -4, which replaces
      // -3.
      bound = std::min(bound, cheapest);
    }
    const double total = cheapest - gain;
    // Strict, so the earliest request wins a tie. When no target took the request, the total is
    // infinite and fails here.
    if (total < best) {
      best = total;
      found = true;
      bestPickup = i;
      bestDelivery = static_cast<std::uint32_t>(g);
      chosen_ = choice;
    }
  }
  if (!found) return false;

  source_ = r;
  lastDelta_ = best;
  ListInsertionHelper& editor = structure_->editor();
  // The delivery stands behind the pick-up, so removing it first leaves the pick-up's position
  // valid.
  editor.removeSegment(r, bestDelivery, 1);
  editor.removeSegment(r, bestPickup, 1);
  const auto target = static_cast<NodeIndex>(chosen_.route);
  // Both positions refer to the target before either insertion, hence the delivery goes first.
  // With pick-up 2 and delivery 4, the delivery enters at 4 and moves to 5 when the pick-up enters
  // at 2. With both at 2, the pick-up still ends up directly before the delivery.
  editor.insertValue(target, chosen_.deliveryPosition, darp_moves::toValue(chosen_.delivery));
  editor.insertValue(target, chosen_.pickupPosition, darp_moves::toValue(chosen_.pickup));
  return true;
}

// ---------------------------------------------------------------------------
// MoveListDarpExchange

MoveListDarpExchange::MoveListDarpExchange(std::string name, int weight, ListMoveStructure& structure)
    : DarpMove(std::move(name), weight, structure), insertion_(structure.darp()) {}

// Completes the swap for one outgoing request (b, c). For each request (s, v) of another route it
// prices b and c in the places of s and v, checks that route exactly, and then looks for the best
// place for s and v in the first route. `best` carries over between calls, so later requests
// compete with earlier ones.
void MoveListDarpExchange::scanOtherRoutes(NodeIndex first, std::uint32_t i, std::uint32_t d, std::int64_t b,
                                           std::int64_t c, double gainR, double& best) {
  DarpStructure& darp = this->darp();
  const DarpData& data = this->data();
  const Dag& dag = this->dag();
  const std::uint32_t lists = levelListCount();
  for (std::uint32_t t = 0; t < lists; ++t) {
    const NodeIndex other = levelList(t);
    if (other == first) continue;
    darp.refreshIfDirty(other);
    const NodeListVar& node = route(other);
    const std::uint32_t n = node.tentativeLength();
    // A signed copy that can be altered in place, so a trial swap needs no edit of the list
    // itself.
    working_.resize(n);
    for (std::uint32_t p = 0; p < n; ++p) working_[p] = static_cast<std::int64_t>(node.tentativeElementAt(p));
    const auto at = [&](std::int64_t p) { return p >= 0 && p < static_cast<std::int64_t>(n) ? working_[p] : -1; };
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::int64_t s = working_[k];
      if (!data.pickup(s)) continue;
      const std::int64_t v = data.partnerOf(s);
      const std::int64_t w = node.tentativePositionOf(v);
      if (w < static_cast<std::int64_t>(k)) continue;
      const std::int64_t x = at(static_cast<std::int64_t>(k) - 1);
      const std::int64_t y = at(k + 1);
      const std::int64_t z = at(w - 1);
      const std::int64_t a = at(w + 1);
      // Same rule as in requestRemovalGain: if s stands directly before v, v's neighbour once s is
      // gone is x.
      const std::int64_t zOut = z == s ? x : z;
      const double gainL = data.detour(dag, x, s, y) + data.detour(dag, zOut, v, a);
      // The incoming pick-up takes s's place and the delivery v's; an
      // adjacent pair stays adjacent.
      const std::int64_t yIn = v == y ? a : y;
      // zOut equals x only for an adjacent pair. For x s v a the cost is then detour(x, b, a) +
      // detour(b, c, a); for x s y z v a it is detour(x, b, y) + detour(z, c, a).
      const std::int64_t zIn = zOut == x ? b : zOut;
      const double insL = data.detour(dag, x, b, yIn) + data.detour(dag, zIn, c, a);
      // The change so far: the other route's new detours less both removal gains. The cost of
      // putting s and v into the first route is still missing and counts as zero in the next test.
      const double ab = insL - gainR - gainL;
      if (!(ab < best)) continue;
      working_[k] = b;
      working_[static_cast<std::size_t>(w)] = c;
      // Only the other route is checked here, as a full sequence; the first route's feasibility is
      // left to findBest.
      if (darp.checkRoute(dag, std::span<const std::int64_t>(working_))) {
        // The refresh waits until some other route has passed its check, and is done once per
        // outgoing request, since the first route does not change during the scan.
        if (!firstRefreshed_) {
          // The first route's tables must describe it without b and c.
          darp.refreshRoute(first);
          firstRefreshed_ = true;
        }
        // The bound is what the insertion may still cost: with best = 4 and ab = 1 it must come in
        // below 3.
        const DarpInsertion in = insertion_.findBest(first, DarpRouteView(route(first)), s, v, best - ab);
        if (in.found() && ab + in.cost < best) {
          best = ab + in.cost;
          found_ = true;
          chosen_.first = first;
          chosen_.other = other;
          // i and d count in the first route with its request still present, while the insertion's
          // positions count in the route without it. The final edits must therefore remove before
          // they insert.
          chosen_.firstPickupPosition = i;
          chosen_.firstDeliveryPosition = d;
          chosen_.otherPickupPosition = k;
          chosen_.otherDeliveryPosition = static_cast<std::uint32_t>(w);
          chosen_.outgoingPickup = b;
          chosen_.outgoingDelivery = c;
          chosen_.insertion = in;
        }
      }
      // Undoes the trial even after a success, because the next k reads its neighbours from this
      // buffer. The `continue` exits above all come before the swap and need no undo.
      working_[k] = s;
      working_[static_cast<std::size_t>(w)] = v;
    }
  }
}

// Takes each request of the picked route out for real, scans the other routes, and puts it back
// before the next one. The chosen swap is replayed from chosen_ only at the end.
bool MoveListDarpExchange::apply(HeuristicPulsar* /*pulsar*/) {
  const std::int64_t picked = selectRoute();
  if (picked < 0) return false;
  const auto r = static_cast<NodeIndex>(picked);
  DarpStructure& darp = this->darp();
  darp.refreshDirtyRoutes();
  const DarpData& data = this->data();
  ListInsertionHelper& editor = structure_->editor();
  const NodeListVar& node = route(r);

  double best = darp_moves::kInfinity;
  found_ = false;
  // `node` shows the live list, which is whole again at the end of each pass, so length and
  // positions match the route as it was picked.
  for (std::uint32_t i = 0; i < node.tentativeLength(); ++i) {
    const std::int64_t b = valueAt(r, i);
    if (!data.pickup(b)) continue;
    const std::int64_t c = data.partnerOf(b);
    const std::int64_t d = node.tentativePositionOf(c);
    if (d < static_cast<std::int64_t>(i)) continue;
    const double gainR = requestRemovalGain(r, i, d);
    const auto dPosition = static_cast<std::uint32_t>(d);
    // The request leaves the route while the other routes are scanned, so
    // that the best insertion of the incoming request sees the route
    // without it; it is put back at its positions afterwards.
    editor.removeSegment(r, dPosition, 1);
    editor.removeSegment(r, i, 1);
    // The route has just lost a different request, so tables built for the previous one no longer
    // describe it.
    firstRefreshed_ = false;
    scanOtherRoutes(r, i, dPosition, b, c, gainR, best);
    // Reverse order of the removal. With positions 1 and 3, the pick-up goes back to 1 first,
    // which makes 3 the right place for the delivery again.
    editor.insertValue(r, i, darp_moves::toValue(b));
    editor.insertValue(r, dPosition, darp_moves::toValue(c));
  }
  if (!found_) {
    // The values are back, but the scan may have left tables computed without the last request;
    // they are rebuilt for the full route.
    darp.refreshRoute(r);
    return false;
  }

  lastDelta_ = best;
  const Proposal& p = chosen_;
  editor.removeSegment(r, p.firstDeliveryPosition, 1);
  editor.removeSegment(r, p.firstPickupPosition, 1);
  editor.insertValue(r, p.insertion.deliveryPosition, darp_moves::toValue(p.insertion.delivery));
  editor.insertValue(r, p.insertion.pickupPosition, darp_moves::toValue(p.insertion.pickup));
  // The other route keeps its length: both values leave from the back, then the new ones enter
  // from the front, so they land exactly on the positions that were checked.
  editor.removeSegment(p.other, p.otherDeliveryPosition, 1);
  editor.removeSegment(p.other, p.otherPickupPosition, 1);
  editor.insertValue(p.other, p.otherPickupPosition, darp_moves::toValue(p.outgoingPickup));
  editor.insertValue(p.other, p.otherDeliveryPosition, darp_moves::toValue(p.outgoingDelivery));
  return true;
}

// ---------------------------------------------------------------------------
// MoveListDarp2OptStar

MoveListDarp2OptStar::MoveListDarp2OptStar(std::string name, int weight, ListMoveStructure& structure)
    : DarpMove(std::move(name), weight, structure) {}

// Tries the family's recorded owner first and confirms it against the tentative list; when there
// is no such handler, no valid owner or no match, it searches the members one by one.
std::int64_t MoveListDarp2OptStar::routeOf(NodeIndex family, std::uint32_t v) const {
  const KernelDag& kernel = dag().kernel();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::span<const NodeIndex> members = kernel.childrenOf(family);
  // Between moves the committed owner is the first member holding v.
  if (const auto* handler = dynamic_cast<const NodeCollectionFamily*>(&dag().handler(family))) {
    // The owner is an index into the family's members, not a node index, hence the lookup through
    // `members`.
    const std::int32_t owner = handler->ownerOf(v);
    if (owner >= 0 && static_cast<std::size_t>(owner) < members.size()) {
      const NodeIndex holder = members[static_cast<std::size_t>(owner)];
      if (fields.isList(holder) && route(holder).tentativePositionOf(v) >= 0) return holder;
    }
  }
  for (NodeIndex member : members) {
    if (fields.isList(member) && route(member).tentativePositionOf(v) >= 0) return member;
  }
  return -1;
}

// Pairs up cut points of different routes, keeps the pair with the smallest travel change that
// passes all tests, and then swaps the tails. Nothing is edited before a pair is chosen.
bool MoveListDarp2OptStar::apply(HeuristicPulsar* /*pulsar*/) {
  DarpStructure& darp = this->darp();
  if (darp.empty()) return false;
  if (dag().kernel().category(KernelCategory::CollectionFamilies).count() == 0) return false;
  // emptyAfter and the forward and backward times used below come from these tables.
  darp.refreshDirtyRoutes();
  const NodeIndex family = picker_->pickRandomFamily();
  const DarpData& data = this->data();
  const Dag& dag = this->dag();

  // The empty-vehicle points held by a route of the family, in increasing
  // value order, with their route and position.
  struct Point {
    std::uint32_t value;
    NodeIndex route;
    std::uint32_t position;
  };
  std::vector<Point> points;
  const auto n = static_cast<std::uint32_t>(darp.emptyAfter.size());
  for (std::uint32_t v = 0; v < n; ++v) {
    // Indexed by value, not by position, so each value still has to be located in a route of the
    // family.
    if (!darp.emptyAfter[v]) continue;
    const std::int64_t list = routeOf(family, v);
    if (list < 0) continue;
    const auto r = static_cast<NodeIndex>(list);
    points.push_back(Point{v, r, static_cast<std::uint32_t>(route(r).tentativePositionOf(v))});
  }

  double best = darp_moves::kInfinity;
  bool found = false;
  for (std::size_t ia = 0; ia < points.size(); ++ia) {
    const Point& pa = points[ia];
    const NodeListVar& ra = route(pa.route);
    if (pa.position + 1 >= ra.tentativeLength()) continue;  // a route's last value is never a cut point
    const std::int64_t a = pa.value;
    const std::int64_t ha = valueAt(pa.route, pa.position + 1);
    // Starting behind ia visits each pair of points once; swapping tails is the same change from
    // either side.
    for (std::size_t ib = ia + 1; ib < points.size(); ++ib) {
      const Point& pb = points[ib];
      if (pb.route == pa.route) continue;
      const NodeListVar& rb = route(pb.route);
      if (pb.position + 1 >= rb.tentativeLength()) continue;
      const std::int64_t b = pb.value;
      const std::int64_t hb = valueAt(pb.route, pb.position + 1);
      // Only the two links at the cuts change, since each tail keeps its order. With a-ha = 5,
      // b-hb = 6, a-hb = 4 and b-ha = 3, the change is 7 - 11 = -4.
      const double delta = data.travel(dag, a, hb) + data.travel(dag, b, ha) - data.travel(dag, a, ha) -
                           data.travel(dag, b, hb);
      // An equal change is evaluated again and, when feasible, replaces
      // the best.
      if (!(delta <= best)) continue;
      // A quick rejection: the earliest time at which ha can follow b must not exceed ha's latest
      // time. The next line does the same for hb after a.
      if (data.forwardStep(dag, darp.forwardTimeOf(b), b, ha) > darp.backwardTimeOf(ha)) continue;
      if (data.forwardStep(dag, darp.forwardTimeOf(a), a, hb) > darp.backwardTimeOf(hb)) continue;
      // Each crossed route is the head of one route up to its cut point plus the tail of the other
      // from the position after its cut. Both must pass, capacity before the exact check.
      const CrossedRoute first{DarpRouteView(ra), DarpRouteView(rb), pa.position, pb.position + 1};
      const CrossedRoute second{DarpRouteView(rb), DarpRouteView(ra), pb.position, pa.position + 1};
      if (!darp.checkCrossedCapacity(first) || !darp.checkCrossedRoute(dag, first)) continue;
      if (!darp.checkCrossedCapacity(second) || !darp.checkCrossedRoute(dag, second)) continue;
      best = delta;
      found = true;
      ra_ = pa.route;
      rb_ = pb.route;
      ta_ = pa.position + 1;
      tb_ = pb.position + 1;
    }
  }
  if (!found) return false;

  lastDelta_ = best;
  // Both tails are copied before any edit, as removal would lose them.
  const auto readTail = [&](NodeIndex list, std::uint32_t from, std::vector<std::uint32_t>& out) {
    const NodeListVar& node = route(list);
    out.clear();
    for (std::uint32_t p = from; p < node.tentativeLength(); ++p) {
      out.push_back(static_cast<std::uint32_t>(node.tentativeElementAt(p)));
    }
  };
  readTail(ra_, ta_, tailA_);
  readTail(rb_, tb_, tailB_);
  ListInsertionHelper& editor = structure_->editor();
  // Both removals come before the insertions, so no value is in two routes at once. Each route
  // then ends right at its cut: a route of 6 with its tail at 4 shrinks to 4, and inserting at 4
  // appends.
  editor.removeSegment(ra_, ta_, static_cast<std::uint32_t>(tailA_.size()));
  editor.removeSegment(rb_, tb_, static_cast<std::uint32_t>(tailB_.size()));
  editor.insertValues(ra_, ta_, tailB_);
  editor.insertValues(rb_, tb_, tailA_);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListDarpR4Opt

MoveListDarpR4Opt::MoveListDarpR4Opt(std::string name, int weight, ListMoveStructure& structure)
    : DarpMove(std::move(name), weight, structure) {}

// Sums the four links that a reordering of the window can change, so two results for the same g
// differ by the route's whole travel change. Needs g + 3 inside working_.
double MoveListDarpR4Opt::windowCost(std::uint32_t g) const {
  const DarpData& data = this->data();
  const Dag& dag = this->dag();
  const std::int64_t before = g > 0 ? working_[g - 1] : -1;
  return data.travel(dag, before, working_[g]) + data.travel(dag, working_[g], working_[g + 1]) +
         data.travel(dag, working_[g + 1], working_[g + 2]) + data.travel(dag, working_[g + 2], working_[g + 3]);
}

// Expects working_ to hold the reordered window and the route's cached tables to describe its
// order before the reordering. A pass is not final; apply still runs the exact route check.
bool MoveListDarpR4Opt::quickTest(std::uint32_t g) const {
  const DarpData& data = this->data();
  const DarpStructure& darp = this->darp();
  const Dag& dag = this->dag();
  const std::int64_t w[3] = {working_[g], working_[g + 1], working_[g + 2]};
  // Rejects a delivery placed before its own pick-up. A partner outside the window needs no test,
  // since its side of the window does not change.
  for (const auto& [first, second] : kPrecedencePairs) {
    if (data.delivery(w[first]) && data.partnerOf(w[first]) == w[second]) return false;
  }
  const std::int64_t prev = g > 0 ? working_[g - 1] : -1;
  const std::int64_t next = working_[g + 3];
  // Loads behind the window need no test: the same three values have been passed, so the sum there
  // is unchanged. A load equal to the capacity is allowed.
  double load = darp.loadOf(prev);
  for (const std::int64_t v : w) {
    load += darp_moves::loadDeltaOf(data, v);
    if (data.capacity < load) return false;
  }
  // Earliest starts forward from the value before the window, latest
  // starts backward from the value after it.
  const std::int64_t chain[5] = {prev, w[0], w[1], w[2], next};
  double earliest[5];
  earliest[0] = darp.forwardTimeOf(prev);
  for (int k = 1; k < 5; ++k) earliest[k] = data.forwardStep(dag, earliest[k - 1], chain[k - 1], chain[k]);
  double latest[5];
  latest[4] = darp.backwardTimeOf(next);
  for (int k = 3; k >= 0; --k) latest[k] = data.backwardStep(dag, latest[k + 1], chain[k + 1], chain[k]);
  // Every value of the chain needs an earliest time no later than its latest one; the last
  // comparison tells whether the unchanged rest of the route can still be reached in time.
  for (int k = 0; k < 5; ++k) {
    if (earliest[k] > latest[k]) return false;
  }
  return true;
}

// Tries the five reorderings of every window on a copy of one route and edits the list once, for
// the best feasible one.
bool MoveListDarpR4Opt::apply(HeuristicPulsar* /*pulsar*/) {
  const std::int64_t picked = selectRoute();
  if (picked < 0) return false;
  const auto r = static_cast<NodeIndex>(picked);
  const NodeListVar& node = route(r);
  const std::uint32_t n = node.tentativeLength();
  if (n < 3) return false;
  working_.resize(n);
  for (std::uint32_t p = 0; p < n; ++p) working_[p] = static_cast<std::int64_t>(node.tentativeElementAt(p));
  DarpStructure& darp = this->darp();
  // quickTest reads this route's cached loads and times; the other routes are not consulted, so
  // only this one is refreshed.
  darp.refreshIfDirty(r);
  // Three values have no value after the window to reconnect to.
  if (n == 3) return false;

  double best = darp_moves::kInfinity;
  bool found = false;
  std::uint32_t bestWindow = 0;
  std::size_t bestPermutation = 0;
  // A window needs a value behind it, so the last value never moves: with n = 5 the windows start
  // at 0 and 1.
  for (std::uint32_t g = 0; g + 4 <= n; ++g) {
    const double unchanged = windowCost(g);
    const std::int64_t kept[3] = {working_[g], working_[g + 1], working_[g + 2]};
    for (std::size_t q = 0; q < kPermutations.size(); ++q) {
      // Reads from `kept` because the window itself is being overwritten. For A B C, the
      // permutation {1, 2, 0} gives B C A.
      for (std::uint32_t j = 0; j < 3; ++j) working_[g + j] = kept[kPermutations[q][j]];
      const double diff = windowCost(g) - unchanged;
      // Cost comes first as the cheapest filter. best starts at infinity, so a reordering that
      // lengthens the route can still be proposed.
      if (!(diff < best)) continue;
      if (!quickTest(g)) continue;
      // Capacity over the whole route, then the exact schedule.
      if (!darp.checkRoute(dag(), std::span<const std::int64_t>(working_))) continue;
      best = diff;
      found = true;
      bestWindow = g;
      bestPermutation = q;
    }
    // Puts the window back before the next one, which overlaps it by two values.
    for (std::uint32_t j = 0; j < 3; ++j) working_[g + j] = kept[j];
  }
  if (!found) return false;

  route_ = r;
  window_ = bestWindow;
  lastDelta_ = best;
  order_.clear();
  for (std::uint32_t j = 0; j < 3; ++j) {
    // working_ holds the route's original order again here, so the permutation has to be applied
    // once more to get the new order.
    order_.push_back(static_cast<std::uint32_t>(working_[bestWindow + kPermutations[bestPermutation][j]]));
  }
  ListInsertionHelper& editor = structure_->editor();
  editor.removeSegment(r, bestWindow, 3);
  editor.insertValues(r, bestWindow, order_);
  return true;
}

}  // namespace vorlan
