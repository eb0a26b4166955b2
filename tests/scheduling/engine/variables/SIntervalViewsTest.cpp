/*
 * Checks that the integer views of an interval's start, end, length and presence behave exactly
 * like the interval they stand for. The randomized oracle sends a step through a view of one
 * interval and works the same request out directly on a twin in a second model. It then compares
 * answers, domains and failures, and checks the view queries against the current, last and saved
 * domains. Both twins receive the same notify and save calls, since any difference in treatment
 * would make the comparison meaningless. The fixed tests after it cover caching, constants,
 * subscriptions, notification, printing and optional constants.
 */
#include "scheduling/engine/variables/SIntervalViews.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sitvviewtest {

// The oracle casts random numbers 0 to 3 to this type, so the enumerators must stay contiguous
// from 0.
enum class Part { Start, End, Length, Presence };
// The order matters: the oracle draws 0 to 2 for the bound operations and 3 to 4 for the presence
// operations.
enum class Op { SetMin, SetMax, SetRange, SetPresent, SetAbsent };

inline const char* partName(Part p) {
  switch (p) {
    case Part::Start: return "start";
    case Part::End: return "end";
    case Part::Length: return "length";
    case Part::Presence: return "presence";
  }
  return "?";
}

// One random request and what follows it. SetMin and SetMax read only a, SetRange reads a and b,
// and the presence operations read neither. The two flags act on both twins once their domains
// have been compared, with the notification before the save.
struct Step {
  Part part;
  Op op;
  std::int64_t a = 0, b = 0;
  bool notifyAfter = false;
  bool saveAfter = false;
};

inline std::string stepText(const Step& s) {
  std::ostringstream out;
  out << partName(s.part) << ".";
  switch (s.op) {
    case Op::SetMin: out << "setMin(" << s.a << ")"; break;
    case Op::SetMax: out << "setMax(" << s.a << ")"; break;
    case Op::SetRange: out << "setRange(" << s.a << ", " << s.b << ")"; break;
    case Op::SetPresent: out << "setPresent()"; break;
    case Op::SetAbsent: out << "setAbsent()"; break;
  }
  if (s.notifyAfter) out << " +notify";
  if (s.saveAfter) out << " +save";
  return out.str();
}

// Makes the view on first use and caches it in the interval, so later steps meet the same object.
// The start, end and length views are registered directly rather than through their create
// functions, because create gives a plain constant for a fixed part of a present interval, and
// narrowing that would never reach the interval.
inline SIntegerVar* viewOf(SModel& model, SIntervalVar& x, Part part) {
  switch (part) {
    case Part::Start: {
      if (x.startView == nullptr) x.startView = model.registerObject<SIntegerVarProxyIntervalStart>(x);
      return x.startView;
    }
    case Part::End: {
      if (x.endView == nullptr) x.endView = model.registerObject<SIntegerVarProxyIntervalEnd>(x);
      return x.endView;
    }
    case Part::Length: {
      if (x.lengthView == nullptr) x.lengthView = model.registerObject<SIntegerVarProxyIntervalLength>(x);
      return x.lengthView;
    }
    case Part::Presence: return x.makePresenceVar();
  }
  return nullptr;
}

inline bool applyThroughView(SIntegerVar& v, const Step& s) {
  switch (s.op) {
    case Op::SetMin: return v.setMin(s.a);
    case Op::SetMax: return v.setMax(s.a);
    case Op::SetRange: return v.setRange(s.a, s.b);
    case Op::SetPresent: return v.setPresent();
    case Op::SetAbsent: return v.setAbsent();
  }
  return false;
}

// The bounds [lo, hi] a step asks of the viewed quantity.
inline void requestedBounds(const Step& s, std::int64_t& lo, std::int64_t& hi) {
  // A side the step doesn't mention stays infinite and so constrains nothing: SetMax with a = 5
  // gives [kSMinusInf, 5].
  lo = kSMinusInf;
  hi = kSPlusInf;
  if (s.op == Op::SetMin || s.op == Op::SetRange) lo = s.a;
  if (s.op == Op::SetMax) hi = s.a;
  if (s.op == Op::SetRange) hi = s.b;
}

