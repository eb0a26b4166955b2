#include "scheduling/constraints/networks/SPairConstraints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

// Registers a pair constraint the way the model's factories do.
template <class Ct, class X, class Y>
Ct* sPairTestPost(SModel& model, X* x, Y* y) {
  Ct* ct = model.registerObject<Ct>(x, y);
  model.constraints.push_back(ct);
  return ct;
}

// Closes the test model as closing would, then runs the constraint's first
// propagation and the fix-point over what is still queued (variables
// narrowed while the model was built wait in the queue, and a narrowing of
// a waiting variable does not start the fix-point by itself). False when
// the logical network is contradictory.
bool sPairTestOpen(SModel& model, SConstraint* ct) {
  const bool ok = stest::openNetworks(model);
  if (!ok) return false;
  ct->initialPropagation();
  model.propagate();
  return true;
}

// --- the random instances of the brute-force oracle --------------------------------

// Presence states: open (optional, undecided), present, absent.
enum class SPairTestPresence { Open, Present, Absent };

// Relations between the two presences posted in the logical network.
enum class SPairTestLink { None, XImpliesY, YImpliesX, Both, Exclusive };

struct SPairTestSide {
  bool enumerated = false;
  std::vector<std::int64_t> values;  // a contiguous run for a range variable
  SPairTestPresence presence = SPairTestPresence::Open;
};

std::string sPairTestText(const SPairTestSide& s) {
  std::ostringstream out;
  out << (s.enumerated ? "enum{" : "range{");
  for (std::size_t k = 0; k < s.values.size(); ++k) out << (k > 0 ? "," : "") << s.values[k];
  out << "} "
      << (s.presence == SPairTestPresence::Open      ? "open"
          : s.presence == SPairTestPresence::Present ? "present"
                                                     : "absent");
  return out.str();
}

SPairTestSide sPairTestRandomSide(std::mt19937& rng, bool enumerated) {
  SPairTestSide side;
  side.enumerated = enumerated;
  if (enumerated) {
    for (std::int64_t v = 0; v <= 7; ++v) {
      if (rng() % 2 == 0) side.values.push_back(v);
    }
    if (side.values.empty()) side.values.push_back(static_cast<std::int64_t>(rng() % 8));
  } else {
    const auto lo = static_cast<std::int64_t>(rng() % 6);
    const auto hi = lo + static_cast<std::int64_t>(rng() % 4);
    for (std::int64_t v = lo; v <= hi; ++v) side.values.push_back(v);
  }
  const unsigned p = rng() % 20;
  side.presence = p < 10 ? SPairTestPresence::Open : p < 17 ? SPairTestPresence::Present : SPairTestPresence::Absent;
  return side;
}

// The variable of a side; a present one is sometimes optional and made
// present, sometimes not optional at all.
SIntegerVar* sPairTestMakeVar(SModel& model, const SPairTestSide& side, std::mt19937& rng) {
  const bool optional = side.presence != SPairTestPresence::Present || rng() % 2 == 0;
  SIntegerVar* var;
  if (side.enumerated) {
    SIntegerEnumVar* e = model.createEnumVar(optional, side.values.front(), side.values.back());
    for (std::int64_t v = side.values.front(); v <= side.values.back(); ++v) {
      if (!std::binary_search(side.values.begin(), side.values.end(), v)) e->removeValue(v);
    }
    var = e;
  } else {
    var = model.createIntegerVar(optional, side.values.front(), side.values.back());
  }
  if (side.presence == SPairTestPresence::Present) var->setPresent();
  if (side.presence == SPairTestPresence::Absent) var->setAbsent();
  return var;
}

// Posts the link between two presence nodes; None when either has no node.
SPairTestLink sPairTestPostLink(SModel& model, SLogNetNode* nx, SLogNetNode* ny, SPairTestLink link) {
  if (nx == nullptr || ny == nullptr) return SPairTestLink::None;
  SLogNet& net = *model.logNet;
  switch (link) {
    case SPairTestLink::None: break;
    case SPairTestLink::XImpliesY: net.addImplication(nx->positive, ny->positive); break;
    case SPairTestLink::YImpliesX: net.addImplication(ny->positive, nx->positive); break;
    case SPairTestLink::Both: net.addEquivalence(nx->positive, ny->positive); break;
    case SPairTestLink::Exclusive: net.addImplication(nx->positive, ny->negative); break;
  }
  return link;
}

