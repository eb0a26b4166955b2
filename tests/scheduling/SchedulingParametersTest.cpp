/*
 * Checks the path a scheduling parameter takes from a BParameters registry through Record::read
 * into the record, and on into the search settings, the engine model and the search master. The
 * table in rows() drives the first tests: it ties a registry name to a record member, a default, a
 * typical value and a clamp, and small variant helpers store, read back and compare values without
 * knowing the type. The later tests use hand-picked values to check clamping, read order,
 * mode-dependent choices and the portfolio that results. Tests that change a parameter do so in a
 * registry of their own, so no setting leaks from one case to the next. A new parameter needs a
 * row in the table and a higher count in the first test.
 */
#include "scheduling/SchedulingParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/Errors.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::scheduling {
namespace scheduling_parameters_test {

using Record = SchedulingTaskParameters;
using Field = std::variant<bool Record::*, std::int32_t Record::*, std::int64_t Record::*, double Record::*,
                           std::string Record::*>;
// A parameter value; the alternatives follow AttributeValue's first five.
using Value = std::variant<bool, std::int32_t, std::int64_t, double, std::string>;

// The limits serve as the outermost clamp cases, where a narrowing or sign mistake would show
// first.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLongMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLongMax = std::numeric_limits<std::int64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// How a parameter is clamped when read.
enum class Clamp { None, AtLeastZero, AtLeastOne, Probability };

// (value stored, value read) pairs at both ends of each clamp.
std::vector<std::pair<Value, Value>> clampCases(Clamp clamp, const Value& typeOf) {
  // Only the alternative held by typeOf matters here, not its value; callers pass the row's
  // default.
  const bool isInt = std::holds_alternative<std::int32_t>(typeOf);
  // Wraps a number in the same alternative as the parameter. sameValue treats an int32 0 and an
  // int64 0 as different, so the expected values must carry the right type. With typeOf int32,
  // integral(-5) gives an int32 -5.
  const auto integral = [isInt](std::int64_t v) -> Value {
    if (isInt) return static_cast<std::int32_t>(v);
    return v;
  };
  // The extremes follow the parameter's own width, so the cast inside integral never truncates
  // them.
  const std::int64_t lowest = isInt ? kIntMin : kLongMin;
  const std::int64_t highest = isInt ? kIntMax : kLongMax;
  switch (clamp) {
    // Unclamped values must come back unchanged, negatives and extremes included. Bool and string
    // are handled first and whatever remains is treated as an integer, so a double row needs
    // Clamp::Probability.
    case Clamp::None:
      if (std::holds_alternative<bool>(typeOf)) return {{true, true}, {false, false}};
      if (std::holds_alternative<std::string>(typeOf)) {
        return {{std::string(), std::string()}, {std::string("/tmp/dumps"), std::string("/tmp/dumps")}};
      }
      return {{integral(lowest), integral(lowest)}, {integral(-1), integral(-1)}, {integral(0), integral(0)},
              {integral(highest), integral(highest)}};
    // The cases surround the boundary: -1 becomes 0, while 0 and 1 pass through. The top of the
    // range shows that no upper limit is applied.
    case Clamp::AtLeastZero:
      return {{integral(lowest), integral(0)}, {integral(-5), integral(0)}, {integral(-1), integral(0)},
              {integral(0), integral(0)},      {integral(1), integral(1)},  {integral(highest), integral(highest)}};
    // Here 0 is already out of range and becomes 1, the smallest value that passes unchanged.
    case Clamp::AtLeastOne:
      return {{integral(lowest), integral(1)}, {integral(-7), integral(1)}, {integral(0), integral(1)},
              {integral(1), integral(1)},      {integral(2), integral(2)},  {integral(highest), integral(highest)}};
    // The range is 0.0 to 1.0: -0.5 is read as 0.0 and 3.0 as 1.0. Negative zero must come back as
    // positive zero, which sameValue checks by sign bit, and NaN is expected to end at the upper
    // bound. The tiny 1e-300 must not be rounded down to zero.
    case Clamp::Probability:
      return {{-kInf, 0.0}, {-0.5, 0.0}, {-0.0, 0.0}, {0.0, 0.0}, {1e-300, 1e-300}, {0.37, 0.37},
              {1.0, 1.0},   {3.0, 1.0},  {kInf, 1.0}, {kNaN, 1.0}};
  }
  // Reached only when clamp holds no listed enumerator. The empty result would give the clamp test
  // no cases for that row.
  return {};
}

// Ties a registry name to the record member it fills, so one loop can test parameters of different
// types. The member type and both values must use the same alternative, or setField throws.
struct Row {
  const char* name;
  // A pointer to member inside a variant; std::visit recovers the concrete type when the field is
  // read or written.
  Field field;
  // Its alternative index is also the type the registry is expected to report for the parameter.
  Value defaultValue;
  // Must lie inside the clamp range, because the test expects it back unchanged. It must also
  // differ from the default, or a value that was never read would go unnoticed.
  Value typical;
  Clamp clamp;
};

// Every parameter of the record, in record order, with its registry default
// and a typical value that differs from it.
const std::vector<Row>& rows() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // whole run. The explicit std::int32_t and std::int64_t in the rows choose the variant
  // alternative and have to match the member's type.
  static const std::vector<Row> table = {
      {"schedulingVerbosity", &Record::verbosity, std::int32_t{0}, std::int32_t{2}, Clamp::None},
      {"schedulingStopOnInconsistency", &Record::stopOnInconsistency, true, false, Clamp::None},
      {"schedulingIterationLimit", &Record::iterationLimit, kLongMax, std::int64_t{5000}, Clamp::AtLeastZero},
      {"schedulingUseExternalSolutions", &Record::useExternalSolutions, false, true, Clamp::None},
      {"schedulingRunsBetweenExternalRequests", &Record::runsBetweenExternalRequests, std::int64_t{1000},
       std::int64_t{250}, Clamp::AtLeastOne},
      {"schedulingInitialSolutionIterations", &Record::initialSolutionIterations, std::int64_t{500},
       std::int64_t{40}, Clamp::AtLeastZero},
      {"schedulingSimuIterations", &Record::simuIterations, std::int64_t{20}, std::int64_t{3}, Clamp::AtLeastZero},
      {"schedulingRandomEvalIterations", &Record::randomEvalIterations, std::int64_t{1500}, std::int64_t{77},
       Clamp::AtLeastZero},
      {"schedulingSkipBounds", &Record::skipBounds, false, true, Clamp::None},
      {"schedulingRelaxBackpropagationBudget", &Record::relaxBackpropagationBudget, std::int64_t{500000000},
       std::int64_t{1234}, Clamp::None},
      {"schedulingSkipSearchFromRelax", &Record::skipSearchFromRelax, false, true, Clamp::None},
      {"schedulingSkipLazyPropagation", &Record::skipLazyPropagation, false, true, Clamp::None},
      {"schedulingSkipObjectiveLandscapes", &Record::skipObjectiveLandscapes, false, true, Clamp::None},
      {"schedulingSkipLS", &Record::skipLS, false, true, Clamp::None},
      {"schedulingRootNonOverlapBudget", &Record::rootNonOverlapBudget, std::int64_t{1000}, std::int64_t{64},
       Clamp::AtLeastZero},
      {"schedulingSkipLNS", &Record::skipLNS, false, true, Clamp::None},
      {"schedulingForceLNS", &Record::forceLNS, false, true, Clamp::None},
      {"schedulingCompleteSearch", &Record::completeSearch, std::int32_t{1}, std::int32_t{3}, Clamp::AtLeastZero},
      {"schedulingRunsBetweenExternalRequestsCompleteSearch", &Record::runsBetweenExternalRequestsCompleteSearch,
       std::int64_t{100}, std::int64_t{9}, Clamp::AtLeastOne},
      {"schedulingNrjLPMaxAbsentValue", &Record::nrjLPMaxAbsentValue, std::int64_t{1000000}, std::int64_t{42},
       Clamp::None},
      {"schedulingNrjLPMaxCliqueNodes", &Record::nrjLPMaxCliqueNodes, std::int32_t{1000}, std::int32_t{12},
       Clamp::AtLeastZero},
      {"schedulingDumpDir", &Record::dumpDir, std::string(), std::string("/var/tmp/engine"), Clamp::None},
      {"schedulingShavingBudget", &Record::shavingBudget, std::int64_t{25000000}, std::int64_t{300},
       Clamp::AtLeastZero},
      {"schedulingDisjointNFNLBudget", &Record::disjointNFNLBudget, std::int64_t{100000}, std::int64_t{11},
       Clamp::AtLeastZero},
      {"schedulingDisjointEFBudget", &Record::disjointEFBudget, std::int64_t{100000}, std::int64_t{12},
       Clamp::AtLeastZero},
      {"schedulingCumulNFNLBudget", &Record::cumulNFNLBudget, std::int64_t{100000}, std::int64_t{13},
       Clamp::AtLeastZero},
      {"schedulingCumulEFBudget", &Record::cumulEFBudget, std::int64_t{100000}, std::int64_t{14}, Clamp::AtLeastZero},
      {"schedulingReservoirBalanceBudget", &Record::reservoirBalanceBudget, std::int64_t{100000}, std::int64_t{15},
       Clamp::AtLeastZero},
      {"schedulingInitLengthPropBudget", &Record::initLengthPropBudget, std::int64_t{50000000}, std::int64_t{16},
       Clamp::AtLeastZero},
      {"schedulingPrecNetPathLimit", &Record::precNetPathLimit, std::int64_t{0}, std::int64_t{8}, Clamp::AtLeastZero},
      {"schedulingMaxSizeTriangleIneqCheck", &Record::maxSizeTriangleIneqCheck, std::int32_t{1000}, std::int32_t{17},
       Clamp::AtLeastZero},
      {"schedulingDisjointSPPropagationLimit", &Record::disjointSPPropagationLimit, std::int32_t{500},
       std::int32_t{18}, Clamp::AtLeastZero},
      {"schedulingHandleTriangularInequality", &Record::handleTriangularInequality, true, false, Clamp::None},
      {"schedulingUseAllMoves", &Record::useAllMoves, false, true, Clamp::None},
      {"schedulingProbaHigherMoveSize", &Record::probaHigherMoveSize, 0.1, 0.25, Clamp::Probability},
      {"schedulingProbaDiversifyEquivalent", &Record::probaDiversifyEquivalent, 0.9, 0.5, Clamp::Probability},
      {"schedulingMaxUnsuccessfulLazyMoves", &Record::maxUnsuccessfulLazyMoves, std::int64_t{100}, std::int64_t{7},
       Clamp::AtLeastOne},
      {"schedulingColElimMaxNbArcs", &Record::colElimMaxNbArcs, std::int64_t{2000000}, std::int64_t{5000},
       Clamp::AtLeastOne},
      {"schedulingColElimDumpDD", &Record::colElimDumpDD, false, true, Clamp::None},
  };
  return table;
}

