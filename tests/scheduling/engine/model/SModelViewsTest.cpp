// The view factories of the engine model: which variable each call
// answers (the operand itself, a cached interval view, a memoised constant,
// the absent singleton or a new view of a given kind and constant), the
// folds of constant shifts and interval identities, and the refusal of the
// undefined constant.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "../STestModel.h"

namespace vorlan {

namespace smodel_views_test {

// A model with two free integer variables and intervals with one fixed
// part each: length 10, start 4, end 100, and a free one.
struct ViewsFixture {
  // Must stay the first member: the initialisers below call it, and members are initialised in
  // declaration order.
  SModel m;
  // Both range over -50..50 and belong to no interval, so neither the fixed-operand rule nor an
  // interval identity applies to their sum, and tryPlusView answers null for it.
  SIntegerVar* y = m.createIntegerVar(false, -50, 50);
  SIntegerVar* w = m.createIntegerVar(false, -50, 50);
  // The bounds come in pairs after the optional flag: start, end, length. Here only the length is
  // fixed, at 10..10, so end = start + 10 holds whatever the start is.
  SIntervalVar* lengthTen = m.createIntervalVar(false, 0, 100, 0, 200, 10, 10);
  SIntervalVar* startFour = m.createIntervalVar(false, 4, 4, 0, 200, 0, 200);
  SIntervalVar* endHundred = m.createIntervalVar(false, 0, 100, 100, 100, 0, 200);
  SIntervalVar* free = m.createIntervalVar(false, 0, 100, 0, 200, 0, 200);
  // Same bounds as `free`, so when a start of one and a length of the other give null, the reason
  // can only be that they are different intervals.
  SIntervalVar* other = m.createIntervalVar(false, 0, 100, 0, 200, 0, 200);