// Whether presences (px, py) satisfy the side states and the link.
bool sPairTestPresenceAllowed(SPairTestPresence sx, SPairTestPresence sy, SPairTestLink link, bool px, bool py) {
  if (sx == SPairTestPresence::Present && !px) return false;
  if (sx == SPairTestPresence::Absent && px) return false;
  if (sy == SPairTestPresence::Present && !py) return false;
  if (sy == SPairTestPresence::Absent && py) return false;
  switch (link) {
    case SPairTestLink::None: return true;
    case SPairTestLink::XImpliesY: return !px || py;
    case SPairTestLink::YImpliesX: return !py || px;
    case SPairTestLink::Both: return px == py;
    case SPairTestLink::Exclusive: return !(px && py);
  }
  return true;
}

// What the feasible assignments allow of one variable.
struct SPairTestSupport {
  bool canBePresent = false;
  bool canBeAbsent = false;
  std::set<std::int64_t> values;  // of the assignments where it is present
};

// Compares a variable with its supports: presence exactly, bounds equal,
// the values a superset, and equal when `exact`.
void sPairTestCheckVar(const SIntegerVar& var, const SPairTestSupport& support, bool exact, const std::string& label) {
  EXPECT_EQ(var.isPresent(), !support.canBeAbsent) << label;
  EXPECT_EQ(var.isAbsent(), !support.canBePresent) << label;
  if (!support.canBePresent || var.isAbsent()) return;
  ASSERT_FALSE(support.values.empty()) << label;
  EXPECT_EQ(var.getMin(), *support.values.begin()) << label;
  EXPECT_EQ(var.getMax(), *support.values.rbegin()) << label;
  if (var.kind() != SIntegerKind::Enumerated) return;
  const SEnumDomain& domain = static_cast<const SIntegerEnumVar&>(var).domain();
  for (std::int64_t v : support.values) EXPECT_TRUE(domain.contains(v)) << label << " lost value " << v;
  if (exact) {
    const std::vector<std::int64_t> got = domain.values();
    EXPECT_EQ(std::set<std::int64_t>(got.begin(), got.end()), support.values) << label;
  }
}

// The pair classes the integer oracle runs.
enum class SPairTestClass { Leq, Eq, EnumInteger, EnumPair };

struct SPairTestClassInfo {
  SPairTestClass cls;
  const char* name;
  std::function<bool(std::int64_t, std::int64_t)> relation;
  // Which sides may or must be enumerated: -1 random, 0 range, 1 enumerated.
  int xEnum;
  int yEnum;
  // Whether the values of an enumerated side are narrowed exactly.
  bool exactX;
  bool exactY;
};