// The same request worked out on the interval itself: a part's bounds as a
// domain record intersected with the interval's ranges; the presence by
// which of the values 0 and 1 the request leaves. False when the view itself
// takes the conflict (asking a presence to be absent) or does nothing.
inline bool applyByHand(SIntervalVar& x, const Step& s, bool& viewConflict) {
  // Cleared first, so the caller sees true only for setAbsent on a presence.
  viewConflict = false;
  if (s.part == Part::Presence) {
    // A presence is itself always present, so this request changes nothing and the interval must
    // not be touched.
    if (s.op == Op::SetPresent) return false;
    if (s.op == Op::SetAbsent) {
      viewConflict = true;
      return true;
    }
    std::int64_t lo = 0, hi = 0;
    requestedBounds(s, lo, hi);
    // Setting a minimum of 1 rules out 0 and keeps 1, so the interval becomes present. The range
    // [2, 3] rules out both values, so both calls below run and the interval ends up failed.
    const bool allowsZero = lo <= 0 && 0 <= hi;
    const bool allowsOne = lo <= 1 && 1 <= hi;
    bool changed = false;
    // The call stands left of the || so that it runs even when changed is already true. With the
    // operands swapped, a request excluding both values would skip setAbsent and miss the failure.
    if (!allowsZero) changed = x.setPresent() || changed;
    if (!allowsOne) changed = x.setAbsent() || changed;
    return changed;
  }
  // For start, end and length, a presence request concerns the interval itself, unlike the
  // presence branch above.
  if (s.op == Op::SetPresent) return x.setPresent();
  if (s.op == Op::SetAbsent) return x.setAbsent();
  std::int64_t lo = 0, hi = 0;
  requestedBounds(s, lo, hi);
  // All three ranges begin unbounded and only the addressed part is tightened, so the intersection
  // can't narrow another part by itself.
  SIntervalDomain request(true, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf);
  switch (s.part) {
    case Part::Start: request.startMin = lo, request.startMax = hi; break;
    case Part::End: request.endMin = lo, request.endMax = hi; break;
    case Part::Length: request.lengthMin = lo, request.lengthMax = hi; break;
    case Part::Presence: break;
  }
  return x.restrictRanges(request);
}

// Runs one notification round by hand. The notifying flag is up only while notify runs and is
// lowered before the self updates are committed; keep this order, because narrowings made while it
// is up are handled differently from ordinary ones.
inline void notifyOnce(SVar& var) {
  var.setFlag(sflag::kNotifying);
  var.notify();
  var.clearFlag(sflag::kNotifying);
  var.commitSelfUpdates();
}

