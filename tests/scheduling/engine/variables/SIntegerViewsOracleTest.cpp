// Oracle for the integer views: on random small domains, a random sequence
// of narrowings applied through a view must leave the viewed variable in the
// state that the equivalent narrowing, worked out by brute force over the
// variable's values and applied by hand to an identical variable of a second
// model, leaves there. After every step the view's answers are also checked
// against the image of the variable's values under the view's function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "../STestModel.h"

namespace vorlan {
namespace svieworacle {

// Chain: (c - 2 * x) + 3, views over views.
enum class ViewKind { IntegerPresence, FloatPresence, Not, Plus, Minus, Times, OptionalInteger, OptionalFloat, Chain };
// Float goes only with the kinds that look at a variable's presence; the arithmetic views need
// integer values.
enum class Family { Range, Bool, Enum, Float };
enum class OpCode { SetMin, SetMax, SetRange, SetAbsent, SetPresent };

const char* kindName(ViewKind k) {
  switch (k) {
    case ViewKind::IntegerPresence: return "integer presence";
    case ViewKind::FloatPresence: return "float presence";
    case ViewKind::Not: return "not";
    case ViewKind::Plus: return "x + c";
    case ViewKind::Minus: return "c - x";
    case ViewKind::Times: return "c * x";
    case ViewKind::OptionalInteger: return "optional constant over an integer";
    case ViewKind::OptionalFloat: return "optional constant over a float";
    case ViewKind::Chain: return "(c - 2 * x) + 3";
  }
  return "?";
}

// `b` has a meaning only for SetRange. It may be one less than `a`, which makes an empty pair.
struct Op {
  OpCode code;
  std::int64_t a = 0, b = 0;
};

std::string opText(const Op& op) {
  switch (op.code) {
    case OpCode::SetMin: return "setMin(" + std::to_string(op.a) + ")";
    case OpCode::SetMax: return "setMax(" + std::to_string(op.a) + ")";
    case OpCode::SetRange: return "setRange(" + std::to_string(op.a) + ", " + std::to_string(op.b) + ")";
    case OpCode::SetAbsent: return "setAbsent()";
    case OpCode::SetPresent: return "setPresent()";
  }
  return "?";
}

// Tells whether one value survives the operation, which is the whole basis of the brute-force
// side. SetRange(2, 1) lets no value through, and the presence operations exclude none.
bool opAllows(const Op& op, std::int64_t value) {
  switch (op.code) {
    case OpCode::SetMin: return value >= op.a;
    case OpCode::SetMax: return value <= op.a;
    case OpCode::SetRange: return op.a <= value && value <= op.b;
    default: return true;
  }
}

// The observable state of a variable: failure (of its model), presence and
// its values (integers) or bounds (floats); an absent variable has no values.
struct VarState {
  // Equality compares all the fields, so state() leaves the rest at their defaults once a side is
  // failed or absent. Two such sides then compare equal even if their leftover ranges differ.
  bool failed = false;
  bool absent = false;
  bool present = false;
  std::vector<std::int64_t> values;
  double floatMin = 0, floatMax = 0;
  friend bool operator==(const VarState&, const VarState&) = default;
};

std::string stateText(const VarState& s) {
  if (s.failed) return "failed";
  if (s.absent) return "absent";
  std::ostringstream out;
  out << (s.present ? "present {" : "optional {");
  for (std::int64_t v : s.values) out << " " << v;
  out << " } [" << s.floatMin << ", " << s.floatMax << "]";
  return out.str();
}

// One side of the comparison: a model and its variable.
struct Side {
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  // After buildSide exactly one of `integer` and `real` is set, and the members below choose by
  // testing `integer`. `enumerated` is a second pointer to the same variable as `integer`, needed
  // to reach its domain.
  SIntegerVar* integer = nullptr;
  SFloatVar* real = nullptr;
  SIntegerEnumVar* enumerated = nullptr;

  // Lists the values in ascending order and skips the holes of an enumerated domain: 1..4 without
  // 2 gives 1, 3, 4. Presence is not looked at, so an absent variable may still list values here.
  std::vector<std::int64_t> values() const {
    std::vector<std::int64_t> out;
    if (integer == nullptr || integer->getRange().empty()) return out;
    for (std::int64_t v = integer->getMin(); v <= integer->getMax(); ++v) {
      if (enumerated == nullptr || enumerated->domain().contains(v)) out.push_back(v);
    }
    return out;
  }

