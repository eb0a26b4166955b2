// Interval variables of the engine: a task that may be optional and, when
// present, has a start, an end and a length within integer ranges, tied by
// start + length = end.
//
// The domain is a plain record (SIntervalDomain) copied whole: the current
// domain, the domain as it stood at the end of the previous notification
// (the difference between the two is what the next notification reports)
// and the saved domain of save and restore. Every narrowing applies its
// change, then normalises the record: ranges that contradict each other
// make the interval absent, and only a present interval fails. While the
// interval's own listeners run, narrowings go to the model's scratch domain
// instead and are committed once the notification is over.
//
// Every interval owns two nodes of the model's precedence network (its
// start and its end) tied by two length arcs, and, while its presence is
// open, a presence node of the logical network.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SIntegerVar;
class SIntegerVarProxyIntervalEnd;
class SIntegerVarProxyIntervalLength;
class SIntegerVarProxyIntervalPresence;
class SIntegerVarProxyIntervalStart;
class SLogNetNode;
class SPrecNetEndNode;
class SPrecNetLMaxArc;
class SPrecNetLMinArc;
class SPrecNetStartNode;

// The domain of an interval, a plain value record copied whole. present and
// absent both set means the domain is inconsistent; neither, that the
// presence is still open.
struct SIntervalDomain {
  SIntervalDomain() = default;
  // present = not optional; an empty range is stored as [1, -1] and makes
  // the domain absent.
  SIntervalDomain(bool optional, std::int64_t startMin, std::int64_t startMax, std::int64_t endMin,
                  std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax) noexcept;

  bool startEmpty() const noexcept { return startMax < startMin; }
  bool endEmpty() const noexcept { return endMax < endMin; }
  bool lengthEmpty() const noexcept { return lengthMax < lengthMin; }

  // Tightens each non-empty range of this domain to the bounds of other's
  // (other's ranges are not tested for emptiness); flags untouched. True
  // when a bound moved.
  bool intersect(const SIntervalDomain& other) noexcept;
  // True when a range of either domain is empty, or two corresponding
  // ranges do not overlap.
  bool isDisjoint(const SIntervalDomain& other) const noexcept;
  // One pass of end := end & (start + length), start := start & (end -
  // length), length := length & (end - start), in saturating arithmetic. An
  // empty result sets absent and leaves the ranges as they were. False
  // exactly when present and absent are both set.
  bool normalize() noexcept;
  // Widens this domain to cover other; true when it changed.
  bool unite(const SIntervalDomain& other) noexcept;
  // "absent"; else "optional, " when not present, then "start=", ",
  // length=", ", end=" with their ranges ("lo..hi", or the single value).
  std::string toString() const;

  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  std::int64_t startMin = kSMinusInf;
  std::int64_t startMax = kSPlusInf;
  std::int64_t endMin = kSMinusInf;
  std::int64_t endMax = kSPlusInf;
  std::int64_t lengthMin = 0;
  std::int64_t lengthMax = kSPlusInf;

  friend bool operator==(const SIntervalDomain&, const SIntervalDomain&) = default;
};

class SIntervalVar : public SVar {
 public:
  // Normalises the domain (a failure is reported by finishConstruction),
  // wires the interval into the precedence network (start and end nodes,
  // length-min and length-max arcs) and, when its presence is open, into the
  // logical network; an interval absent from the start is bound to the
  // logical network's fixed false node.
  SIntervalVar(SModel& owner, bool optional, std::int64_t startMin, std::int64_t startMax, std::int64_t endMin,
               std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax);
  ~SIntervalVar() override;

  // --- framework -------------------------------------------------------------

  // Normalises; a failure fails the interval, a success saves it and, while
  // the presence is open, tells the model it has optional intervals.
  void finishConstruction() override;
  void releaseListeners() override;
  void save() override { savedDomain = domain; }
  void restore() override;
  bool isDynamic() const override { return true; }
  // "v" + id; verbose adds blanks that align the names of all objects, then
  // "e" + intervalIndex + " interval(" + the domain text + ")".
  std::string print(bool verbose) const override;
  SVarType type() const override { return SVarType::Interval; }
  // Calls the listeners of what changed since the last notification and
  // tells the networks; the last-notified domain becomes the current one.
  void notify() override;
  // Applies what the interval's own listeners asked (the scratch domain).
  void commitSelfUpdates() override;
  // Absent, or present with a fixed start and a fixed end.
  bool isFixed() const override;
  void pullNetworkBounds() override;
  // Skipped when the interval is fixed.
  void addLazyListener(SListener* listener) override;
  const SListenerList& lazyListeners() const override { return lazyList; }
  SExpr* definingExpression() const override { return definingExpr; }

  // --- presence queries --------------------------------------------------------