// Brute force: random small domains and presences; after the first
// propagation and the fix-point, every presence is what the feasible
// assignments allow, the bounds are those of the supported values, and the
// values are a superset of them (equal for the value-level equalities).
TEST(SPairConstraintsTest, PropagationMatchesEnumeratedSupports) {
  const std::vector<SPairTestClassInfo> classes = {
      {SPairTestClass::Leq, "leq", [](std::int64_t a, std::int64_t b) { return a <= b; }, -1, -1, false, false},
      // A bounds-level equality: over ranges, the bounds are the supports.
      {SPairTestClass::Eq, "eq", [](std::int64_t a, std::int64_t b) { return a == b; }, 0, 0, false, false},
      {SPairTestClass::EnumInteger, "enum-integer", [](std::int64_t a, std::int64_t b) { return a == b; }, 1, 0,
       true, false},
      {SPairTestClass::EnumPair, "enum-pair", [](std::int64_t a, std::int64_t b) { return a == b; }, 1, 1, true,
       true},
  };
  std::mt19937 rng(31415);
  for (const SPairTestClassInfo& info : classes) {
    int narrowedInstances = 0;
    int conflicts = 0;
    for (int instance = 0; instance < 400; ++instance) {
      auto pickEnum = [&](int mode) { return mode < 0 ? rng() % 2 == 0 : mode == 1; };
      const SPairTestSide sx = sPairTestRandomSide(rng, pickEnum(info.xEnum));
      const SPairTestSide sy = sPairTestRandomSide(rng, pickEnum(info.yEnum));
      const auto wanted = static_cast<SPairTestLink>(rng() % 5);

      SModel model;
      SIntegerVar* x = sPairTestMakeVar(model, sx, rng);
      SIntegerVar* y = sPairTestMakeVar(model, sy, rng);
      const SPairTestLink link = sPairTestPostLink(model, x->logNetNode(), y->logNetNode(), wanted);
      std::ostringstream text;
      text << info.name << " instance " << instance << ": x " << sPairTestText(sx) << ", y " << sPairTestText(sy)
           << ", link " << static_cast<int>(link);
      const std::string label = text.str();

      SConstraint* ct = nullptr;
      switch (info.cls) {
        case SPairTestClass::Leq: ct = sPairTestPost<SIntegerPairLeqCt>(model, x, y); break;
        case SPairTestClass::Eq: ct = sPairTestPost<SIntegerPairEqCt>(model, x, y); break;
        case SPairTestClass::EnumInteger:
          ct = sPairTestPost<SIntegerEnumIntegerEqCt>(model, static_cast<SIntegerEnumVar*>(x), y);
          break;
        case SPairTestClass::EnumPair:
          ct = sPairTestPost<SIntegerEnumPairEqCt>(model, static_cast<SIntegerEnumVar*>(x),
                                                   static_cast<SIntegerEnumVar*>(y));
          break;
      }

      // The oracle.
      SPairTestSupport supX;
      SPairTestSupport supY;
      bool feasible = false;
      for (int px = 0; px <= 1; ++px) {
        for (int py = 0; py <= 1; ++py) {
          if (!sPairTestPresenceAllowed(sx.presence, sy.presence, link, px != 0, py != 0)) continue;
          const std::vector<std::int64_t> none = {0};
          for (std::int64_t a : px != 0 ? sx.values : none) {
            for (std::int64_t b : py != 0 ? sy.values : none) {
              if (px != 0 && py != 0 && !info.relation(a, b)) continue;
              feasible = true;
              (px != 0 ? supX.canBePresent : supX.canBeAbsent) = true;
              (py != 0 ? supY.canBePresent : supY.canBeAbsent) = true;
              if (px != 0) supX.values.insert(a);
              if (py != 0) supY.values.insert(b);
            }
          }
        }
      }

      const bool opened = sPairTestOpen(model, ct);
      if (!feasible) {
        EXPECT_TRUE(!opened || model.conflict != nullptr) << label;
        ++conflicts;
        continue;
      }
      ASSERT_TRUE(opened) << label;
      ASSERT_EQ(model.conflict, nullptr) << label;
      sPairTestCheckVar(*x, supX, info.exactX, label + " (x)");
      sPairTestCheckVar(*y, supY, info.exactY, label + " (y)");
      if (x->getMin() > sx.values.front() || x->getMax() < sx.values.back() || y->isAbsent() || x->isAbsent()) {
        ++narrowedInstances;
      }
    }
    // The random instances reach both outcomes.
    EXPECT_GT(narrowedInstances, 50) << info.name;
    EXPECT_GT(conflicts, 5) << info.name;
  }
}