// What a view must answer, worked out from the interval's three domains.
struct Reading {
  std::int64_t min, max, lastMin, lastMax, savedMin, savedMax;
  bool fixed, wasFixed, present, absent, minChanged, maxChanged, presenceChanged;
  // Lets a single assertion compare all the answers at once.
  friend bool operator==(const Reading&, const Reading&) = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Reading. Without it a mismatch would be reported as raw bytes.
inline void PrintTo(const Reading& r, std::ostream* out) {
  *out << "[" << r.min << ", " << r.max << "] last [" << r.lastMin << ", " << r.lastMax << "] saved [" << r.savedMin
       << ", " << r.savedMax << "] fixed " << r.fixed << " wasFixed " << r.wasFixed << " present " << r.present
       << " absent " << r.absent << " minChanged " << r.minChanged << " maxChanged " << r.maxChanged
       << " presenceChanged " << r.presenceChanged;
}

inline void partOf(const SIntervalDomain& d, Part p, std::int64_t& lo, std::int64_t& hi) {
  switch (p) {
    case Part::Start: lo = d.startMin, hi = d.startMax; return;
    case Part::End: lo = d.endMin, hi = d.endMax; return;
    case Part::Length: lo = d.lengthMin, hi = d.lengthMax; return;
    case Part::Presence:
      // The set of presence values left: 1 when present, 0 when absent.
      lo = d.present != 0 ? 1 : 0;
      // Undecided gives [0, 1], present [1, 1] and absent [0, 0]. With both flags set the result
      // is lo = 1 and hi = 0, an empty set.
      hi = d.absent != 0 ? 0 : 1;
      return;
  }
}

// Computes the answers from the interval's domains alone, without asking a view, so that it can
// serve as an independent reference for readView.
inline Reading expectedReading(const SIntervalVar& x, Part p) {
  Reading r{};
  partOf(x.domain, p, r.min, r.max);
  partOf(x.lastDomain, p, r.lastMin, r.lastMax);
  partOf(x.savedDomain, p, r.savedMin, r.savedMax);
  const bool decided = x.domain.present != 0 || x.domain.absent != 0;
  const bool lastDecided = x.lastDomain.present != 0 || x.lastDomain.absent != 0;
  // A presence has no presence of its own: it reports present at all times, never a presence
  // change, and is fixed as soon as the interval is decided either way.
  if (p == Part::Presence) {
    r.fixed = decided;
    r.wasFixed = lastDecided;
    r.present = true;
    r.absent = false;
    r.presenceChanged = false;
    // The minimum rises from 0 to 1 exactly when the present flag is set, and the maximum drops
    // from 1 to 0 when the absent flag is set, so comparing flags is enough.
    r.minChanged = x.lastDomain.present != x.domain.present;
    r.maxChanged = x.lastDomain.absent != x.domain.absent;
  } else {
    // Equal bounds aren't sufficient: an undecided interval with start [4, 4] has no fixed start,
    // because it may still turn out absent. An absent interval counts as fixed whatever its bounds
    // are.
    r.fixed = x.domain.absent != 0 || (x.domain.present != 0 && r.min == r.max);
    r.wasFixed = x.lastDomain.absent != 0 || (x.lastDomain.present != 0 && r.lastMin == r.lastMax);
    r.present = x.domain.present != 0;
    r.absent = x.domain.absent != 0;
    r.presenceChanged = decided && !lastDecided;
    // Only inward moves count. From last [0, 10] to current [3, 10] the minimum has changed and
    // the maximum has not.
    r.minChanged = r.lastMin < r.min;
    r.maxChanged = r.max < r.lastMax;
  }
  return r;
}

// The values are matched to the fields of Reading by position. Many neighbours share a type, so
// reordering the fields without reordering this list would compile and compare the wrong things.
inline Reading readView(const SIntegerVar& v) {
  return {v.getMin(),       v.getMax(),     v.getLastMin(),   v.getLastMax(),   v.getSavedMin(),
          v.getSavedMax(),  v.isFixed(),    v.wasFixed(),     v.isPresent(),    v.isAbsent(),
          v.minChanged(),   v.maxChanged(), v.presenceChanged()};
}

// Appends the raw presence flags, so a mismatch in them alone is readable in the failure message.
inline std::string domainText(const SIntervalDomain& d) {
  return d.toString() + " [present " + std::to_string(d.present) + " absent " + std::to_string(d.absent) + "]";
}

}  // namespace sitvviewtest

