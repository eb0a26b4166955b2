// The statistics of a model with cumul functions: the three cumul lists,
// the function expressions and function variables they bring, and the
// report's cumul lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {
namespace model_statistics_cumul_test {

// Every cumul test starts from this model. Its three present intervals lie in 0..20 with length 3,
// and its three heights range over 1..2, so no height can be 0 and each interval paired with one
// gives a real pulse. The vectors hold plain pointers into model, so they are usable only while
// this struct lives.
struct CumulModel {
  SModel model;
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> hs;

  CumulModel() {
    for (int i = 0; i < 3; ++i) {
      xs.push_back(model.createIntervalVar(false, 0, 20, 0, 20, 3, 3));
      hs.push_back(model.createIntegerVar(false, 1, 2));
    }
  }
};

// Names the counters the cumul functions touch.
std::string cumulText(const SModelStatistics& s) {
  // The tests compare two of these texts instead of single counters, so one failed comparison
  // shows every cumul counter by name. Integer counters are left out on purpose of the comparison:
  // the start and end views and the constants made for integer cumuls raise them.
  std::ostringstream out;
  out << "cumuls=" << s.cumuls << " suspended=" << s.suspendedCumuls << " integer=" << s.integerCumuls
      << " functionExpressions=" << s.functionExpressions << " functionVariables=" << s.functionVariables
      << " functionDecisions=" << s.functionDecisions << " constraints=" << s.constraints;
  return out.str();
}

TEST(SModelStatisticsCumulTest, CumulListsAndTheirFunctions) {
  struct Case {
    int interval;
    int suspended;
    int integer;
  };
  // The cases run from no cumul at all to a mix of kinds. Case{2, 1, 2}, for example, must give
  // cumuls=5, suspended=1 and integer=2, which leaves 2 of the interval kind.
  for (const Case c : {Case{0, 0, 0}, Case{2, 0, 0}, Case{1, 1, 0}, Case{1, 0, 1}, Case{2, 1, 2}, Case{0, 0, 3}}) {
    CumulModel m;
    // Both baselines are read after the intervals and heights exist and before any function does,
    // so later differences come from the functions alone.
    const SModelStatistics before = m.model.computeStatistics();
    const std::size_t functionsBefore = m.model.functionVars.size();
    for (int i = 0; i < c.interval; ++i) m.model.createIntervalCumul({m.xs[0], m.xs[1]}, {m.hs[0], m.hs[1]});
    // Made in every case, even when no suspended cumul uses it. It comes after functionsBefore, so
    // a function variable it brought would be part of made as well.
    SConstantFunction* g = m.model.createConstantFunction(SStepFunction{{{0, 1}, {10, 2}, {100, 0}}});
    for (int i = 0; i < c.suspended; ++i) m.model.createSuspendedIntervalCumul({m.xs[2]}, {m.hs[2]}, {g});
    for (int i = 0; i < c.integer; ++i)
      m.model.createIntegerCumul({m.model.createIntervalStart(m.xs[0]), m.model.createIntervalEnd(m.xs[1])},
                                 {m.model.getIntegerConstant(2), m.model.getIntegerConstant(-2)});
    const SModelStatistics after = m.model.computeStatistics();

    // Starting from a copy of before means that functionDecisions and constraints, which are not
    // overwritten below, are expected to stay as they were.
    SModelStatistics want = before;
    want.cumuls = static_cast<std::uint32_t>(c.interval + c.suspended + c.integer);
    want.suspendedCumuls = static_cast<std::uint32_t>(c.suspended);
    want.integerCumuls = static_cast<std::uint32_t>(c.integer);
    // One function expression is expected per cumul. The value is assigned and not added, so it
    // also requires that the starting model has none.
    want.functionExpressions = want.cumuls;
    // Every function variable the cumul functions made (at least a result
    // each, none of them a decision) is counted; expressions are no
    // constraints.
    const auto made = static_cast<std::uint32_t>(m.model.functionVars.size() - functionsBefore);
    EXPECT_GE(made, want.cumuls);
    want.functionVariables = before.functionVariables + made;
    SCOPED_TRACE(std::to_string(c.interval) + " interval, " + std::to_string(c.suspended) + " suspended, " +
                 std::to_string(c.integer) + " integer");
    EXPECT_EQ(cumulText(after), cumulText(want));
    // The model keeps the three kinds in separate lists, while cumuls is their total.
    EXPECT_EQ(m.model.intervalCumuls.size() + m.model.suspendedCumuls.size() + m.model.integerCumuls.size(),
              after.cumuls);

    // The census files each cumul function under its kind.
    const SModelCensus census(m.model);
    // The kind indexes are 0 for integer, 1 for interval and 2 for suspended. The interval kind
    // has no counter of its own in the record, so it is checked against the case.
    EXPECT_EQ(census.functionExpressionsByKind[0], want.integerCumuls);
    EXPECT_EQ(census.functionExpressionsByKind[1], static_cast<std::uint32_t>(c.interval));
    EXPECT_EQ(census.functionExpressionsByKind[2], want.suspendedCumuls);

    // The published keys carry the same counts.
    std::uint32_t published = 0;
    // Each of the three keys adds 1 when its value matches. A missing key or a wrong value leaves
    // the sum below 3.
    for (const auto& [key, value] : publishedStatistics(after)) {
      if (std::string(key) == "cumuls") published += value == after.cumuls ? 1 : 0;
      if (std::string(key) == "suspendedCumuls") published += value == after.suspendedCumuls ? 1 : 0;
      if (std::string(key) == "integerCumuls") published += value == after.integerCumuls ? 1 : 0;
    }
    EXPECT_EQ(published, 3U);
  }
}

TEST(SModelStatisticsCumulTest, FunctionsWithoutPulsesAreNotCounted) {
  CumulModel m;
  const SModelStatistics before = m.model.computeStatistics();
  // Heights fixed at 0 leave no pulse, no steps leave no step: the
  // factories answer a zero function and build no expression.
  m.model.createIntervalCumul({m.xs[0]}, {m.model.getIntegerConstant(0)});
  m.model.createIntegerCumul({}, {});
  const SModelStatistics after = m.model.computeStatistics();
  EXPECT_EQ(after.cumuls, 0U);
  // The calls still return normally, so only the unchanged counters show that no expression was
  // built.
  EXPECT_EQ(after.functionExpressions, before.functionExpressions);
}

TEST(SModelStatisticsCumulTest, ReportSplitsTheCumulsOfAModel) {
  CumulModel m;
  m.model.createIntervalCumul({m.xs[0], m.xs[1]}, {m.hs[0], m.hs[1]});
  m.model.createIntervalCumul({m.xs[1], m.xs[2]}, {m.hs[1], m.hs[2]});
  m.model.createIntegerCumul({m.model.createIntervalStart(m.xs[0])}, {m.model.getIntegerConstant(1)});
  const std::string text = m.model.computeStatistics().toString();
  // The expected text has the integer line directly after the interval line, so it also checks
  // that the suspended count of 0 gets no line. The interval figure is the remainder, 3 - 1 = 2.
  EXPECT_NE(text.find("  - cumuls              : 3\n"
                      "      o interval        : 2\n"
                      "      o integer         : 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("o function expressions  : 3\n"), std::string::npos) << text;
}

}  // namespace model_statistics_cumul_test
}  // namespace vorlan