// Brute force over intervals: random small ranges, presences and links; the
// ranges and presences after propagation are exactly those of the feasible
// assignments (start, length) of the two equal intervals.
TEST(SPairConstraintsTest, IntervalEqualityMatchesEnumeratedSupports) {
  struct Ranges {
    std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
    SPairTestPresence presence;
  };
  auto randomRanges = [](std::mt19937& rng) {
    Ranges r{};
    r.sMin = static_cast<std::int64_t>(rng() % 5);
    r.sMax = r.sMin + static_cast<std::int64_t>(rng() % 4);
    r.lMin = static_cast<std::int64_t>(rng() % 3);
    r.lMax = r.lMin + static_cast<std::int64_t>(rng() % 3);
    r.eMin = static_cast<std::int64_t>(rng() % 7);
    r.eMax = r.eMin + static_cast<std::int64_t>(rng() % 5);
    const unsigned p = rng() % 20;
    r.presence = p < 10 ? SPairTestPresence::Open : p < 17 ? SPairTestPresence::Present : SPairTestPresence::Absent;
    return r;
  };
  auto rangesText = [](const Ranges& r) {
    std::ostringstream out;
    out << "start " << r.sMin << ".." << r.sMax << " end " << r.eMin << ".." << r.eMax << " length " << r.lMin
        << ".." << r.lMax << " presence " << static_cast<int>(r.presence);
    return out.str();
  };
  struct Support {
    bool canBePresent = false;
    bool canBeAbsent = false;
    std::int64_t sMin = kSPlusInf, sMax = kSMinusInf, eMin = kSPlusInf, eMax = kSMinusInf, lMin = kSPlusInf,
                 lMax = kSMinusInf;
    void add(std::int64_t s, std::int64_t l) {
      canBePresent = true;
      sMin = std::min(sMin, s);
      sMax = std::max(sMax, s);
      eMin = std::min(eMin, s + l);
      eMax = std::max(eMax, s + l);
      lMin = std::min(lMin, l);
      lMax = std::max(lMax, l);
    }
  };
  auto fits = [](const Ranges& r, std::int64_t s, std::int64_t l) {
    return s >= r.sMin && s <= r.sMax && l >= r.lMin && l <= r.lMax && s + l >= r.eMin && s + l <= r.eMax;
  };
  auto check = [](const SIntervalVar& v, const Support& sup, const std::string& label) {
    EXPECT_EQ(v.isPresent(), !sup.canBeAbsent) << label;
    EXPECT_EQ(v.isAbsent(), !sup.canBePresent) << label;
    if (v.isAbsent() || !sup.canBePresent) return;
    EXPECT_EQ(v.domain.startMin, sup.sMin) << label;
    EXPECT_EQ(v.domain.startMax, sup.sMax) << label;
    EXPECT_EQ(v.domain.endMin, sup.eMin) << label;
    EXPECT_EQ(v.domain.endMax, sup.eMax) << label;
    EXPECT_EQ(v.domain.lengthMin, sup.lMin) << label;
    EXPECT_EQ(v.domain.lengthMax, sup.lMax) << label;
  };
  std::mt19937 rng(2718);
  int narrowed = 0;
  int conflicts = 0;
  for (int instance = 0; instance < 600; ++instance) {
    const Ranges rx = randomRanges(rng);
    const Ranges ry = randomRanges(rng);
    const auto wanted = static_cast<SPairTestLink>(rng() % 5);
    SModel model;
    auto make = [&](const Ranges& r) {
      const bool optional = r.presence != SPairTestPresence::Present || rng() % 2 == 0;
      SIntervalVar* v = model.createIntervalVar(optional, r.sMin, r.sMax, r.eMin, r.eMax, r.lMin, r.lMax);
      if (r.presence == SPairTestPresence::Present) v->setPresent();
      if (r.presence == SPairTestPresence::Absent) v->setAbsent();
      return v;
    };
    SIntervalVar* x = make(rx);
    SIntervalVar* y = make(ry);
    SLogNetNode* nx = x->isAbsent() ? nullptr : x->logNode;
    SLogNetNode* ny = y->isAbsent() ? nullptr : y->logNode;
    const SPairTestLink link = sPairTestPostLink(model, nx, ny, wanted);
    const std::string label = "instance " + std::to_string(instance) + ": x " + rangesText(rx) + ", y " +
                              rangesText(ry) + ", link " + std::to_string(static_cast<int>(link));
    SIntervalPairEqCt* ct = sPairTestPost<SIntervalPairEqCt>(model, x, y);

    Support supX;
    Support supY;
    bool feasible = false;
    for (int px = 0; px <= 1; ++px) {
      for (int py = 0; py <= 1; ++py) {
        if (!sPairTestPresenceAllowed(rx.presence, ry.presence, link, px != 0, py != 0)) continue;
        // An interval present in the assignment takes one (start, length)
        // pair; both present take the same one.
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        for (std::int64_t s = 0; s <= 12; ++s) {
          for (std::int64_t l = 0; l <= 6; ++l) {
            if (px != 0 && !fits(rx, s, l)) continue;
            if (py != 0 && !fits(ry, s, l)) continue;
            if (px != 0 || py != 0) pairs.emplace_back(s, l);
          }
        }
        if (px == 0 && py == 0) {
          feasible = true;
          supX.canBeAbsent = supY.canBeAbsent = true;
          continue;
        }
        if (px != 0 && py != 0) {
          for (const auto& [s, l] : pairs) {
            supX.add(s, l);
            supY.add(s, l);
          }
          if (!pairs.empty()) feasible = true;
          continue;
        }
        // Exactly one present: the other is absent.
        if (pairs.empty()) continue;
        feasible = true;
        for (const auto& [s, l] : pairs) (px != 0 ? supX : supY).add(s, l);
        (px != 0 ? supY : supX).canBeAbsent = true;
      }
    }
    const bool opened = sPairTestOpen(model, ct);
    if (!feasible) {
      EXPECT_TRUE(!opened || model.conflict != nullptr) << label;
      ++conflicts;
      continue;
    }
    ASSERT_TRUE(opened) << label;
    ASSERT_EQ(model.conflict, nullptr) << label;
    check(*x, supX, label + " (x)");
    check(*y, supY, label + " (y)");
    if (x->isAbsent() || y->isAbsent() || x->domain.startMin > rx.sMin || y->domain.startMin > ry.sMin) ++narrowed;
  }
  EXPECT_GT(narrowed, 100);
  EXPECT_GT(conflicts, 10);
}

}  // namespace vorlan