// Copies the member into a Value whose alternative is the member's own type, so the index of the
// result reveals how the record declares the field.
Value fieldValue(const Record& record, const Field& field) {
  return std::visit([&record](auto member) -> Value { return record.*member; }, field);
}

// Takes the target type from the member and asks std::get for exactly that alternative. Nothing is
// converted: an int32 value for an int64 member throws std::bad_variant_access, which exposes a
// badly typed table row.
void setField(Record& record, const Field& field, const Value& value) {
  std::visit([&](auto member) { record.*member = std::get<std::remove_reference_t<decltype(record.*member)>>(value); },
             field);
}

// Picks the registry setter from the alternative the value holds. Exactly one of the branches is
// compiled in for a given type, so an int32 goes through setInt and an int64 through setLlong.
void store(BParameters& parameters, const std::string& name, const Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) parameters.setBool(name, v);
        if constexpr (std::is_same_v<T, std::int32_t>) parameters.setInt(name, v);
        if constexpr (std::is_same_v<T, std::int64_t>) parameters.setLlong(name, v);
        if constexpr (std::is_same_v<T, double>) parameters.setDouble(name, v);
        if constexpr (std::is_same_v<T, std::string>) parameters.setString(name, v);
      },
      value);
}

// Used for failure messages only. std::to_string prints doubles with six decimals, so 1e-300
// appears as 0.000000 and two unequal values can look alike in the output.
std::string text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The quotes keep an empty string visible in a message.
          return "\"" + v + "\"";
        } else {
          return std::to_string(v);
        }
      },
      value);
}