  // Repeated calls for one interval answer the same pointer. The expected shapes rely on it: they
  // ask for the part again and compare addresses with what the factory returned.
  SIntegerVar* start(SIntervalVar* a) { return m.createIntervalStart(a); }
  SIntegerVar* end(SIntervalVar* a) { return m.createIntervalEnd(a); }
  SIntegerVar* length(SIntervalVar* a) { return m.createIntervalLength(a); }
};

// The variable under a shift or difference view and its constant.
SIntegerVar* viewsUnder(SIntegerVar* v) {
  // The kind number decides which class the static_cast may name, so each number must stay paired
  // with its class here and in viewsConstant. Other kinds give null.
  if (integerViewKind(v) == 7) return &static_cast<SIntegerVarProxyCstPlus*>(v)->viewed();
  if (integerViewKind(v) == 8) return &static_cast<SIntegerVarProxyCstMinus*>(v)->viewed();
  if (integerViewKind(v) == 9) return &static_cast<SIntegerVarProxyPosCstTimes*>(v)->viewed();
  return nullptr;
}

// The fallback 0 is also a legal constant, as in 0 - y, so the result means something only once
// the kind is known. viewsHasShape compares the kind first for that reason.
std::int64_t viewsConstant(SIntegerVar* v) {
  if (integerViewKind(v) == 7) return static_cast<SIntegerVarProxyCstPlus*>(v)->constant();
  if (integerViewKind(v) == 8) return static_cast<SIntegerVarProxyCstMinus*>(v)->constant();
  if (integerViewKind(v) == 9) return static_cast<SIntegerVarProxyPosCstTimes*>(v)->constant();
  return 0;
}

// What a factory should answer: the variable `same`, or a view of `kind`
// over `under` with constant `c`, or null when `none`.
struct ViewShape {
  // The fields are read in a fixed order: `none` wins, then a non-null `same`, and only then kind,
  // under and c. A null `same` therefore means "compare by kind", which is why an expected null
  // needs its own flag.
  SIntegerVar* same = nullptr;
  int kind = -1;
  SIntegerVar* under = nullptr;
  std::int64_t c = 0;
  bool none = false;
};

// The pointer must not be null, or viewsHasShape would go on to compare kinds and print a null
// `under` on a mismatch.
ViewShape viewsSame(SIntegerVar* v) { return {v, -1, nullptr, 0, false}; }
ViewShape viewsPlus(SIntegerVar* under, std::int64_t c) { return {nullptr, 7, under, c, false}; }
ViewShape viewsMinus(SIntegerVar* under, std::int64_t c) { return {nullptr, 8, under, c, false}; }
ViewShape viewsNull() { return {nullptr, -1, nullptr, 0, true}; }

::testing::AssertionResult viewsHasShape(SIntegerVar* got, const ViewShape& want) {
  // The description is built before any decision, also when `got` is null as the null cases
  // expect. So integerViewKind has to accept null, while print is guarded here.
  std::ostringstream text;
  text << "got kind " << integerViewKind(got) << " (" << (got ? got->print(true) : "null") << ")";
  if (want.none) {
    if (got == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected null, " << text.str();
  }
  if (want.same != nullptr) {
    // Identity is by address, not by value: a new view y + 0 has the same bounds as y but would
    // fail, which is how the table proves that a fold really returned the operand.
    if (got == want.same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << want.same->print(true) << ", " << text.str();
  }
  // The operand is compared by address too, so y + 7 built as a chain (y + 3) + 4 fails: its outer
  // view lies over the inner view, not over y.
  if (integerViewKind(got) == want.kind && viewsUnder(got) == want.under && viewsConstant(got) == want.c) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected kind " << want.kind << " over " << want.under->print(true)
                                       << " with " << want.c << ", " << text.str();
}

// Both sides are functions of the fixture because the variables they name exist only once the loop
// has built a model for that row.
struct ViewsCase {
  const char* name;
  std::function<SIntegerVar*(ViewsFixture&)> build;
  std::function<ViewShape(ViewsFixture&)> expected;
};

// 2^62 fits a signed 64-bit integer with room to spare, but twice that is 2^63, one more than the
// largest value. Two such constants are each finite while their sum is not.
constexpr std::int64_t kViewsHalf = std::int64_t{1} << 62;

// In most rows createCstPlusView or createConstantMinusView prepares a chain, and
// createPlusConstantView, createConstantMinus or tryPlusView then applies the rules to it. Nested
// differences merge their constants: 4 - (9 - y) gives 4 - 9 = -5, hence y - 5, and 10 - (y + 4)
// gives 6 - y.
TEST(SModelViewsFactories, EveryFoldAnswersTheExpectedVariable) {
  // With length 10, start + 12 becomes end + 2 because 12 covers the length, but start + 9 stays
  // on start instead of turning into end - 1. Mirrored, end - 10 is start and end - 9 stays on
  // end. A fixed start has no such threshold: with start 4, length = end - 4, so length - 4
  // becomes end - 8.
  const ViewsCase cases[] = {
      // constant shifts
      {"x + 0 is x", [](ViewsFixture& f) { return f.m.createCstPlusView(f.y, 0); },
       [](ViewsFixture& f) { return viewsSame(f.y); }},
      {"x + 5 is a view", [](ViewsFixture& f) { return f.m.createCstPlusView(f.y, 5); },
       [](ViewsFixture& f) { return viewsPlus(f.y, 5); }},
      {"(y + 3) - 3 is y",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.m.createCstPlusView(f.y, 3), -3); },
       [](ViewsFixture& f) { return viewsSame(f.y); }},
      {"(y + 3) + 4 is y + 7",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.m.createCstPlusView(f.y, 3), 4); },
       [](ViewsFixture& f) { return viewsPlus(f.y, 7); }},
      {"(5 - y) + 2 is 7 - y",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.m.createConstantMinusView(f.y, 5), 2); },
       [](ViewsFixture& f) { return viewsMinus(f.y, 7); }},
      {"y + 0 through the rules is y", [](ViewsFixture& f) { return f.m.createPlusConstantView(f.y, 0); },
       [](ViewsFixture& f) { return viewsSame(f.y); }},
      // interval identities
      {"start + 12 with length 10 is end + 2",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.start(f.lengthTen), 12); },
       [](ViewsFixture& f) { return viewsPlus(f.end(f.lengthTen), 2); }},
      {"start + 10 with length 10 is end",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.start(f.lengthTen), 10); },
       [](ViewsFixture& f) { return viewsSame(f.end(f.lengthTen)); }},
      {"start + 9 with length 10 stays a shift of start",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.start(f.lengthTen), 9); },
       [](ViewsFixture& f) { return viewsPlus(f.start(f.lengthTen), 9); }},
      {"end - 10 with length 10 is start",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.end(f.lengthTen), -10); },
       [](ViewsFixture& f) { return viewsSame(f.start(f.lengthTen)); }},
      {"end - 9 with length 10 stays a shift of end",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.end(f.lengthTen), -9); },
       [](ViewsFixture& f) { return viewsPlus(f.end(f.lengthTen), -9); }},
      {"length + 4 with start 4 is end",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.length(f.startFour), 4); },
       [](ViewsFixture& f) { return viewsSame(f.end(f.startFour)); }},
      {"length - 4 with start 4 is end - 8",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.length(f.startFour), -4); },
       [](ViewsFixture& f) { return viewsPlus(f.end(f.startFour), -8); }},
      {"length - 4 with a free start stays a shift",
       [](ViewsFixture& f) { return f.m.createPlusConstantView(f.length(f.free), -4); },
       [](ViewsFixture& f) { return viewsPlus(f.length(f.free), -4); }},
      {"(start + 2) + 8 with length 10 is end",
       [](ViewsFixture& f) {
         // Neither 2 nor 8 reaches the length 10 alone. The constants have to be merged to 10
         // before the interval identity is tried, otherwise the answer would remain a shift of
         // start.
         return f.m.createPlusConstantView(f.m.createCstPlusView(f.start(f.lengthTen), 2), 8);
       },
       [](ViewsFixture& f) { return viewsSame(f.end(f.lengthTen)); }},
      // differences
      {"100 - start with end 100 is length",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.start(f.endHundred), 100); },
       [](ViewsFixture& f) { return viewsSame(f.length(f.endHundred)); }},
      {"103 - length with end 100 is start + 3",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.length(f.endHundred), 103); },
       [](ViewsFixture& f) { return viewsPlus(f.start(f.endHundred), 3); }},
      {"0 - y is a view", [](ViewsFixture& f) { return f.m.createConstantMinus(f.y, 0); },
       [](ViewsFixture& f) { return viewsMinus(f.y, 0); }},
      {"4 - (9 - y) is y - 5",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.m.createConstantMinusView(f.y, 9), 4); },
       [](ViewsFixture& f) { return viewsPlus(f.y, -5); }},
      {"9 - (9 - y) is y",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.m.createConstantMinusView(f.y, 9), 9); },
       [](ViewsFixture& f) { return viewsSame(f.y); }},
      {"10 - (y + 4) is 6 - y",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.m.createCstPlusView(f.y, 4), 10); },
       [](ViewsFixture& f) { return viewsMinus(f.y, 6); }},
      {"0 - start with a free end stays a difference",
       [](ViewsFixture& f) { return f.m.createConstantMinus(f.start(f.free), 0); },
       [](ViewsFixture& f) { return viewsMinus(f.start(f.free), 0); }},
      // sums of two variables
      {"start + length is end",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.start(f.free), f.length(f.free)); },
       [](ViewsFixture& f) { return viewsSame(f.end(f.free)); }},
      {"length + start is end",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.length(f.free), f.start(f.free)); },
       [](ViewsFixture& f) { return viewsSame(f.end(f.free)); }},
      {"(start + 2) + (length + 3) is end + 5",
       [](ViewsFixture& f) {
         // The shifts are peeled off both operands and added, 2 + 3 = 5, and the bare start and
         // length of one interval then combine to its end.
         return f.m.tryPlusView(f.m.createCstPlusView(f.start(f.free), 2), f.m.createCstPlusView(f.length(f.free), 3));
       },
       [](ViewsFixture& f) { return viewsPlus(f.end(f.free), 5); }},
      {"(end + 1) + (5 - length) is start + 6",
       [](ViewsFixture& f) {
         // Here the identity is end - length = start. The constants 1 and 5 add up to 6, so the
         // answer is start + 6.
         return f.m.tryPlusView(f.m.createCstPlusView(f.end(f.free), 1), f.m.createConstantMinusView(f.length(f.free), 5));
       },
       [](ViewsFixture& f) { return viewsPlus(f.start(f.free), 6); }},
      {"end + (0 - start) is length",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.end(f.free), f.m.createConstantMinusView(f.start(f.free), 0)); },
       [](ViewsFixture& f) { return viewsSame(f.length(f.free)); }},
      {"(0 - start) + end is length",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.m.createConstantMinusView(f.start(f.free), 0), f.end(f.free)); },
       [](ViewsFixture& f) { return viewsSame(f.length(f.free)); }},
      {"start and length of two intervals give null",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.start(f.free), f.length(f.other)); },
       [](ViewsFixture&) { return viewsNull(); }},
      {"end + (5 - length of another) gives null",
       [](ViewsFixture& f) {
         // The identity needs both parts from the same interval. Null means that no single view
         // expresses the sum, so a caller of tryPlusView must be ready for it.
         return f.m.tryPlusView(f.end(f.free), f.m.createConstantMinusView(f.length(f.other), 5));
       },
       [](ViewsFixture&) { return viewsNull(); }},
      {"end + (5 - y) gives null",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.end(f.free), f.m.createConstantMinusView(f.y, 5)); },
       [](ViewsFixture&) { return viewsNull(); }},
      {"two range variables give null", [](ViewsFixture& f) { return f.m.tryPlusView(f.y, f.w); },
       [](ViewsFixture&) { return viewsNull(); }},
      {"a fixed present operand is a shift, even of an interval view",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.m.getIntegerConstant(4), f.start(f.free)); },
       [](ViewsFixture& f) { return viewsPlus(f.start(f.free), 4); }},
      {"a fixed present second operand is a shift",
       [](ViewsFixture& f) { return f.m.tryPlusView(f.y, f.m.getIntegerConstant(-2)); },
       [](ViewsFixture& f) { return viewsPlus(f.y, -2); }},
  };
  for (const ViewsCase& c : cases) {
    // A new model for each row, because intervals cache their views: a shared one would let a row
    // find parts that an earlier row had already created.
    ViewsFixture f;
    // Build runs before expected so that the factory meets the interval as the row left it. In
    // start + 10, for example, only start has been requested, and the fold has to obtain end
    // itself.
    SIntegerVar* got = c.build(f);
    const ViewShape want = c.expected(f);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    EXPECT_TRUE(viewsHasShape(got, want)) << c.name;
  }
}

