// Routing cuts over the arc variables of the arc-flow bounder.
//
// The arc-flow LP has one variable x(a) per arc a = (tail, head) of the
// routing graph: customers 0 .. n-1 and the depot n. A routing cut is a
// linear inequality lowerBound <= sum coefficient(a) * x(a) <= upperBound
// that every feasible set of routes satisfies and that a fractional LP point
// may violate. The separators create cuts, the bounder's cut pool owns them
// and the arc LP turns each one into a row through the `VrpCut` interface.
//
// Five families share that interface:
// - `VrpCoverCut`: at most |A| - 1 arcs of a list A are used together (an
//   infeasible path, or the two arcs of a 2-cycle);
// - `VrpTournamentCut`: at most k - 2 forward arcs of an infeasible customer
//   path p1 .. pk are used together;
// - `VrpCapacityCut`: x(delta-(S)) >= bound for a node set S;
// - `VrpReachabilityCut`: sum of x over a list of arcs >= a count;
// - `VrpCombCut`: sum over sets T (a handle and teeth) of x(delta-(T)) >=
//   bound, the directed half of an undirected comb inequality.
//
// Cuts are immutable once built; the arc-list families and the node-set
// families differ only in how they enumerate their arcs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vorlan {

class VrpModel;

// An arc of the routing graph; tail != head, the depot is node n.
struct VrpArc {
  std::uint32_t tail = 0;
  std::uint32_t head = 0;
  friend bool operator==(const VrpArc&, const VrpArc&) = default;
};

// The type codes of routing cuts. Code 2 is a known type that no family
// here produces; the pool still prints its name.
enum class VrpCutType : std::uint32_t {
  Capacity = 0,
  Cover = 1,
  Clique = 2,
  Reachability = 3,
  Tournament = 4,
  Comb = 5,
};

// The kind of reasoning that produced a cut: the 2-cycle separator
// (Integrity), the capacity-type separators (Capacity), the time-window and
// reachability separators (TimeWindows).
enum class VrpCutOrigin : std::uint32_t {
  Integrity = 0,
  Capacity = 1,
  TimeWindows = 2,
};

// The names the cut pool prints: "Capacity", "Cover", "Clique",
// "Reachability", "Tournament", "Comb"; "Integrity", "Capacity",
// "TimeWindows"; "Unknown" for any other code.
const char* vrpCutTypeName(VrpCutType type) noexcept;
const char* vrpCutOriginName(VrpCutOrigin origin) noexcept;

// ---------------------------------------------------------------------------
// Node sets.

// Told about every change of the node set it observes: after a node joined
// the set (the depot included), and, by the owner of the set, after the
// depot left it. The incremental evaluation of a set's inflow and demand
// implements it.
class VrpNodeSetObserver {
public:
  virtual ~VrpNodeSetObserver() = default;
  // `node` has just been added to the set (it was not a member before).
  virtual void onNodeAdded(std::uint32_t node) = 0;
  // The depot has just been removed from the set.
  virtual void onDepotRemoved() = 0;
};

// A set of routing nodes. Customers are kept in insertion order with a
// membership bit each; the depot is recorded by a flag, never as a member.
//
// Invariants: members_ holds distinct customers below depotNumber_; bit v of
// membership_ is set exactly for the members (the bit set covers at least
// the largest member + 1); the observer, when set, is not owned.
class VrpNodeSet {
public:
  // An empty set of a graph whose depot is node `depotNumber` (n).
  explicit VrpNodeSet(std::uint32_t depotNumber) : depotNumber_(depotNumber) {}

  // A copy holds the same nodes and no observer: the observer follows the
  // state of the set it was attached to, not of the copy. Assigning to an
  // observed set detaches its observer for the same reason.
  VrpNodeSet(const VrpNodeSet& other);
  VrpNodeSet& operator=(const VrpNodeSet& other);

  // Adds node v (the depot number sets the depot flag) and tells the
  // observer when the set changed; adding a node already in the set does
  // nothing. Throws std::invalid_argument when v is beyond the depot number.
  void add(std::uint32_t v);
  // Clears the depot flag; when it was set, tells the observer that the
  // depot left (the owner's step when it turns a set back to its customer
  // part). Callers do not notify the observer themselves.
  void removeDepot();