namespace vorlan {

TEST(SPairConstraintsTest, ClassCodesCategoryAndPrints) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 5);
  SIntegerRangeVar* b = model.createIntegerVar(false, 0, 5);
  SIntegerEnumVar* e = model.createEnumVar(false, 0, 5);
  SIntegerEnumVar* f = model.createEnumVar(false, 0, 5);
  SIntervalVar* p = model.createIntervalVar(false, 0, 5, 0, 10, 1, 3);
  SIntervalVar* q = model.createIntervalVar(false, 0, 5, 0, 10, 1, 3);
  struct Case {
    SConstraint* ct;
    int code;
    std::string relation;
    const SVar* x;
    const SVar* y;
  };
  const std::vector<Case> cases = {
      {sPairTestPost<SIntegerPairLeqCt>(model, a, b), 28, " <= ", a, b},
      {sPairTestPost<SIntegerPairEqCt>(model, a, b), 29, " == ", a, b},
      {sPairTestPost<SIntegerEnumIntegerEqCt>(model, e, b), 30, " == ", e, b},
      {sPairTestPost<SIntegerEnumPairEqCt>(model, e, f), 31, " == ", e, f},
      {sPairTestPost<SIntervalPairEqCt>(model, p, q), 36, " == ", p, q},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ct->classCode(), c.code);
    EXPECT_EQ(c.ct->category(), SCategory::Constraint);
    EXPECT_EQ(c.ct->initialOrder(), 6);
    EXPECT_FALSE(c.ct->isDynamic());
    const std::string name = "c" + std::to_string(c.ct->id);
    EXPECT_EQ(c.ct->print(false), name);
    EXPECT_EQ(c.ct->print(true), name + sPrintPadding(model, c.ct->id) + c.x->print(false) + c.relation + c.y->print(false));
  }
  // Fewer than 100 objects: a two-digit index is followed by one blank.
  ASSERT_GE(cases[0].ct->id, 10u);
  ASSERT_LT(model.objects.size() + model.staticObjects.size(), 100u);
  EXPECT_EQ(cases[0].ct->print(true), "c" + std::to_string(cases[0].ct->id) + " " + a->print(false) + " <= " +
                                          b->print(false));
}

