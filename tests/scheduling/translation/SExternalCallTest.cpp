// The evaluator of external calls: the arguments the host function reads
// (tags and values, refreshed in place at every call) and the checks of its
// answer (NaN, the undefined integer, the declared bounds, failable
// functions).
#include "scheduling/translation/SExternalCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BCollection.h"
#include "model/BNativeFunctionData.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace sexternalcalltest {

constexpr double kCallInf = std::numeric_limits<double>::infinity();
constexpr double kCallNaN = std::numeric_limits<double>::quiet_NaN();

// What one call's arguments held, as the host reads them.
struct Seen {
  // Filled by the host during a call: entry i of types and entry i of values describe argument i.
  // The two answers go the other way, set by the test before the call and returned by the host.
  std::vector<PublicType> types;
  std::vector<std::string> values;
  std::int64_t answer = 0;
  double doubleAnswer = 0.0;
};

// Clears both lists first, so they describe the latest call only and a repeated call cannot append
// to old entries. The tag of each argument picks the getter, and each value becomes text so that
// arguments of different kinds fit one list.
void record(const BArguments* arguments, Seen& seen) {
  seen.types.clear();
  seen.values.clear();
  for (std::uint32_t i = 0; i < arguments->count(); ++i) {
    const PublicType t = arguments->type(i);
    seen.types.push_back(t);
    switch (t) {
      // Both tags are read through getInt, so a Bool argument shows as "0" or "1" and only the
      // type list tells it from an Int.
      case PublicType::Bool:
      case PublicType::Int: seen.values.push_back(std::to_string(arguments->getInt(i))); break;
      case PublicType::Double: seen.values.push_back(std::to_string(arguments->getDouble(i))); break;
      case PublicType::Interval: seen.values.push_back(arguments->getInterval(i).toString()); break;
      case PublicType::Collection: seen.values.push_back(arguments->getCollection(i)->toString()); break;
      // A tag not handled above is recorded as "?", which fails the comparison of values instead
      // of calling a getter that may not fit the tag.
      default: seen.values.push_back("?"); break;
    }
  }
}

// The user pointer is the second constructor argument of the function data, so it must be a Seen
// that is still alive when the evaluator is called.
std::int64_t intHost(BSolver*, const BArguments* arguments, void* user) {
  auto& seen = *static_cast<Seen*>(user);
  record(arguments, seen);
  return seen.answer;
}

double doubleHost(BSolver*, const BArguments* arguments, void* user) {
  auto& seen = *static_cast<Seen*>(user);
  record(arguments, seen);
  return seen.doubleAnswer;
}