  // Whether node v belongs to the set; numbers beyond the graph do not.
  bool contains(std::uint32_t v) const noexcept {
    if (v == depotNumber_) return hasDepot_;
    return v < membership_.size() && membership_[v];
  }
  // The customers in the order they were added.
  const std::vector<std::uint32_t>& members() const noexcept { return members_; }
  bool hasDepot() const noexcept { return hasDepot_; }
  std::uint32_t depotNumber() const noexcept { return depotNumber_; }
  // |S|: the members, plus one for the depot.
  std::uint32_t size() const noexcept {
    return static_cast<std::uint32_t>(members_.size()) + (hasDepot_ ? 1u : 0u);
  }

  VrpNodeSetObserver* observer() const noexcept { return observer_; }
  // Attaches an observer (null detaches). It is told about later changes
  // only; it reads the current content itself.
  void setObserver(VrpNodeSetObserver* observer) noexcept { observer_ = observer; }

private:
  std::vector<std::uint32_t> members_;
  std::vector<bool> membership_;
  bool hasDepot_ = false;
  std::uint32_t depotNumber_;
  VrpNodeSetObserver* observer_ = nullptr;
};

// ---------------------------------------------------------------------------
// The cut interface.

// Called once per arc occurrence of a cut.
using VrpArcVisitor = std::function<void(VrpArc)>;
// The value of an arc variable (an LP point, a route set's arc counts).
using VrpArcValue = std::function<double(VrpArc)>;

// lowerBound() <= sum over the cut's arcs of coefficient(a) * x(a) <=
// upperBound(). forEachArc produces every arc once per unit of its
// coefficient, so a row built from it, or evaluate, counts an arc with
// coefficient c exactly c times.
class VrpCut {
public:
  virtual ~VrpCut() = default;
  virtual VrpCutType type() const = 0;
  virtual VrpCutOrigin origin() const = 0;
  // Whether the arc has a non-zero coefficient.
  virtual bool containsArc(VrpArc arc) const = 0;
  // The coefficient of the arc; none when the arc is not in the cut.
  virtual std::optional<double> coefficient(VrpArc arc) const = 0;
  // Calls `visit` once per arc occurrence, in the family's order.
  virtual void forEachArc(VrpArcVisitor visit) const = 0;
  virtual double lowerBound() const = 0;
  virtual double upperBound() const = 0;
  // The sum of `value` over the arc occurrences of forEachArc.
  virtual double evaluate(VrpArcValue value) const = 0;
};

// The common part of the families given by a list of distinct arcs, each
// with coefficient 1: lookups are linear searches in list order (the lists
// are short paths and arc sets), enumeration walks the list.
class VrpArcListCut : public VrpCut {
public:
  bool containsArc(VrpArc arc) const override;
  std::optional<double> coefficient(VrpArc arc) const override;
  void forEachArc(VrpArcVisitor visit) const override;
  double evaluate(VrpArcValue value) const override;

  const std::vector<VrpArc>& arcs() const noexcept { return arcs_; }

protected:
  // Throws std::invalid_argument naming `family` when an arc is a loop,
  // when an arc appears twice (its coefficient would differ from the
  // number of times the row counts it) or, with `maxNode` given, when an
  // end lies beyond it.
  VrpArcListCut(const char* family, std::vector<VrpArc> arcs, std::optional<std::uint32_t> maxNode);

private:
  std::vector<VrpArc> arcs_;
};

// ---------------------------------------------------------------------------
// The families.

// sum of x over the arcs <= (number of arcs) - 1: the arcs are never all
// used together. Over the two arcs (i, j), (j, i) of a 2-cycle it reads
// x(i, j) + x(j, i) <= 1.
class VrpCoverCut final : public VrpArcListCut {
public:
  // Throws std::invalid_argument for an empty list (its upper bound of -1
  // would exclude every route set) and for the arc lists refused by
  // VrpArcListCut.
  VrpCoverCut(VrpCutOrigin origin, std::vector<VrpArc> arcs);

  VrpCutType type() const override { return VrpCutType::Cover; }
  VrpCutOrigin origin() const override { return origin_; }
  double lowerBound() const override { return 0.0; }
  double upperBound() const override { return static_cast<double>(arcs().size()) - 1.0; }

private:
  VrpCutOrigin origin_;
};

// For an infeasible customer path p1 .. pk: sum over a < b of x(pa, pb) <=
// k - 2. Using k - 1 forward arcs among k nodes, each entered and left at
// most once, is the path p1 -> .. -> pk itself, so the cut excludes exactly
// the route sets that drive the path.
class VrpTournamentCut final : public VrpArcListCut {
public:
  // Arcs (pa, pb) for a < b, ordered by a then b. Throws
  // std::invalid_argument for fewer than two customers or a customer given
  // twice.
  explicit VrpTournamentCut(const std::vector<std::uint32_t>& path);