// Finite constants whose sum leaves the finite range are not folded: the
// answer keeps the view it was given, under a new one.
TEST(SModelViewsFactories, FoldsThatWouldSaturateKeepTheChain) {
  ViewsFixture f;
  SIntegerVar* inner = f.m.createCstPlusView(f.y, kViewsHalf);
  // Folding would need the constant 2^62 + 2^62 = 2^63, which does not fit. The expected operand
  // is therefore `inner`, not y.
  SIntegerVar* got = f.m.createPlusConstantView(inner, kViewsHalf);
  EXPECT_TRUE(viewsHasShape(got, viewsPlus(inner, kViewsHalf))) << "(y + 2^62) + 2^62";

  SIntegerVar* minus = f.m.createConstantMinusView(f.y, kViewsHalf);
  got = f.m.createPlusConstantView(minus, kViewsHalf);
  EXPECT_TRUE(viewsHasShape(got, viewsPlus(minus, kViewsHalf))) << "(2^62 - y) + 2^62";

  // Folding would give y + (-2^62 - 2^62 - 10), that is y - 2^63 - 10. The extra 10 matters:
  // without it the sum is exactly -2^63, which a 64-bit integer can still hold.
  SIntegerVar* far = f.m.createConstantMinusView(f.y, kViewsHalf + 10);
  got = f.m.createConstantMinus(far, -kViewsHalf);
  EXPECT_TRUE(viewsHasShape(got, viewsMinus(far, -kViewsHalf))) << "-2^62 - (2^62 + 10 - y)";

  // The opposite end: the folded form would be 2^63 + 10 - y, above the largest value.
  SIntegerVar* shifted = f.m.createCstPlusView(f.y, -kViewsHalf - 10);
  got = f.m.createConstantMinus(shifted, kViewsHalf);
  EXPECT_TRUE(viewsHasShape(got, viewsMinus(shifted, kViewsHalf))) << "2^62 - (y - 2^62 - 10)";

  // The fold would be end + 2^63. Unlike the shift factories, tryPlusView has no chain to fall
  // back on, so it answers null.
  EXPECT_TRUE(viewsHasShape(f.m.tryPlusView(f.m.createCstPlusView(f.start(f.free), kViewsHalf),
                                            f.m.createCstPlusView(f.length(f.free), kViewsHalf)),
                            viewsNull()))
      << "(start + 2^62) + (length + 2^62)";
}

