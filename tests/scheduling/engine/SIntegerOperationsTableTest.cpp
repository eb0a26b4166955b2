// The narrowing operations of every kind of integer variable, in one table:
// the same operations on range, boolean and enumerated variables and on the
// views x + c, c - x and not, with the result, the state seen through the
// variable, whether the variable viewed waits in the queue and whether a
// conflict was raised. A second test runs random operation sequences on the
// same forms against a set of values with two presence flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sintoptable {

// A new form needs its case in formName and makeForm, its values in initialValues, where the
// default is 0..10, and a place in initiallyPresent if it starts present. The random test has its
// own list of forms, which has to be extended too.
enum class Form {
  PresentRange,   // [0, 10], present
  OptionalRange,  // [0, 10], optional
  OptionalBool,   // {0, 1}, optional
  PresentBool,    // {0, 1}, present
  OptionalEnum,   // {0, 2, 5, 7, 10}, optional
  PresentEnum,    // 0..10, present
  PlusView,       // x + 3 over an optional [0, 10]
  PresentPlus,    // x + 3 over a present [0, 10]
  MinusView,      // 20 - x over an optional [0, 10]
  NotView,        // not b over an optional boolean
};

inline const char* formName(Form form) {
  switch (form) {
    case Form::PresentRange: return "present range [0, 10]";
    case Form::OptionalRange: return "optional range [0, 10]";
    case Form::OptionalBool: return "optional bool";
    case Form::PresentBool: return "present bool";
    case Form::OptionalEnum: return "optional enum {0, 2, 5, 7, 10}";
    case Form::PresentEnum: return "present enum 0..10";
    case Form::PlusView: return "x + 3, x optional [0, 10]";
    case Form::PresentPlus: return "x + 3, x present [0, 10]";
    case Form::MinusView: return "20 - x, x optional [0, 10]";
    case Form::NotView: return "not b, b optional bool";
  }
  return "?";
}

// For the view forms the variable underneath is created on the spot and the view is returned, so
// callers reach that variable through SVar::rootVar.
inline SIntegerVar* makeForm(SModel& model, Form form) {
  switch (form) {
    case Form::PresentRange: return model.createIntegerVar(false, 0, 10);
    case Form::OptionalRange: return model.createIntegerVar(true, 0, 10);
    case Form::OptionalBool: return model.createBoolVar(true, 0, 1);
    case Form::PresentBool: return model.createBoolVar(false, 0, 1);
    case Form::OptionalEnum: return model.createEnumVarFromValues(SEnumDomain({0, 2, 5, 7, 10}));
    case Form::PresentEnum: return model.createEnumVar(false, 0, 10);
    case Form::PlusView: return SIntegerVarProxyCstPlus::create(model, *model.createIntegerVar(true, 0, 10), 3);
    case Form::PresentPlus: return SIntegerVarProxyCstPlus::create(model, *model.createIntegerVar(false, 0, 10), 3);
    case Form::MinusView: return SIntegerVarProxyCstMinus::create(model, 20, *model.createIntegerVar(true, 0, 10));
    case Form::NotView: return SIntegerBoolVarProxyNot::create(model, *model.createBoolVar(true, 0, 1));
  }
  return nullptr;
}

inline bool isEnumForm(Form form) { return form == Form::OptionalEnum || form == Form::PresentEnum; }