// Oracle: random small intervals, random narrowings through each view. The
// same request, worked out on the interval by hand, is applied to an
// identical interval of a second model: both must end in the same domains,
// give the same answer and the same failure, and the view's queries must
// agree with the interval's current, last-notified and saved domains.
TEST(SIntervalViewsOracle, NarrowingThroughAViewEqualsTheRequestAppliedToTheInterval) {
  using namespace sitvviewtest;
  // The fixed seed makes runs repeatable with a given standard library. Another library may map
  // the same generator output to different picks, so a round number isn't portable.
  std::mt19937 rng(4242);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    // Three rounds in four use an optional interval.
    const bool optional = pick(0, 3) != 0;
    const std::int64_t sMin = pick(-3, 6);
    const std::int64_t sMax = sMin + pick(0, 6);
    const std::int64_t lMin = pick(0, 3);
    const std::int64_t lMax = lMin + pick(0, 4);
    // The end is drawn independently of start and length, so some intervals have no solution from
    // the outset: start at least 6 and length at least 3 can't meet an end of at most 0.
    const std::int64_t eMin = pick(-3, 8);
    const std::int64_t eMax = eMin + pick(3, 12);
    // Separate models keep the conflict recorded by one twin out of the other.
    SModel viaView, byHand;
    SIntervalVar* x = viaView.createIntervalVar(optional, sMin, sMax, eMin, eMax, lMin, lMax);
    SIntervalVar* y = byHand.createIntervalVar(optional, sMin, sMax, eMin, eMax, lMin, lMax);
    x->finishConstruction();
    y->finishConstruction();
    // Collects the instance and every step so far; a failing assertion prints it, which is enough
    // to replay the round by hand.
    std::ostringstream instance;
    instance << "round " << round << ": " << (optional ? "optional " : "") << "start [" << sMin << ", " << sMax
             << "] end [" << eMin << ", " << eMax << "] length [" << lMin << ", " << lMax << "]";
    std::vector<Step> steps;
    for (int k = 0; k < 6; ++k) {
      // Eight steps in ten narrow bounds, and the others set the presence.
      Step s{static_cast<Part>(pick(0, 3)), static_cast<Op>(pick(0, 9) < 8 ? pick(0, 2) : pick(3, 4))};
      s.a = pick(-4, 12);
      // An offset of -1 puts b below a, so empty ranges are requested too.
      s.b = s.a + pick(-1, 6);
      // Bounds for a presence are redrawn close to 0 and 1, so that the requests exclude either
      // value, both or neither instead of mostly missing the pair.
      if (s.part == Part::Presence && s.op != Op::SetPresent && s.op != Op::SetAbsent) {
        s.a = pick(-1, 2);
        s.b = s.a + pick(-1, 2);
      }
      s.notifyAfter = pick(0, 2) == 0;
      s.saveAfter = pick(0, 4) == 0;
      steps.push_back(s);
      instance << "\n  " << stepText(s);
      SIntegerVar* view = viewOf(viaView, *x, s.part);
      const bool viewResult = applyThroughView(*view, s);
      bool viewConflict = false;
      const bool handResult = applyByHand(*y, s, viewConflict);
      SCOPED_TRACE(instance.str());
      ASSERT_EQ(viewResult, handResult);
      if (viewConflict) {
        // The view took the conflict itself; the interval is untouched.
        ASSERT_EQ(viaView.conflict, view);
        ASSERT_TRUE(view->isFailed());
        ASSERT_FALSE(x->isFailed());
        ASSERT_EQ(x->domain, y->domain);
        // The model now holds a conflict, so the round can't go on.
        break;
      }
      // The whole domain is compared, not just the part addressed, so effects on the other parts
      // must match as well.
      ASSERT_EQ(x->domain, y->domain) << domainText(x->domain) << " vs " << domainText(y->domain);
      ASSERT_EQ(x->isFailed(), y->isFailed());
      // The twins are different objects, so what is compared is whether each model blames its own
      // interval.
      ASSERT_EQ(viaView.conflict == x, byHand.conflict == y);
      // Only failure ends the round. An optional interval that became absent carries on, which
      // exercises the views of an absent interval.
      if (x->isFailed()) break;
      if (s.notifyAfter) {
        notifyOnce(*x);
        notifyOnce(*y);
      }
      if (s.saveAfter) {
        x->save();
        y->save();
      }
      // All four views are read after each step, since narrowing one part can move the others.
      for (Part p : {Part::Start, Part::End, Part::Length, Part::Presence}) {
        SCOPED_TRACE(partName(p));
        const SIntegerVar* v = viewOf(viaView, *x, p);
        ASSERT_EQ(readView(*v), expectedReading(*x, p));
        const SIntRange range = v->getRange();
        // An empty range need not repeat the crossed bounds, so only its emptiness is checked.
        if (v->getMax() < v->getMin()) {
          ASSERT_TRUE(range.empty());
        } else {
          ASSERT_EQ(range, (SIntRange{v->getMin(), v->getMax()}));
        }
      }
    }
  }
}

// --- edge cases ------------------------------------------------------------------------