// A folded view computes the same value as the chain it replaces, and the
// unfolded chain near the limits keeps the exact value.
TEST(SModelViewsFactories, FoldedViewsKeepTheirValues) {
  ViewsFixture f;
  // Fixed at 3, so minimum and maximum must agree: the chain gives 4 - (9 - 3) = -2 and the folded
  // x - 5 gives 3 - 5 = -2.
  SIntegerVar* x = f.m.createIntegerVar(false, 3, 3);
  SIntegerVar* folded = f.m.createConstantMinus(f.m.createConstantMinusView(x, 9), 4);  // 4 - (9 - x)
  EXPECT_EQ(folded->getMin(), -2);
  EXPECT_EQ(folded->getMax(), -2);
  SIntegerVar* z = f.m.createIntegerVar(false, -5, -5);
  // Evaluated from the inside, -5 + 2^62 is finite and adding 2^62 again gives 2^63 - 5, still
  // finite. Adding the two constants first would leave the range, so the unfolded chain is what
  // preserves the value.
  SIntegerVar* near = f.m.createPlusConstantView(f.m.createCstPlusView(z, kViewsHalf), kViewsHalf);
  // kIntPlusInfinity is 2^63 - 1 here, so 4 less is the exact result; a saturated sum would show
  // up as the infinity itself.
  EXPECT_EQ(near->getMin(), kIntPlusInfinity - 4);  // 2^63 - 5, exact
  EXPECT_EQ(near->getMax(), kIntPlusInfinity - 4);
}

