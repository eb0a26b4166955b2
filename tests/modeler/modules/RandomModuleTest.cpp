/*
 * Exercises the built-in random module along two paths: script expressions whose results or errors
 * are compared as text, and direct C++ calls on generators and method entry points. The fixture
 * loads a small script of helper functions, holds the module and keeps directly created generators
 * alive, so a test can run several side by side. Many checks rest on determinism: two generators
 * with equal seeds are advanced in step, and any difference in the words they consume shows up as
 * a mismatch in later draws.
 */
#include "modeler/modules/RandomModule.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/LibraryModuleTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace random_module_test {

using library_module_test::describe;
using library_module_test::doubleText;

// Each helper joins n draws into one string with a space after each number, so a single ==
// compares whole sequences. The loop bound n is excluded, which is why draws(r, 5) yields five
// numbers and a trailing space.
constexpr std::string_view kProgram = R"(use random;
function draws(r, n) { local s = ""; for [i in 0...n] s = s + r.next(100) + " "; return s; }
function units(r, n) { local s = ""; for [i in 0...n] s = s + r.next() + " "; return s; }
function normals(r, n) { local s = ""; for [i in 0...n] s = s + r.nextNormal() + " "; return s; }
)";

constexpr std::string_view kSeedError = "error: The seed must be a strictly positive integer";
// Equal bounds are allowed: next(5, 5) returns 5, while next(3, 2) gives this error.
constexpr std::string_view kRangeError =
    "error: The first argument must be less than or equals to the second.";
constexpr std::string_view kDeviationError = "error: The deviation must be a strictly positive number";

class RandomModuleTest : public library_module_test::ProgramFixture {
protected:
  // The base class is built first, so modeler is ready when getRandomModule uses it. The module is
  // held by reference, not copied.
  RandomModuleTest() : ProgramFixture(kProgram), random(getRandomModule(modeler)) {}

  // A generator seeded with `seed`, kept until the end of the test.
  VRandom& seeded(std::int64_t seed) {
    // The returned reference is to the generator itself, not to the vector slot, so it stays valid
    // when a later call makes kept_ grow.
    kept_.emplace_back(random.createSeeded(seed));
    return *kept_.back();
  }