TEST(SIntervalViews, StartViewBelowTheStartMinEmptiesTheStart) {
  for (bool optional : {true, false}) {
    SCOPED_TRACE(optional ? "optional" : "present");
    SModel model;
    SIntervalVar* x = model.createIntervalVar(optional, 3, 8, 0, 100, 2, 2);
    SIntegerVar* start = SIntegerVarProxyIntervalStart::create(model, *x);
    // The smallest start is 3, so a maximum of 2 leaves no value. The optional interval merely
    // becomes absent, while the present one is also marked absent but fails and becomes the
    // model's conflict.
    EXPECT_TRUE(start->setMax(2));
    EXPECT_TRUE(x->isAbsent());
    EXPECT_EQ(x->isFailed(), !optional);
    EXPECT_EQ(model.conflict == x, !optional);
  }
}

TEST(SIntervalViews, PresenceViewNarrowingTable) {
  // The result is the answer of the operation; the three flags after it describe the interval, not
  // the view.
  struct Case {
    const char* name;
    std::function<bool(SIntegerVar&)> op;
    bool result, present, absent, failed;
  };
  const Case cases[] = {
      {"setMin(1)", [](SIntegerVar& v) { return v.setMin(1); }, true, true, false, false},
      {"setMin(0)", [](SIntegerVar& v) { return v.setMin(0); }, false, false, false, false},
      {"setMin(2)", [](SIntegerVar& v) { return v.setMin(2); }, true, true, true, true},
      {"setMax(0)", [](SIntegerVar& v) { return v.setMax(0); }, true, false, true, false},
      {"setMax(1)", [](SIntegerVar& v) { return v.setMax(1); }, false, false, false, false},
      {"setMax(-1)", [](SIntegerVar& v) { return v.setMax(-1); }, true, true, true, true},
      {"setRange(0, 1)", [](SIntegerVar& v) { return v.setRange(0, 1); }, false, false, false, false},
      {"setRange(1, 1)", [](SIntegerVar& v) { return v.setRange(1, 1); }, true, true, false, false},
      {"setRange(0, 0)", [](SIntegerVar& v) { return v.setRange(0, 0); }, true, false, true, false},
      {"setRange(2, 3)", [](SIntegerVar& v) { return v.setRange(2, 3); }, true, true, true, true},
      {"setPresent()", [](SIntegerVar& v) { return v.setPresent(); }, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case keeps a failure from leaking into the next one.
    SModel model;
    SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
    SIntegerVar* p = x->makePresenceVar();
    EXPECT_EQ(c.op(*p), c.result);
    EXPECT_EQ(x->isPresent(), c.present);
    EXPECT_EQ(x->isAbsent(), c.absent);
    EXPECT_EQ(x->isFailed(), c.failed);
    // Even when both values are excluded, the failure belongs to the interval and the view stays
    // unfailed.
    EXPECT_FALSE(p->isFailed());
  }
}

TEST(SIntervalViews, SetAbsentOnThePresenceViewIsAConflictOfTheView) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  SIntegerVar* p = x->makePresenceVar();
  // The answer is true although the interval doesn't change, because the view itself has failed.
  EXPECT_TRUE(p->setAbsent());
  EXPECT_TRUE(p->isFailed());
  EXPECT_EQ(model.conflict, p);
  EXPECT_FALSE(x->isAbsent());
  EXPECT_FALSE(x->isFailed());
  // Restoring the view clears its own failure.
  p->restore();
  EXPECT_FALSE(p->isFailed());
}

TEST(SIntervalViews, PresenceViewOfAnInconsistentIntervalIsEmpty) {
  SModel model;
  // The interval isn't optional and its minimum length 3 exceeds its maximum 2, so it can be
  // neither present nor absent.
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 100, 3, 2);
  SIntegerVar* p = x->makePresenceVar();
  EXPECT_EQ(p->getRange(), (SIntRange{1, -1}));
  EXPECT_TRUE(p->getRange().empty());
}