// Doubles compare bit-exact except that any NaN matches any NaN.
bool sameValue(const Value& a, const Value& b) {
  // Values of different types never match, even when the numbers are equal. The check also
  // guarantees that the std::get on b below succeeds once a is known to hold a double.
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    // NaN compares unequal to itself, so it has to be handled before the ordinary comparison.
    if (std::isnan(*x) || std::isnan(y)) return std::isnan(*x) && std::isnan(y);
    // 0.0 == -0.0 is true in floating point; the sign bit tells them apart, which the -0.0 clamp
    // case relies on.
    return *x == y && std::signbit(*x) == std::signbit(y);
  }
  return a == b;
}

// The record of the documented defaults, taken from the table alone.
Record tableDefaults() {
  // Starts from the record's own initial values and overwrites the members listed in the table. A
  // member without a row would keep its initial value and escape the comparison with Record{}.
  Record r;
  for (const Row& row : rows()) setField(r, row.field, row.defaultValue);
  return r;
}

// Returns a fresh registry holding the registered defaults, owned by the caller. Callers that
// store a value ask for a new one first, so values set in one iteration cannot affect the next.
std::unique_ptr<BParameters> registered() {
  auto parameters = std::make_unique<BParameters>(nullptr);
  parameters->registerParameters();
  return parameters;
}

TEST(SchedulingParametersTest, EveryParameterIsRegisteredInTheSchedulingGroupWithItsType) {
  const auto owned = registered();
  const BParameters& parameters = *owned;
  // Guards the table itself: a row dropped by accident would otherwise just shrink the loops and
  // leave a parameter untested.
  ASSERT_EQ(rows().size(), 39u);
  for (const Row& row : rows()) {
    // An assertion, not an expectation, because the lookups below make sense only for a defined
    // name.
    ASSERT_TRUE(parameters.isDefined(row.name)) << row.name;
    EXPECT_EQ(parameters.getCategory(row.name), "scheduling") << row.name;
    // Relies on the registry's type codes being numbered like the variant's alternatives: bool 0,
    // int32 1, int64 2, double 3, string 4.
    EXPECT_EQ(static_cast<std::size_t>(parameters.getType(row.name)), row.defaultValue.index()) << row.name;
    // Compares the table's type with the record's declared type, so registry, table and record
    // must all agree.
    EXPECT_EQ(row.defaultValue.index(), fieldValue(Record{}, row.field).index()) << row.name;
  }
}

TEST(SchedulingParametersTest, DefaultsAreReadFromTheRegistryAndMatchTheRecordDefaults) {
  const Record read = Record::read(*registered());
  // The loop names the parameter that differs; the whole-record comparison after it would only say
  // that something does.
  for (const Row& row : rows()) {
    EXPECT_TRUE(sameValue(fieldValue(read, row.field), row.defaultValue))
        << row.name << " read " << text(fieldValue(read, row.field)) << ", expected " << text(row.defaultValue);
  }
  EXPECT_EQ(read, tableDefaults());
  // A record that never went through a registry must hold the same defaults, so the member
  // initialisers and the registered values have to be changed together.
  EXPECT_EQ(Record{}, tableDefaults());
}