TEST(SModelViewsFactories, TheUndefinedConstantIsRefused) {
  ViewsFixture f;
  EXPECT_THROW(f.m.createPlusConstantView(f.y, kIntUndefined), SError);
  EXPECT_THROW(f.m.createConstantMinus(f.y, kIntUndefined), SError);
  EXPECT_THROW(f.m.createCstPlusView(f.y, kIntUndefined), SError);
  EXPECT_THROW(f.m.createConstantMinusView(f.y, kIntUndefined), SError);
  // The refusal must look at the incoming constant before it is merged with the 2 of the inner
  // view, since a merged sum might no longer be recognisable as undefined.
  EXPECT_THROW(f.m.createPlusConstantView(f.m.createCstPlusView(f.y, 2), kIntUndefined), SError);
}

// Views go to the end of the object list with their position as id and
// never into the constraints list; two requests build two views.
TEST(SModelViewsFactories, ViewsAreStoredLastAndNotShared) {
  ViewsFixture f;
  // Taken before any view is built, so that the comparison at the end covers both requests.
  const std::size_t constraints = f.m.constraints.size();
  SIntegerVar* a = f.m.createCstPlusView(f.y, 3);
  ASSERT_EQ(f.m.objects.back().get(), a);
  // The id equals the index in `objects`, so it is valid only while views are appended and the
  // list is not reordered.
  EXPECT_EQ(a->id, f.m.objects.size() - 1);
  EXPECT_FALSE(a->registersLast());
  EXPECT_EQ(a->flags, 0);
  SIntegerVar* b = f.m.createCstPlusView(f.y, 3);
  EXPECT_NE(a, b);
  EXPECT_EQ(f.m.constraints.size(), constraints);
  EXPECT_EQ(f.start(f.free), f.start(f.free));  // the interval caches its views
}