// The initial values of a form, for the oracle.
inline std::set<std::int64_t> initialValues(Form form) {
  switch (form) {
    case Form::OptionalBool:
    case Form::PresentBool:
    case Form::NotView: return {0, 1};
    case Form::OptionalEnum: return {0, 2, 5, 7, 10};
    case Form::PlusView:
    case Form::PresentPlus: return {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    case Form::MinusView: return {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    default: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  }
}

inline bool initiallyPresent(Form form) {
  return form == Form::PresentRange || form == Form::PresentBool || form == Form::PresentEnum ||
         form == Form::PresentPlus;
}

// SetValue has no method of its own and is carried out as a range with equal ends. Remove is meant
// for the enumerated forms alone.
enum class Op { SetMin, SetMax, SetRange, SetValue, Remove, SetAbsent, SetPresent };

// The second argument is printed for setRange alone, since the other operations ignore it.
inline std::string opText(Op op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case Op::SetMin: return "setMin(" + std::to_string(a) + ")";
    case Op::SetMax: return "setMax(" + std::to_string(a) + ")";
    case Op::SetRange: return "setRange(" + std::to_string(a) + ", " + std::to_string(b) + ")";
    case Op::SetValue: return "setValue(" + std::to_string(a) + ")";
    case Op::Remove: return "remove(" + std::to_string(a) + ")";
    case Op::SetAbsent: return "setAbsent()";
    case Op::SetPresent: return "setPresent()";
  }
  return "?";
}

inline bool apply(SIntegerVar& var, Op op, std::int64_t a, std::int64_t b) {
  switch (op) {
    case Op::SetMin: return var.setMin(a);
    case Op::SetMax: return var.setMax(a);
    case Op::SetRange: return var.setRange(a, b);
    case Op::SetValue: return var.setRange(a, a);
    // The cast is unchecked, so var must really be an enumerated variable. The callers keep to
    // this: the table has Remove rows for the enumerated forms alone, and the random test draws it
    // just for those.
    case Op::Remove: return static_cast<SIntegerEnumVar&>(var).removeValue(a);
    case Op::SetAbsent: return var.setAbsent();
    case Op::SetPresent: return var.setPresent();
  }
  return false;
}

// A model holding one form, open and suspended: narrowings queue the
// variable without running the fix-point.
struct Bench {
  // The form is created before the model is opened, and the queues are emptied last. What building
  // or opening left waiting would otherwise make rootQueued answer true before any operation.
  explicit Bench(Form form) {
    var = makeForm(model, form);
    root = static_cast<SVar*>(SVar::rootVar(var));
    stest::openForPropagation(model);
    model.setFlag(SModel::kSuspended);
    model.clearQueues();
  }
  bool rootQueued() const {
    // The search is for the variable under the view, because that is the one a narrowing through
    // the view puts in the queue.
    for (const SVar* queued : model.queue) {
      if (queued == root) return true;
    }
    return false;
  }
  SModel model;
  SIntegerVar* var = nullptr;
  SVar* root = nullptr;
};

// Lies far outside the domains used here, so it cannot be mistaken for an expected bound.
inline constexpr std::int64_t kAnyBound = INT64_MIN;

}  // namespace sintoptable

