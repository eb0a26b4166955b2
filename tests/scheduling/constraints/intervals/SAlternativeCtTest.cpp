/*
 * Checks the alternative (simple and counted), synchronize and contains constraints of intervals,
 * first against a brute-force oracle and then on hand-made cases. randomInstance draws small
 * domains; build turns them into a closed model, while solutions enumerates from the same data
 * what the definition allows. expectSound demands that no enumerated solution is lost, and
 * expectExact also that presences and bounds are no wider than the solutions need. runOracle
 * applies each Narrowing to both sides and compares again, so the Dom copies and the engine
 * variables must stay in step. Position 0 is the master in Solution::values and Built::intervals,
 * and member i sits at i + 1.
 */
#include "scheduling/constraints/intervals/SAlternativeCt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/intervals/SIntervalContainsCt.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelStatistics.h"

namespace vorlan {
namespace salternative_test {

// --- the instances of the brute-force oracle ---------------------------------------

// The domain of one interval as the oracle sees it.
struct Dom {
  // The two flags are independent. With both false the interval has no value at all, a state that
  // narrowing to present and then to absent also reaches.
  bool mayBeAbsent = true;
  bool mayBePresent = true;
  // Inclusive bounds. A narrowing may make a minimum pass its maximum; the range is then empty and
  // allows refuses each present value.
  std::int64_t sMin = 0, sMax = 0, eMin = 0, eMax = 0, lMin = 0, lMax = 0;

  // The end is not stored but follows from s + l, so the three ranges restrict each other. With s
  // in [0,3], l fixed to 2 and e in [4,5], the starts 2 and 3 pass, while start 1 ends at 3 and is
  // refused.
  bool allows(std::int64_t s, std::int64_t l) const {
    return mayBePresent && s >= sMin && s <= sMax && l >= lMin && l <= lMax && s + l >= eMin && s + l <= eMax;
  }
};

// Used in failure traces. "none" marks the domain without any value, as opposed to "absent", which
// still has one.
std::string text(const Dom& d) {
  std::ostringstream out;
  out << (d.mayBeAbsent ? (d.mayBePresent ? "open" : "absent") : (d.mayBePresent ? "present" : "none")) << " s["
      << d.sMin << "," << d.sMax << "] l[" << d.lMin << "," << d.lMax << "] e[" << d.eMin << "," << d.eMax << "]";
  return out.str();
}

enum class Form { Simple, Counted, Synchronize, Contains };

const char* formName(Form f) {
  switch (f) {
    case Form::Simple: return "alternative";
    case Form::Counted: return "counted alternative";
    case Form::Synchronize: return "synchronize";
    case Form::Contains: return "contains";
  }
  return "";
}

// One random problem as plain data. Narrowings are written back into master and members, so that
// solutions can enumerate the problem again after each step.
struct Instance {
  Form form = Form::Simple;
  Dom master;
  std::vector<Dom> members;
  // Read only in the Counted form: the inclusive range of K, which may reach above the number of
  // members.
  std::int64_t kMin = 0, kMax = 0;
  // Members 0 and 1 cannot both be present (a relation of the logical
  // network).
  bool exclusive01 = false;