  bool isPresent() const noexcept { return domain.present != 0; }
  bool isAbsent() const noexcept { return domain.absent != 0; }
  bool isPresenceFixed() const noexcept { return domain.present != 0 || domain.absent != 0; }
  // Presence decided now and undecided at the last notification.
  bool presenceChanged() const noexcept;
  // Some bound tightened since the last notification: a min of the start,
  // end or length rose or a max fell. Bounds that only widened give false.
  bool boundsTightened() const noexcept {
    return domain.startMin > lastDomain.startMin || domain.startMax < lastDomain.startMax ||
           domain.endMin > lastDomain.endMin || domain.endMax < lastDomain.endMax ||
           domain.lengthMin > lastDomain.lengthMin || domain.lengthMax < lastDomain.lengthMax;
  }
  bool wasPresent() const noexcept { return lastDomain.present != 0; }
  bool wasAbsent() const noexcept { return lastDomain.absent != 0; }
  bool wasSavedPresent() const noexcept { return savedDomain.present != 0; }
  bool wasSavedAbsent() const noexcept { return savedDomain.absent != 0; }
  // A part is fixed when the interval is absent, or present with that
  // part's min equal to its max.
  bool isStartFixed() const noexcept;
  bool isEndFixed() const noexcept;
  bool isLengthFixed() const noexcept;

  // --- narrowing: true when the domain changed or a conflict was raised --------

  bool setPresent();
  bool setAbsent();
  bool setStartMin(std::int64_t v);
  bool setStartMax(std::int64_t v);
  bool setEndMin(std::int64_t v);
  bool setEndMax(std::int64_t v);
  bool setLengthMin(std::int64_t v);
  bool setLengthMax(std::int64_t v);
  // No test of lo <= hi: an inverted pair empties the range, which makes
  // the interval absent.
  bool setStartRange(std::int64_t lo, std::int64_t hi);
  bool setEndRange(std::int64_t lo, std::int64_t hi);
  bool setLengthRange(std::int64_t lo, std::int64_t hi);
  // Intersects the three ranges with d's; presence untouched.
  bool restrictRanges(const SIntervalDomain& d);
  // d absent: makes the interval absent; else present when d is, then the
  // ranges intersected with d's.
  bool restrictDomain(const SIntervalDomain& d);

  // --- subscriptions -------------------------------------------------------------

  // Skipped when the presence is decided.
  void addPresenceListener(SListener* listener);
  // Both skipped when the interval is fixed.
  void addBoundsListener(SListener* listener);
  void addFixedListener(SListener* listener);
  // Skipped when that part is fixed (the subscriptions of the part views).
  void addStartListener(SListener* listener);
  void addEndListener(SListener* listener);
  void addLengthListener(SListener* listener);

  // --- views and logic -----------------------------------------------------------

  // The 0/1 view of the presence, made and registered on first use.
  SIntegerVarProxyIntervalPresence* makePresenceVar();
  // The same as an integer variable.
  SIntegerVar* presenceVar();

  // Whether the presence of a implies the presence of x: decided presences
  // first, then the logical network's implication test.
  static bool presenceImpliedBy(const SIntegerVar& a, const SIntervalVar& x);
  // Whether the presence of x implies the presence of b, the same way.
  static bool presenceImplies(const SIntervalVar& x, const SIntegerVar& b);
  // Whether the presence of interval a implies the presence of interval b,
  // the same way.
  static bool presenceImplies(const SIntervalVar& a, const SIntervalVar& b);

  // --- members ---------------------------------------------------------------------

  SIntervalDomain domain;
  SIntervalDomain lastDomain;
  SIntervalDomain savedDomain;

  SListenerList presenceListeners;
  SListenerList boundsListeners;
  SListenerList startListeners;
  SListenerList endListeners;
  SListenerList lengthListeners;
  SListenerList fixedListeners;
  SListenerList lazyList;
  // (list variable, element index) pairs of the list variables holding the
  // interval; filled by the list variables, only trimmed here.
  std::vector<std::pair<SVar*, std::uint64_t>> listMemberships;

  SIntegerVarProxyIntervalPresence* presenceView = nullptr;
  SIntegerVarProxyIntervalStart* startView = nullptr;
  SIntegerVarProxyIntervalEnd* endView = nullptr;
  SIntegerVarProxyIntervalLength* lengthView = nullptr;

  SLogNetNode* logNode = nullptr;
  SPrecNetStartNode* startNode = nullptr;
  SPrecNetEndNode* endNode = nullptr;
  SPrecNetLMinArc* lengthMinArc = nullptr;
  SPrecNetLMaxArc* lengthMaxArc = nullptr;
  SExpr* definingExpr = nullptr;
  std::uint32_t intervalIndex = UINT32_MAX;

 private:
  // The common narrowing: to the scratch domain while notifying, else to
  // the domain followed by normalisation and queueing (or the conflict).
  template <class Change>
  bool narrow(Change change);
  // Normalises the domain; fails the interval on an inconsistency, else
  // queues it.
  void settle();
};

}  // namespace vorlan