TEST(SIntegerOperationsTable, EveryFormAnswersEveryOperation) {
  using sintoptable::Form;
  using sintoptable::Op;
  constexpr std::int64_t kAny = sintoptable::kAnyBound;
  // An operation that empties the domain ends in one of two ways. setMin(11) on an optional [0,
  // 10] makes the variable absent and queues it without conflict, while on a present one it raises
  // a conflict and nothing waits in the queue.
  const struct {
    Form form;
    Op op;
    // Operations other than SetRange ignore b, and the presence operations ignore both; the rows
    // fill these places with 0.
    std::int64_t a, b;
    // True means that the state changed, and this includes a change that ended in absence or in a
    // conflict.
    bool result;
    bool absent;
    // The bounds of a view are mirrored or shifted: setMin(15) on 20 - x forces x <= 5 and shows
    // as [15, 20]. On the enumerated {0, 2, 5, 7, 10}, setMin(3) moves on to the next value, 5.
    std::int64_t min, max;  // through the form; kAny when absent
    bool queued;
    bool conflict;
  } rows[] = {
      // present range [0, 10]
      {Form::PresentRange, Op::SetMin, 5, 0, true, false, 5, 10, true, false},
      {Form::PresentRange, Op::SetMin, 0, 0, false, false, 0, 10, false, false},
      {Form::PresentRange, Op::SetMin, 11, 0, true, true, kAny, kAny, false, true},
      {Form::PresentRange, Op::SetMax, 4, 0, true, false, 0, 4, true, false},
      {Form::PresentRange, Op::SetMax, 10, 0, false, false, 0, 10, false, false},
      {Form::PresentRange, Op::SetMax, -1, 0, true, true, kAny, kAny, false, true},
      {Form::PresentRange, Op::SetRange, 2, 8, true, false, 2, 8, true, false},
      {Form::PresentRange, Op::SetRange, -5, 15, false, false, 0, 10, false, false},
      {Form::PresentRange, Op::SetRange, 7, 3, true, true, kAny, kAny, false, true},
      {Form::PresentRange, Op::SetValue, 4, 0, true, false, 4, 4, true, false},
      {Form::PresentRange, Op::SetValue, 11, 0, true, true, kAny, kAny, false, true},
      {Form::PresentRange, Op::SetAbsent, 0, 0, true, true, kAny, kAny, false, true},
      {Form::PresentRange, Op::SetPresent, 0, 0, false, false, 0, 10, false, false},
      // optional range [0, 10]
      {Form::OptionalRange, Op::SetMin, 5, 0, true, false, 5, 10, true, false},
      {Form::OptionalRange, Op::SetMin, 11, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalRange, Op::SetMax, -1, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalRange, Op::SetRange, 7, 3, true, true, kAny, kAny, true, false},
      {Form::OptionalRange, Op::SetRange, 0, 10, false, false, 0, 10, false, false},
      {Form::OptionalRange, Op::SetValue, 10, 0, true, false, 10, 10, true, false},
      {Form::OptionalRange, Op::SetValue, 0, 0, true, false, 0, 0, true, false},
      {Form::OptionalRange, Op::SetAbsent, 0, 0, true, true, 0, 10, true, false},
      {Form::OptionalRange, Op::SetPresent, 0, 0, true, false, 0, 10, true, false},
      // booleans
      {Form::OptionalBool, Op::SetMin, 1, 0, true, false, 1, 1, true, false},
      {Form::OptionalBool, Op::SetMin, 0, 0, false, false, 0, 1, false, false},
      {Form::OptionalBool, Op::SetMin, 2, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalBool, Op::SetMax, 0, 0, true, false, 0, 0, true, false},
      {Form::OptionalBool, Op::SetMax, -1, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalBool, Op::SetRange, 0, 1, false, false, 0, 1, false, false},
      {Form::OptionalBool, Op::SetRange, -4, 9, false, false, 0, 1, false, false},
      {Form::OptionalBool, Op::SetValue, 1, 0, true, false, 1, 1, true, false},
      {Form::OptionalBool, Op::SetValue, 3, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalBool, Op::SetAbsent, 0, 0, true, true, kAny, kAny, true, false},
      {Form::PresentBool, Op::SetValue, 0, 0, true, false, 0, 0, true, false},
      {Form::PresentBool, Op::SetMin, 2, 0, true, true, kAny, kAny, false, true},
      {Form::PresentBool, Op::SetAbsent, 0, 0, true, true, kAny, kAny, false, true},
      // enumerated {0, 2, 5, 7, 10}
      {Form::OptionalEnum, Op::SetMin, 3, 0, true, false, 5, 10, true, false},
      {Form::OptionalEnum, Op::SetMin, 11, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalEnum, Op::SetMax, 6, 0, true, false, 0, 5, true, false},
      {Form::OptionalEnum, Op::SetRange, 1, 9, true, false, 2, 7, true, false},
      {Form::OptionalEnum, Op::SetRange, 3, 4, true, true, kAny, kAny, true, false},
      {Form::OptionalEnum, Op::SetRange, 0, 10, false, false, 0, 10, false, false},
      {Form::OptionalEnum, Op::SetValue, 5, 0, true, false, 5, 5, true, false},
      {Form::OptionalEnum, Op::SetValue, 4, 0, true, true, kAny, kAny, true, false},
      {Form::OptionalEnum, Op::Remove, 0, 0, true, false, 2, 10, true, false},
      {Form::OptionalEnum, Op::Remove, 5, 0, true, false, 0, 10, true, false},
      {Form::OptionalEnum, Op::Remove, 4, 0, false, false, 0, 10, false, false},
      {Form::OptionalEnum, Op::Remove, 10, 0, true, false, 0, 7, true, false},
      {Form::OptionalEnum, Op::SetAbsent, 0, 0, true, true, kAny, kAny, true, false},
      {Form::PresentEnum, Op::SetMin, 11, 0, true, true, kAny, kAny, false, true},
      {Form::PresentEnum, Op::Remove, 3, 0, true, false, 0, 10, true, false},
      {Form::PresentEnum, Op::SetAbsent, 0, 0, true, true, kAny, kAny, false, true},
      // x + 3
      {Form::PlusView, Op::SetMin, 5, 0, true, false, 5, 13, true, false},
      {Form::PlusView, Op::SetMin, 3, 0, false, false, 3, 13, false, false},
      {Form::PlusView, Op::SetMax, 3, 0, true, false, 3, 3, true, false},
      {Form::PlusView, Op::SetMax, 2, 0, true, true, kAny, kAny, true, false},
      {Form::PlusView, Op::SetRange, 0, 100, false, false, 3, 13, false, false},
      {Form::PlusView, Op::SetRange, 6, 8, true, false, 6, 8, true, false},
      {Form::PlusView, Op::SetValue, 13, 0, true, false, 13, 13, true, false},
      {Form::PlusView, Op::SetAbsent, 0, 0, true, true, kAny, kAny, true, false},
      {Form::PresentPlus, Op::SetMax, 2, 0, true, true, kAny, kAny, false, true},
      {Form::PresentPlus, Op::SetAbsent, 0, 0, true, true, kAny, kAny, false, true},
      // 20 - x
      {Form::MinusView, Op::SetMin, 15, 0, true, false, 15, 20, true, false},
      {Form::MinusView, Op::SetMax, 12, 0, true, false, 10, 12, true, false},
      {Form::MinusView, Op::SetMax, 20, 0, false, false, 10, 20, false, false},
      {Form::MinusView, Op::SetValue, 20, 0, true, false, 20, 20, true, false},
      {Form::MinusView, Op::SetMin, 21, 0, true, true, kAny, kAny, true, false},
      {Form::MinusView, Op::SetRange, 0, 9, true, true, kAny, kAny, true, false},
      {Form::MinusView, Op::SetAbsent, 0, 0, true, true, kAny, kAny, true, false},
      // not b
      {Form::NotView, Op::SetMin, 1, 0, true, false, 1, 1, true, false},
      {Form::NotView, Op::SetMax, 0, 0, true, false, 0, 0, true, false},
      {Form::NotView, Op::SetRange, 0, 1, false, false, 0, 1, false, false},
      {Form::NotView, Op::SetValue, 2, 0, true, true, kAny, kAny, true, false},
      {Form::NotView, Op::SetAbsent, 0, 0, true, true, kAny, kAny, true, false},
  };
  for (const auto& row : rows) {
    // A new bench for each row keeps the rows independent, so one can be added or moved without
    // touching the others.
    sintoptable::Bench bench(row.form);
    const std::string where = std::string(sintoptable::formName(row.form)) + ": " +
                              sintoptable::opText(row.op, row.a, row.b);
    // These checks do not end the test, so a single run reports the failing rows together, each
    // named by its form and operation.
    EXPECT_EQ(sintoptable::apply(*bench.var, row.op, row.a, row.b), row.result) << where;
    EXPECT_EQ(bench.var->isAbsent(), row.absent) << where;
    // Rows without expected bounds skip the two getters. Absence alone does not decide this: the
    // optional range made absent by setAbsent still expects 0 and 10.
    if (row.min != kAny) {
      EXPECT_EQ(bench.var->getMin(), row.min) << where;
      EXPECT_EQ(bench.var->getMax(), row.max) << where;
    }
    EXPECT_EQ(bench.rootQueued(), row.queued) << where;
    EXPECT_EQ(bench.model.conflict != nullptr, row.conflict) << where;
    if (row.conflict) {
      // The conflict names the variable underneath, not the view through which the operation came.
      EXPECT_EQ(bench.model.conflict, bench.root) << where;
      EXPECT_TRUE(bench.root->isFailed()) << where;
    }
    // The last-notified state is the initial one until a notification.
    EXPECT_FALSE(bench.var->wasAbsent()) << where;
  }
}