  std::string describe() const {
    std::ostringstream out;
    out << formName(form) << (exclusive01 ? " (b0 and b1 exclusive)" : "") << " master " << text(master);
    for (std::size_t i = 0; i < members.size(); ++i) out << " | b" << i << " " << text(members[i]);
    if (form == Form::Counted) out << " | K [" << kMin << "," << kMax << "]";
    return out.str();
  }
};

// One value of an interval: absent, or present at (s, l).
struct Value {
  // A default-constructed Value means absent; s and l then stay 0 and carry no meaning.
  bool present = false;
  std::int64_t s = 0, l = 0;
};

struct Solution {
  std::vector<Value> values;  // the master first
  // The value of K in this solution; it stays 0 in the forms that have no K.
  std::int64_t k = 0;
};

// Draws from lo to hi, both included; hi must not be below lo, since hi = lo - 1 would make the
// modulus zero. For -4 to 4 the remainder is 0 to 8, shifted down by 4. Plain mt19937 output with
// a modulus gives the same numbers under each standard library, which the std distributions do not
// promise.
std::int64_t draw(std::mt19937& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

// Starts and ends in [-4, 6], lengths in [0, 4]; the end range mostly
// within reach of start + length, so that most domains are not empty.
Dom randomDom(std::mt19937& rng) {
  Dom d;
  // Of the ten draws, 0 to 7 give an optional interval and 8 a mandatory one. 9 clears both flags,
  // so the interval has no value and the instance no solution, which exercises the conflict side
  // of the checks.
  const int p = static_cast<int>(rng() % 10);
  d.mayBeAbsent = p < 8;
  d.mayBePresent = p != 9;
  d.sMin = draw(rng, -4, 4);
  // Each maximum is drawn from its own minimum upwards, so the minimum has to be drawn first for
  // the range not to be crossed.
  d.sMax = draw(rng, d.sMin, 6);
  d.lMin = draw(rng, 0, 2);
  d.lMax = draw(rng, d.lMin, 4);
  // With sMin -1 and lMin 2 the smallest end is 1, and eMin falls in 0 to 3. An empty domain stays
  // possible: start 0 and length 0 with eMin 2 leaves no pair.
  d.eMin = std::min<std::int64_t>(6, d.sMin + d.lMin + draw(rng, -1, 2));
  // The outer max keeps eMax from falling below eMin when the draw cuts the largest end too far.
  d.eMax = std::max(d.eMin, std::min<std::int64_t>(6, d.sMax + d.lMax - draw(rng, 0, 3)));
  return d;
}

// A member drawn within reach of the master: each range a random part of
// a slightly widened copy of the master's.
Dom randomMember(std::mt19937& rng, const Dom& master) {
  // One member in four ignores the master, so that members that cannot coincide with it also
  // occur.
  if (rng() % 4 == 0) return randomDom(rng);
  // Supplies the presence flags; the six bounds are overwritten by the three calls of part below.
  Dom d = randomDom(rng);
  const auto part = [&rng](std::int64_t lo, std::int64_t hi, std::int64_t floor, std::int64_t& outLo,
                           std::int64_t& outHi) {
    // Widens the master's range by one on both sides without passing the floor. A master start of
    // [2,4] becomes [1,5]; outLo is then drawn from 1 to 4 and outHi from outLo to 5.
    lo = std::max(floor, lo - 1);
    hi = hi + 1;
    // The max keeps the draw valid at the edge. A master end range of [-5,-5] gives lo = -4
    // through the floor and hi = -4, so hi - 1 would lie below lo.
    outLo = draw(rng, lo, std::max(lo, hi - 1));
    outHi = draw(rng, outLo, hi);
  };
  part(master.sMin, master.sMax, -4, d.sMin, d.sMax);
  part(master.lMin, master.lMax, 0, d.lMin, d.lMax);
  part(master.eMin, master.eMax, -4, d.eMin, d.eMax);
  return d;
}

// Every value an interval can take.
std::vector<Value> valuesOf(const Dom& d) {
  std::vector<Value> out;
  // Absence is one single value, whatever the bounds are. A domain with both flags cleared returns
  // an empty list, which leaves the callers no solution.
  if (d.mayBeAbsent) out.push_back(Value{});
  for (std::int64_t s = d.sMin; s <= d.sMax; ++s) {
    for (std::int64_t l = d.lMin; l <= d.lMax; ++l) {
      if (d.allows(s, l)) out.push_back(Value{true, s, l});
    }
  }
  return out;
}

// Every solution of the instance, by the constraint's definition.
std::vector<Solution> solutions(const Instance& inst) {
  std::vector<Solution> out;
  // May be 0. The enumeration below then still runs once for each master value, with an empty
  // choice and a count of 0.
  const std::size_t n = inst.members.size();
  if (inst.form == Form::Contains) {
    // master a contains member b.
    for (const Value& a : valuesOf(inst.master)) {
      for (const Value& b : valuesOf(inst.members[0])) {
        // An absent b fits each value of a, while a present b needs a present a around it. With a
        // = (0, 5), b = (2, 3) ends at 5 and is kept, and b = (2, 4) ends at 6 and is dropped.
        if (b.present && (!a.present || a.s > b.s || b.s + b.l > a.s + a.l)) continue;
        out.push_back(Solution{{a, b}, 0});
      }
    }
    return out;
  }
  for (const Value& m : valuesOf(inst.master)) {
    // Each member absent or coinciding with the master.
    std::vector<std::vector<Value>> options(n);
    bool possible = true;
    for (std::size_t i = 0; i < n; ++i) {
      const Dom& d = inst.members[i];
      // A member has at most two options for a given master value: absence, and the master's own
      // (s, l). Under an absent master only absence is left.
      if (d.mayBeAbsent) options[i].push_back(Value{});
      if (m.present && d.allows(m.s, m.l)) options[i].push_back(m);
      // A mandatory member that cannot take the master's value has no option, which rules out this
      // master value for the whole instance.
      possible = possible && !options[i].empty();
    }
    if (!possible) continue;
    // pick[i] is the option chosen for member i. The loop below steps it like a counter whose
    // digits have the sizes of the option lists, so each combination comes up once.
    std::vector<std::size_t> pick(n, 0);
    while (true) {
      Solution sol;
      sol.values.push_back(m);
      std::int64_t count = 0;
      for (std::size_t i = 0; i < n; ++i) {
        sol.values.push_back(options[i][pick[i]]);
        count += sol.values.back().present ? 1 : 0;
      }
      // Members 0 and 1 are at values[1] and values[2], behind the master. The flag must not be
      // set with fewer than two members, which randomInstance ensures.
      if (inst.exclusive01 && sol.values[1].present && sol.values[2].present) {
        // Both excluded members present: no solution.
      } else if (inst.form == Form::Simple) {
        // A present master needs exactly one present member. Under an absent master the options
        // already forced the members to be absent, so no count has to be checked.
        if (!m.present || count == 1) out.push_back(sol);
      } else if (inst.form == Form::Synchronize) {
        out.push_back(sol);
      } else {
        // An absent master leaves K free, so one solution is stored for each k of the range. Under
        // a present master only k == count survives: with K in [1,3] and two members present, just
        // k = 2.
        for (std::int64_t k = inst.kMin; k <= inst.kMax; ++k) {
          if (m.present && count != k) continue;
          sol.k = k;
          out.push_back(sol);
        }
      }
      // Advances the counter: a digit that reaches its size returns to 0 and carries on to the
      // next. With option sizes 2 and 1 the picks are (0,0) and (1,0); the next step wraps both
      // digits, i reaches n and the loop ends.
      std::size_t i = 0;
      while (i < n && ++pick[i] == options[i].size()) pick[i++] = 0;
      if (i == n) break;
    }
  }
  return out;
}

// --- the engine side ----------------------------------------------------------------

struct Built {
  // Held by value, so build fills a Built in place through a reference instead of returning one.
  SModel model;
  std::vector<SIntervalVar*> intervals;  // the master first
  // Stays null except in the Counted form; the checks test it before they read K.
  SIntegerVar* k = nullptr;
};

// The engine takes the bounds in the order start, end, length, unlike the order start, length, end
// that the oracle prints.
SIntervalVar* createInterval(SModel& model, const Dom& d) {
  SIntervalVar* x = model.createIntervalVar(d.mayBeAbsent, d.sMin, d.sMax, d.eMin, d.eMax, d.lMin, d.lMax);
  // For a mandatory interval this contradicts its presence. That is how the domain without values
  // enters the engine, and expectExact then demands a conflict.
  if (!d.mayBePresent) x->setAbsent();
  return x;
}

// Intervals first, then the exclusion, then the constraint, then close. The intervals are pushed
// master first, in the order in which solutions fills its values.
void build(Built& b, const Instance& inst) {
  SModel& m = b.model;
  SIntervalVar* master = createInterval(m, inst.master);
  b.intervals.push_back(master);
  std::vector<SIntervalVar*> members;
  for (const Dom& d : inst.members) {
    members.push_back(createInterval(m, d));
    b.intervals.push_back(members.back());
  }
  // Reads members 0 and 1, so it relies on the same two-member rule as the enumeration. It has to
  // be in the model before close for the first check to see its effect.
  if (inst.exclusive01) m.postLiteralRelation(false, true, members[0]->presenceVar(), false, members[1]->presenceVar());
  switch (inst.form) {
    case Form::Simple: m.postAlternative(master, members); break;
    case Form::Counted:
      b.k = m.createIntegerVar(false, inst.kMin, inst.kMax);
      m.postAlternativeCountVar(master, members, b.k);
      break;
    case Form::Synchronize: {
      // getSynchronize adds the constraint to the model itself, so only the members are left to
      // add. The Contains form creates its constraint directly and must pass it to addConstraint.
      SSynchronizeCt* s = m.getSynchronize(master);
      for (SIntervalVar* x : members) s->addMember(x, true);
      break;
    }
    case Form::Contains: m.addConstraint(m.create<SIntervalContainsCt>(master, members[0])); break;
  }
  // The first checks read the domains right after this call, so they judge what closing alone
  // deduces.
  m.close();
}

std::string engineText(const Built& b) {
  std::ostringstream out;
  out << "engine:";
  for (std::size_t i = 0; i < b.intervals.size(); ++i) out << " [" << i << "] " << b.intervals[i]->domain.toString();
  if (b.k != nullptr) out << " K [" << b.k->getMin() << "," << b.k->getMax() << "]";
  return out.str();
}

bool failed(const Built& b) { return b.model.conflict != nullptr; }

// Every solution lies in the engine's domains.
void expectSound(const Built& b, const std::vector<Solution>& sols) {
  // A conflict is right only when the enumeration is empty too. The domains are not compared after
  // a conflict, since it may interrupt the narrowing halfway.
  if (failed(b)) {
    EXPECT_TRUE(sols.empty()) << "a conflict on a feasible instance";
    return;
  }
  // An empty list passes without a check: missing an infeasibility does not break soundness.
  // expectExact is the one that demands the conflict.
  for (const Solution& sol : sols) {
    for (std::size_t i = 0; i < b.intervals.size(); ++i) {
      const SIntervalVar* x = b.intervals[i];
      const Value& v = sol.values[i];
      const SIntervalDomain& d = x->domain;
      if (!v.present) {
        // isPresent means that presence is decided, so it must be false as long as some solution
        // leaves the interval absent. A failed ASSERT leaves only this helper, which is why
        // runOracle asks for fatal failures itself.
        ASSERT_FALSE(x->isPresent()) << "interval " << i << " must be able to be absent";
        continue;
      }
      ASSERT_FALSE(x->isAbsent()) << "interval " << i << " must be able to be present";
      ASSERT_TRUE(v.s >= d.startMin && v.s <= d.startMax && v.l >= d.lengthMin && v.l <= d.lengthMax &&
                  v.s + v.l >= d.endMin && v.s + v.l <= d.endMax)
          << "interval " << i << " loses (" << v.s << ", " << v.l << ")";
    }
    if (b.k != nullptr) {
      ASSERT_TRUE(sol.k >= b.k->getMin() && sol.k <= b.k->getMax()) << "K loses " << sol.k;
    }
  }
}

// The engine's domains are the support of the solutions: every presence
// and every bound is reached by some solution.
void expectExact(const Built& b, const std::vector<Solution>& sols) {
  // Without solutions there is no support to compare with, and the engine must have found the
  // conflict.
  if (sols.empty()) {
    EXPECT_TRUE(failed(b)) << "no solution but no conflict";
    return;
  }
  ASSERT_FALSE(failed(b));
  for (std::size_t i = 0; i < b.intervals.size(); ++i) {
    const SIntervalVar* x = b.intervals[i];
    bool canPresent = false;
    bool canAbsent = false;
    // Index 0 is the start, 1 the length and 2 the end. The extreme initial values give way to the
    // first present solution.
    std::int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    std::int64_t hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (const Solution& sol : sols) {
      const Value& v = sol.values[i];
      if (!v.present) {
        canAbsent = true;
        continue;
      }
      canPresent = true;
      const std::int64_t parts[3] = {v.s, v.l, v.s + v.l};
      for (int p = 0; p < 3; ++p) {
        lo[p] = std::min(lo[p], parts[p]);
        hi[p] = std::max(hi[p], parts[p]);
      }
    }
    // Holds in both directions: the interval is decided absent exactly when no solution has it
    // present, and decided present exactly when none leaves it absent.
    EXPECT_EQ(x->isAbsent(), !canPresent) << "presence of interval " << i;
    EXPECT_EQ(x->isPresent(), !canAbsent) << "absence of interval " << i;
    // Without a present solution lo and hi still hold their initial values and must not be
    // compared. An optional interval is compared as well: its bounds describe the values it has if
    // present.
    if (!canPresent || x->isAbsent()) continue;
    const SIntervalDomain& d = x->domain;
    EXPECT_EQ(d.startMin, lo[0]) << "start min of interval " << i;
    EXPECT_EQ(d.startMax, hi[0]) << "start max of interval " << i;
    EXPECT_EQ(d.lengthMin, lo[1]) << "length min of interval " << i;
    EXPECT_EQ(d.lengthMax, hi[1]) << "length max of interval " << i;
    EXPECT_EQ(d.endMin, lo[2]) << "end min of interval " << i;
    EXPECT_EQ(d.endMax, hi[2]) << "end max of interval " << i;
  }
}

// One narrowing applied to both sides.
struct Narrowing {
  // 0 is the master and i is member i - 1.
  std::size_t interval = 0;
  // This numbering is shared by the names in describe and by both apply methods, which must change
  // together.
  int op = 0;  // 0 present, 1 absent, 2..7 the six bounds
  std::int64_t v = 0;

  std::string describe() const {
    static const char* names[] = {"present", "absent", "startMin", "startMax",
                                  "endMin",  "endMax", "lengthMin", "lengthMax"};
    return "[" + std::to_string(interval) + "]." + names[op] + (op >= 2 ? " " + std::to_string(v) : "");
  }

  // Bounds can only tighten: with sMin at 3, a new start minimum of 1 changes nothing. The flags
  // are cleared and not set again, so op 0 followed by op 1 leaves no value.
  void apply(Dom& d) const {
    switch (op) {
      case 0: d.mayBeAbsent = false; break;
      case 1: d.mayBePresent = false; break;
      case 2: d.sMin = std::max(d.sMin, v); break;
      case 3: d.sMax = std::min(d.sMax, v); break;
      case 4: d.eMin = std::max(d.eMin, v); break;
      case 5: d.eMax = std::min(d.eMax, v); break;
      case 6: d.lMin = std::max(d.lMin, v); break;
      case 7: d.lMax = std::min(d.lMax, v); break;
      default: break;
    }
  }

  // The engine side of the same step. Each case must mean the same as in the overload for Dom, or
  // the oracle would compare two different problems.
  void apply(SIntervalVar* x) const {
    switch (op) {
      case 0: x->setPresent(); break;
      case 1: x->setAbsent(); break;
      case 2: x->setStartMin(v); break;
      case 3: x->setStartMax(v); break;
      case 4: x->setEndMin(v); break;
      case 5: x->setEndMax(v); break;
      case 6: x->setLengthMin(v); break;
      case 7: x->setLengthMax(v); break;
      default: break;
    }
  }
};

Instance randomInstance(std::mt19937& rng, Form form) {
  Instance inst;
  inst.form = form;
  inst.master = randomDom(rng);
  // Zero to three members; contains takes exactly one, as its enumeration and its post read only
  // members[0].
  const std::size_t n = form == Form::Contains ? 1 : rng() % 4;
  for (std::size_t i = 0; i < n; ++i) inst.members.push_back(randomMember(rng, inst.master));
  inst.exclusive01 = n >= 2 && form != Form::Contains && rng() % 3 == 0;
  if (form == Form::Counted) {
    // kMin is 0 to 2 and kMax at most 2 more, so K may reach 4 while there are at most three
    // members. Counts that cannot be met thus occur as well.
    inst.kMin = static_cast<std::int64_t>(rng() % 3);
    inst.kMax = inst.kMin + static_cast<std::int64_t>(rng() % 3);
  }
  return inst;
}

// Random instances of the form: closed, then narrowed three times, each
// step checked against the enumeration (exactly when exact, else for
// soundness); in lazy mode every step also pulls every interval.
void runOracle(Form form, bool exact, bool lazy, unsigned seed, int rounds) {
  // The fixed seed makes a failing round repeatable; the traces print the instance and the steps
  // taken.
  std::mt19937 rng(seed);
  // Counts the rounds that have a solution before any narrowing. A run of 1500 rounds needs more
  // than 375 of them.
  int feasible = 0;
  for (int round = 0; round < rounds; ++round) {
    Instance inst = randomInstance(rng, form);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + inst.describe());
    Built b;
    build(b, inst);
    std::vector<Solution> sols = solutions(inst);
    feasible += sols.empty() ? 0 : 1;
    {
      SCOPED_TRACE(engineText(b));
      expectSound(b, sols);
      // Exactness is demanded only with eager propagation; in lazy mode a domain may lag behind,
      // so only soundness is checked.
      if (exact && !lazy) expectExact(b, sols);
    }
    // Set after build, so closing runs without this flag in both modes and only the narrowings
    // below are lazy.
    if (lazy) b.model.setFlag(SModel::kLazyMode);
    std::string steps;
    for (int step = 0; step < 3 && !failed(b); ++step) {
      Narrowing n;
      n.interval = rng() % b.intervals.size();
      n.op = static_cast<int>(rng() % 8);
      // Starts and ends get -4 to 6, lengths 0 to 10: a remainder of 7 gives 3 for a start and 7
      // for a length. Presence steps draw a value too but ignore it.
      n.v = static_cast<std::int64_t>(rng() % 11) - 4 + (n.op >= 6 ? 4 : 0);
      // A reference into inst, so the narrowings pile up and solutions(inst) below enumerates the
      // problem with the steps taken so far.
      Dom& d = n.interval == 0 ? inst.master : inst.members[n.interval - 1];
      n.apply(d);
      n.apply(b.intervals[n.interval]);
      if (lazy) {
        for (SIntervalVar* x : b.intervals) {
          // A pull may raise a conflict, after which the remaining intervals are not pulled.
          if (!failed(b)) x->propagateLazyListeners();
        }
      }
      steps += " " + n.describe();
      SCOPED_TRACE("after" + steps + "; " + engineText(b));
      sols = solutions(inst);
      expectSound(b, sols);
      if (exact && !lazy) expectExact(b, sols);
      // A failed ASSERT in the helpers returns only from the helper. Without this test the loop
      // would go on and repeat the failure at each later step.
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The draws must reach feasible instances, or the oracle checks little.
  EXPECT_GT(feasible, rounds / 4);
}

// The arguments are the form, whether exact support is demanded, lazy mode, the seed and the
// number of rounds.
TEST(SAlternativeOracle, SingleChoiceGivesTheExactSupport) { runOracle(Form::Simple, true, false, 11, 1500); }
TEST(SAlternativeOracle, SynchronizeGivesTheExactSupport) { runOracle(Form::Synchronize, true, false, 12, 1500); }
TEST(SAlternativeOracle, CountedAlternativeIsSound) { runOracle(Form::Counted, false, false, 13, 1500); }
TEST(SAlternativeOracle, ContainmentIsSound) { runOracle(Form::Contains, false, false, 14, 1500); }
TEST(SAlternativeOracle, LazyModeIsSound) {
  runOracle(Form::Simple, false, true, 21, 800);
  runOracle(Form::Synchronize, false, true, 22, 800);
  runOracle(Form::Counted, false, true, 23, 800);
  runOracle(Form::Contains, false, true, 24, 800);
}

// --- cases -----------------------------------------------------------------------------

SIntervalVar* optionalInterval(SModel& m) { return m.createIntervalVar(true, 0, 10, 0, 20, 2, 5); }

// A present master needs one present member, so without members only absence is left: possible for
// the optional master, a conflict at close for the mandatory one.
TEST(SSimpleAlternativeCtTest, NoMembersMakesTheMasterAbsentOrConflicts) {
  {
    SModel m;
    SIntervalVar* a = optionalInterval(m);
    m.postAlternative(a, {});
    m.close();
    EXPECT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(a->isAbsent());
  }
  {
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
    m.postAlternative(a, {});
    m.close();
    EXPECT_NE(m.conflict, nullptr);
    EXPECT_NE(m.rootFlags & SModel::kRootInconsistent, 0);
  }
}

// Two mandatory members break the limit of one even though the master could be absent, so closing
// finds the model inconsistent.
TEST(SSimpleAlternativeCtTest, TwoPresentMembersConflict) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = m.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  SIntervalVar* c = m.createIntervalVar(false, 0, 10, 0, 20, 2, 5);
  m.postAlternative(a, {b, c});
  m.close();
  EXPECT_NE(m.rootFlags & SModel::kRootInconsistent, 0);
}

// The master's bounds are the hull over the members still possible: start minimum min(2, 5, 5) = 2
// and lengths 3 to 4. When b leaves the start minimum becomes 5, and when d leaves the length 4
// goes. The checks follow the setters directly, without a propagate call.
TEST(SSimpleAlternativeCtTest, SupportsFollowAMemberThatLeaves) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 30, 0, 40, 0, 10);
  SIntervalVar* b = m.createIntervalVar(true, 2, 30, 0, 40, 3, 3);
  SIntervalVar* c = m.createIntervalVar(true, 5, 30, 0, 40, 3, 3);
  SIntervalVar* d = m.createIntervalVar(true, 5, 30, 0, 40, 4, 4);
  m.postAlternative(a, {b, c, d});
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_EQ(a->domain.startMin, 2);
  EXPECT_EQ(a->domain.lengthMin, 3);
  EXPECT_EQ(a->domain.lengthMax, 4);
  b->setAbsent();
  EXPECT_EQ(a->domain.startMin, 5);
  d->setAbsent();
  // c is the only member left: it becomes present and gives its length.
  EXPECT_TRUE(c->isPresent());
  EXPECT_EQ(a->domain.lengthMax, 3);
  c->setStartMin(9);
  EXPECT_EQ(a->domain.startMin, 9);
}

TEST(SAlternativeCtTest, PrintedForms) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = optionalInterval(m);
  SIntervalVar* c = optionalInterval(m);
  SIntervalVar* d = optionalInterval(m);
  // b and c also serve in the counted alternative below, so an interval may be a member of several
  // alternatives. The list m.alternatives keeps the order of posting, and the synchronize is not
  // in it.
  m.postAlternative(a, {b, c});
  SIntegerVar* k = m.createIntegerVar(false, 0, 2);
  m.postAlternativeCountVar(d, {b, c}, k);
  SSynchronizeCt* s = m.getSynchronize(a);
  s->addMember(d, true);
  ASSERT_EQ(m.alternatives.size(), 2u);
  const std::string simple = m.alternatives[0]->print(true);
  EXPECT_NE(simple.find("alternative(" + a->print(false) + ", [" + b->print(false) + ", " + c->print(false) + "])"),
            std::string::npos)
      << simple;
  // rfind with position 0 can match only at the beginning, so the result 0 means that the text
  // starts with "c" and the id.
  EXPECT_EQ(simple.rfind("c" + std::to_string(m.alternatives[0]->id), 0), 0u);
  const std::string counted = m.alternatives[1]->print(true);
  EXPECT_NE(counted.find("], " + k->print(false) + ")"), std::string::npos) << counted;
  EXPECT_NE(s->print(true).find("synchronize(" + a->print(false) + ", [" + d->print(false) + "])"),
            std::string::npos);
  // The census and the listing of the closed model count and show them.
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  const SModelStatistics stats = m.computeStatistics();
  // The counted alternative is included in both numbers: 2 alternatives in total, 1 of them with a
  // variable count.
  EXPECT_EQ(stats.alternatives, 2u);
  EXPECT_EQ(stats.variableAlternatives, 1u);
  EXPECT_EQ(stats.synchronizes, 1u);
  const std::string listing = m.toString();
  EXPECT_NE(listing.find("alternative("), std::string::npos);
  EXPECT_NE(listing.find("synchronize("), std::string::npos);
}