TEST(SIntervalViews, PresenceViewIsMadeOnceAndRegistered) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  // Taken after the interval exists, so the next registered object lands at this index and should
  // carry it as its id.
  const std::size_t before = model.objects.size();
  SIntegerVarProxyIntervalPresence* p = x->makePresenceVar();
  EXPECT_EQ(model.objects.size(), before + 1);
  EXPECT_EQ(model.objects.back().get(), static_cast<SObject*>(p));
  EXPECT_EQ(p->id, before);
  // A second request must return the same object and leave the object count alone.
  EXPECT_EQ(x->makePresenceVar(), p);
  EXPECT_EQ(x->presenceVar(), static_cast<SIntegerVar*>(p));
  EXPECT_EQ(model.objects.size(), before + 1);
  EXPECT_EQ(p->proxyKind(), 2);
  EXPECT_EQ(p->kind(), SIntegerKind::View);
  EXPECT_EQ(p->underlying(), x);
  EXPECT_EQ(SVar::proxiedVar(p), x);
  EXPECT_TRUE(isPresenceView(p));
  EXPECT_TRUE(isIntervalView(p));
  // Since a presence is always present, its own presence is the constant 1 and its logical node is
  // the one for true.
  EXPECT_EQ(p->presenceVar(), static_cast<SIntegerVar*>(model.getIntegerConstant(1)));
  EXPECT_EQ(p->logNetNode(), model.logNet->trueNode);
  EXPECT_EQ(p->precNetNode(), nullptr);
}

TEST(SIntervalViews, PartViewsAnswerTheirKindNodesAndPresence) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  // The casts to a proxy hold because the interval is optional: create then gives a view and not a
  // constant.
  auto* start = static_cast<SIntegerVarProxy*>(SIntegerVarProxyIntervalStart::create(model, *x));
  auto* end = static_cast<SIntegerVarProxy*>(SIntegerVarProxyIntervalEnd::create(model, *x));
  auto* length = static_cast<SIntegerVarProxy*>(SIntegerVarProxyIntervalLength::create(model, *x));
  EXPECT_EQ(start->proxyKind(), 3);
  EXPECT_EQ(end->proxyKind(), 4);
  EXPECT_EQ(length->proxyKind(), 5);
  EXPECT_TRUE(isIntervalStartView(start));
  EXPECT_TRUE(isIntervalEndView(end));
  EXPECT_TRUE(isIntervalLengthView(length));
  // Start and end share the interval's precedence nodes; a length is no point in time and has
  // none.
  EXPECT_EQ(start->precNetNode(), static_cast<SPrecNetNode*>(x->startNode));
  EXPECT_EQ(end->precNetNode(), static_cast<SPrecNetNode*>(x->endNode));
  EXPECT_EQ(length->precNetNode(), nullptr);
  for (SIntegerVarProxy* v : {start, end, length}) {
    EXPECT_EQ(v->underlying(), x);
    EXPECT_EQ(v->logNetNode(), x->logNode);
    EXPECT_EQ(v->presenceVar(), static_cast<SIntegerVar*>(x->makePresenceVar()));
    EXPECT_EQ(v->type(), SVarType::Integer);
    EXPECT_FALSE(v->isDynamic());
  }
  // The views are cached: a second request gives the same one.
  EXPECT_EQ(SIntegerVarProxyIntervalStart::create(model, *x), start);
  EXPECT_EQ(SIntegerVarProxyIntervalEnd::create(model, *x), end);
  EXPECT_EQ(SIntegerVarProxyIntervalLength::create(model, *x), length);
  // Setting a part view's presence reaches the interval.
  EXPECT_TRUE(length->setPresent());
  EXPECT_TRUE(x->isPresent());
  // The interval was made present just before, so absence now contradicts it. The interval takes
  // this failure, in contrast to setAbsent on a presence view.
  EXPECT_TRUE(start->setAbsent());
  EXPECT_TRUE(x->isFailed());
}