// A value set on one parameter reaches its own field and no other one.
TEST(SchedulingParametersTest, TypicalValueReachesOnlyItsOwnField) {
  for (const Row& row : rows()) {
    auto owned = registered();
    BParameters& parameters = *owned;
    store(parameters, row.name, row.typical);
    // The expected record is the defaults with one member replaced. Comparing whole records then
    // catches both a value that failed to arrive and one that landed in another field, as happens
    // when two names are swapped in the reader.
    Record expected = tableDefaults();
    setField(expected, row.field, row.typical);
    const Record read = Record::read(parameters);
    EXPECT_EQ(read, expected) << row.name << " set to " << text(row.typical) << " read as "
                              << text(fieldValue(read, row.field));
  }
}

TEST(SchedulingParametersTest, ClampsAtBothEndsOfEveryParameter) {
  for (const Row& row : rows()) {
    for (const auto& [stored, expected] : clampCases(row.clamp, row.defaultValue)) {
      // The registry is rebuilt for each stored value, not just for each row, so an earlier case
      // cannot influence this one.
      auto owned = registered();
      BParameters& parameters = *owned;
      store(parameters, row.name, stored);
      const Record read = Record::read(parameters);
      EXPECT_TRUE(sameValue(fieldValue(read, row.field), expected))
          << row.name << " set to " << text(stored) << " read as " << text(fieldValue(read, row.field))
          << ", expected " << text(expected);
      // Putting the default back into the tested member must give the default record again; any
      // remaining difference is a side effect of the stored value on another member.
      Record others = read;
      setField(others, row.field, row.defaultValue);
      EXPECT_EQ(others, tableDefaults()) << row.name << " set to " << text(stored) << " changed another field";
    }
  }
}

// The first parameter read with the wrong type names itself in the error:
// that shows which of two parameters is read first.
std::string firstMistypedRead(const std::vector<std::string>& mistyped) {
  auto owned = registered();
  BParameters& parameters = *owned;
  for (const std::string& name : mistyped) {
    parameters.define(name, ParameterEntry::make(AttributeValue{std::string("x")}, "scheduling"));
  }
  try {
    (void)Record::read(parameters);
  } catch (const ApiError& e) {
    return e.what();
  }
  // Matches none of the expected messages, so a read that succeeds shows up as a clear failure.
  return "no error";
}

// The budget comes before the LNS and triangle switches in the table but is read later. Each pair
// has two bad parameters, and the one named in the error was read first. The first three checks
// place the budget after schedulingSkipLNS and schedulingHandleTriangularInequality and before
// schedulingUseAllMoves.
TEST(SchedulingParametersTest, RootNonOverlapBudgetIsReadAfterTheTriangleSwitch) {
  // Rebuilds the full error text; the type word is the registry's name for the type the reader
  // asked for, with int64 shown as "long".
  const auto message = [](const char* name, const char* type) {
    return std::string("The attribute or parameter '") + name + "' is of type string, not " + type + ".";
  };
  EXPECT_EQ(firstMistypedRead({"schedulingRootNonOverlapBudget", "schedulingSkipLNS"}),
            message("schedulingSkipLNS", "bool"));
  EXPECT_EQ(firstMistypedRead({"schedulingRootNonOverlapBudget", "schedulingHandleTriangularInequality"}),
            message("schedulingHandleTriangularInequality", "bool"));
  EXPECT_EQ(firstMistypedRead({"schedulingRootNonOverlapBudget", "schedulingUseAllMoves"}),
            message("schedulingRootNonOverlapBudget", "long"));
  // The later parameter is listed first here, which shows that the order of definition does not
  // decide the result, only the order of reading.
  EXPECT_EQ(firstMistypedRead({"schedulingColElimDumpDD", "schedulingVerbosity"}),
            message("schedulingVerbosity", "int"));
}

TEST(SchedulingParametersTest, UnregisteredParametersAreRefused) {
  // Nothing has been registered, so the first lookup must fail instead of falling back to the
  // record's own defaults.
  const BParameters empty(nullptr);
  try {
    (void)Record::read(empty);
    FAIL() << "read from an empty registry";
  } catch (const ApiError& e) {
    // The message names schedulingVerbosity because it is the first parameter read; moving another
    // read ahead of it changes this text.
    EXPECT_EQ(std::string(e.what()), "The attribute or parameter 'schedulingVerbosity' doesn't exist.");
  }
}