// After pullMember has run the master's lazy fix-point, an absent master
// leaves the member absent, in all three forms.
TEST(SAlternativeCtTest, PullMemberUnderAnAbsentMasterMakesTheMemberAbsent) {
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE("form " + std::to_string(form));
    SModel m;
    SIntervalVar* a = optionalInterval(m);
    SIntervalVar* b = optionalInterval(m);
    SIntervalVar* c = optionalInterval(m);
    // The three classes are called through their own static types, so each branch wraps its call
    // in a function of one common type. The casts rely on which class the post builds: a K range
    // of [1,2] gives the counted class.
    std::function<bool()> pull;
    if (form == 0) {
      m.postAlternative(a, {b, c});
      auto* ct = static_cast<SSimpleAlternativeCt*>(m.alternatives.back());
      pull = [ct, b] { return ct->pullMember(b); };
    } else if (form == 1) {
      m.postAlternativeCountVar(a, {b, c}, m.createIntegerVar(false, 1, 2));
      auto* ct = static_cast<SVariableAlternativeCt*>(m.alternatives.back());
      pull = [ct, b] { return ct->pullMember(b); };
    } else {
      SSynchronizeCt* ct = m.getSynchronize(a);
      ct->addMember(b, true);
      ct->addMember(c, true);
      pull = [ct, b] { return ct->pullMember(b); };
    }
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    // b must still be open here, or its absence at the end would not come from the pull.
    ASSERT_FALSE(b->isPresenceFixed());
    // The master goes absent while nothing propagates.
    m.setFlag(SModel::kLazyMode);
    // Both flags have to be up before the master changes. Otherwise ordinary propagation could
    // make b absent, and pullMember would have nothing left to do.
    m.setFlag(SModel::kSuspended);
    a->setAbsent();
    EXPECT_TRUE(pull());
    EXPECT_TRUE(b->isAbsent());
  }
}