  VrpCutType type() const override { return VrpCutType::Tournament; }
  VrpCutOrigin origin() const override { return VrpCutOrigin::TimeWindows; }
  double lowerBound() const override { return 0.0; }
  double upperBound() const override { return bound_; }

private:
  double bound_;
};

// x(delta-(S)) >= lowerBound over the arcs (b, e) with b outside S and e in
// S. Arcs are produced by tail from firstTail() up to n, members of S
// skipped, and for each tail by head: the depot first when S holds it, then
// the members in insertion order.
class VrpCapacityCut final : public VrpCut {
public:
  // S is built by adding `nodes` in order (the depot number n sets the
  // depot flag). Throws std::invalid_argument for a node beyond n.
  VrpCapacityCut(const VrpModel& model, VrpCutOrigin origin, const std::vector<std::uint32_t>& nodes,
                 double lowerBound);
  // S is a copy of `set`, without its observer. Throws
  // std::invalid_argument when the set's depot number is not the model's n.
  VrpCapacityCut(const VrpModel& model, VrpCutOrigin origin, const VrpNodeSet& set, double lowerBound);

  VrpCutType type() const override { return VrpCutType::Capacity; }
  VrpCutOrigin origin() const override { return origin_; }
  bool containsArc(VrpArc arc) const override;
  std::optional<double> coefficient(VrpArc arc) const override;
  void forEachArc(VrpArcVisitor visit) const override;
  double lowerBound() const override { return lowerBound_; }
  double upperBound() const override;
  double evaluate(VrpArcValue value) const override;

  const VrpModel& model() const noexcept { return model_; }
  const VrpNodeSet& nodeSet() const noexcept { return set_; }
  // The smallest node 0 .. n outside S; n + 1 when S holds every node.
  std::uint32_t firstTail() const noexcept { return firstTail_; }

private:
  const VrpModel& model_;
  VrpCutOrigin origin_;
  VrpNodeSet set_;
  double lowerBound_;
  std::uint32_t firstTail_;
};

// sum of x over the arcs >= count: the listed arcs carry at least `count`
// units of flow in every feasible route set.
class VrpReachabilityCut final : public VrpArcListCut {
public:
  // Throws std::invalid_argument for an arc end beyond the model's depot
  // and for the arc lists refused by VrpArcListCut.
  VrpReachabilityCut(const VrpModel& model, std::vector<VrpArc> arcs, std::uint32_t count);

  VrpCutType type() const override { return VrpCutType::Reachability; }
  VrpCutOrigin origin() const override { return VrpCutOrigin::TimeWindows; }
  double lowerBound() const override { return static_cast<double>(count_); }
  double upperBound() const override;

  const VrpModel& model() const noexcept { return model_; }
  std::uint32_t count() const noexcept { return count_; }

private:
  const VrpModel& model_;
  std::uint32_t count_;
};

// sum over the sets T (the handle first, then the teeth) of x(delta-(T)) >=
// lowerBound. An arc entering several sets has as coefficient the number
// of sets it enters and is produced once per set, set after set in list
// order, each set's arcs in the order of VrpCapacityCut.
class VrpCombCut final : public VrpCut {
public:
  // Throws std::invalid_argument when no set is given or a set's depot
  // number is not the model's n. The sets are copied without observers.
  VrpCombCut(const VrpModel& model, std::vector<VrpNodeSet> sets, double lowerBound);

  VrpCutType type() const override { return VrpCutType::Comb; }
  VrpCutOrigin origin() const override { return VrpCutOrigin::Capacity; }
  bool containsArc(VrpArc arc) const override;
  std::optional<double> coefficient(VrpArc arc) const override;
  void forEachArc(VrpArcVisitor visit) const override;
  double lowerBound() const override { return lowerBound_; }
  // sum over T of |members of T|, plus 1 + (number of trucks) when T holds
  // the depot.
  double upperBound() const override { return upperBound_; }
  double evaluate(VrpArcValue value) const override;

  const VrpModel& model() const noexcept { return model_; }
  // The handle, then the teeth.
  const std::vector<VrpNodeSet>& sets() const noexcept { return sets_; }

private:
  // The number of sets that arc enters.
  std::uint32_t entries(VrpArc arc) const noexcept;

  const VrpModel& model_;
  std::vector<VrpNodeSet> sets_;
  std::vector<std::uint32_t> firstTails_;  // one per set, as in VrpCapacityCut
  double lowerBound_;
  double upperBound_;
};

}  // namespace vorlan