TEST(ExternalCallEvaluator, ArgumentsReachTheHostWithTheirTagsAndValues) {
  SModel model;
  std::vector<SVar*> operands;
  SExternalArguments placeholders;
  // Operands and placeholders are added in pairs because they are matched by position. All five
  // use the same integer placeholder, yet 0 and 1 are expected with the Bool tag and -1, 2 and 7
  // with Int.
  for (const std::int64_t v : {0, 1, -1, 2, 7}) {
    operands.push_back(model.createIntegerVar(false, v, v));
    placeholders.addIntegerPlaceholder();
  }
  operands.push_back(model.createFloatVar(false, 2.5, 2.5));
  placeholders.addDoublePlaceholder();
  operands.push_back(model.createIntervalVar(false, 3, 3, 8, 8, 5, 5));
  placeholders.addIntervalPlaceholder();
  // Optional and with open ranges, so it becomes fixed only through setAbsent below. The host is
  // then expected to see "(undefined)", while the interval before it, with start 3 and end 8,
  // reads "[3, 8)".
  SIntervalVar* absent = model.createIntervalVar(true, 0, 1, 0, 2, 0, 2);
  operands.push_back(absent);
  placeholders.addIntervalPlaceholder();
  SListVar* list = model.createListVar(3);
  operands.push_back(list);
  placeholders.addCollectionPlaceholder();
  SSetVar* set = model.createSetVar(3);
  operands.push_back(set);
  placeholders.addCollectionPlaceholder();
  stest::openForPropagation(model);
  absent->setAbsent();
  // The list keeps the order of its appends, so 2 then 0 reads "{ 2, 0 }". Value 1 must be
  // excluded as well, or the list would not be fixed. The set below holds the same two values but
  // reads "{ 0, 2 }".
  list->appendHead(2);
  list->appendHead(0);
  list->exclude(1);
  set->require(0);
  set->require(2);
  set->exclude(1);
  ASSERT_EQ(model.conflict, nullptr);
  // The evaluator is given fixed variables only, so a setup that left one open stops the test here
  // and prints that variable.
  for (SVar* v : operands) ASSERT_TRUE(v->isFixed()) << v->print(true);

  Seen seen;
  seen.answer = 11;
  BExternalFunctionData<std::int64_t> data(nullptr, &seen, 0);
  data.setFunction(intHost);
  // The arguments after the placeholders are the failable flag and the lower and upper bounds. The
  // answer 11 lies within -100 to 100 and so passes unchanged.
  ExternalCallEvaluator<long long> evaluator(placeholders, false, -100, 100, &data);
  const SExternalResult<long long> r = evaluator(operands);
  EXPECT_TRUE(r.defined);
  EXPECT_EQ(r.value, 11);
  using T = PublicType;
  EXPECT_EQ(seen.types, (std::vector<PublicType>{T::Bool, T::Bool, T::Int, T::Int, T::Int, T::Double, T::Interval,
                                                 T::Interval, T::Collection, T::Collection}));
  EXPECT_EQ(seen.values, (std::vector<std::string>{"0", "1", "-1", "2", "7", std::to_string(2.5), "[3, 8)",
                                                   "(undefined)", "{ 2, 0 }", "{ 0, 2 }"}));
  // Both integer tags read as integers, the bulk copy included.
  std::int64_t ints[5] = {};
  // Reads the evaluator's own argument list after the call, from index 0 for five entries, across
  // the change from Bool to Int tags.
  evaluator.arguments().copyInts(ints, 0, 5);
  EXPECT_EQ(std::vector<std::int64_t>(ints, ints + 5), (std::vector<std::int64_t>{0, 1, -1, 2, 7}));
}

TEST(ExternalCallEvaluator, TheArgumentListIsRewrittenAtEachCall) {
  SModel model;
  SIntegerVar* x = model.createIntegerVar(false, 0, 5);
  stest::openForPropagation(model);
  SExternalArguments placeholders;
  placeholders.addIntegerPlaceholder();
  Seen seen;
  BExternalFunctionData<std::int64_t> data(nullptr, &seen, 0);
  data.setFunction(intHost);
  ExternalCallEvaluator<long long> evaluator(placeholders, false, -100, 100, &data);
  const std::vector<SVar*> operands{x};
  // Fixing x to 5 gives the first call an Int tag. The same evaluator and placeholder serve the
  // second call, so a tag kept from this one would show up there.
  x->setRange(5, 5);
  evaluator(operands);
  EXPECT_EQ(seen.types, (std::vector<PublicType>{PublicType::Int}));
  // Brings x back to its initial range of 0 to 5. Without this, x would still be 5 and could not
  // be set to 1.
  ASSERT_TRUE(model.propagateFromScratch(false));
  x->setRange(1, 1);
  evaluator(operands);
  EXPECT_EQ(seen.types, (std::vector<PublicType>{PublicType::Bool}));
  EXPECT_EQ(seen.values, (std::vector<std::string>{"1"}));
}