TEST(SSynchronizeCtTest, GetSynchronizeMakesOneConstraintPerInterval) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = optionalInterval(m);
  // Taken before the first request, so the check below shows that two requests for the same
  // interval add one constraint.
  const std::size_t before = m.constraints.size();
  SSynchronizeCt* s = m.getSynchronize(a);
  EXPECT_EQ(m.getSynchronize(a), s);
  EXPECT_EQ(m.constraints.size(), before + 1);
  EXPECT_EQ(std::count(m.constraints.begin(), m.constraints.end(), s), 1);
  EXPECT_EQ(m.synchronizes, (std::vector<SSynchronizeCt*>{s}));
  EXPECT_NE(m.getSynchronize(b), s);
  EXPECT_EQ(s->master, a);
  EXPECT_TRUE(s->members.empty());
}

// A synchronize without members has nothing to enforce, and one with an absent master has finished
// once its members are absent. Both become inactive, but c must have been made absent first.
TEST(SSynchronizeCtTest, EmptyOrAbsentMasterDeactivatesAtClose) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = optionalInterval(m);
  SIntervalVar* c = optionalInterval(m);
  SSynchronizeCt* empty = m.getSynchronize(a);
  SSynchronizeCt* gone = m.getSynchronize(b);
  gone->addMember(c, true);
  b->setAbsent();
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  EXPECT_TRUE(empty->isInactive());
  EXPECT_TRUE(gone->isInactive());
  EXPECT_TRUE(c->isAbsent());
}

