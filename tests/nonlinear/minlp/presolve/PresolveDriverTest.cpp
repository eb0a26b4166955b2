/*
 * Runs a Presolver over tiny models with scripted actions and compares slot contents, run order,
 * statistics, carried starting points and trace lines with fixed expectations. A test first fills
 * in a Driver (parameters, model, edits, factories), then calls start(), which builds the
 * Presolver over those same members, and then builds, selects or runs sequences. The Driver's
 * factories create actions that write their code to its log and take their edit from its map by
 * code. What an action changed is read back through the Driver's model, postsolve stack and
 * statistics. Trace lines depend on the verbosity, so the trace level is set before the call whose
 * text is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "PresolveTestSupport.h"

namespace vorlan::PresolveDriverTest {

// The keys registerAll uses. A code that a slot asks for but that has no factory leaves no entry
// in the sequence, so a new slot action must be added here too. The variable cleaner's code is not
// in the list, so a cleaner loaded from the library's table survives registerAll.
const std::vector<std::string> kAllCodes = {"FBBT", "VFIX", "DUPF", "DUPR", "ICTR", "BIGB", "SLAK", "OBJV", "CMMA",
                                            "PWPR", "COEF", "SLOK", "QUAD", "DBBT", "IMMF", "INVP", "NCHG", "AFFI",
                                            "AXBY", "AGGR", "L2X2", "DSGR", "QLIN", "CKNP", "CTGT", "BPRB", "OBJI",
                                            "OBJP", "IPRB", "FPRB", "RLIN", "TRSQ", "PERM"};

// An action that logs its code and applies an optional edit; it reduces
// once when the edit is given, then never again.
class LoggingAction final : public PresolveAction {
public:
  using Edit = std::function<void(Presolver&)>;
  // The initialisers read the parameters, which shadow the members of the same name. The log is
  // borrowed and may be null; an action without a log still applies its edit.
  LoggingAction(std::string code, std::vector<std::string>* log, Edit edit)
      : PresolveAction(std::move(code)), log(log), edit(std::move(edit)) {}
  // A clone writes to the same log but holds its own copy of the edit, so state that several
  // actions must share has to sit behind a pointer inside the edit.
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<LoggingAction>(*this); }
  // The code is logged on each call, with or without an edit, so the log gives the order in which
  // actions ran. The execution count is read here but not raised.
  void apply(Presolver& presolver, int) override {
    if (log != nullptr) log->push_back(code);
    if (edit && executions == 0) {
      edit(presolver);
      reductions = 1;
    }
  }

  std::vector<std::string>* log;
  Edit edit;
};

using presolve_test_support::TraceLog;

// The parameters come before the model, which is constructed from them, and the presolver comes
// last, so it is destroyed before the members it was built over. The factories of registerAll
// capture this object's address, so a filled Driver must stay where it is.
struct Driver {
  NlpParameters parameters;
  FactoredModel model{parameters};
  PresolvePlan plan;
  PostsolveStack postsolve;
  // A fixed seed keeps runs that draw random numbers repeatable.
  RandomGenerator random{3};
  MinlpStatistics statistics;
  PresolveActionFactories factories;
  std::vector<std::string> log;
  // Edits by action code. A code that stands twice in a slot gives two actions, each with its own
  // copy of the edit, so the edit can take effect twice in one run.
  std::map<std::string, LoggingAction::Edit> edits;
  std::unique_ptr<Presolver> presolver;

  // Every code registered, as logging actions.
  void registerAll() {
    for (const std::string& code : kAllCodes) {
      // The code is captured by value because the factory outlives the loop. The edit is looked up
      // when the factory is called, so a test may still add edits after registerAll, as long as
      // the sequences are not built yet.
      factories.actions[code] = [this, code](const NlpParameters&) {
        const auto edit = edits.find(code);
        return std::make_unique<LoggingAction>(code, &log, edit == edits.end() ? nullptr : edit->second);
      };
    }
  }
  // Call this after the factories and parameters are set. A second call replaces the presolver and
  // leaves references to the earlier one dangling.
  Presolver& start() {
    presolver = std::make_unique<Presolver>(model, plan, postsolve, random, statistics, factories);
    return *presolver;
  }
};

// Joins the codes with single spaces, as in "FBBT BIGB FBBT". A sequence without actions gives an
// empty string, which the slot table expects for some linearization slots.
std::string codesOf(const PresolveSequence& sequence) {
  std::string codes;
  for (const auto& action : sequence.actions) codes += (codes.empty() ? "" : " ") + action->code;
  return codes;
}

// FBBT, BIGB, OBJI and, for a model that is not kept quadratic, QLIN remain after this: the slot
// table still expects them with these switches and levels off.
void allSwitchesOff(NlpParameters& p) {
  for (bool* flag : {&p.minlpPresolveFixedVariables, &p.minlpPresolveImplicitDuplicates, &p.minlpPresolveDuplicates,
                     &p.minlpPresolveInactiveConstraints, &p.minlpPresolveSlackVariables, &p.minlpPresolveObjVar,
                     &p.minlpPresolveMinMaxAbs, &p.minlpPresolvePiecewise, &p.minlpPresolveCoefficients,
                     &p.minlpPresolveSaturatedLocks, &p.minlpPresolveQuadratics, &p.minlpPresolveImplicitMinMax,
                     &p.minlpPresolveInversePivots, &p.minlpPresolveNonlinearVariableChanges,
                     &p.minlpPresolveLinearVariableChanges, &p.minlpPresolveAggregateSubSums,
                     &p.minlpPresolveAggregate, &p.minlpPresolveLinearBlocks,
                     &p.minlpPresolveDisaggregateConstraints, &p.minlpPresolveLinearizeRelations,
                     &p.minlpPresolveSquareTranslations}) {
    *flag = false;
  }
  p.abbtLevel = 0;
  p.dbbtLevel = 0;
  p.minlpPresolveConfigurationKnapsackLevel = 0;
}

// One row of the slot table: the setting is applied to fresh parameters, quadratic goes to the
// model's keepQuadratic, and the four strings are the expected codes of the slots as codesOf
// writes them.
struct SlotCase {
  const char* name;
  std::function<void(NlpParameters&)> setting;
  bool quadratic;
  const char* mip;
  const char* main;
  const char* probing;
  const char* linearization;
};

// The four slots, action by action, under default and reduced settings.
TEST(PresolveDriverTest, SlotsHoldTheirActionsInOrder) {
  // The reduced rows start from everything off and turn on one or two things, so the extra codes
  // show what a setting controls. Knapsack level 2, for example, adds CKNP to the mip slot and
  // changes none of the others.
  const SlotCase cases[] = {
      {"defaults", [](NlpParameters&) {}, false,
       "FBBT VFIX DUPF DUPR ICTR BIGB SLAK OBJV CMMA PWPR COEF SLOK QUAD FBBT DBBT IMMF VFIX ICTR CKNP",
       "FBBT VFIX DUPF DUPR ICTR INVP NCHG AFFI AXBY BIGB AGGR SLAK OBJV L2X2 CMMA PWPR COEF SLOK QUAD FBBT DBBT "
       "IMMF VFIX ICTR",
       "FBBT CTGT BPRB OBJI OBJP IPRB FPRB VFIX DUPF DUPR ICTR INVP NCHG AFFI AXBY BIGB AGGR SLAK OBJV L2X2 CMMA "
       "PWPR COEF SLOK QUAD FBBT DBBT IMMF VFIX RLIN ICTR",
       "QLIN FBBT TRSQ"},
      {"every switch off", allSwitchesOff, false, "FBBT BIGB FBBT", "FBBT BIGB FBBT", "FBBT OBJI BIGB FBBT",
       "QLIN FBBT"},
      {"every switch off but the knapsack level",
       [](NlpParameters& p) {
         allSwitchesOff(p);
         p.minlpPresolveConfigurationKnapsackLevel = 2;
       },
       true, "FBBT BIGB FBBT CKNP", "FBBT BIGB FBBT", "FBBT OBJI BIGB FBBT", ""},
      {"probing level 1",
       [](NlpParameters& p) {
         allSwitchesOff(p);
         // Level 1 adds OBJP to the probing slot, after OBJI.
         p.abbtLevel = 1;
         // Adds TRSQ, which is then the only entry of the linearization slot, since a quadratic
         // model gets no QLIN and FBBT there.
         p.minlpPresolveSquareTranslations = true;
       },
       true, "FBBT BIGB FBBT", "FBBT BIGB FBBT", "FBBT OBJI OBJP BIGB FBBT", "TRSQ"},
      {"probing level 2",
       [](NlpParameters& p) {
         allSwitchesOff(p);
         // Level 2 keeps OBJP and puts CTGT and BPRB in front of OBJI.
         p.abbtLevel = 2;
       },
       false, "FBBT BIGB FBBT", "FBBT BIGB FBBT", "FBBT CTGT BPRB OBJI OBJP BIGB FBBT", "QLIN FBBT"},
      {"negative levels read as large unsigned numbers",
       [](NlpParameters& p) {
         allSwitchesOff(p);
         // As a signed number, -1 would fail a test such as level >= 1. The expected probing slot
         // instead holds what level 2 gives and also IPRB and FPRB.
         p.abbtLevel = -1;
         p.dbbtLevel = -1;
       },
       false, "FBBT BIGB FBBT DBBT", "FBBT BIGB FBBT DBBT", "FBBT CTGT BPRB OBJI OBJP IPRB FPRB BIGB FBBT DBBT",
       "QLIN FBBT"},
      {"disaggregation on", [](NlpParameters& p) { p.minlpPresolveDisaggregateConstraints = true; }, true,
       "FBBT VFIX DUPF DUPR ICTR BIGB SLAK OBJV CMMA PWPR COEF SLOK QUAD FBBT DBBT IMMF VFIX ICTR CKNP",
       "FBBT VFIX DUPF DUPR ICTR INVP NCHG AFFI AXBY BIGB AGGR SLAK OBJV L2X2 CMMA PWPR COEF SLOK DSGR QUAD FBBT "
       "DBBT IMMF VFIX ICTR",
       "FBBT CTGT BPRB OBJI OBJP IPRB FPRB VFIX DUPF DUPR ICTR INVP NCHG AFFI AXBY BIGB AGGR SLAK OBJV L2X2 CMMA "
       "PWPR COEF SLOK DSGR QUAD FBBT DBBT IMMF VFIX RLIN ICTR",
       "TRSQ"},
  };
  for (const SlotCase& c : cases) {
    Driver d;
    c.setting(d.parameters);
    // This must be set before the sequences are built: with everything off, the linearization slot
    // is "QLIN FBBT" for false and empty for true.
    d.model.keepQuadratic = c.quadratic;
    d.registerAll();
    Presolver& p = d.start();
    EXPECT_EQ(codesOf(*p.buildMipSequence()), c.mip) << c.name;
    EXPECT_EQ(codesOf(*p.buildMainSequence()), c.main) << c.name;
    EXPECT_EQ(codesOf(*p.buildProbingSequence()), c.probing) << c.name;
    EXPECT_EQ(codesOf(*p.buildLinearizationSequence()), c.linearization) << c.name;
  }
}

// Codes without an action in this build are traced in their places, from
// verbosity 6, and leave no entry in the sequence.
TEST(PresolveDriverTest, UnavailableActionsAreTracedInTheirSlots) {
  // The two levels on either side of the threshold: the sequence must be the same at both, and
  // only the trace may differ.
  for (const int level : {5, 6}) {
    Driver d;
    allSwitchesOff(d.parameters);
    // With level 1 the probing slot asks for FBBT, OBJI, OBJP, BIGB and FBBT. Only BIGB has a
    // factory, so four lines are expected, with FBBT named twice because it fills two places.
    d.parameters.abbtLevel = 1;
    d.factories.actions["BIGB"] = [&d](const NlpParameters&) {
      return std::make_unique<LoggingAction>("BIGB", &d.log, nullptr);
    };
    d.model.setTraceLevel(level);
    TraceLog trace(d.model);
    Presolver& p = d.start();
    const auto probing = p.buildProbingSequence();
    EXPECT_EQ(codesOf(*probing), "BIGB");
    const std::vector<std::string> expected =
        level < 6 ? std::vector<std::string>{}
                  : std::vector<std::string>{"[FBBT] not available\n", "[OBJI] not available\n",
                                             "[OBJP] not available\n", "[FBBT] not available\n"};
    EXPECT_EQ(trace.texts, expected) << "level " << level;
  }
}

// The selections: slots built once and shared; the linearization
// sequence runs around the probing one.
TEST(PresolveDriverTest, SelectionsAppendThePlanSlots) {
  Driver d;
  d.registerAll();
  Presolver& p = d.start();
  // The order of these four calls fixes the expected list: linearization appends slots 3, 2, 3,
  // main appends 1, probing appends 2, and mip appends 3, 0.
  p.selectLinearizationSequences();
  p.selectMainSequence();
  p.selectProbingSequence();
  p.selectMipSequences();
  // Comparing addresses rather than codes shows the sharing: slot 3 appears three times as the
  // same object. The list is taken after the selections, because they are what fills the plan's
  // slots.
  const std::vector<PresolveSequence*> expected = {d.plan.slots[3].get(), d.plan.slots[2].get(), d.plan.slots[3].get(),
                                                   d.plan.slots[1].get(), d.plan.slots[2].get(), d.plan.slots[3].get(),
                                                   d.plan.slots[0].get()};
  EXPECT_EQ(p.sequences, expected);
  for (const auto& slot : d.plan.slots) EXPECT_NE(slot, nullptr);
}

// The header: the model kind, then the column titles in their widths.
TEST(PresolveDriverTest, PresolveTableText) {
  for (const bool quadratic : {false, true}) {
    Driver d;
    d.model.keepQuadratic = quadratic;
    d.model.setTraceLevel(6);
    // Starts the solve clock now, so that the elapsed time in the row is small and fits its
    // column; a wider number would break the length check against the header.
    d.parameters.solveStartMicroseconds = statisticsClockMicroseconds();
    // Two spans of 4. The action below cuts the first to [1, 2], so the row must show the span sum
    // 1 + 4 = 5.
    for (int v = 0; v < 2; ++v) d.model.addFloatVariable(0.0, 4.0);
    TraceLog trace(d.model);
    Presolver& p = d.start();
    p.logHeader();
    ASSERT_EQ(trace.texts.size(), 2u);
    EXPECT_EQ(trace.texts[0], quadratic ? "Presolving quadratic model\n" : "Presolving linear model\n");
    const std::string header =
        "Module         lowerB        upperB     incumbent       spanSum      logVol      ticks    time     nbVar     "
        "nbCtr        nz   nbFixed\n";
    EXPECT_EQ(trace.texts[1], header);
    // A reducing action writes one row in the same columns.
    LoggingAction action("FBBT", nullptr, [](Presolver& presolver) { presolver.model.domain.tighten(0, 1.0, 2.0); });
    // Goes through execute, which writes the table row after the edit; the linearizeRelations test
    // covers an action applied without a row.
    action.execute(p);
    ASSERT_EQ(trace.texts.size(), 3u);
    const std::string& row = trace.texts[2];
    EXPECT_EQ(row.size(), header.size()) << row;
    // The module column is 7 wide and the next ones 14 each, so the two bounds end at 7 + 28, the
    // incumbent at 7 + 42, and the span sum follows. The time is found from the end: 8 for itself,
    // four columns of 10 and the newline make 49.
    EXPECT_EQ(row.substr(0, 7 + 28), "[FBBT]           -inf           inf") << row;
    EXPECT_EQ(row.substr(7 + 42, 14), "             5") << row;  // the span sum
    // The time column holds seconds with two decimals (their value depends
    // on the machine's load).
    EXPECT_TRUE(std::regex_match(row.substr(row.size() - 49, 8), std::regex(" *[0-9]+\\.[0-9]{2}"))) << row;
    // Below verbosity 6 nothing is written.
    d.model.setTraceLevel(5);
    // The row above is a reference into this vector, so its checks have to come before the clear.
    trace.texts.clear();
    p.logHeader();
    EXPECT_TRUE(trace.texts.empty());
  }
}

// A null line means that nothing may be written. The linearized flag changes the text only for a
// model that is not quadratic.
struct SummaryCase {
  bool quadratic;
  bool linearized;
  int level;
  const char* line;
};

TEST(PresolveDriverTest, SummaryLine) {
  const SummaryCase cases[] = {{false, false, 4, "Presolved linear model\n"},
                               {false, true, 4, "Linearized model\n"},
                               {true, true, 4, "Presolved quadratic model\n"},
                               {true, false, 4, "Presolved quadratic model\n"},
                               {false, false, 3, nullptr}};
  for (const SummaryCase& c : cases) {
    Driver d;
    d.model.keepQuadratic = c.quadratic;
    d.model.setTraceLevel(c.level);
    TraceLog trace(d.model);
    d.start().logSummary(c.linearized);
    if (c.line == nullptr) {
      EXPECT_TRUE(trace.texts.empty());
      continue;
    }
    // The line, then the model's own summary report.
    ASSERT_EQ(trace.texts.size(), 2u) << c.line;
    EXPECT_EQ(trace.texts[0], c.line);
  }
}

// Switched off, the driver changes nothing and logs nothing.
TEST(PresolveDriverTest, DisabledPresolveOnlyAccountsItsTime) {
  Driver d;
  d.parameters.minlpPresolveEnabled = false;
  // With presolve enabled a nonzero seed would run PERM, which is registered, so the empty log
  // also shows that the permutation is skipped.
  d.parameters.minlpSeed = 5;
  d.registerAll();
  d.model.addFloatVariable(0.0, 1.0);
  d.model.setTraceLevel(10);
  TraceLog trace(d.model);
  Presolver& p = d.start();
  p.selectMainSequence();
  // Starting from 17 rather than 0 tests that the elapsed time is added: a run that overwrote the
  // counter with a shorter time would fall below it. The upper limit leaves ample room for a slow
  // machine.
  d.statistics.time.presolve = 17;
  p.run();
  EXPECT_TRUE(trace.texts.empty());
  EXPECT_TRUE(d.log.empty());
  EXPECT_EQ(d.statistics.presolve.npass, 0);
  EXPECT_EQ(d.statistics.presolve.bound, -1e250);
  EXPECT_GE(d.statistics.time.presolve, 17);
  EXPECT_LT(d.statistics.time.presolve, 17 + 1000000);
}

// A nonzero seed executes one permuter before the sequences; an
// inconsistency ends the sequence loop, empties the initial solutions and
// still stores the bound and logs the summary.
TEST(PresolveDriverTest, SeedPermutesOnceAndInconsistencyEndsTheRun) {
  Driver d;
  allSwitchesOff(d.parameters);
  d.parameters.minlpSeed = 9;
  d.model.keepQuadratic = false;
  d.model.addFloatVariable(0.0, 1.0);
  // A value that differs from the untouched statistic of -1e250, so that a stored bound can be
  // told from one that was not written.
  d.model.domain.objectiveLowerBound = -3.5;
  d.edits["BIGB"] = [](Presolver& presolver) { presolver.model.domain.tighten(0, 2.0, 3.0); };
  d.registerAll();
  int cleanUps = 0;
  d.factories.cleanUp = [&cleanUps](Presolver&) { ++cleanUps; };
  d.model.setTraceLevel(4);
  TraceLog trace(d.model);
  Presolver& p = d.start();
  // One value for one variable, so the size is right and the start can only be emptied by the
  // inconsistency. The edit of BIGB causes it: [0, 1] and [2, 3] do not meet.
  p.initialSolutions.push_back(std::vector<double>{0.5});
  p.selectMainSequence();
  p.selectProbingSequence();
  p.run();
  // The main slot is FBBT, BIGB, FBBT here. The second FBBT and the whole probing slot are missing
  // from the log because the run stops right after BIGB.
  EXPECT_EQ(d.log, (std::vector<std::string>{"PERM", "FBBT", "BIGB"}));
  EXPECT_EQ(cleanUps, 2);  // before the first sequence and after the reducing BIGB
  EXPECT_FALSE(d.model.domain.consistent);
  EXPECT_FALSE(p.initialSolutions[0].has_value());
  EXPECT_EQ(d.statistics.presolve.bound, -3.5);
  EXPECT_EQ(d.statistics.presolve.npass, 1);
  ASSERT_FALSE(trace.texts.empty());
  EXPECT_EQ(trace.texts[0], "Presolved linear model\n");
}

// A small mixed-integer model: b binary, x in [0, 10], y integer in
// [0, 3]; x + y <= 5 and x - 2 y <= 0 and x - b <= 3; minimise x - b.
void buildCarryModel(FactoredModel& model) {
  model.addIntVariable(0.0, 1.0);
  model.addFloatVariable(0.0, 10.0);
  model.addIntVariable(0.0, 3.0);
  QuadraticExpression objective;
  // Indices follow the order of the additions: 0 is b, 1 is x, 2 is y. Tests refer to the
  // variables by these numbers, and a variable added later gets index 3.
  objective.linearTerms = {{0, -1.0}, {1, 1.0}};
  model.objective = SparseQuadraticFunction(objective);
  // A linear expression is held to be at most 0, so the right-hand side moves into the constant: x
  // + y <= 5 is written as x + y - 5.
  model.addLinearIneq(LinearExpression{{{1, 1.0}, {2, 1.0}}, -5.0});
  model.addLinearIneq(LinearExpression{{{1, 1.0}, {2, -2.0}}, 0.0});
  model.addLinearIneq(LinearExpression{{{0, -1.0}, {1, 1.0}}, -3.0});
  model.keepQuadratic = false;
  model.finalize();
}

bool feasibleIn(FactoredModel& model, const std::vector<double>& point) {
  // Must come first: the loop below indexes the point by the model's variables.
  if (point.size() != model.nbVariables) return false;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    // Written as a negated conjunction so that a NaN value, for which both comparisons are false,
    // is rejected.
    if (!(point[v] >= model.domain.lowerBounds[v] - 1e-9 && point[v] <= model.domain.upperBounds[v] + 1e-9)) {
      return false;
    }
  }
  return model.computeViolationStats(point).nbViolations == 0;
}

struct CarryCase {
  const char* name;
  std::function<void(Presolver&)> select;
};

// A feasible start of the original model stays feasible for the presolved
// model after each selection of sequences whose actions tighten bounds
// validly and split the binary into two values with a new variable.
TEST(PresolveDriverTest, FeasibleStartStaysFeasibleThroughEverySequence) {
  const CarryCase cases[] = {
      {"main", [](Presolver& p) { p.selectMainSequence(); }},
      {"probing", [](Presolver& p) { p.selectProbingSequence(); }},
      {"linearization", [](Presolver& p) { p.selectLinearizationSequences(); }},
      {"mip", [](Presolver& p) { p.selectMipSequences(); }},
  };
  // Each start meets the three rows, and some meet one exactly: (0, 3, 2) has x + y = 5 and x - b
  // = 3. A reduction that cuts too much would therefore lose it.
  const std::vector<std::vector<double>> starts = {{1.0, 2.0, 1.0}, {0.0, 0.0, 0.0}, {1.0, 3.0, 2.0}, {0.0, 3.0, 2.0}, {0.0, 2.5, 2.0}};
  for (const CarryCase& c : cases) {
    for (const auto& start : starts) {
      Driver d;
      buildCarryModel(d.model);
      ASSERT_TRUE(feasibleIn(d.model, start)) << c.name << " start " << start[0] << " " << start[1] << " " << start[2];
      // Valid reductions: x - b <= 3 gives x <= 4; b takes 0 or 1, once
      // per presolve whichever action comes first.
      d.edits["FBBT"] = [](Presolver& presolver) { presolver.model.domain.tighten(1, 0.0, 4.0); };
      // Tightening x to the same interval again changes nothing, so it does no harm that several
      // entries carry this edit.
      d.edits["TRSQ"] = d.edits["FBBT"];
      // Each action holds its own copy of the edit, and VFIX stands twice in the main slot. The
      // flag is shared through a pointer so that the copies split b once; otherwise a second new
      // variable would appear.
      auto split = std::make_shared<bool>(false);
      d.edits["VFIX"] = [split](Presolver& presolver) {
        if (!*split) presolver.restrictToTwoValues(0, 0.0, 1.0);
        *split = true;
      };
      // The linearization slot has no VFIX, so QLIN does the split there. Under the mip selection
      // QLIN comes first and the later VFIX finds the flag set.
      d.edits["QLIN"] = d.edits["VFIX"];
      d.registerAll();
      d.model.setTraceLevel(6);
      TraceLog trace(d.model);
      Presolver& p = d.start();
      p.initialSolutions.push_back(start);
      c.select(p);
      p.run();
      std::ostringstream instance;
      instance << c.name << " start (" << start[0] << ", " << start[1] << ", " << start[2] << ")";
      ASSERT_TRUE(d.model.domain.consistent) << instance.str();
      ASSERT_TRUE(p.initialSolutions[0].has_value()) << instance.str();
      const std::vector<double>& carried = *p.initialSolutions[0];
      // The three variables of the model and the one added by the single split.
      EXPECT_EQ(d.model.nbVariables, 4u) << instance.str();
      EXPECT_EQ(d.model.domain.upperBounds[1], 4.0) << instance.str();
      EXPECT_TRUE(feasibleIn(d.model, carried)) << instance.str();
      EXPECT_EQ(carried[3], start[0]) << instance.str();  // the new variable equals b
      std::ostringstream line;
      // The objective is x - b, so the start (0, 2.5, 2) must give the text 2.5. It is searched
      // for among the lines because table rows are traced as well.
      line << "Initial solution feasible in FM with value " << start[1] - start[0] << '\n';
      EXPECT_NE(std::find(trace.texts.begin(), trace.texts.end(), line.str()), trace.texts.end()) << instance.str();
    }
  }
}

// A start of the wrong size is emptied before the sequences run; one whose
// forward mapping cannot compute a new free variable is emptied after
// them, with its trace line.
TEST(PresolveDriverTest, UnmappableStartsAreEmptied) {
  for (const bool freeVariable : {false, true}) {
    Driver d;
    buildCarryModel(d.model);
    // The new variable has no rule that gives it a value from the old ones, so a start cannot be
    // extended to it.
    if (freeVariable) d.edits["FBBT"] = [](Presolver& presolver) { presolver.addIntegerVariable(); };
    d.registerAll();
    d.model.setTraceLevel(6);
    TraceLog trace(d.model);
    Presolver& p = d.start();
    // The model has three variables: three values fit and reach the mapping, two do not.
    p.initialSolutions.push_back(freeVariable ? std::vector<double>{1.0, 2.0, 1.0} : std::vector<double>{1.0, 2.0});
    // An entry that is empty from the beginning must stay empty and add no trace line; the count
    // below is 1 and 0, not one more.
    p.initialSolutions.push_back(std::nullopt);
    p.selectMainSequence();
    p.run();
    // FBBT stands twice in the main slot and each entry adds a variable, giving 3 + 2. The Driver
    // has no variable cleaner here that would remove them.
    EXPECT_EQ(d.model.nbVariables, freeVariable ? 5u : 3u);  // one per FBBT entry
    EXPECT_FALSE(p.initialSolutions[0].has_value()) << freeVariable;
    EXPECT_FALSE(p.initialSolutions[1].has_value()) << freeVariable;
    const auto lines = std::count(trace.texts.begin(), trace.texts.end(), "No initial solution in FM\n");
    EXPECT_EQ(lines, freeVariable ? 1 : 0);
  }
}

struct StartCase {
  const char* name;
  std::vector<double> point;
  int level;
  const char* line;
};

// The start's line: infeasible for a violated bound, integrality, row or
// relation, else feasible with the objective value; nothing below 6.
TEST(PresolveDriverTest, InitialSolutionLine) {
  // Points are (b, x, y, w). Apart from the relation case, w equals x y, so that only the named
  // cause makes a point infeasible: for the fractional integer, 2 times 1.5 is 3 and all rows
  // hold.
  const StartCase cases[] = {
      {"feasible", {1.0, 2.0, 1.0, 2.0}, 6, "Initial solution feasible in FM with value 1\n"},
      {"below a bound", {1.0, -0.5, 1.0, -0.5}, 6, "Initial solution infeasible in FM\n"},
      {"fractional integer", {1.0, 2.0, 1.5, 3.0}, 6, "Initial solution infeasible in FM\n"},
      {"violated row", {0.0, 3.5, 2.0, 7.0}, 6, "Initial solution infeasible in FM\n"},
      {"violated relation", {1.0, 2.0, 1.0, 2.5}, 6, "Initial solution infeasible in FM\n"},
      {"quiet below verbosity 6", {1.0, 2.0, 1.0, 2.0}, 5, nullptr},
  };
  for (const StartCase& c : cases) {
    Driver d;
    buildCarryModel(d.model);
    // The range is wide enough that the bounds of w do not decide any of these cases.
    d.model.addFloatVariable(-100.0, 100.0);
    d.model.addBilinearRelation(3, 1, 2);  // w = x y
    d.model.setTraceLevel(c.level);
    TraceLog trace(d.model);
    d.start().logInitialSolution(c.point);
    if (c.line == nullptr) {
      EXPECT_TRUE(trace.texts.empty()) << c.name;
    } else {
      EXPECT_EQ(trace.texts, std::vector<std::string>{c.line}) << c.name;
    }
  }
}

// The relation linearization pass: the full linearizer applied directly
// (no execution counted, no table row), the clean-up, the starts carried
// or emptied, and the summary of a linearized model.
TEST(PresolveDriverTest, LinearizeRelationsOutsideTheSequences) {
  for (const bool inconsistent : {false, true}) {
    Driver d;
    buildCarryModel(d.model);
    int cleanUps = 0;
    d.factories.cleanUp = [&cleanUps](Presolver&) { ++cleanUps; };
    d.factories.fullRelationLinearizer = [&](const NlpParameters&) {
      // The linearizer is applied with an execution count of zero, so its edit takes effect. It
      // splits b in both cases and, in the inconsistent one, also asks for x in [20, 30] although
      // x is at most 10.
      auto action = std::make_unique<LoggingAction>("RLIN", &d.log, [inconsistent](Presolver& presolver) {
        presolver.restrictToTwoValues(0, 0.0, 1.0);
        if (inconsistent) presolver.model.domain.tighten(1, 20.0, 30.0);
      });
      return action;
    };
    d.model.setTraceLevel(6);
    TraceLog trace(d.model);
    Presolver& p = d.start();
    p.initialSolutions.push_back(std::vector<double>{1.0, 2.0, 1.0});
    p.linearizeRelations();
    EXPECT_EQ(d.log, std::vector<std::string>{"RLIN"});
    EXPECT_EQ(cleanUps, 1);
    // The single record comes from the split; tightening bounds adds none.
    EXPECT_EQ(d.postsolve.size(), 1u);
    ASSERT_FALSE(trace.texts.empty());
    // Six letters tell the first line apart: "Initial solution ..." when the start was carried, or
    // directly "Linearized model" when it was emptied, so no line is written for a lost start.
    EXPECT_EQ(trace.texts[0].substr(0, 6), inconsistent ? "Linear" : "Initia");
    EXPECT_NE(std::find(trace.texts.begin(), trace.texts.end(), "Linearized model\n"), trace.texts.end());
    EXPECT_EQ(p.initialSolutions[0].has_value(), !inconsistent);
    if (!inconsistent) {
      // The start (1, 2, 1) gains a fourth value, 1, which is the value of b.
      EXPECT_EQ(*p.initialSolutions[0], (std::vector<double>{1.0, 2.0, 1.0, 1.0}));
    }
  }
  // Without a linearizer in the build the pass says so and goes on.
  Driver d;
  // This Driver has no factories, and the line about the absent action appears only from verbosity
  // 6.
  d.model.setTraceLevel(6);
  TraceLog trace(d.model);
  d.start().linearizeRelations();
  ASSERT_FALSE(trace.texts.empty());
  EXPECT_EQ(trace.texts[0], "[RLIN] not available\n");
}

// With the library's own table: a round that leaves a new variable unused
// is followed by the variable cleaner, which removes it again; the start
// is carried through both records and maps back to itself.
TEST(PresolveDriverTest, VariableCleanerRemovesWhatARoundLeftUnused) {
  Driver d;
  buildCarryModel(d.model);
  d.factories = standardPresolveActions();
  // The order matters: the assignment above replaces the whole table, so registering first would
  // lose the logging actions. Registering now overrides the listed codes and keeps the library's
  // cleaner.
  d.registerAll();
  d.edits["FBBT"] = [](Presolver& presolver) { presolver.addIntegerVariable(); };
  Presolver& p = d.start();
  const std::vector<double> start = {1.0, 2.0, 1.0};
  p.initialSolutions.push_back(start);
  p.selectMainSequence();
  p.run();
  ASSERT_TRUE(d.model.domain.consistent);
  // The two FBBT entries of the main slot raised the count to 5; the cleaner brings it back to 3.
  EXPECT_EQ(d.model.nbVariables, 3u);
  EXPECT_EQ(d.statistics.presolve.npass, 2);
  EXPECT_GE(d.postsolve.size(), 3u);  // two new variables, then the cleaner's records
  ASSERT_TRUE(p.initialSolutions[0].has_value());
  EXPECT_EQ(*p.initialSolutions[0], start);
  EXPECT_TRUE(feasibleIn(d.model, *p.initialSolutions[0]));
  // The postsolve changes the vector in place, so it works on a copy of the carried start.
  std::vector<double> back = *p.initialSolutions[0];
  d.postsolve.postsolve(d.model, back);
  // Compared exactly: adding and removing unused variables must not disturb the other values, even
  // by rounding.
  EXPECT_EQ(back, start);
}

}  // namespace vorlan::PresolveDriverTest