// A constraint that can never act subscribes nothing: an absent side, or
// presences that exclude each other.
TEST(SPairConstraintsTest, AConstraintThatCanNeverActSubscribesNothing) {
  enum class Setup { Exclusive, XAbsent, YAbsent, Open };
  for (Setup setup : {Setup::Exclusive, Setup::XAbsent, Setup::YAbsent, Setup::Open}) {
    SModel model;
    SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
    SIntegerRangeVar* y = model.createIntegerVar(true, 3, 9);
    if (setup == Setup::Exclusive) model.logNet->addImplication(x->logNetNode()->positive, y->logNetNode()->negative);
    if (setup == Setup::XAbsent) x->setAbsent();
    if (setup == Setup::YAbsent) y->setAbsent();
    auto* ct = sPairTestPost<SIntegerPairEqCt>(model, x, y);
    ASSERT_TRUE(model.logNet->graph.solve());
    const std::size_t before = model.listeners.size();
    const bool canAct = ct->prepareAttach();
    ct->attach();
    EXPECT_EQ(canAct, setup == Setup::Open) << static_cast<int>(setup);
    EXPECT_EQ(model.listeners.size(), before + (canAct ? 1u : 0u)) << static_cast<int>(setup);
    if (canAct) {
      ASSERT_EQ(x->presenceListeners.size(), 1u);
      EXPECT_EQ(x->presenceListeners[0], model.listeners.back().get());
      EXPECT_EQ(x->boundsListeners.size(), 1u);
      EXPECT_EQ(x->fixedListeners.size(), 1u);
      EXPECT_EQ(x->lazyList.size(), 1u);
      EXPECT_EQ(y->boundsListeners.size(), 1u);
      EXPECT_EQ(model.listeners.back()->print(), "listener " + ct->print(false) + "::_member_()");
    } else {
      EXPECT_TRUE(x->boundsListeners.empty());
      EXPECT_TRUE(y->boundsListeners.empty());
      EXPECT_TRUE(x->presenceListeners.empty());
      EXPECT_TRUE(y->presenceListeners.empty());
    }
  }
}

TEST(SPairConstraintsTest, SubscriptionsFollowWhatIsStillOpen) {
  SModel model;
  SIntegerRangeVar* fixedPresent = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* presentOpen = model.createIntegerVar(false, 0, 9);
  SIntegerEnumVar* e = model.createEnumVar(true, 0, 9);
  SIntervalVar* p = model.createIntervalVar(true, 0, 5, 0, 10, 1, 3);
  SIntervalVar* q = model.createIntervalVar(false, 2, 2, 4, 4, 2, 2);
  sPairTestPost<SIntegerPairLeqCt>(model, fixedPresent, presentOpen)->attach();
  sPairTestPost<SIntegerEnumIntegerEqCt>(model, e, presentOpen)->attach();
  sPairTestPost<SIntervalPairEqCt>(model, p, q)->attach();
  // A fixed variable is not watched; a present one has no presence listener.
  EXPECT_TRUE(fixedPresent->boundsListeners.empty());
  EXPECT_TRUE(fixedPresent->presenceListeners.empty());
  EXPECT_TRUE(presentOpen->presenceListeners.empty());
  EXPECT_EQ(presentOpen->boundsListeners.size(), 2u);
  EXPECT_EQ(presentOpen->fixedListeners.size(), 2u);
  EXPECT_EQ(presentOpen->lazyList.size(), 2u);
  // The enumerated side watches its values.
  EXPECT_EQ(e->presenceListeners().size(), 1u);
  EXPECT_EQ(e->domainListeners().size(), 1u);
  EXPECT_TRUE(e->boundsListeners().empty());
  EXPECT_EQ(e->fixedListeners().size(), 1u);
  EXPECT_EQ(e->lazyListeners().size(), 1u);
  // Intervals: presence, bounds, fixing and lazy lists.
  EXPECT_EQ(p->presenceListeners.size(), 1u);
  EXPECT_EQ(p->boundsListeners.size(), 1u);
  EXPECT_EQ(p->fixedListeners.size(), 1u);
  EXPECT_EQ(p->lazyList.size(), 1u);
  EXPECT_TRUE(q->boundsListeners.empty());
  EXPECT_TRUE(q->presenceListeners.empty());
}