TEST(SSynchronizeCtTest, AMemberAddedTwiceLeavesWithBothEntries) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = optionalInterval(m);
  SIntervalVar* c = optionalInterval(m);
  SSynchronizeCt* s = m.getSynchronize(a);
  s->addMember(b, true);
  s->addMember(b, true);
  s->addMember(c, true);
  // The master as its own member is dropped, while the repeated b is kept twice. Removing a member
  // therefore has to take out each of its entries, not just the first.
  s->addMember(a, true);
  EXPECT_EQ(s->members, (std::vector<SIntervalVar*>{b, b, c}));
  m.close();
  b->setAbsent();
  EXPECT_EQ(s->members, (std::vector<SIntervalVar*>{c}));
  // The master present with no member present is allowed.
  a->setPresent();
  EXPECT_EQ(m.conflict, nullptr);
}

TEST(SVariableAlternativeCtTest, OrderBoundsAndCountEdgeCases) {
  {
    // K = 2 over start minima 0, 5 and 9: the master starts no earlier
    // than 5.
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 50, 0, 60, 1, 1);
    SIntervalVar* b = m.createIntervalVar(true, 0, 50, 0, 60, 1, 1);
    SIntervalVar* c = m.createIntervalVar(true, 5, 50, 0, 60, 1, 1);
    SIntervalVar* d = m.createIntervalVar(true, 9, 50, 0, 60, 1, 1);
    // A member can coincide with the master at start s only if its own start minimum is at most s.
    // That gives one candidate at 0, two at 5 and three at 9, so a count of 2 is first reached at
    // 5.
    m.postAlternativeCount(a, {b, c, d}, 2);
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(a->domain.startMin, 5);
    // Two members cannot give the master's start: the third is then needed.
    c->setAbsent();
    EXPECT_TRUE(b->isPresent());
    EXPECT_TRUE(d->isPresent());
    EXPECT_EQ(a->domain.startMin, 9);
  }
  {
    // A count of 0 with a present master leaves every member absent.
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 50, 0, 60, 1, 1);
    SIntervalVar* b = optionalInterval(m);
    SIntervalVar* c = optionalInterval(m);
    SIntegerVar* k = m.createIntegerVar(false, 0, 2);
    m.postAlternativeCountVar(a, {b, c}, k);
    m.close();
    // K changes after close, so this tests the reaction to an event on the count and not the first
    // propagation.
    k->setMax(0);
    EXPECT_TRUE(b->isAbsent());
    EXPECT_TRUE(c->isAbsent());
  }
  {
    // A count above the members makes an optional master absent.
    SModel m;
    SIntervalVar* a = optionalInterval(m);
    m.postAlternativeCount(a, {optionalInterval(m), optionalInterval(m)}, 3);
    m.close();
    EXPECT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(a->isAbsent());
  }
  {
    // Members excluded from each other by the logical network: with K = 2
    // over two members the master cannot be present.
    SModel m;
    // Each member alone could be present, so counting candidates gives 2 and finds nothing wrong.
    // Only the relation between b and c shows that at most one of them can be.
    SIntervalVar* a = optionalInterval(m);
    SIntervalVar* b = optionalInterval(m);
    SIntervalVar* c = optionalInterval(m);
    m.postLiteralRelation(false, true, b->presenceVar(), false, c->presenceVar());
    m.postAlternativeCount(a, {b, c}, 2);
    m.close();
    EXPECT_EQ(m.conflict, nullptr);
    EXPECT_TRUE(a->isAbsent());
  }
}