// Separates two steps. Reading only lifts negatives to 0, so 7 stays 7 in the record; the variant
// then keeps 0 to 4 and maps anything larger to 1, so the master receives 1 for 7.
TEST(SchedulingParametersTest, CompleteSearchValueAndTheVariantTheMasterReceives) {
  struct Case {
    std::int32_t stored;
    std::int32_t read;
    std::uint32_t variant;
  };
  const Case cases[] = {{kIntMin, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 1},           {2, 2, 2},
                        {3, 3, 3},       {4, 4, 4},  {5, 5, 1}, {7, 7, 1}, {kIntMax, kIntMax, 1}};
  for (const Case& c : cases) {
    auto owned = registered();
    BParameters& parameters = *owned;
    parameters.setInt("schedulingCompleteSearch", c.stored);
    const Record read = Record::read(parameters);
    EXPECT_EQ(read.completeSearch, c.read) << c.stored;
    // Called with the raw stored value, not the clamped one, so the function has to map negatives
    // to 0 by itself.
    EXPECT_EQ(completeSearchVariant(c.stored), c.variant) << c.stored;
    // The variant must be passed on unchanged in all three modes, not just for the complete-search
    // task.
    for (SchedulingSearchMode mode :
         {SchedulingSearchMode::BASE_SEARCH, SchedulingSearchMode::LNS_SEARCH, SchedulingSearchMode::COMPLETE_SEARCH}) {
      EXPECT_EQ(read.searchSettings(0, mode).completeSearch, c.variant) << c.stored;
    }
  }
}

// The settings of the default parameters are the master's own defaults.
TEST(SchedulingParametersTest, DefaultParametersGiveTheMastersDefaultSettings) {
  const SSearchSettings s = Record::read(*registered()).searchSettings(0, SchedulingSearchMode::BASE_SEARCH);
  // Default-constructed settings are the reference. Task index 0 and BASE_SEARCH are passed above
  // because the defaults must equal those as well. A changed default in either place has to be
  // repeated in the other.
  const SSearchSettings d;
  EXPECT_EQ(s.taskIndex, d.taskIndex);
  EXPECT_EQ(s.taskMode, d.taskMode);
  EXPECT_EQ(s.initialSolutionIterations, d.initialSolutionIterations);
  EXPECT_EQ(s.simuIterations, d.simuIterations);
  EXPECT_EQ(s.randomEvalIterations, d.randomEvalIterations);
  EXPECT_EQ(s.skipBounds, d.skipBounds);
  EXPECT_EQ(s.relaxBackpropagationBudget, d.relaxBackpropagationBudget);
  EXPECT_EQ(s.skipSearchFromRelax, d.skipSearchFromRelax);
  EXPECT_EQ(s.skipLazyPropagation, d.skipLazyPropagation);
  EXPECT_EQ(s.skipObjectiveLandscapes, d.skipObjectiveLandscapes);
  EXPECT_EQ(s.skipLS, d.skipLS);
  EXPECT_EQ(s.skipLNS, d.skipLNS);
  EXPECT_EQ(s.forceLNS, d.forceLNS);
  EXPECT_EQ(s.completeSearch, d.completeSearch);
  EXPECT_EQ(s.runsBetweenExternalRequestsCompleteSearch, d.runsBetweenExternalRequestsCompleteSearch);
  EXPECT_EQ(s.nrjLPMaxAbsentValue, d.nrjLPMaxAbsentValue);
  EXPECT_EQ(s.nrjLPMaxCliqueNodes, d.nrjLPMaxCliqueNodes);
  EXPECT_EQ(s.dumpDir, d.dumpDir);
  EXPECT_EQ(s.shavingBudget, d.shavingBudget);
  EXPECT_EQ(s.useAllMoves, d.useAllMoves);
  EXPECT_EQ(s.probaHigherMoveSize, d.probaHigherMoveSize);
  EXPECT_EQ(s.probaDiversifyEquivalent, d.probaDiversifyEquivalent);
  EXPECT_EQ(s.maxUnsuccessfulLazyMoves, d.maxUnsuccessfulLazyMoves);
  EXPECT_EQ(s.colElimMaxNbArcs, d.colElimMaxNbArcs);
  EXPECT_EQ(s.colElimDumpDD, d.colElimDumpDD);
}