TEST(SIntervalViews, CreateGivesTheConstantOfAPresentFixedPart) {
  SModel model;
  SIntervalVar* present = model.createIntervalVar(false, 4, 4, 0, 100, 3, 3);
  EXPECT_EQ(SIntegerVarProxyIntervalStart::create(model, *present),
            static_cast<SIntegerVar*>(model.getIntegerConstant(4)));
  // The end was given as [0, 100], but start 4 plus length 3 leaves only 7.
  EXPECT_EQ(SIntegerVarProxyIntervalEnd::create(model, *present),
            static_cast<SIntegerVar*>(model.getIntegerConstant(7)));
  EXPECT_EQ(SIntegerVarProxyIntervalLength::create(model, *present),
            static_cast<SIntegerVar*>(model.getIntegerConstant(3)));
  // Handing out the constant must not leave a view behind in the interval's cache.
  EXPECT_EQ(present->startView, nullptr);
  // The same parts of an optional interval need views: the value holds only
  // when the interval is present.
  SIntervalVar* optional = model.createIntervalVar(true, 4, 4, 0, 100, 3, 3);
  SIntegerVar* start = SIntegerVarProxyIntervalStart::create(model, *optional);
  EXPECT_EQ(start, static_cast<SIntegerVar*>(optional->startView));
  EXPECT_EQ(start->kind(), SIntegerKind::View);
}

TEST(SIntervalViews, SubscriptionsGoToTheIntervalsLists) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 2);
  SListener* listener = stest::makeListener(model, [] { return false; });
  SIntegerVar* start = SIntegerVarProxyIntervalStart::create(model, *x);
  SIntegerVar* end = SIntegerVarProxyIntervalEnd::create(model, *x);
  SIntegerVar* length = SIntegerVarProxyIntervalLength::create(model, *x);
  SIntegerVar* presence = x->makePresenceVar();
  // One listener is used throughout, so the list sizes below show where each subscription went.
  start->addBoundsListener(listener);
  end->addBoundsListener(listener);
  length->addBoundsListener(listener);  // the optional interval's length is not fixed yet
  presence->addBoundsListener(listener);
  start->addPresenceListener(listener);
  presence->addPresenceListener(listener);  // a presence has no presence of its own
  start->addFixedListener(listener);
  start->addLazyListener(listener);
  EXPECT_EQ(x->startListeners.size(), 1u);
  EXPECT_EQ(x->endListeners.size(), 1u);
  EXPECT_EQ(x->lengthListeners.size(), 1u);
  // One entry comes from the bounds of the presence view and one from the presence of the start
  // view; the presence listener on the presence view adds none.
  EXPECT_EQ(x->presenceListeners.size(), 2u);
  EXPECT_EQ(x->fixedListeners.size(), 1u);
  EXPECT_EQ(x->lazyListeners().size(), 1u);
  // The addresses are compared because the view must expose the interval's own list, not a copy of
  // it.
  EXPECT_EQ(&start->lazyListeners(), &x->lazyListeners());
  EXPECT_TRUE(x->boundsListeners.empty());

  // Present now: the length is fixed and skips its subscriptions.
  ASSERT_TRUE(x->setPresent());
  length->addBoundsListener(listener);
  // Still the single entry from before, when the length had equal bounds but the interval was
  // undecided.
  EXPECT_EQ(x->lengthListeners.size(), 1u);
  // Absent: the start view subscribes nothing.
  SIntervalVar* gone = model.createIntervalVar(true, 0, 10, 0, 100, 3, 2);
  // The lengths [3, 2] contradict each other, and being optional this interval becomes absent.
  SIntegerVarProxyIntervalStart::create(model, *gone)->addBoundsListener(listener);
  EXPECT_TRUE(gone->startListeners.empty());
}