// Each post builds its class over a small model and raises no error.
TEST(SAlternativePostingTest, EachPostBuildsItsClass) {
  // post runs one posting call and returns the constraint it made; classCode is the class expected
  // for it.
  struct Case {
    const char* name;
    std::function<SConstraint*(SModel&, SIntervalVar*, const std::vector<SIntervalVar*>&)> post;
    int classCode;
  };
  const std::vector<Case> cases = {
      {"postAlternative",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         m.postAlternative(a, bs);
         return m.alternatives.back();
       },
       7},
      {"postAlternativeCount 1",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         // A count of 1 is the simple alternative, so the same class is expected as from
         // postAlternative. The same holds further down for a count variable that is fixed to 1.
         m.postAlternativeCount(a, bs, 1);
         return m.alternatives.back();
       },
       7},
      {"postAlternativeCount 2",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         m.postAlternativeCount(a, bs, 2);
         return m.alternatives.back();
       },
       8},
      {"postAlternativeCountVar variable",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         m.postAlternativeCountVar(a, bs, m.createIntegerVar(false, 0, 3));
         return m.alternatives.back();
       },
       8},
      {"postAlternativeCountVar fixed 1",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         m.postAlternativeCountVar(a, bs, m.getIntegerConstant(1));
         return m.alternatives.back();
       },
       7},
      {"getSynchronize",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         SSynchronizeCt* s = m.getSynchronize(a);
         for (SIntervalVar* b : bs) s->addMember(b, true);
         return static_cast<SConstraint*>(s);
       },
       9},
      {"SIntervalContainsCt",
       [](SModel& m, SIntervalVar* a, const std::vector<SIntervalVar*>& bs) {
         SConstraint* c = m.create<SIntervalContainsCt>(a, bs[0]);
         m.addConstraint(c);
         return c;
       },
       23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel m;
    SIntervalVar* a = optionalInterval(m);
    const std::vector<SIntervalVar*> bs{optionalInterval(m), optionalInterval(m), optionalInterval(m)};
    SConstraint* ct = nullptr;
    ASSERT_NO_THROW(ct = c.post(m, a, bs));
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(ct->classCode(), c.classCode);
    EXPECT_EQ(std::count(m.constraints.begin(), m.constraints.end(), ct), 1);
    ASSERT_NO_THROW(m.close());
    EXPECT_EQ(m.conflict, nullptr);
  }
}

// Building an alternative links each member to the master: four arcs of
// the precedence network and one implication of the logical network; an
// absent member or the master itself is left out.
TEST(SAlternativePostingTest, MembersAreLinkedOnce) {
  SModel m;
  SIntervalVar* a = optionalInterval(m);
  SIntervalVar* b = optionalInterval(m);
  SIntervalVar* gone = optionalInterval(m);
  gone->setAbsent();
  // Both baselines are read after the intervals exist, so the differences below come from the post
  // alone. The model is never closed here: the links must exist as soon as the alternative is
  // posted.
  const std::size_t arcs = m.precNet->arcs.size();
  const std::int32_t implications = m.logicalImplyCount;
  m.postAlternative(a, {b, gone});
  auto* ct = static_cast<SSimpleAlternativeCt*>(m.alternatives.back());
  EXPECT_EQ(ct->members, (std::vector<SIntervalVar*>{b}));
  EXPECT_EQ(m.precNet->arcs.size(), arcs + 4);
  EXPECT_EQ(m.logicalImplyCount, implications + 1);
  EXPECT_FALSE(a->hasFlag(sflag::kDecision));
}

}  // namespace salternative_test
}  // namespace vorlan