  // The method `name` of random.Random called on `receiver` with `arguments`.
  std::string callMethod(std::string_view name, const Value& receiver,
                         std::vector<Value> arguments) {
    std::size_t index = 0;
    if (!random.randomClass().findMember(modeler.intern(name), index)) return "(no method)";
    auto* function = static_cast<BuiltinFunction*>(random.randomClass().memberFunction(index));
    // The receiver goes in front of the arguments, and data() is read only afterwards because the
    // insertion may move the storage.
    arguments.insert(arguments.begin(), receiver);
    try {
      Value out;
      // The entry point gets a pointer to the first real argument, with the receiver one slot
      // before it. The count leaves the receiver out, so a call without arguments passes 0.
      function->entry()(&out, function, arguments.data() + 1,
                        static_cast<std::int64_t>(arguments.size()) - 1);
      const HeldValue held(out);
      return describe(held.get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  RandomModule& random;

private:
  // Owns the generators handed out by seeded(). As a member of the derived class it is destroyed
  // before the base fixture, so the generators are released first.
  std::vector<RefPtr<VRandom>> kept_;
};

// Pairs an input with the exact text it must give. The input is usually a script expression, but
// the receiver test stores bare method names in it.
struct Case {
  std::string_view expression;
  std::string_view expected;
};

TEST_F(RandomModuleTest, ModuleDeclaresCreateThenTheFinalClassRandom) {
  EXPECT_EQ(&loadBuiltinModule(modeler, "random"), &random);
  ASSERT_EQ(random.globalCount(), 2u);
  // Starts at a value neither lookup expects, so a lookup that reports success without writing the
  // index fails the check below.
  std::uint32_t index = 9;
  ASSERT_TRUE(random.findGlobal(modeler.intern("create"), index));
  EXPECT_EQ(index, 0u);
  ASSERT_TRUE(random.findGlobal(modeler.intern("Random"), index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(random.globalFlags(0), kGlobalReadOnly);
  EXPECT_EQ(random.globalFlags(1), kGlobalReadOnly);
  const auto* create = static_cast<const BuiltinFunction*>(random.global(0).asReference());
  EXPECT_EQ(create->name()->view(), "random.create");
  EXPECT_EQ(random.global(1).asReference(), &random.randomClass());
  EXPECT_EQ(random.randomClass().name(), "random.Random");
  EXPECT_TRUE(random.randomClass().isFinal());
  const std::string_view methods[] = {"init", "next", "nextNormal", "nextLogNormal",
                                      "nextUniform"};
  // Member indexes must rise in the order of the list but need not be adjacent. The first method
  // has no predecessor to compare with.
  std::size_t previous = 0;
  for (std::size_t i = 0; i < std::size(methods); ++i) {
    std::size_t member = 0;
    ASSERT_TRUE(random.randomClass().findMember(modeler.intern(methods[i]), member)) << methods[i];
    if (i > 0) {
      EXPECT_GT(member, previous) << methods[i];
    }
    previous = member;
    const auto* f = static_cast<const BuiltinFunction*>(random.randomClass().memberFunction(member));
    // Function names carry the module prefix and not the class name, for example random.next. The
    // same names appear in the error messages checked further down.
    EXPECT_EQ(f->name()->view(), "random." + std::string(methods[i]));
  }
  EXPECT_EQ(evaluate("random.create(1) is random.Random"), "true");
}

TEST_F(RandomModuleTest, SeededDrawsOfTheIssue) {
  // The draws for seed 42 follow from the unit values: 0.3745 scaled to 100 is 37.45, cut to 37.
  // Booleans act as integers, so next(true) draws from [0, 1) and can only give 0. Equal bounds
  // return that bound.
  const Case cases[] = {
      {"random.create(42).next()", "double 0.3745401188473625"},
      {"draws(random.create(42), 5)", "'37 95 73 59 15 '"},
      {"random.create(1).next(5, 5)", "int 5"},
      {"random.create(1).next(0)", "int 0"},
      {"random.create(1).next(true)", "int 0"},
      {"random.create(1).next(false)", "int 0"},
      {"random.create(3).nextUniform(2, 2)", "double 2"},
      {"random.create(3).init(5)", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
  // This first raw word divided by 2^32 is about 0.37454, in line with the first unit draw above.
  EXPECT_EQ(seeded(42).nextWord(), 1608637542u);
}

TEST_F(RandomModuleTest, Errors) {
  // The smallest 64-bit integer is written as a subtraction because its magnitude does not fit a
  // positive literal. A single argument to next is the upper bound with 0 below it, so next(-1) is
  // an inverted range. nextUniform has one fixed signature and reports a count or type error
  // instead of a failed overload; it checks its second argument first, so two strings name
  // argument #1, counted from zero.
  const Case cases[] = {
      {"random.create(0)", kSeedError},
      {"random.create(-1)", kSeedError},
      {"random.create(-9223372036854775807 - 1)", kSeedError},
      {"random.create(false)", kSeedError},
      {"random.create(1).next(3, 2)", kRangeError},
      {"random.create(1).next(-1)", kRangeError},
      {"random.create(1).next(9223372036854775807, -9223372036854775807 - 1)", kRangeError},
      {"random.create(1).nextUniform(3, 1)", kRangeError},
      {"random.create(1).nextNormal(0, 0)", kDeviationError},
      {"random.create(1).nextNormal(0, -1.5)", kDeviationError},
      {"random.create(1).nextLogNormal(0, 0)", kDeviationError},
      {"random.create(1).nextLogNormal(1, -1)", kDeviationError},
      {"random.create(1).next(1.5)",
       "error: Cannot find an overloaded function for 'random.next' with 1 arguments of types: "
       "double"},
      {"random.create(1).next(1, 2, 3)",
       "error: Cannot find an overloaded function for 'random.next' with 3 arguments of types: "
       "int, int, int"},
      {"random.create(1).next(1, 2.0)",
       "error: Cannot find an overloaded function for 'random.next' with 2 arguments of types: "
       "int, double"},
      {"random.create(1).nextNormal(\"a\")",
       "error: Cannot find an overloaded function for 'random.nextNormal' with 1 arguments of "
       "types: String"},
      {"random.create(1).nextNormal(0, nil)",
       "error: Cannot find an overloaded function for 'random.nextNormal' with 2 arguments of "
       "types: int, nil"},
      {"random.create(1).nextLogNormal(1)",
       "error: Cannot find an overloaded function for 'random.nextLogNormal' with 1 arguments of "
       "types: int"},
      {"random.create(1.5)",
       "error: Cannot find an overloaded function for 'random.create' with 1 arguments of types: "
       "double"},
      {"random.create(1, 2)",
       "error: Cannot find an overloaded function for 'random.create' with 2 arguments of types: "
       "int, int"},
      {"random.create(1).init(\"x\")",
       "error: Cannot find an overloaded function for 'random.init' with 1 arguments of types: "
       "String"},
      {"random.create(1).init(1, 2)",
       "error: Cannot find an overloaded function for 'random.init' with 2 arguments of types: "
       "int, int"},
      {"random.create(1).nextUniform(1)", "error: 2 argument(s) were expected but 1 were provided."},
      {"random.create(1).nextUniform()", "error: 2 argument(s) were expected but 0 were provided."},
      {"random.create(1).nextUniform(\"a\", \"b\")",
       "error: An integer or a double is expected for argument #1 but 'String' was provided."},
      {"random.create(1).nextUniform(\"a\", 1)",
       "error: An integer or a double is expected for argument #0 but 'String' was provided."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// NaN bounds and deviations only reach the methods through direct calls.
TEST_F(RandomModuleTest, NanBoundsAndDeviationsAreRefused) {
  // Comparisons with NaN are false, so a check written as a > b or deviation <= 0 would let it
  // through. The refusal must be phrased so that an unordered comparison fails.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Value r = Value::fromReference(&seeded(1));
  EXPECT_EQ(callMethod("nextUniform", r, {Value::fromDouble(nan), Value::fromInt(1)}), kRangeError);
  EXPECT_EQ(callMethod("nextUniform", r, {Value::fromInt(0), Value::fromDouble(nan)}), kRangeError);
  EXPECT_EQ(callMethod("nextNormal", r, {Value::fromInt(0), Value::fromDouble(nan)}),
            kDeviationError);
  EXPECT_EQ(callMethod("nextLogNormal", r, {Value::fromInt(0), Value::fromDouble(nan)}),
            kDeviationError);
  // None of them drew a word.
  EXPECT_EQ(seeded(1).nextUnit(), static_cast<VRandom*>(r.asReference())->nextUnit());
}

// The receiver is checked after the arguments.
TEST_F(RandomModuleTest, MethodsOnAnotherReceiver) {
  const Value notRandom = Value::fromInt(3);
  const Case cases[] = {
      {"next", "error: Function 'random.next' cannot be applied on type 'int'. Type "
               "'random.Random' is expected."},
      {"init", "error: Function 'random.init' cannot be applied on type 'int'. Type "
               "'random.Random' is expected."},
      {"nextNormal", "error: Function 'random.nextNormal' cannot be applied on type 'int'. Type "
                     "'random.Random' is expected."},
      {"nextLogNormal", "error: Function 'random.nextLogNormal' cannot be applied on type 'int'. "
                        "Type 'random.Random' is expected."},
  };
  for (const Case& c : cases) EXPECT_EQ(callMethod(c.expression, notRandom, {}), c.expected);
  EXPECT_EQ(callMethod("nextUniform", notRandom, {Value::fromInt(1), Value::fromInt(2)}),
            "error: Function 'random.nextUniform' cannot be applied on type 'int'. Type "
            "'random.Random' is expected.");
  // Arguments first: a wrong argument list names the arguments, not the receiver.
  EXPECT_EQ(callMethod("next", notRandom, {Value::fromDouble(1.5)}),
            "error: Cannot find an overloaded function for 'random.next' with 1 arguments of "
            "types: double");
  // The last argument is valid here, so the check reaches the nil at index 0 and reports it before
  // looking at the receiver.
  EXPECT_EQ(callMethod("nextUniform", notRandom, {Value::nil(), Value::fromInt(2)}),
            "error: An integer or a double is expected for argument #0 but 'nil' was provided.");
}

TEST_F(RandomModuleTest, SeedsAndReseeding) {
  // Equal seeds must give equal sequences, and the neighbouring seed a different one, so a
  // generator that ignored its seed would fail the second line.
  EXPECT_EQ(evaluate("units(random.create(7), 5) == units(random.create(7), 5)"), "true");
  EXPECT_EQ(evaluate("units(random.create(7), 5) == units(random.create(8), 5)"), "false");
  // init on a used generator restarts the sequence of a fresh one.
  EXPECT_EQ(evaluate("(function() { local r = random.create(3); units(r, 700); r.init(11); "
                     "return units(r, 5); })() == units(random.create(11), 5)"),
            "true");
  EXPECT_EQ(evaluate("draws(random.create(4294967296), 8) == draws(random.create(1), 8)"), "true");

  struct SeedRow {
    std::int64_t seed;
    std::uint32_t first;
  };
  // The first state word is the signed remainder of the seed by 4294967295, stored as 32 unsigned
  // bits. For example 4294967296 leaves 1, and -4294967296 leaves -1, which becomes 0xFFFFFFFF.
  // This is why seeds 4294967296 and 1 draw the same sequence.
  const SeedRow rows[] = {
      {0, 0u},
      {-1, 0xFFFFFFFFu},
      {1, 1u},
      {4294967295, 0u},
      {4294967296, 1u},
      {-4294967296, 0xFFFFFFFFu},
      {std::numeric_limits<std::int64_t>::max(), 2147483647u},
      {std::numeric_limits<std::int64_t>::min(), static_cast<std::uint32_t>(-2147483648LL)},
  };
  for (const SeedRow& row : rows) {
    // The generator is created with a valid seed and then reseeded directly, since seed() also
    // takes the zero and negative rows.
    VRandom& r = seeded(1);
    r.seed(row.seed);
    EXPECT_EQ(r.state()[0], row.first) << row.seed;
    EXPECT_EQ(r.position(), VRandom::kStateWords) << row.seed;
    // The second word follows from the first by the MT19937 seeding recurrence in wrapping 32-bit
    // arithmetic. A first word of 1 gives 1812433254, and a first word of 0 gives 1.
    EXPECT_EQ(r.state()[1], 1812433253u * (row.first ^ (row.first >> 30)) + 1u) << row.seed;
  }
  // init accepts 0 and -1, which create refuses.
  VRandom& zero = seeded(4294967295);
  VRandom& reseeded = seeded(5);
  EXPECT_EQ(callMethod("init", Value::fromReference(&reseeded), {Value::fromInt(0)}), "nil");
  // Seed 4294967295 reduces to 0, so that generator already has the state init(0) must produce.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(zero.nextWord(), reseeded.nextWord()) << i;
  EXPECT_EQ(callMethod("init", Value::fromReference(&reseeded), {Value::fromInt(-1)}), "nil");
  EXPECT_EQ(reseeded.state()[0], 0xFFFFFFFFu);
}

// After a refused call the generator draws exactly what a fresh one does.
TEST_F(RandomModuleTest, FailedCallsDrawNothing) {
  const std::string_view failing[] = {"r.next(3, 2)",        "r.next(-5)",
                                      "r.nextUniform(2, 1)", "r.nextNormal(1, 0)",
                                      "r.nextLogNormal(1, -1)", "r.next(1.5)",
                                      "r.nextUniform(\"a\", 1)"};
  for (std::string_view call : failing) {
    // The script swallows the error and then draws once. Had the refused call consumed even one
    // word before failing, this draw would differ from the fresh generator's first.
    const std::string expression = "(function() { local r = random.create(9); try { " +
                                   std::string(call) +
                                   "; } catch (e) {} return r.next(); })() == "
                                   "random.create(9).next()";
    EXPECT_EQ(evaluate(expression), "true") << call;
  }
}

TEST_F(RandomModuleTest, DrawsStayInTheirRanges) {
  VRandom& r = seeded(2024);
  for (int i = 0; i < 20000; ++i) {
    const double u = r.nextUnit();
    ASSERT_TRUE(u >= 0.0 && u < 1.0) << "draw " << i << ": " << doubleText(u);
    const std::int64_t k = r.nextIntInRange(-3, 4);
    ASSERT_TRUE(k >= -3 && k < 4) << "draw " << i << ": " << k;
    // The upper bound is accepted here, unlike in the integer and unit checks, which exclude it.
    const double v = r.nextUniform(-2.0, 5.0);
    ASSERT_TRUE(v >= -2.0 && v <= 5.0) << "draw " << i << ": " << doubleText(v);
    const double l = r.nextLogNormalChecked(0.0, 2.0);
    ASSERT_GT(l, 0.0) << "draw " << i;
  }
  // Every value of a small range comes up.
  std::vector<int> seen(7, 0);
  // Adding 3 maps -3..3 to slots 0..6. With 700 draws each value is expected about 100 times, and
  // the fixed seed makes the outcome repeatable.
  for (int i = 0; i < 700; ++i) ++seen[static_cast<std::size_t>(r.nextIntInRange(-3, 4) + 3)];
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_GT(seen[i], 0) << "value " << i;
}

// Ranges wider than the signed span: the width is formed without signed
// overflow and every result lies in [a, b).
TEST_F(RandomModuleTest, RangesWiderThanTheSignedSpan) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Range {
    std::int64_t a;
    std::int64_t b;
  };
  // The first five and the sixth range have widths of 2^63 or more, which a signed 64-bit integer
  // cannot hold. The last two have width 1 at the ends of the type, where the lower bound is the
  // only possible result.
  const Range ranges[] = {
      {-(std::int64_t{1} << 62), std::int64_t{1} << 62},
      {-(std::int64_t{1} << 62) - 1, std::int64_t{1} << 62},
      {kMin, kMax},
      {kMin, 0},
      {-1, kMax},
      {kMin + 1, kMax},
      {kMax - 1, kMax},
      {kMin, kMin + 1},
  };
  for (const Range& range : ranges) {
    VRandom& r = seeded(77);
    VRandom& twin = seeded(77);
    // Unsigned subtraction wraps modulo 2^64 and gives the true width: for -1 and the maximum it
    // is 2^63.
    const std::uint64_t width = static_cast<std::uint64_t>(range.b) - static_cast<std::uint64_t>(range.a);
    bool below = false;
    bool above = false;
    for (int i = 0; i < 5000; ++i) {
      const std::int64_t k = r.nextIntInRange(range.a, range.b);
      ASSERT_TRUE(k >= range.a && k < range.b)
          << "[" << range.a << ", " << range.b << ") draw " << i << ": " << k;
      // The offset is the unit draw scaled to the width.
      const double u = twin.nextUnit();
      const std::uint64_t offset = static_cast<std::uint64_t>(k) - static_cast<std::uint64_t>(range.a);
      const double expected = u * static_cast<double>(width);
      // The 1.0 covers cutting the fraction off, and the relative term covers double rounding,
      // which reaches thousands of units at widths near 2^64.
      ASSERT_LE(std::fabs(static_cast<double>(offset) - expected), 1.0 + expected * 1e-15)
          << "[" << range.a << ", " << range.b << ") draw " << i;
      const double middle = static_cast<double>(range.a) / 2 + static_cast<double>(range.b) / 2;
      (static_cast<double>(k) < middle ? below : above) = true;
    }
    // A range of width 1 has a single value, so it cannot land on both sides of the middle.
    if (width > 1) {
      EXPECT_TRUE(below && above) << "[" << range.a << ", " << range.b << ")";
    }
  }
  EXPECT_EQ(evaluate("(function() { local r = random.create(5); for [i in 0...1000] { local k = "
                     "r.next(-4611686018427387904, 4611686018427387904); if (k < "
                     "-4611686018427387904 || k >= 4611686018427387904) return k; } return "
                     "\"in range\"; })()"),
            "'in range'");
  EXPECT_EQ(evaluate("(function() { local r = random.create(5); for [i in 0...1000] { local k = "
                     "r.next(-9223372036854775807 - 1, 9223372036854775807); if (k == "
                     "9223372036854775807) return k; } return \"in range\"; })()"),
            "'in range'");
}

// nextNormal() and nextNormal(0, 1) draw the same value from equal states,
// the two-argument forms scale and shift it.
TEST_F(RandomModuleTest, NormalForms) {
  EXPECT_EQ(evaluate("random.create(12).nextNormal() == random.create(12).nextNormal(0, 1)"), "true");
  // Exact equality is required, so the scaling must round as mean + deviation * z does; z = 0.5
  // would give 11.
  EXPECT_EQ(evaluate("random.create(12).nextNormal(10, 2) == 10 + 2 * random.create(12).nextNormal()"),
            "true");
  EXPECT_EQ(evaluate("random.create(12).nextLogNormal(0, 1) == random.create(12).nextLogNormal()"),
            "true");
  VRandom& a = seeded(12);
  VRandom& b = seeded(12);
  // Both generators advance together, so the log-normal form must consume the same words as the
  // Gaussian one in each round.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(std::exp(a.nextGaussian(0.5, 3.0)), b.nextLogNormalChecked(0.5, 3.0)) << i;
  }
}

// A generator seeded from the clock is a full MT19937 state; create() and
// init() give generators that draw in [0, 1).
TEST_F(RandomModuleTest, ClockSeeding) {
  const RefPtr<VRandom> r(random.createFromClock());
  // The first word depends on the clock and cannot be predicted, so only the link from each word
  // to the next is checked.
  const std::uint32_t* mt = r->state();
  for (int i = 1; i < VRandom::kStateWords; ++i) {
    ASSERT_EQ(mt[i], 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i)) << i;
  }
  EXPECT_EQ(r->position(), VRandom::kStateWords);
  const HeldValue u = eval("random.create().next()");
  ASSERT_TRUE(u.get().isDouble());
  EXPECT_TRUE(u.get().asDouble() >= 0.0 && u.get().asDouble() < 1.0);
  const HeldValue v = eval("(function() { local g = random.create(3); g.init(); return g.next(10); })()");
  ASSERT_TRUE(v.get().isInt());
  EXPECT_TRUE(v.get().asInt() >= 0 && v.get().asInt() < 10);
}

}  // namespace random_module_test
}  // namespace vorlan