TEST(SIntervalViews, ViewListenersRunWhenTheIntervalNotifies) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 100, 2, 2);
  int startCalls = 0, endCalls = 0;
  SIntegerVar* start = SIntegerVarProxyIntervalStart::create(model, *x);
  SIntegerVar* end = SIntegerVarProxyIntervalEnd::create(model, *x);
  // This listener narrows nothing and answers false, so it only counts the notifications.
  start->addBoundsListener(stest::makeListener(model, [&] {
    ++startCalls;
    return false;
  }));
  end->addBoundsListener(stest::makeListener(model, [&] {
    ++endCalls;
    // A narrowing through a view of the notifying interval goes to the
    // scratch domain: the answer says whether it changed.
    return end->setMax(9);
  }));
  stest::openForPropagation(model);
  // Start becomes [3, 10] and, with length 2, the end becomes [5, 12]. The end listener lowers its
  // maximum to 9, which pulls the start down to [3, 7] and triggers a second round.
  ASSERT_TRUE(start->setMin(3));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->domain.startMin, 3);
  EXPECT_EQ(x->domain.endMax, 9);
  EXPECT_EQ(x->domain.startMax, 7);
  EXPECT_EQ(startCalls, 2);  // the start moved twice: 3.., then ..7
  // On the second call the maximum is already 9, so nothing changes and there is no third round.
  EXPECT_EQ(endCalls, 2);
}

TEST(SIntervalViews, Prints) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  SIntegerVar* start = SIntegerVarProxyIntervalStart::create(model, *x);
  SIntegerVar* end = SIntegerVarProxyIntervalEnd::create(model, *x);
  SIntegerVar* length = SIntegerVarProxyIntervalLength::create(model, *x);
  SIntegerVar* presence = x->makePresenceVar();
  const std::string name = x->print(false);
  EXPECT_EQ(start->print(false), "s_" + name);
  EXPECT_EQ(end->print(false), "e_" + name);
  EXPECT_EQ(length->print(false), "l_" + name);
  EXPECT_EQ(presence->print(false), "p_" + name);
  // Starts far above the other values in use so that each constant is a new object. The count has
  // to reach three digits because the padding after an id depends on it.
  std::int64_t next = 100000;
  while (model.objects.size() + model.staticObjects.size() < 120) model.getIntegerConstant(next++);
  // The expected padding below is valid only for a two-digit id.
  ASSERT_LT(start->id, 100u);
  ASSERT_GE(start->id, 10u);
  const std::string head = "v" + std::to_string(start->id) + "  ";  // 3 digits against 2
  EXPECT_EQ(start->print(true), head + "start(" + name + ")");
  EXPECT_EQ(presence->print(true), "v" + std::to_string(presence->id) + "  presence(" + name + ")");
}

TEST(SIntervalViews, OptionalConstantOverAnInterval) {
  SModel model;
  SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  auto* c = SIntegerVarProxyOptionalCst<SIntervalVar>::create(model, *x, 7);
  EXPECT_EQ(c->proxyKind(), 12);
  EXPECT_EQ(SVar::proxiedVar(c), x);
  EXPECT_EQ(c->getRange(), (SIntRange{7, 7}));
  // The value 7 is known, but whether it applies depends on the still undecided presence of the
  // interval.
  EXPECT_FALSE(c->isFixed());
  EXPECT_EQ(c->presenceVar(), static_cast<SIntegerVar*>(x->makePresenceVar()));
  EXPECT_EQ(c->print(false), "optional(" + x->print(false) + ",7)");
  SListener* listener = stest::makeListener(model, [] { return false; });
  c->addPresenceListener(listener);
  EXPECT_EQ(x->presenceListeners.size(), 1u);
  // Bounds that still admit 7 change nothing, so the interval remains undecided until setPresent
  // below.
  EXPECT_FALSE(c->setMin(7));
  EXPECT_FALSE(c->setRange(0, 9));
  EXPECT_TRUE(c->setPresent());
  EXPECT_TRUE(x->isPresent());
  EXPECT_TRUE(c->isFixed());
  // A bound that excludes 7 leaves the interval only absence: a conflict now.
  EXPECT_TRUE(c->setMax(6));
  EXPECT_TRUE(x->isFailed());

  SIntervalVar* y = model.createIntervalVar(true, 0, 10, 0, 100, 2, 5);
  auto* d = SIntegerVarProxyOptionalCst<SIntervalVar>::create(model, *y, -2);
  // The minimum 0 excludes -2 while this interval is still undecided, so it becomes absent without
  // failing, unlike the one above that was already present.
  EXPECT_TRUE(d->setMin(0));
  EXPECT_TRUE(y->isAbsent());
  EXPECT_FALSE(y->isFailed());
}

}  // namespace vorlan