TEST(SchedulingParametersTest, SearchSettingsCarryTheReadValues) {
  auto owned = registered();
  BParameters& parameters = *owned;
  // The values mix ordinary ones with ones outside the range, so a single pass covers both plain
  // copying and clamping: -3 has to arrive as 0, while 4 on the next line arrives as 4.
  parameters.setLlong("schedulingInitialSolutionIterations", -3);
  parameters.setLlong("schedulingSimuIterations", 4);
  parameters.setLlong("schedulingRandomEvalIterations", 0);
  parameters.setBool("schedulingSkipBounds", true);
  // This budget has no clamp, so the negative value must survive into the settings;
  // schedulingNrjLPMaxAbsentValue below is treated the same way.
  parameters.setLlong("schedulingRelaxBackpropagationBudget", -9);
  parameters.setBool("schedulingSkipSearchFromRelax", true);
  parameters.setBool("schedulingSkipLazyPropagation", true);
  parameters.setBool("schedulingSkipObjectiveLandscapes", true);
  parameters.setBool("schedulingSkipLS", true);
  parameters.setBool("schedulingSkipLNS", true);
  parameters.setBool("schedulingForceLNS", true);
  parameters.setInt("schedulingCompleteSearch", 4);
  // The interval has a minimum of 1, so 0 arrives as 1.
  parameters.setLlong("schedulingRunsBetweenExternalRequestsCompleteSearch", 0);
  parameters.setLlong("schedulingNrjLPMaxAbsentValue", -2);
  parameters.setInt("schedulingNrjLPMaxCliqueNodes", -4);
  parameters.setString("schedulingDumpDir", "/srv/dump");
  // The largest signed value must survive the conversion to an unsigned setting unchanged.
  parameters.setLlong("schedulingShavingBudget", kLongMax);
  parameters.setBool("schedulingUseAllMoves", true);
  parameters.setDouble("schedulingProbaHigherMoveSize", 3);
  parameters.setDouble("schedulingProbaDiversifyEquivalent", -0.5);
  parameters.setLlong("schedulingMaxUnsuccessfulLazyMoves", -1);
  parameters.setLlong("schedulingColElimMaxNbArcs", 3);
  parameters.setBool("schedulingColElimDumpDD", true);
  const SSearchSettings s = Record::read(parameters).searchSettings(5, SchedulingSearchMode::LNS_SEARCH);
  EXPECT_EQ(s.taskIndex, 5u);
  // The mode travels as a number: LNS_SEARCH is 1 here, and the last check of this test expects 2
  // for COMPLETE_SEARCH.
  EXPECT_EQ(s.taskMode, 1u);
  EXPECT_EQ(s.initialSolutionIterations, 0u);
  EXPECT_EQ(s.simuIterations, 4u);
  EXPECT_EQ(s.randomEvalIterations, 0u);
  EXPECT_TRUE(s.skipBounds);
  EXPECT_EQ(s.relaxBackpropagationBudget, -9);
  EXPECT_TRUE(s.skipSearchFromRelax);
  EXPECT_TRUE(s.skipLazyPropagation);
  EXPECT_TRUE(s.skipObjectiveLandscapes);
  EXPECT_TRUE(s.skipLS);
  EXPECT_TRUE(s.skipLNS);
  EXPECT_TRUE(s.forceLNS);
  EXPECT_EQ(s.completeSearch, 4u);
  EXPECT_EQ(s.runsBetweenExternalRequestsCompleteSearch, 1u);
  EXPECT_EQ(s.nrjLPMaxAbsentValue, -2);
  EXPECT_EQ(s.nrjLPMaxCliqueNodes, 0u);
  EXPECT_EQ(s.dumpDir, "/srv/dump");
  EXPECT_EQ(s.shavingBudget, static_cast<std::uint64_t>(kLongMax));
  EXPECT_TRUE(s.useAllMoves);
  EXPECT_EQ(s.probaHigherMoveSize, 1.0);
  EXPECT_EQ(s.probaDiversifyEquivalent, 0.0);
  EXPECT_EQ(s.maxUnsuccessfulLazyMoves, 1u);
  EXPECT_EQ(s.colElimMaxNbArcs, 3u);
  EXPECT_TRUE(s.colElimDumpDD);
  EXPECT_EQ(Record::read(parameters).searchSettings(0, SchedulingSearchMode::COMPLETE_SEARCH).taskMode, 2u);
}

// A record filled by hand, outside the ranges, still gives usable settings:
// a negative count never turns into a huge unsigned one.
TEST(SchedulingParametersTest, HandFilledRecordIsClampedOnItsWayToTheSettings) {
  // This record never passes through Record::read, so the limits checked below can only come from
  // searchSettings.
  Record r;
  // Cast directly to an unsigned 64-bit count, -1 would become 18446744073709551615 iterations;
  // the expected setting is 0.
  r.initialSolutionIterations = -1;
  r.simuIterations = kLongMin;
  r.randomEvalIterations = -20;
  r.shavingBudget = -1;
  r.runsBetweenExternalRequestsCompleteSearch = -3;
  r.nrjLPMaxCliqueNodes = -1;
  r.maxUnsuccessfulLazyMoves = 0;
  r.colElimMaxNbArcs = kLongMin;
  r.completeSearch = -2;
  // An ordinary less-than or greater-than test is false for NaN, so a clamp has to be written so
  // that it still ends inside the range; 1.0 is expected, as when reading.
  r.probaHigherMoveSize = kNaN;
  r.probaDiversifyEquivalent = -kInf;
  const SSearchSettings s = r.searchSettings(1, SchedulingSearchMode::BASE_SEARCH);
  EXPECT_EQ(s.initialSolutionIterations, 0u);
  EXPECT_EQ(s.simuIterations, 0u);
  EXPECT_EQ(s.randomEvalIterations, 0u);
  EXPECT_EQ(s.shavingBudget, 0u);
  EXPECT_EQ(s.runsBetweenExternalRequestsCompleteSearch, 1u);
  EXPECT_EQ(s.nrjLPMaxCliqueNodes, 0u);
  EXPECT_EQ(s.maxUnsuccessfulLazyMoves, 1u);
  EXPECT_EQ(s.colElimMaxNbArcs, 1u);
  EXPECT_EQ(s.completeSearch, 0u);
  EXPECT_EQ(s.probaHigherMoveSize, 1.0);
  EXPECT_EQ(s.probaDiversifyEquivalent, 0.0);
}