TEST(ExternalCallEvaluator, AnswersAreCheckedAgainstTheDeclaration) {
  constexpr const char* kNan = "External function returned NaN when it wasn't allowed.";
  constexpr const char* kBounds = "External function returned a value that wasn't within its bounds.";
  // The last two fields encode three outcomes: a value means a defined answer, an error means an
  // exception with that text, and neither means an undefined result without an exception.
  struct Case {
    const char* name;
    bool isDouble;
    double answer;  // the integer answer for integer cases
    bool failable;
    double lower;
    double upper;
    std::optional<double> value;  // a defined answer
    const char* error;            // null: no error; with no value: undefined
  };
  const double intNaN = static_cast<double>(kIntUndefined);
  // The bounds are inclusive, so 10 passes in 0 to 10 while 11 and -1 do not. Empty bounds such as
  // 1 to -1 reject 0, and NaN bounds reject 0.5 since no comparison with NaN holds. NaN lies in no
  // range, yet it must give the NaN error or an undefined result, so that check has to come before
  // the bounds.
  const Case cases[] = {
      {"integer inside", false, 4, false, 0, 10, 4.0, nullptr},
      {"integer at the bounds", false, 10, false, 0, 10, 10.0, nullptr},
      {"integer above", false, 11, false, 0, 10, std::nullopt, kBounds},
      {"integer below", false, -1, false, 0, 10, std::nullopt, kBounds},
      {"integer empty bounds", false, 0, false, 1, -1, std::nullopt, kBounds},
      {"undefined integer, not failable", false, intNaN, false, -1e18, 1e18, std::nullopt, kNan},
      {"undefined integer, failable", false, intNaN, true, -1e18, 1e18, std::nullopt, nullptr},
      {"double inside", true, 0.5, false, 0, 1, 0.5, nullptr},
      {"double NaN, not failable", true, kCallNaN, false, -kCallInf, kCallInf, std::nullopt, kNan},
      {"double NaN, failable", true, kCallNaN, true, -kCallInf, kCallInf, std::nullopt, nullptr},
      {"double +inf with an infinite upper bound", true, kCallInf, false, 0, kCallInf, kCallInf, nullptr},
      {"double above", true, 1.5, false, 0, 1, std::nullopt, kBounds},
      {"double NaN bounds", true, 0.5, false, kCallNaN, kCallNaN, std::nullopt, kBounds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    seen.answer = c.isDouble ? 0 : static_cast<std::int64_t>(c.answer);
    // The table stores integer answers as doubles, which cannot hold every 64-bit integer exactly.
    // The exact constant is put back here so that the evaluator recognises it.
    if (!c.isDouble && c.answer == intNaN) seen.answer = kIntUndefined;
    seen.doubleAnswer = c.answer;
    const std::vector<SVar*> none;
    try {
      if (c.isDouble) {
        BExternalFunctionData<double> data(nullptr, &seen, 0);
        data.setFunction(doubleHost);
        ExternalCallEvaluator<double> evaluator(SExternalArguments{}, c.failable, c.lower, c.upper, &data);
        const SExternalResult<double> r = evaluator(none);
        // Reached only when the call did not throw, so a case that expects an error fails here if
        // none was raised.
        EXPECT_EQ(c.error, nullptr);
        EXPECT_EQ(r.defined, c.value.has_value());
        if (c.value) {
          EXPECT_EQ(r.value, *c.value);
        }
      } else {
        BExternalFunctionData<std::int64_t> data(nullptr, &seen, 0);
        data.setFunction(intHost);
        ExternalCallEvaluator<long long> evaluator(SExternalArguments{}, c.failable, static_cast<long long>(c.lower),
                                                   static_cast<long long>(c.upper), &data);
        const SExternalResult<long long> r = evaluator(none);
        EXPECT_EQ(c.error, nullptr);
        EXPECT_EQ(r.defined, c.value.has_value());
        if (c.value) {
          EXPECT_EQ(static_cast<double>(r.value), *c.value);
        }
        // An undefined integer result must carry 0, not the undefined integer the host returned.
        if (!r.defined) {
          EXPECT_EQ(r.value, 0);
        }
      }
    } catch (const BuilderError& e) {
      // Must stay an ASSERT: it leaves the test before the next line can compare a string with a
      // null pointer. Unlike an EXPECT, it also skips the remaining cases.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// An evaluator whose function data has no host function answers undefined.
TEST(ExternalCallEvaluator, WithoutAHostFunctionTheAnswerIsUndefined) {
  // setFunction is not called, so the data exists but has nothing to call. The evaluator is
  // failable, and the call must return an undefined result without throwing.
  BExternalFunctionData<double> data(nullptr, nullptr, 0);
  ExternalCallEvaluator<double> evaluator(SExternalArguments{}, true, -kCallInf, kCallInf, &data);
  EXPECT_FALSE(evaluator({}).defined);
  // A null data pointer must give the same undefined result as data without a function.
  ExternalCallEvaluator<double> none(SExternalArguments{}, true, -kCallInf, kCallInf, nullptr);
  EXPECT_FALSE(none({}).defined);
}

}  // namespace sexternalcalltest
}  // namespace vorlan