// Random sequences of narrowings on every form, checked after every step
// against the set of values the form can still take and its two presence
// flags: the result says whether the set or a flag changed, the bounds are
// those of the set, an empty set makes the variable absent, and present
// with absent is a conflict.
TEST(SIntegerOperationsTable, RandomSequencesAgreeWithASetOfValues) {
  using sintoptable::Form;
  using sintoptable::Op;
  // A fixed seed, so that a failing sequence comes back on the next run with the same standard
  // library.
  std::mt19937 random(20261228);
  const Form forms[] = {Form::PresentRange, Form::OptionalRange, Form::OptionalBool, Form::PresentBool,
                        Form::OptionalEnum, Form::PresentEnum,   Form::PlusView,     Form::PresentPlus,
                        Form::MinusView,    Form::NotView};
  for (int round = 0; round < 400; ++round) {
    // Ten forms over 400 rounds give 40 sequences for each form.
    const Form form = forms[round % std::size(forms)];
    sintoptable::Bench bench(form);
    std::set<std::int64_t> values = sintoptable::initialValues(form);
    bool present = sintoptable::initiallyPresent(form);
    bool absent = false;
    std::ostringstream trace;
    trace << sintoptable::formName(form) << ":";
    for (int step = 0; step < 8; ++step) {
      // The range of arguments comes from the initial values and not from the current ones, so
      // later steps often ask for something that is already true or that empties the set.
      const auto span = sintoptable::initialValues(form);
      // Two values beyond either end bring in arguments outside the domain; for 0..10 they are
      // drawn from -2..12.
      const std::int64_t lo = *span.begin() - 2;
      const std::int64_t hi = *span.rbegin() + 2;
      std::uniform_int_distribution<std::int64_t> value(lo, hi);
      // Remove is last in kOps, so leaving out index 6 keeps it away from the forms for which
      // apply could not cast.
      const int opCount = sintoptable::isEnumForm(form) ? 7 : 6;
      int pick = std::uniform_int_distribution<int>(0, opCount - 1)(random);
      // Presence changes are rarer so that sequences stay long.
      if (pick >= 4 && std::uniform_int_distribution<int>(0, 3)(random) != 0) pick = 0;
      // The order matters to the draws above: indices 0 to 3 narrow the values, 4 and 5 change the
      // presence and 6 is Remove. A pick of 4 or more is replaced by SetMin three times out of
      // four.
      static const Op kOps[] = {Op::SetMin, Op::SetMax, Op::SetRange, Op::SetValue,
                                Op::SetAbsent, Op::SetPresent, Op::Remove};
      const Op op = kOps[pick];
      // Both arguments are drawn for every operation. For SetRange a may exceed b, which keeps no
      // value and so tests the empty range.
      const std::int64_t a = value(random);
      const std::int64_t b = value(random);
      trace << " " << sintoptable::opText(op, a, b);

      std::set<std::int64_t> next;
      for (std::int64_t v : values) {
        // The presence operations keep every value, so setting a variable absent does not empty
        // its set.
        const bool keep = (op == Op::SetMin && v >= a) || (op == Op::SetMax && v <= a) ||
                          (op == Op::SetRange && v >= a && v <= b) || (op == Op::SetValue && v == a) ||
                          (op == Op::Remove && v != a) || op == Op::SetAbsent || op == Op::SetPresent;
        if (keep) next.insert(v);
      }
      // Absence is never taken back within a sequence, and it also follows when the last value
      // goes.
      const bool nextAbsent = absent || op == Op::SetAbsent || next.empty();
      const bool nextPresent = present || op == Op::SetPresent;
      // A variable that is already absent can still change: setMin(5) after setAbsent on 0..10
      // removes values and must return true, while a second setAbsent returns false.
      const bool changed = next != values || (op == Op::SetAbsent && !absent) || (op == Op::SetPresent && !present);
      const bool conflict = nextAbsent && nextPresent;

      // Emptied before each step, so that a queued variable found afterwards was put there by this
      // operation and not by an earlier one.
      bench.model.clearQueues();
      const bool result = sintoptable::apply(*bench.var, op, a, b);
      ASSERT_EQ(result, changed) << trace.str();
      ASSERT_EQ(bench.model.conflict != nullptr, conflict) << trace.str();
      // A conflict ends the sequence, because the model is then failed and the set no longer
      // describes its state.
      if (conflict) break;
      values = std::move(next);
      absent = nextAbsent;
      present = nextPresent;
      ASSERT_EQ(bench.var->isAbsent(), absent) << trace.str();
      ASSERT_EQ(bench.var->isPresent(), present) << trace.str();
      ASSERT_EQ(bench.rootQueued(), changed) << trace.str();
      // An empty set has no bounds to compare with; the variable is absent by then, which has been
      // checked above.
      if (!values.empty()) {
        ASSERT_EQ(bench.var->getMin(), *values.begin()) << trace.str();
        ASSERT_EQ(bench.var->getMax(), *values.rbegin()) << trace.str();
        // A single value is not enough to be fixed: an optional variable narrowed to one value
        // still has its presence open. An absent one counts as fixed whatever values remain.
        ASSERT_EQ(bench.var->isFixed(), absent || (present && values.size() == 1)) << trace.str();
      }
    }
  }
}

}  // namespace vorlan