TEST(SModelViewsFactories, OptionalConstantsFollowThePresenceSource) {
  SModel m;
  SIntegerVar* present = m.createIntegerVar(false, 0, 5);
  SIntegerVar* optional = m.createIntegerVar(true, 0, 5);
  SIntegerVar* absent = m.createIntegerVar(true, 0, 5);
  // Made absent before any constant is requested: the factory looks at the presence at the time of
  // the call, and an absent source yields the shared absent variable instead of a view.
  absent->setAbsent();
  SIntervalVar* interval = m.createIntervalVar(true, 0, 10, 0, 10, 0, 10);
  SFloatVar* real = m.createFloatVar(true, 0.0, 1.0);

  EXPECT_EQ(m.createOptionalConstant(present, 7), m.getIntegerConstant(7));
  // Constants of a present source are memoised, so two requests give one pointer, in contrast to
  // shift views.
  EXPECT_EQ(m.createOptionalConstant(present, 7), m.createOptionalConstant(present, 7));
  EXPECT_EQ(m.createOptionalConstant(absent, 7), m.absentInteger);
  SIntegerVar* seven = m.createOptionalConstant(optional, 7);
  // The kind records the type of the presence source: 10 for an integer variable, 11 for a float
  // variable, 12 for an interval.
  EXPECT_EQ(integerViewKind(seven), 10);
  EXPECT_EQ(seven->getMin(), 7);
  EXPECT_EQ(integerViewKind(m.createOptionalConstantOfFloat(real, 2)), 11);
  EXPECT_EQ(integerViewKind(m.createOptionalConstantOfInterval(interval, 2)), 12);
  EXPECT_EQ(m.createOptionalFloatConstant(present, 1.5), m.getFloatConstant(1.5));
  EXPECT_EQ(m.createOptionalFloatConstant(absent, 1.5), m.absentFloat);
  SFloatVar* half = m.createOptionalFloatConstantOfFloat(real, 0.5);
  // Fatal on failure because the static_cast that follows is valid only for a view. Float proxies
  // have their own numbering, in which 5 means a constant following a float variable and 4 one
  // following an integer variable.
  ASSERT_EQ(half->kind(), SFloatKind::View);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(half)->proxyKind(), 5);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(m.createOptionalFloatConstant(optional, 0.5))->proxyKind(), 4);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(m.createFloatMinusView(real))->proxyKind(), 2);
  EXPECT_EQ(static_cast<SFloatVarProxy*>(m.createFloatPosTimesView(real, 2.0))->proxyKind(), 3);

  // The optional constant becomes absent with its source.
  ASSERT_TRUE(stest::postExpressions(m));
  // Only the source is changed, after the model has been posted. `seven` is not touched directly,
  // so its absence has to come from following `optional`.
  optional->setAbsent();
  m.propagate();
  EXPECT_TRUE(seven->isAbsent());
}

TEST(SModelViewsFactories, PresentIntervalWithAFixedPartGivesTheConstant) {
  SModel m;
  // Start is fixed at 4, while end 6..9 and length 2..5 stay open and agree with it: 4 + 2 = 6 and
  // 4 + 5 = 9. Only the start collapses to the memoised constant; the other two remain interval
  // views of kinds 4 and 5.
  SIntervalVar* a = m.createIntervalVar(false, 4, 4, 6, 9, 2, 5);
  EXPECT_EQ(m.createIntervalStart(a), m.getIntegerConstant(4));
  EXPECT_EQ(integerViewKind(m.createIntervalEnd(a)), 4);
  EXPECT_EQ(integerViewKind(m.createIntervalLength(a)), 5);
}

}  // namespace smodel_views_test

}  // namespace vorlan