TEST(SchedulingParametersTest, SolutionExchangeFollowsTheModeAndTheSwitch) {
  struct Case {
    SchedulingSearchMode mode;
    bool useExternal;
    bool exchanges;
    std::int64_t runs;
  };
  // Lists all combinations of mode and switch. Base and LNS search exchange only when external
  // solutions are enabled, and use the general interval of 250. Complete search exchanges either
  // way and uses its own interval of 9.
  const Case cases[] = {
      {SchedulingSearchMode::BASE_SEARCH, false, false, 250},   {SchedulingSearchMode::BASE_SEARCH, true, true, 250},
      {SchedulingSearchMode::LNS_SEARCH, false, false, 250},    {SchedulingSearchMode::LNS_SEARCH, true, true, 250},
      {SchedulingSearchMode::COMPLETE_SEARCH, false, true, 9},  {SchedulingSearchMode::COMPLETE_SEARCH, true, true, 9},
  };
  for (const Case& c : cases) {
    auto owned = registered();
    BParameters& parameters = *owned;
    parameters.setBool("schedulingUseExternalSolutions", c.useExternal);
    parameters.setLlong("schedulingRunsBetweenExternalRequests", 250);
    parameters.setLlong("schedulingRunsBetweenExternalRequestsCompleteSearch", 9);
    const Record r = Record::read(parameters);
    // Converted to a number only so that the failure message can print it.
    const auto mode = static_cast<std::uint32_t>(c.mode);
    EXPECT_EQ(r.exchangesSolutions(c.mode), c.exchanges) << "mode " << mode << " external " << c.useExternal;
    EXPECT_EQ(r.runsBetweenExchanges(c.mode), c.runs) << "mode " << mode;
  }
  auto owned = registered();
  BParameters& parameters = *owned;
  // An interval of 0 is read as 1, the smallest value allowed.
  parameters.setLlong("schedulingRunsBetweenExternalRequests", 0);
  EXPECT_EQ(Record::read(parameters).runsBetweenExchanges(SchedulingSearchMode::BASE_SEARCH), 1);
}

TEST(SchedulingParametersTest, EngineModelReceivesThePropagationSettings) {
  auto owned = registered();
  BParameters& parameters = *owned;
  // The values differ from one another so that a budget written to the wrong model member is
  // noticed. The -102 is there to be clamped to 0, while 0 for the root budget is in range and
  // must stay 0.
  const std::pair<const char*, std::int64_t> longs[] = {
      {"schedulingPrecNetPathLimit", 6},       {"schedulingInitLengthPropBudget", 71},
      {"schedulingRootNonOverlapBudget", 0},   {"schedulingDisjointNFNLBudget", 101},
      {"schedulingDisjointEFBudget", -102},    {"schedulingCumulNFNLBudget", 103},
      {"schedulingCumulEFBudget", 104},        {"schedulingReservoirBalanceBudget", 105},
  };
  for (const auto& [name, v] : longs) parameters.setLlong(name, v);
  parameters.setInt("schedulingMaxSizeTriangleIneqCheck", -8);
  parameters.setInt("schedulingDisjointSPPropagationLimit", 33);
  parameters.setBool("schedulingHandleTriangularInequality", false);

  SModel model;
  // Both bits are set beforehand: the triangle bit so that clearing it can be observed, the other
  // so that overwriting the whole mask would be caught.
  model.options = SModel::kStrongPropagation | SModel::kHandleTriangularInequality;
  const std::uint32_t seed = model.randomSeed;
  const Record r = Record::read(parameters);
  r.applyTo(model);
  EXPECT_EQ(model.precNetPathLimit, 6);
  EXPECT_EQ(model.initLengthPropBudget, 71);
  EXPECT_EQ(model.rootNonOverlap, 0);
  EXPECT_EQ(model.disjointNFNLBudget, 101);
  EXPECT_EQ(model.disjointEFBudget, 0);
  EXPECT_EQ(model.cumulNFNLBudget, 103);
  EXPECT_EQ(model.cumulEFBudget, 104);
  EXPECT_EQ(model.reservoirBalanceBudget, 105);
  EXPECT_EQ(model.maxSizeTriangleIneqCheck, 0);
  EXPECT_EQ(model.disjointSPPropagationLimit, 33);
  // Only the triangle switch changes among the options; the seed stays.
  EXPECT_EQ(model.options, SModel::kStrongPropagation);
  EXPECT_EQ(model.randomSeed, seed);

  // Applied to the same model, whose triangle bit has just been cleared, so this shows that
  // applyTo also sets the bit and does not only remove it.
  Record on = r;
  on.handleTriangularInequality = true;
  on.applyTo(model);
  EXPECT_EQ(model.options, SModel::kStrongPropagation | SModel::kHandleTriangularInequality);

  // A new model, so that none of the values applied above can hide a default that is not written.
  SModel defaults;
  Record::read(*registered()).applyTo(defaults);
  EXPECT_EQ(defaults.precNetPathLimit, 0);
  EXPECT_EQ(defaults.initLengthPropBudget, 50000000);
  EXPECT_EQ(defaults.rootNonOverlap, 1000);
  EXPECT_EQ(defaults.disjointNFNLBudget, 100000);
  EXPECT_EQ(defaults.disjointEFBudget, 100000);
  EXPECT_EQ(defaults.cumulNFNLBudget, 100000);
  EXPECT_EQ(defaults.cumulEFBudget, 100000);
  EXPECT_EQ(defaults.reservoirBalanceBudget, 100000);
  EXPECT_EQ(defaults.maxSizeTriangleIneqCheck, 1000);
  EXPECT_EQ(defaults.disjointSPPropagationLimit, 500);
  // Only the one bit is tested, because the other options of a new model are not this test's
  // concern.
  EXPECT_NE(defaults.options & SModel::kHandleTriangularInequality, 0);
}