TEST(SPairConstraintsTest, OptionalLeqWaitsForAPresence) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 3, 10);
  SIntegerRangeVar* y = model.createIntegerVar(true, 0, 6);
  auto* ct = sPairTestPost<SIntegerPairLeqCt>(model, x, y);
  ASSERT_TRUE(sPairTestOpen(model, ct));
  EXPECT_FALSE(ct->xImpliesY);
  EXPECT_FALSE(ct->yImpliesX);
  EXPECT_EQ(x->getRange(), (SIntRange{3, 10}));
  EXPECT_EQ(y->getRange(), (SIntRange{0, 6}));
  y->setPresent();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(x->getRange(), (SIntRange{3, 6}));
  EXPECT_EQ(y->getRange(), (SIntRange{0, 6}));
  x->setPresent();
  EXPECT_EQ(y->getRange(), (SIntRange{3, 6}));
  // Later narrowings go through the listener.
  y->setMax(4);
  EXPECT_EQ(x->getRange(), (SIntRange{3, 4}));
  x->setMin(4);
  EXPECT_EQ(y->getRange(), (SIntRange{4, 4}));
  EXPECT_EQ(model.conflict, nullptr);
  y->setMax(3);
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SPairConstraintsTest, EnumeratedEqualToAnInteger) {
  // Both present: x keeps 4 only and y becomes [4, 4].
  {
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(false, 1, 9);
    for (std::int64_t v = 1; v <= 9; ++v) {
      if (v != 1 && v != 4 && v != 9) x->removeValue(v);
    }
    SIntegerRangeVar* y = model.createIntegerVar(false, 2, 8);
    auto* ct = sPairTestPost<SIntegerEnumIntegerEqCt>(model, x, y);
    ASSERT_TRUE(sPairTestOpen(model, ct));
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(y->getRange(), (SIntRange{4, 4}));
    EXPECT_EQ(model.conflict, nullptr);
  }
  // x present, y optional without a link and in [10, 12]: x untouched, y absent.
  {
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(false, 1, 9);
    for (std::int64_t v = 1; v <= 9; ++v) {
      if (v != 1 && v != 4 && v != 9) x->removeValue(v);
    }
    SIntegerRangeVar* y = model.createIntegerVar(true, 10, 12);
    auto* ct = sPairTestPost<SIntegerEnumIntegerEqCt>(model, x, y);
    ASSERT_TRUE(sPairTestOpen(model, ct));
    EXPECT_EQ(x->domain().values(), (std::vector<std::int64_t>{1, 4, 9}));
    EXPECT_TRUE(y->isAbsent());
    EXPECT_EQ(model.conflict, nullptr);
  }
  // x optional without the value 5, y present at 5: x becomes absent.
  {
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(true, 1, 9);
    x->removeValue(5);
    SIntegerRangeVar* y = model.createIntegerVar(false, 5, 5);
    auto* ct = sPairTestPost<SIntegerEnumIntegerEqCt>(model, x, y);
    ASSERT_TRUE(sPairTestOpen(model, ct));
    EXPECT_TRUE(x->isAbsent());
    EXPECT_EQ(model.conflict, nullptr);
  }
  // Both present without a common value: a conflict.
  {
    SModel model;
    SIntegerEnumVar* x = model.createEnumVar(false, 1, 9);
    x->removeValue(5);
    SIntegerRangeVar* y = model.createIntegerVar(false, 5, 5);
    auto* ct = sPairTestPost<SIntegerEnumIntegerEqCt>(model, x, y);
    // The conflict may already come out of opening, whose propagation runs
    // the constraint's listeners.
    sPairTestOpen(model, ct);
    EXPECT_NE(model.conflict, nullptr);
  }
}

// In lazy mode, a constraint called from one side's lazy fix-point first
// runs the lazy listeners of the other side, and does not call itself back.
TEST(SPairConstraintsTest, LazyModeBringsTheOtherSideUpToDate) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* z = model.createIntegerVar(false, 0, 10);
  auto* ct = sPairTestPost<SIntegerPairLeqCt>(model, x, y);
  ASSERT_TRUE(sPairTestOpen(model, ct));
  // Another lazy listener of y: y <= z - 2 in effect, counted.
  int otherCalls = 0;
  y->addLazyListener(stest::makeListener(model, [&] {
    ++otherCalls;
    return y->setMax(z->getMax() - 2);
  }));
  model.setFlag(SModel::kLazyMode);
  model.setFlag(SModel::kSuspended);
  z->setMax(6);
  // From x's lazy fix-point: y's listeners run (y.max 4), then x.max := 4.
  EXPECT_TRUE(x->propagateLazyListeners());
  EXPECT_GE(otherCalls, 1);
  EXPECT_EQ(y->getMax(), 4);
  EXPECT_EQ(x->getMax(), 4);
  EXPECT_FALSE(ct->busy);
  // Outside lazy mode the other side's listeners are left alone.
  model.clearFlag(SModel::kLazyMode);
  const int callsBefore = otherCalls;
  z->setMax(5);
  EXPECT_FALSE(x->propagateLazyListeners());
  EXPECT_EQ(otherCalls, callsBefore);
  EXPECT_EQ(y->getMax(), 4);
  EXPECT_EQ(x->getMax(), 4);
}

}  // namespace vorlan