  VarState state() const {
    VarState s;
    // Failure is tested first because it outranks presence and values: after a conflict, what
    // remains in the variable is not compared.
    if (model->conflict != nullptr) {
      s.failed = true;
      return s;
    }
    s.absent = integer != nullptr ? integer->isAbsent() : real->isAbsent();
    if (s.absent) return s;
    s.present = integer != nullptr ? integer->isPresent() : real->isPresent();
    if (integer != nullptr) {
      s.values = values();
    } else {
      s.floatMin = real->getMin();
      s.floatMax = real->getMax();
    }
    return s;
  }

  bool setPresent() { return integer != nullptr ? integer->setPresent() : real->setPresent(); }
  bool setAbsent() { return integer != nullptr ? integer->setAbsent() : real->setAbsent(); }
  bool isPresent() const { return integer != nullptr ? integer->isPresent() : real->isPresent(); }
  bool isAbsent() const { return integer != nullptr ? integer->isAbsent() : real->isAbsent(); }
};

struct Trial {
  ViewKind kind;
  Family family;
  bool optional;
  std::int64_t lo, hi;
  std::vector<std::int64_t> holes;  // values removed from an enumerated domain
  bool presentAtStart;
  std::int64_t c;
  std::vector<Op> ops;

  // Writes out the complete trial, so that a failure message alone is enough to replay it by hand.
  std::string text() const {
    std::ostringstream out;
    out << "view " << kindName(kind) << ", c = " << c << "; variable "
        << (family == Family::Range  ? "range"
            : family == Family::Bool ? "bool"
            : family == Family::Enum ? "enumerated"
                                     : "float")
        << (optional ? " optional" : " present") << " [" << lo << ", " << hi << "]";
    if (!holes.empty()) {
      out << " without";
      for (std::int64_t h : holes) out << " " << h;
    }
    if (presentAtStart) out << ", made present";
    out << "; ops:";
    for (const Op& op : ops) out << " " << opText(op);
    return out.str();
  }
};

// Called with the same trial for both models, which makes the two variables start out identical.
void buildSide(const Trial& t, Side& side) {
  SModel& m = *side.model;
  switch (t.family) {
    case Family::Range: side.integer = m.createIntegerVar(t.optional, t.lo, t.hi); break;
    case Family::Bool: side.integer = m.createBoolVar(t.optional, t.lo, t.hi); break;
    case Family::Enum:
      side.enumerated = m.createEnumVar(t.optional, t.lo, t.hi);
      side.integer = side.enumerated;
      // Holes are cut while the model is still being built, before runTrial opens it for
      // propagation.
      for (std::int64_t h : t.holes) side.enumerated->removeValue(h);
      break;
    case Family::Float:
      side.real = m.createFloatVar(t.optional, static_cast<double>(t.lo), static_cast<double>(t.hi));
      break;
  }
  if (t.presentAtStart) side.setPresent();
}

SIntegerVar* buildView(const Trial& t, Side& side) {
  SModel& m = *side.model;
  switch (t.kind) {
    // The presence views as the variables make them.
    case ViewKind::IntegerPresence: return side.integer->presenceVar();
    case ViewKind::FloatPresence: return side.real->presenceVar();
    case ViewKind::Not: return SIntegerBoolVarProxyNot::create(m, *side.integer);
    case ViewKind::Plus: return SIntegerVarProxyCstPlus::create(m, *side.integer, t.c);
    case ViewKind::Minus: return SIntegerVarProxyCstMinus::create(m, t.c, *side.integer);
    case ViewKind::Times: return SIntegerVarProxyPosCstTimes::create(m, t.c, *side.integer);
    case ViewKind::OptionalInteger: return SIntegerVarProxyOptionalCst<SIntegerVar>::create(m, *side.integer, t.c);
    case ViewKind::OptionalFloat: return SIntegerVarProxyOptionalCst<SFloatVar>::create(m, *side.real, t.c);
    case ViewKind::Chain: {
      // Built from the inside out. With c = 5 and x = 4 the views give 8, then 5 - 8 = -3, then -3
      // + 3 = 0, the same as viewFunction.
      SIntegerVar* twice = SIntegerVarProxyPosCstTimes::create(m, 2, *side.integer);
      return SIntegerVarProxyCstPlus::create(m, *SIntegerVarProxyCstMinus::create(m, t.c, *twice), 3);
    }
  }
  return nullptr;
}

bool isPresenceKind(ViewKind k) { return k == ViewKind::IntegerPresence || k == ViewKind::FloatPresence; }
bool isOptionalKind(ViewKind k) { return k == ViewKind::OptionalInteger || k == ViewKind::OptionalFloat; }

// The value of an arithmetic view at x.
std::int64_t viewFunction(const Trial& t, std::int64_t x) {
  switch (t.kind) {
    case ViewKind::Not: return 1 - x;
    case ViewKind::Plus: return x + t.c;
    case ViewKind::Minus: return t.c - x;
    case ViewKind::Times: return t.c * x;
    case ViewKind::Chain: return (t.c - 2 * x) + 3;
    default: return x;
  }
}

// The values the view can take now, from the variable alone.
std::vector<std::int64_t> viewValues(const Trial& t, const Side& side) {
  std::vector<std::int64_t> out;
  if (isPresenceKind(t.kind)) {
    // The two tests are independent: an undecided presence yields both 0 and 1, a decided one just
    // the value that fits.
    if (!side.isPresent()) out.push_back(0);
    if (!side.isAbsent()) out.push_back(1);
  } else if (isOptionalKind(t.kind)) {
    if (!side.isAbsent()) out.push_back(t.c);
  } else if (!side.isAbsent()) {
    for (std::int64_t x : side.values()) out.push_back(viewFunction(t, x));
  }
  // Minus and Chain decrease as x grows, so their images come out in reverse. checkQueries takes
  // the first and last elements as the bounds and needs ascending order.
  std::sort(out.begin(), out.end());
  return out;
}

// Applies by hand, on the second side, what the view's narrowing means for
// the variable. Returns true when the narrowing is a conflict of the view
// itself (setAbsent on a presence).
bool applyByHand(const Trial& t, const Op& op, Side& side) {
  if (op.code == OpCode::SetPresent) {
    // A presence view is itself always present, whatever its value, so SetPresent on it must not
    // touch the variable. On the other kinds the view shares the variable's presence.
    if (!isPresenceKind(t.kind)) side.setPresent();
    return false;
  }
  if (op.code == OpCode::SetAbsent) {
    // The side is left untouched, since the conflict belongs to the view and has no counterpart in
    // this model. The caller fills in the expected failure.
    if (isPresenceKind(t.kind)) return true;
    side.setAbsent();
    return false;
  }
  if (isPresenceKind(t.kind)) {
    // 1 excluded: absent; 0 excluded: present.
    const bool lose1 = !side.isAbsent() && !opAllows(op, 1);
    const bool lose0 = !side.isPresent() && !opAllows(op, 0);
    // An operation such as setMin(2) on an undecided presence excludes both values. The variable
    // is then made absent and present in turn, which is the conflict expected from the view.
    if (lose1) side.setAbsent();
    if (lose0) side.setPresent();
    return false;
  }
  if (isOptionalKind(t.kind)) {
    // Losing its only value leaves the view nothing but absence, and the variable goes with it. If
    // the variable was already present, this ends in a conflict.
    if (!opAllows(op, t.c)) side.setAbsent();
    return false;
  }
  // The surviving values are found by trying each one through viewFunction, so the rounding and
  // sign rules of the views are not repeated here.
  const std::vector<std::int64_t> all = side.values();
  std::vector<std::int64_t> kept;
  for (std::int64_t x : all) {
    if (opAllows(op, viewFunction(t, x))) kept.push_back(x);
  }
  // No value was lost, so the variable must not be touched. This also covers a range that was
  // already empty.
  if (kept.size() == all.size()) return false;
  if (kept.empty()) {
    // A crossed pair empties the variable: an optional one becomes absent, a present one fails.
    side.integer->setRange(1, -1);
  } else {
    // The view's function is monotone: the kept values are one run.
    side.integer->setRange(kept.front(), kept.back());
  }
  return false;
}

// The setters' results are dropped on purpose of the comparison: success and failure are read from
// the state of the model afterwards.
void applyThroughView(SIntegerVar& view, const Op& op) {
  switch (op.code) {
    case OpCode::SetMin: view.setMin(op.a); break;
    case OpCode::SetMax: view.setMax(op.a); break;
    case OpCode::SetRange: view.setRange(op.a, op.b); break;
    case OpCode::SetAbsent: view.setAbsent(); break;
    case OpCode::SetPresent: view.setPresent(); break;
  }
}

// Checks the view's queries against the brute-force image of the variable.
void checkQueries(const Trial& t, const SIntegerVar& view, const Side& side, const std::string& where) {
  const std::vector<std::int64_t> image = viewValues(t, side);
  // Presence and optional-constant views have a single open question, the presence, so deciding it
  // fixes them. An arithmetic view over a present variable also needs a single value left; one
  // value with the presence still undecided is not fixed.
  EXPECT_EQ(view.isFixed(), isPresenceKind(t.kind) || isOptionalKind(t.kind)
                                ? (side.isPresent() || side.isAbsent())
                                : (side.isAbsent() || (side.isPresent() && image.size() == 1)))
      << where;
  // Without a value there is no image to compare bounds with, which happens when the variable
  // under an arithmetic or optional-constant view is absent.
  if (image.empty()) return;
  EXPECT_EQ(view.getMin(), image.front()) << where;
  EXPECT_EQ(view.getMax(), image.back()) << where;
  EXPECT_EQ(view.getRange(), (SIntRange{image.front(), image.back()})) << where;
  // A presence view reports the variable's presence as its value, so its own presence has to be
  // left out of this comparison.
  if (!isPresenceKind(t.kind)) {
    EXPECT_EQ(view.isPresent(), side.isPresent()) << where;
    EXPECT_EQ(view.isAbsent(), side.isAbsent()) << where;
  }
}

struct KindSetup {
  ViewKind kind;
  std::vector<Family> families;
  std::int64_t valueSpan;  // ops draw values in [-span, span]
};

// Both ends are included and `lo` must not exceed `hi`: for -6 and 6 the remainder is taken by 13,
// giving -6 to 6. Plain remainders of mt19937 output are the same with every standard library,
// which the standard distributions don't promise.
std::int64_t drawIn(std::mt19937& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

Trial randomTrial(std::mt19937& rng, const KindSetup& setup) {
  Trial t;
  t.kind = setup.kind;
  t.family = setup.families[rng() % setup.families.size()];
  t.optional = rng() % 2 == 0;
  // The not view computes 1 - x and needs a variable within 0..1 even when that is not a boolean
  // one. `hi` is drawn from `lo` upwards, so the range is never empty.
  if (t.family == Family::Bool || t.kind == ViewKind::Not) {
    t.lo = drawIn(rng, 0, 1);
    t.hi = drawIn(rng, t.lo, 1);
  } else {
    t.lo = drawIn(rng, -6, 6);
    t.hi = t.lo + drawIn(rng, 0, 6);
  }
  if (t.family == Family::Enum) {
    for (std::int64_t v = t.lo; v <= t.hi; ++v) {
      if (rng() % 3 == 0) t.holes.push_back(v);
    }
    // If each value was drawn as a hole, the last one is put back, so that the domain starts with
    // at least one value.
    if (t.holes.size() == static_cast<std::size_t>(t.hi - t.lo + 1)) t.holes.pop_back();
  }
  t.presentAtStart = t.optional && rng() % 4 == 0;
  switch (t.kind) {
    case ViewKind::Plus:
    case ViewKind::Minus:
    case ViewKind::Chain: t.c = drawIn(rng, -5, 5); break;
    // The factor starts at 1 because this view multiplies by a positive constant.
    case ViewKind::Times: t.c = drawIn(rng, 1, 4); break;
    case ViewKind::OptionalInteger:
    case ViewKind::OptionalFloat: t.c = drawIn(rng, -3, 3); break;
    default: t.c = 0; break;
  }
  const std::size_t count = 1 + rng() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    Op op;
    const std::uint32_t r = rng() % 10;
    // Out of ten draws, three each go to setMin and setMax, two to setRange and one to each
    // presence decision. Those decisions tend to end the interesting part of a trial, so they are
    // kept rare.
    op.code = r < 3 ? OpCode::SetMin : r < 6 ? OpCode::SetMax : r < 8 ? OpCode::SetRange
              : r < 9 ? OpCode::SetPresent : OpCode::SetAbsent;
    op.a = drawIn(rng, -setup.valueSpan, setup.valueSpan);
    // The width starts at -1, so some pairs are empty. With a span of 3 the width is one of -1 to
    // 3, which makes one pair in five empty.
    op.b = op.code == OpCode::SetRange ? op.a + drawIn(rng, -1, setup.valueSpan) : 0;
    t.ops.push_back(op);
  }
  return t;
}

// Runs one trial; returns the number of steps compared.
int runTrial(const Trial& t) {
  Side viaView, byHand;
  buildSide(t, viaView);
  buildSide(t, byHand);
  // The view exists only in the first model. The second has the bare variable, so nothing of the
  // view's code can influence the expected result.
  SIntegerVar* view = buildView(t, viaView);
  if (view->kind() != SIntegerKind::View) {
    ADD_FAILURE() << "not a view: " << view->print(true);
    return 0;
  }
  SVar* root = viaView.integer != nullptr ? static_cast<SVar*>(viaView.integer) : static_cast<SVar*>(viaView.real);
  // Views over views must lead back to the variable at the bottom, which matters for the chain
  // with its three layers.
  EXPECT_EQ(SVar::rootVar(view), root);
  // Propagation is not suspended in either model, so the effects of each operation are complete
  // when the states are compared.
  stest::openForPropagation(*viaView.model);
  stest::openForPropagation(*byHand.model);
  const std::string trace = t.text();
  EXPECT_EQ(viaView.state(), byHand.state()) << "initial state; " << trace;
  int steps = 0;
  for (std::size_t i = 0; i < t.ops.size(); ++i) {
    const std::string where = "step " + std::to_string(i) + " (" + opText(t.ops[i]) + "); " + trace;
    applyThroughView(*view, t.ops[i]);
    const bool viewConflict = applyByHand(t, t.ops[i], byHand);
    ++steps;
    VarState expected = byHand.state();
    // The second model saw nothing of this conflict, so its state is replaced by a plain failure,
    // with the other fields at their defaults as state() leaves them.
    if (viewConflict) {
      expected = VarState{};
      expected.failed = true;
    }
    const VarState actual = viaView.state();
    EXPECT_EQ(actual, expected) << "got " << stateText(actual) << ", expected " << stateText(expected) << " at "
                                << where;
    // Once the models differ, later steps would only repeat the same error, so the trial stops at
    // the first one.
    if (actual != expected) return steps;
    if (viewConflict) {
      // The conflict must name the view and not the variable below it, because the variable itself
      // has done nothing wrong.
      EXPECT_EQ(viaView.model->conflict, view) << where;
    }
    // A failed model can't be narrowed further without a restore, and its queries have no expected
    // answer.
    if (actual.failed) return steps;
    EXPECT_FALSE(view->isFailed()) << where;
    checkQueries(t, *view, viaView, where);
  }
  return steps;
}

TEST(SIntegerViewsOracle, NarrowingThroughAViewEqualsTheTransformedNarrowing) {
  const std::vector<KindSetup> setups = {
      {ViewKind::IntegerPresence, {Family::Range, Family::Bool, Family::Enum}, 3},
      {ViewKind::FloatPresence, {Family::Float}, 3},
      {ViewKind::Not, {Family::Range, Family::Bool, Family::Enum}, 3},
      {ViewKind::Plus, {Family::Range, Family::Bool, Family::Enum}, 14},
      {ViewKind::Minus, {Family::Range, Family::Bool, Family::Enum}, 14},
      {ViewKind::Times, {Family::Range, Family::Bool, Family::Enum}, 28},
      {ViewKind::OptionalInteger, {Family::Range, Family::Bool, Family::Enum}, 5},
      {ViewKind::OptionalFloat, {Family::Float}, 5},
      {ViewKind::Chain, {Family::Range, Family::Bool, Family::Enum}, 24},
  };
  // The fixed seed gives the same trials on every run. All kinds share one generator, so a change
  // to the draws of one kind also changes the trials of those after it.
  std::mt19937 rng(20261228u);
  for (const KindSetup& setup : setups) {
    int steps = 0;
    for (int trial = 0; trial < 400; ++trial) {
      steps += runTrial(randomTrial(rng, setup));
      // Stops at the first failing trial, so that the output shows a single trace instead of
      // hundreds.
      if (::testing::Test::HasFailure()) return;
    }
    // Guards against a generator that stops every trial at once.
    EXPECT_GT(steps, 600) << kindName(setup.kind);
  }
}

}  // namespace svieworacle
}  // namespace vorlan