// A closed model of two integer variables, minimising the first.
struct PlainModel {
  PlainModel() {
    SIntegerVar* a = model.createIntegerVar(false, 0, 9);
    model.createIntegerVar(false, 0, 9);
    model.objective->addTerm(0, a);
    model.close();
  }
  SModel model;
};

// The master built from the read settings: the complete-search variant and
// the switches decide its portfolio.
struct MasterFromParameters {
  MasterFromParameters(const BParameters& parameters, SchedulingSearchMode mode)
      : store(plain.model),
        bounds(plain.model),
        master(plain.model, nullptr, &store, &bounds, Record::read(parameters).searchSettings(0, mode)) {}
  // Copies the tags into strings, in sequence order, so they can be compared with a plain list.
  std::vector<std::string> sequence() const {
    std::vector<std::string> tags;
    for (const auto& s : master.composite->sequence) tags.emplace_back(s->tag());
    return tags;
  }
  // In the sequence or in the pool.
  bool has(const std::string& tag) const {
    for (const std::string& t : sequence())
      if (t == tag) return true;
    for (const auto& s : master.composite->pool)
      if (tag == s->tag()) return true;
    return false;
  }
  // Looks a search up by class name in the master's unavailable list, whereas has() compares tags.
  bool skipped(const std::string& name) const {
    for (const std::string& n : master.unavailable)
      if (n == name) return true;
    return false;
  }
  // The declaration order matters: members are built from top to bottom, and store, bounds and
  // master all need the model, while master also takes the addresses of store and bounds.
  // Destruction runs in reverse, so the master goes first.
  PlainModel plain;
  SSolution store;
  SObjectiveValues bounds;
  SSearchMaster master;
};

TEST(SchedulingParametersTest, MasterBuildsTheVariantOfTheCompleteSearchParameter) {
  struct Case {
    std::int32_t completeSearch;
    std::vector<std::string> unavailable;
    std::size_t poolSize;
  };
  // 7 lies outside the known variants and is handled as 1, which gives the same single pool entry
  // as 3. Variant 4 leaves the pool empty. In all three cases the sequence is just "lexeval" and
  // nothing is reported as unavailable.
  const Case cases[] = {
      {7, {}, 1},
      {3, {}, 1},
      {4, {}, 0},
  };
  for (const Case& c : cases) {
    auto parameters = registered();
    parameters->setInt("schedulingCompleteSearch", c.completeSearch);
    MasterFromParameters m(*parameters, SchedulingSearchMode::COMPLETE_SEARCH);
    EXPECT_EQ(m.sequence(), (std::vector<std::string>{"lexeval"})) << c.completeSearch;
    EXPECT_EQ(m.master.unavailable, c.unavailable) << c.completeSearch;
    // The nogood search is the pool's only member.
    ASSERT_EQ(m.master.composite->pool.size(), c.poolSize) << c.completeSearch;
    if (c.poolSize == 1) {
      EXPECT_STREQ(m.master.composite->pool[0]->tag(), "nogoods");
    }
  }
  // -1 is read as 0: the complete-search task builds an ordinary portfolio.
  auto parameters = registered();
  parameters->setInt("schedulingCompleteSearch", -1);
  MasterFromParameters m(*parameters, SchedulingSearchMode::COMPLETE_SEARCH);
  // More than one entry separates the ordinary portfolio from the complete-search variants above,
  // whose sequence holds exactly one.
  EXPECT_GT(m.sequence().size(), 1u);
  EXPECT_FALSE(m.skipped("SSearchColElim"));
}

TEST(SchedulingParametersTest, MasterPortfolioFollowsTheReadSwitches) {
  auto defaults = registered();
  // The control case: all three searches must be present with default settings, or their absence
  // further down would prove nothing about the switches.
  MasterFromParameters base(*defaults, SchedulingSearchMode::BASE_SEARCH);
  ASSERT_TRUE(base.has("rndeval"));
  ASSERT_TRUE(base.has("simu"));
  ASSERT_TRUE(base.has("ls"));

  auto parameters = registered();
  // Negative counts are read as 0, and a search with no iterations is left out of the portfolio.
  // Local search is removed by its own switch instead.
  parameters->setLlong("schedulingRandomEvalIterations", -5);
  parameters->setLlong("schedulingSimuIterations", kLongMin);
  parameters->setBool("schedulingSkipLS", true);
  MasterFromParameters m(*parameters, SchedulingSearchMode::BASE_SEARCH);
  EXPECT_FALSE(m.has("rndeval"));
  EXPECT_FALSE(m.has("simu"));
  EXPECT_FALSE(m.has("ls"));
  // The lexicographic evaluation stays, so the master still has something to run when the other
  // searches are turned off.
  EXPECT_TRUE(m.has("lexeval"));
}

}  // namespace scheduling_parameters_test
}  // namespace vorlan::scheduling
