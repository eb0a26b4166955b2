/*
 * Builds small optimisation models, gives them a solution, and compares the text of the solver's
 * reports with expected strings, mostly byte for byte. ReportSolver supplies the model, the
 * solution and the statistics, while LogCapture supplies a logger whose output lands in a string.
 * A typical test adds expressions and objectives, closes the model with a solution, sets values
 * and then dual bounds, prints one report and takes the captured text. Most tests loop over a
 * table of cases and build a new solver and a new capture for each, so no state passes from one
 * case to the next. Some tests print before closing on purpose, to pin what a report leaves out
 * while the model is open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_solver_reports_test {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A solver whose tests build the model through model(), then close it with
// a solution and install statistics of their choice.
class ReportSolver : public TestSolver {
public:
  using BSolver::setSolution;

  // Installs the statistics that the reports read. The 3 seconds and 1234 iterations set here
  // reappear in the expected final reports as "1234 iterations performed in 3 seconds", so
  // changing them breaks those strings.
  ReportSolver() {
    auto statistics = std::make_unique<BMapAttributes>(this);
    statistics->addInt("runningTime", 3).addLlong("nbIterations", 1234).addLlong("nbMoves", 0);
    statistics->addLlong("nbImprovingMoves", 0).addDouble("percentInfeasibleMoves", 0);
    statistics->addDouble("percentAcceptedMoves", 0);
    // The raw pointer has to be taken before the move below, because the unique_ptr is null
    // afterwards. It lets tests change single values while the solver holds the object.
    statistics_ = statistics.get();
    setStatistics(std::move(statistics));
  }

  // Dereferences without a check, so it must not be called after dropStatistics().
  BMapAttributes& stats() { return *statistics_; }
  // Leaves the solver without statistics and clears the alias as well, so that no pointer to the
  // old object stays behind.
  void dropStatistics() {
    statistics_ = nullptr;
    setStatistics(nullptr);
  }

  // The bounds are constant expressions and the decision's operands. With two different bounds,
  // one such decision adds three expressions, which is why the header tests expect "expressions =
  // 3, decisions = 1".
  std::uint32_t intDecision(std::int64_t lo = 0, std::int64_t hi = 10) {
    return node(op::kInt, {model().intConstant(lo), model().intConstant(hi)});
  }
  std::uint32_t floatDecision(double lo = -10, double hi = 10) {
    return node(op::kFloat, {model().doubleConstant(lo), model().doubleConstant(hi)});
  }
  std::uint32_t boolDecision() { return node(op::kBool, {}); }
  // Operands are attached in the order given, which matters for kGeq: {x, bound} has to mean x >=
  // bound. The result is the index by which the model refers to the new expression.
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model().createExpression(code);
    for (std::uint32_t x : operands) model().addOperand(e, x);
    return e;
  }
  // A constraint x >= bound.
  std::uint32_t atLeast(std::uint32_t x, std::int64_t bound) {
    // The comparison is at first an ordinary expression; it restricts solutions through the
    // addConstraint call that follows.
    const std::uint32_t c = node(op::kGeq, {x, model().intConstant(bound)});
    model().addConstraint(c);
    return c;
  }

  // Ends the building phase, so all expressions, objectives, names and thresholds have to be added
  // before it. The model is closed first and the solution is then built from it. The returned
  // reference points to the solver's own solution, so values set through it show up in later
  // reports.
  BSolution& closeWithSolution() {
    model().close();
    setSolution(std::make_unique<BSolution>(model()));
    return *solution();
  }
  // Dual bounds with one value per objective (infeasibility `inconsistencies`).
  void setDualBounds(const std::vector<double>& values, std::uint32_t inconsistencies = 0) {
    // Starts from the model's own initial bounds, so an empty list of values leaves each objective
    // at its initial bound.
    BDualBounds dual(model());
    // Bounds are passed as doubles for integer objectives too; several tests give {5} for an
    // integer decision.
    for (std::uint32_t i = 0; i < values.size(); ++i) dual.setDouble(i, values[i]);
    dual.setInfeasibility(inconsistencies);
    // Needs an existing solution, hence a call to closeWithSolution() beforehand.
    solution()->setDualBounds(dual);
  }

private:
  BMapAttributes* statistics_ = nullptr;
};

// A logger writing into a string, at `level` with message level 1.
struct LogCapture {
  explicit LogCapture(std::int32_t level, ColourMode mode = ColourMode::None) : logger(level, 1) {
    logger.addTarget(&buffer, mode);
  }
  // Empties the buffer after reading it, so that a second report printed through the same logger
  // can be compared on its own.
  std::string take() {
    std::string text = buffer.str();
    buffer.str("");
    return text;
  }

  // The logger holds the address of this buffer. Being declared first, the buffer is constructed
  // before the logger and destroyed after it; swapping the two fields would leave the logger with
  // a dead target during destruction.
  std::stringbuf buffer;
  ConsoleLogger logger;
};

// `text` right-aligned in an objective column.
std::string column(const std::string& text) {
  // Columns are 12 characters wide: "5" gets 11 spaces, and "-1.23457e+06", exactly 12 long, gets
  // none. The min keeps the unsigned subtraction from wrapping around for longer text.
  return std::string(12 - std::min<std::size_t>(12, text.size()), ' ') + text;
}

// --- parameter block ---

TEST(BSolverReportsTest, ParameterBlockLayoutFollowsVerbosityAndSetMarks) {
  // Lies in the test's temporary directory, because setting the parameter may create the file. It
  // is removed after the loop.
  const std::string logFile = ::testing::TempDir() + "BSolverReportsTest.log";
  struct Case {
    const char* label;
    std::int32_t verbosity;
    // Runs after the verbosity has been set and before anything is printed. It sees a plain
    // BSolver, so the cases use its public interface and not the helpers of ReportSolver.
    std::function<void(BSolver&)> setUp;
    std::string expected;
  };
  // At verbosity 1 the block shows the two limits plus whatever was set explicitly; at verbosity 2
  // it shows the ordinary parameters whether set or not. What counts is being set, not differing
  // from the default: a gap limit of 0.0001 is printed once it is assigned. An empty log file name
  // prints nothing even though it was set.
  const Case cases[] = {
      {"defaults at verbosity 1", 1, [](BSolver&) {}, "Param:  no time limit, no iteration limit\n\n"},
      {"defaults at verbosity 2", 2, [](BSolver&) {},
       "Param:\n"
       "  no time limit, no iteration limit, nb threads = 0\n"
       "  nb displayed objectives = 7, nb displayed violated constraints = 6, warning level = 1\n"
       "  seed = 0, annealing level = 1, time between displays = 1\n"
       "  time between ticks = 1, iterations between ticks = 10000\n"
       "\n"},
      {"seed set", 1, [](BSolver& s) { s.parameters().setInt("seed", 3); },
       "Param:  no time limit, no iteration limit, seed = 3\n\n"},
      {"four items set", 1,
       [](BSolver& s) {
         // The parameters are set in the reverse of the order in which they are printed, which
         // shows that the layout fixes the order. Together with the two limits they make six
         // items, filling two lines of three, the second indented to line up under the first.
         s.parameters().setInt("timeBetweenTicks", 5);
         s.parameters().setInt("annealingLevel", 4);
         s.parameters().setInt("seed", 3);
         s.parameters().setInt("warningLevel", 2);
       },
       "Param:  no time limit, no iteration limit, warning level = 2\n"
       "        seed = 3, annealing level = 4, time between ticks = 5\n\n"},
      {"limits", 1,
       [](BSolver& s) {
         s.parameters().setInt("timeLimit", 60);
         s.parameters().setLlong("iterationLimit", 1000);
         s.parameters().setDouble("gapLimit", 0.01);
       },
       "Param:  time limit = 60 sec, iteration limit = 1000, gap limit = 0.01\n\n"},
      {"gap limit at its default but set", 1, [](BSolver& s) { s.parameters().setDouble("gapLimit", 0.0001); },
       "Param:  no time limit, no iteration limit, gap limit = 0.0001\n\n"},
      {"log file", 1, [&](BSolver& s) { s.parameters().setString("logFile", logFile); },
       "Param:  no time limit, no iteration limit, log file = " + logFile + "\n\n"},
      {"empty log file", 2, [](BSolver& s) { s.parameters().setString("logFile", ""); },
       "Param:\n"
       "  no time limit, no iteration limit, nb threads = 0\n"
       "  nb displayed objectives = 7, nb displayed violated constraints = 6, warning level = 1\n"
       "  seed = 0, annealing level = 1, time between displays = 1\n"
       "  time between ticks = 1, iterations between ticks = 10000\n"
       "\n"},
      {"advanced parameters", 1,
       [](BSolver& s) {
         // The thread count joins the first block. The other two parameters open an advanced
         // block, which is absent from the cases that set none of its parameters, even at
         // verbosity 2.
         s.parameters().setInt("nbThreads", 2);
         s.parameters().setInt("timeSchedulerMicrosSlice", 1000);
         s.parameters().setBool("reordererEnabled", true);
       },
       "Param:  no time limit, no iteration limit, nb threads = 2\n\n"
       "Advanced params:\n"
       "  timeSchedulerMicrosSlice = 1000\n"
       "  reordererEnabled = true\n"
       "\n"},
      {"phase limits", 1,
       [](BSolver& s) {
         // The limits of the phases replace the solver's own one: 10 + 20 = 30 seconds are
         // printed, not 60.
         s.parameters().setInt("timeLimit", 60);
         s.addPhase().params().setInt("timeLimit", 10);
         s.addPhase().params().setInt("timeLimit", 20);
       },
       "Param:  time limit = 30 sec, no iteration limit\n\n"},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    solver.parameters().setInt("verbosity", c.verbosity);
    c.setUp(solver);
    // The logger gets the same level as the parameter. Both matter, since a logger at level 0
    // stays silent however high the verbosity parameter is.
    LogCapture log(c.verbosity);
    // The report hands back the logger it was given, so calls can be chained.
    EXPECT_EQ(&solver.printParams(log.logger), &log.logger);
    EXPECT_EQ(log.take(), c.expected) << c.label;
  }
  // The result is ignored on purpose: it makes no difference here whether the file was ever
  // created.
  std::remove(logFile.c_str());
}

// Bold and underline codes wrap the heading word alone; the reset comes before the colon, so the
// rest of the line stays plain.
TEST(BSolverReportsTest, ParameterBlockHeadingsAreStyled) {
  ReportSolver solver;
  solver.parameters().setInt("timeSchedulerMicrosSlice", 1000);
  LogCapture log(1, ColourMode::ColoursOnly);
  solver.printParams(log.logger);
  EXPECT_EQ(log.take(),
            "\x1b[1m\x1b[4mParam\x1b[0m:  no time limit, no iteration limit\n\n"
            "\x1b[1m\x1b[4mAdvanced params\x1b[0m:\n"
            "  timeSchedulerMicrosSlice = 1000\n\n");
}

// At this level the advanced block lists the whole parameter set, so the test samples a few lines
// and counts the rest instead of spelling out the full text, which would change with each new
// parameter.
TEST(BSolverReportsTest, HighVerbosityListsEveryParameterByGroup) {
  ReportSolver solver;
  solver.parameters().setInt("verbosity", 27);
  solver.parameters().setInt("timeSchedulerMicrosSlice", 1000);
  LogCapture log(27);
  solver.printParams(log.logger);
  const std::string text = log.take();

  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // An assertion that ends the test, because the fixed indices below would otherwise read past the
  // end of the vector.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[1], "  no time limit, no iteration limit, nb threads = 0");
  EXPECT_EQ(lines[4], "  time between ticks = 1, iterations between ticks = 10000");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Advanced params:");
  EXPECT_EQ(lines[7], "      seed = 0");  // the public group has no title
  // The M marks parameters that were set explicitly. This one was, whereas the seed above was not
  // and has blanks in the same place, which keeps the names aligned.
  EXPECT_NE(text.find("\n    M verbosity = 27\n"), std::string::npos);
  EXPECT_NE(text.find("\n\n  Main\n"), std::string::npos);
  EXPECT_NE(text.find("\n    M timeSchedulerMicrosSlice = 1000\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  // Group titles come in byte order, each after an empty line, and every
  // parameter is listed once.
  std::vector<std::string> titles;
  std::size_t listed = 0;
  // Starts behind the "Advanced params:" heading at index 6, so lines[i - 1] exists. Exactly two
  // leading spaces mean a group title and four or more mean a parameter. Both "    M verbosity"
  // and "      seed" begin with four spaces, so marked and unmarked entries are counted alike.
  for (std::size_t i = 7; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      EXPECT_EQ(lines[i - 1], "") << line;
      titles.push_back(line.substr(2));
    } else if (line.rfind("    ", 0) == 0) {
      ++listed;
    }
  }
  std::vector<std::string> names;
  solver.parameters().getNames(names);
  // A parameter left out or listed twice would make the two counts differ.
  EXPECT_EQ(listed, names.size());
  EXPECT_FALSE(titles.empty());
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
}

// --- phases block ---

TEST(BSolverReportsTest, PhasesBlockListsEveryPhase) {
  ReportSolver solver;
  solver.intDecision();
  solver.model().addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
  LogCapture log(1);
  solver.printPhases(log.logger);
  // The heading is printed even when there are no phases. The model is still open here, so this
  // report needs neither a closed model nor a solution.
  EXPECT_EQ(log.take(), "Phases:\n  (no phases)\n");

  solver.addPhase().params().setInt("timeLimit", 5);
  // A disabled phase is reported by that fact alone, without limits or objectives, but it keeps
  // its number in the list.
  solver.addPhase().params().setBool("enabled", false);
  solver.printPhases(log.logger);
  EXPECT_EQ(log.take(),
            "Phases:\n"
            "  Phase 0: time limit = 5 sec, no iteration limit, optimized objective = 0\n"
            "  Phase 1: phase disabled\n");
}

// --- objective lines ---

TEST(BSolverReportsTest, DirectionColumnsFollowTheDisplayedCount) {
  struct Case {
    std::vector<ObjectiveDirection> directions;
    std::int32_t displayed;
    std::string expected;
  };
  const auto min = ObjectiveDirection::Minimize;
  const auto max = ObjectiveDirection::Maximize;
  // The label is singular or plural by the number of objectives in the model, not by the number
  // displayed: two objectives with one column still read "directions". An ellipsis follows when
  // columns are left out, so ten objectives with a limit of 7 give seven columns and "...", and a
  // limit of 0 gives the ellipsis alone.
  const Case cases[] = {
      {{min}, 7, "[objective direction ]:     minimize"},
      {{max, min}, 7, "[objective directions]:     maximize |     minimize"},
      {{max, min}, 1, "[objective directions]:     maximize | ..."},
      {{min}, 0, "[objective direction ]:  | ..."},
      {std::vector<ObjectiveDirection>(10, min), 7,
       "[objective directions]:     minimize |     minimize |     minimize |     minimize |     minimize |"
       "     minimize |     minimize | ..."},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    for (ObjectiveDirection d : c.directions) solver.model().addObjective(solver.intDecision(), d);
    solver.parameters().setInt("nbDisplayedObjectives", c.displayed);
    LogCapture log(1);
    solver.printObjectiveDirections(log.logger);
    // The line has no trailing newline; the solve header supplies it between the objective lines.
    EXPECT_EQ(log.take(), c.expected);
  }
}

// A name longer than 12 characters is cut to its first ten plus "..", which fills the column
// exactly, while a name of 12 stays whole. A missing name and one with bytes outside ASCII both
// show as "--". The byte 0x7f still counts as printable.
TEST(BSolverReportsTest, ObjectiveNamesAreShortenedOrReplaced) {
  ReportSolver solver;
  const char* names[] = {"abcdefghijklmnopqrstuv", "twelve_chars", "caf\xc3\xa9", nullptr, "del\x7f"};
  for (const char* name : names) {
    const std::uint32_t x = solver.intDecision();
    if (name != nullptr) solver.model().setName(x, name);
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
  }
  EXPECT_FALSE(solver.anyObjectiveNamed());  // the model is open
  solver.closeWithSolution();
  EXPECT_TRUE(solver.anyObjectiveNamed());
  EXPECT_EQ(solver.objectiveNamesText(), "abcdefghij.. | twelve_chars |           -- |           -- |         del\x7f");

  // hasPrintableName takes the index of an expression, not the position of an objective, so the
  // positions are translated through this list.
  const std::vector<std::uint32_t>& objectives = solver.model().objectives();
  EXPECT_TRUE(solver.hasPrintableName(objectives[0]));
  EXPECT_FALSE(solver.hasPrintableName(objectives[2]));
  EXPECT_FALSE(solver.hasPrintableName(objectives[3]));
  EXPECT_TRUE(solver.hasPrintableName(objectives[4]));

  // The columns stop at the smaller of the solution's objective count and the display limit. Here
  // 2 is below the default of 7, and the ellipsis appears because the model has five objectives;
  // further down the limit of 1 is the smaller one.
  solver.solution()->setObjectiveCount(2);  // a phase reports the leading objectives only
  EXPECT_EQ(solver.objectiveNamesText(), "abcdefghij.. | twelve_chars | ...");
  solver.parameters().setInt("nbDisplayedObjectives", 1);
  EXPECT_EQ(solver.objectiveNamesText(), "abcdefghij.. | ...");
}

// Whether any objective counts as named depends on the columns that would be shown. With one
// column only the unprintable name is in view, so the answer is false; the second column brings in
// "hidden" and makes it true.
TEST(BSolverReportsTest, NoObjectiveNamedWhenOnlyUnprintableNamesAreShown) {
  ReportSolver solver;
  const std::uint32_t unprintable = solver.intDecision();
  solver.model().setName(unprintable, "\xe2\x82\xac");
  const std::uint32_t hidden = solver.intDecision();
  solver.model().setName(hidden, "hidden");
  solver.model().addObjective(unprintable, ObjectiveDirection::Minimize);
  solver.model().addObjective(hidden, ObjectiveDirection::Minimize);
  solver.closeWithSolution();
  solver.parameters().setInt("nbDisplayedObjectives", 1);
  EXPECT_FALSE(solver.anyObjectiveNamed());
  solver.parameters().setInt("nbDisplayedObjectives", 2);
  EXPECT_TRUE(solver.anyObjectiveNamed());
}

TEST(BSolverReportsTest, ThresholdColumnsShowReachableThresholds) {
  ReportSolver solver;
  BModel& m = solver.model();
  m.addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
  // The range is widened so that the large threshold below lies inside it. That threshold,
  // 123456789012, is printed with six significant digits as 1.23457e+11.
  m.addObjective(solver.intDecision(0, 1000000000000), ObjectiveDirection::Maximize);
  m.addObjective(solver.floatDecision(), ObjectiveDirection::Maximize);
  m.addObjective(solver.floatDecision(), ObjectiveDirection::Minimize);
  m.addObjective(solver.boolDecision(), ObjectiveDirection::Maximize);
  m.addObjective(solver.intDecision(), ObjectiveDirection::Maximize);
  // Thresholds are addressed by objective position, and the setter follows the type of the
  // objective: integer for integer and boolean ones, double for floating-point ones. Positions 3
  // and 5 get none and show "--".
  m.setIntObjectiveThreshold(0, 5);
  m.setIntObjectiveThreshold(1, 123456789012);
  m.setDoubleObjectiveThreshold(2, 2.5);
  m.setIntObjectiveThreshold(4, 1);
  EXPECT_FALSE(solver.hasIntThreshold(0));  // the model is open
  EXPECT_FALSE(solver.hasDoubleThreshold(2));
  solver.closeWithSolution();
  LogCapture log(1);
  solver.printObjectiveThresholds(log.logger);
  EXPECT_EQ(log.take(),
            "[objective thresholds]:            5 |  1.23457e+11 |          2.5 |           -- |            1 |"
            "           --");
}

// A threshold at the infinity towards which the objective is optimised counts as no threshold:
// plus infinity when maximising, minus infinity when minimising. The opposite infinity is
// accepted, as the minimised cases with a positive infinity show.
TEST(BSolverReportsTest, ThresholdTestsRejectTheInfinityOfTheDirection) {
  struct Case {
    ObjectiveDirection direction;
    bool integral;
    double threshold;       // stored as an integer for an integral objective; NaN: none stored
    bool expected;
  };
  const auto min = ObjectiveDirection::Minimize;
  const auto max = ObjectiveDirection::Maximize;
  // Converting to double may round. The branches below therefore recognise the infinities by
  // comparing with this same double, and then store the integer constants themselves rather than a
  // value cast back.
  const double intMax = static_cast<double>(kIntPlusInfinity);
  const Case cases[] = {
      {max, true, intMax, false},
      {min, true, intMax, true},
      {min, true, -intMax, false},
      {max, true, 7, true},
      {max, true, kNaN, false},
      {max, false, kInfinity, false},
      {min, false, -kInfinity, false},
      {min, false, kInfinity, true},
      {min, false, 0.5, true},
      {min, false, kNaN, false},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    BModel& m = solver.model();
    m.addObjective(c.integral ? solver.intDecision() : solver.floatDecision(), c.direction);
    // NaN differs from every value including itself, so isnan is needed to detect the marker for
    // "store nothing".
    if (!std::isnan(c.threshold)) {
      if (!c.integral) {
        m.setDoubleObjectiveThreshold(0, c.threshold);
      } else if (c.threshold == intMax) {
        m.setIntObjectiveThreshold(0, kIntPlusInfinity);
      } else if (c.threshold == -intMax) {
        m.setIntObjectiveThreshold(0, kIntMinusInfinity);
      } else {
        m.setIntObjectiveThreshold(0, static_cast<std::int64_t>(c.threshold));
      }
    }
    solver.closeWithSolution();
    const bool actual = c.integral ? solver.hasIntThreshold(0) : solver.hasDoubleThreshold(0);
    EXPECT_EQ(actual, c.expected) << c.threshold << (c.direction == max ? " maximized" : " minimized");
  }
}

// Here the setters are really called, with values that stand for "undefined". The outcome is the
// same as with no threshold at all, for integer and double objectives alike.
TEST(BSolverReportsTest, ThresholdTestsRejectUndefinedAndNaNThresholds) {
  ReportSolver solver;
  BModel& m = solver.model();
  m.addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
  m.addObjective(solver.floatDecision(), ObjectiveDirection::Maximize);
  m.setIntObjectiveThreshold(0, kIntUndefined);
  m.setDoubleObjectiveThreshold(1, kNaN);
  solver.closeWithSolution();
  EXPECT_FALSE(solver.hasIntThreshold(0));
  EXPECT_FALSE(solver.hasDoubleThreshold(1));
}

// --- header ---

TEST(BSolverReportsTest, SolveHeaderOfAPlainModel) {
  ReportSolver solver;
  solver.model().addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
  solver.closeWithSolution();
  LogCapture log(1);
  solver.printSolveHeader(log.logger);
  // The three expressions are the decision and its two constant bounds. No line for names or
  // thresholds appears, since the objective has neither.
  EXPECT_EQ(log.take(),
            "Model:  expressions = 3, decisions = 1, constraints = 0, objectives = 1\n"
            "Param:  no time limit, no iteration limit\n"
            "\n"
            "[objective direction ]:     minimize\n");
}

// Prints the same header before and after closing. The name and the threshold are set from the
// start but add their lines only once the model is closed; the counts, parameters and phases read
// the same both times. The 10 seconds in the parameter line come from the phase.
TEST(BSolverReportsTest, SolveHeaderWithPhasesNamesAndThresholds) {
  ReportSolver solver;
  const std::uint32_t total = solver.intDecision();
  solver.model().setName(total, "total");
  solver.model().addObjective(total, ObjectiveDirection::Minimize);
  solver.model().setIntObjectiveThreshold(0, 5);
  solver.addPhase().params().setInt("timeLimit", 10);

  LogCapture log(1);
  solver.printSolveHeader(log.logger);  // open: neither names nor thresholds
  EXPECT_EQ(log.take(),
            "Model:  expressions = 3, decisions = 1, constraints = 0, objectives = 1\n"
            "Param:  time limit = 10 sec, no iteration limit\n"
            "\n"
            "Phases:\n"
            "  Phase 0: time limit = 10 sec, no iteration limit, optimized objective = 0\n"
            "\n"
            "[objective direction ]:     minimize\n");

  solver.closeWithSolution();
  solver.printSolveHeader(log.logger);
  EXPECT_EQ(log.take(),
            "Model:  expressions = 3, decisions = 1, constraints = 0, objectives = 1\n"
            "Param:  time limit = 10 sec, no iteration limit\n"
            "\n"
            "Phases:\n"
            "  Phase 0: time limit = 10 sec, no iteration limit, optimized objective = 0\n"
            "\n"
            "[objective direction ]:     minimize\n"
            "[objective name      ]:        total\n"
            "[objective threshold ]:            5\n");
}

TEST(BSolverReportsTest, HeaderLabelsOfSeveralObjectivesLineUp) {
  ReportSolver solver;
  for (const char* name : {"cost", "delay"}) {
    const std::uint32_t x = solver.intDecision();
    solver.model().setName(x, name);
    solver.model().addObjective(x, ObjectiveDirection::Maximize);
  }
  // One threshold is enough for the line to appear; the first objective then fills its column with
  // "--".
  solver.model().setIntObjectiveThreshold(1, 8);
  solver.closeWithSolution();
  LogCapture log(1);
  solver.printSolveHeader(log.logger);
  const std::string text = log.take();
  // The labels are padded to a common width, so the brackets and columns stand below each other.
  // The search is for these adjacent lines only, which keeps the test independent of the rest of
  // the header.
  EXPECT_NE(text.find("\n[objective directions]:     maximize |     maximize\n"
                      "[objective names     ]:         cost |        delay\n"
                      "[objective thresholds]:           -- |            8\n"),
            std::string::npos)
      << text;
}

// --- progress and gaps ---

TEST(BSolverReportsTest, GapTexts) {
  struct Case {
    double bound;  // of a minimized double objective whose value is 1
    std::string expected;
  };
  // With a value of 1, the distance to the bound is itself the relative gap. A distance of 5e-9 is
  // treated as zero, 5e-5 is 0.005% and falls under the smallest printed figure, and 0.123456
  // rounds to 12.35%. A bound of 0 gives exactly 100.00%, and one beyond zero is capped as ">
  // 100%".
  const Case cases[] = {
      {1, "0%"}, {1 - 5e-9, "0%"}, {1 - 5e-5, "< 0.01%"}, {1 - 0.123456, "12.35%"}, {0, "100.00%"}, {-1, "> 100%"},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    const std::uint32_t x = solver.floatDecision();
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
    solver.closeWithSolution().setDoubleChecked(x, 1);
    solver.setDualBounds({c.bound});
    // gapText gives the bare text for one objective, while gapsText pads it to the width of a
    // column.
    EXPECT_EQ(solver.gapText(0), c.expected) << c.bound;
    EXPECT_EQ(solver.gapsText(), column(c.expected)) << c.bound;
  }
}

TEST(BSolverReportsTest, ObjectiveValuesAndBoundsHideNoiseAroundZero) {
  struct Case {
    double value;
    std::string expected;
  };
  // The value -3e-13 is shown as a plain 0 without its minus sign, but 1e-11 is kept, so the
  // cut-off lies between those magnitudes. Other values get six significant digits.
  const Case cases[] = {{-3e-13, "0"}, {0, "0"}, {2.5, "2.5"}, {-1234567, "-1.23457e+06"}, {1e-11, "1e-11"}};
  for (const Case& c : cases) {
    ReportSolver solver;
    // The default range of -10 to 10 would not contain -1234567, so the domain is widened to hold
    // all the cases.
    const std::uint32_t x = solver.floatDecision(-1e7, 1e7);
    solver.model().addObjective(x, ObjectiveDirection::Maximize);
    solver.closeWithSolution().setDoubleChecked(x, c.value);
    // The bound equals the value, which lets one expected string serve both texts.
    solver.setDualBounds({c.value});
    EXPECT_EQ(solver.objectiveValuesText(), column(c.expected)) << c.value;
    EXPECT_EQ(solver.objectiveBoundsText(), column(c.expected)) << c.value;
  }
}

TEST(BSolverReportsTest, UndefinedIntegerObjectiveValueIsNaN) {
  ReportSolver solver;
  BModel& m = solver.model();
  // One undefined operand makes the whole sum undefined. The report then prints "nan" instead of
  // the integer that encodes the undefined state.
  const std::uint32_t undefined = solver.node(op::kSum, {solver.intDecision(), m.intConstant(kIntUndefined)});
  m.addObjective(undefined, ObjectiveDirection::Minimize);
  solver.closeWithSolution();
  EXPECT_EQ(solver.objectiveValuesText(), column("nan"));
}

TEST(BSolverReportsTest, StatusTextFollowsTheSolutionStatus) {
  ReportSolver solver;
  const std::uint32_t x = solver.intDecision();
  solver.atLeast(x, 4);
  solver.model().addObjective(x, ObjectiveDirection::Minimize);
  BSolution& solution = solver.closeWithSolution();
  // The value 2 breaks x >= 4. The infeasibility is 1 because one constraint is violated; it is
  // not the distance of 2 to the bound.
  solution.setIntChecked(x, 2);
  EXPECT_EQ(solver.statusText(), "No feasible solution found (infeas = 1)");
  solution.setIntChecked(x, 5);
  EXPECT_EQ(solver.statusText(), column("5"));  // feasible
  solver.setDualBounds({5});
  EXPECT_EQ(solver.statusText(), column("5"));  // optimal
  // Value and bound still agree, yet the inconsistency count carried by the dual bounds takes
  // precedence over the optimal status.
  solver.setDualBounds({5}, 1);
  EXPECT_EQ(solver.statusText(), "inconsistent");
}

TEST(BSolverReportsTest, ProgressLine) {
  struct Case {
    std::int32_t verbosity;
    std::int32_t seconds;
    std::int64_t iterations;
    double infeasiblePercent;
    double acceptedPercent;
    std::string expected;
  };
  // Seconds are padded to 3 characters and iterations to 7, and longer numbers widen their field
  // instead of being cut. The move statistics are shown at verbosity 17 but not at 1 or 2.
  // Percentages have one decimal, and small ones read "< 0.1%", including 0.1 itself as well as
  // 0.05.
  const Case cases[] = {
      {1, 3, 1234, 0, 0, "[  3 sec,    1234 itr]:            5"},
      {2, 12345, 123456789, 0, 0, "[12345 sec, 123456789 itr]:            5"},
      {17, 3, 1234, 12.34, 0.05,
       "[  3 sec,    1234 itr]:            5 || mov =    4321, inf =  12.3%, acc < 0.1%, imp =     42"},
      {17, 3, 1234, 0.1, 100,
       "[  3 sec,    1234 itr]:            5 || mov =    4321, inf < 0.1%, acc = 100.0%, imp =     42"},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    const std::uint32_t x = solver.intDecision();
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
    solver.closeWithSolution().setIntChecked(x, 5);
    solver.parameters().setInt("verbosity", c.verbosity);
    solver.stats().setInt("runningTime", c.seconds);
    solver.stats().setLlong("nbIterations", c.iterations);
    solver.stats().setLlong("nbMoves", 4321);
    solver.stats().setLlong("nbImprovingMoves", 42);
    solver.stats().setDouble("percentInfeasibleMoves", c.infeasiblePercent);
    solver.stats().setDouble("percentAcceptedMoves", c.acceptedPercent);
    LogCapture log(c.verbosity);
    solver.printProgress(log.logger);
    EXPECT_EQ(log.take(), c.expected);
  }
}

// The prefix can be built with no statistics object, and with the model still open and without a
// solution.
TEST(BSolverReportsTest, ProgressWithoutStatisticsReadsZeros) {
  ReportSolver solver;
  solver.dropStatistics();
  EXPECT_EQ(solver.progressPrefix(), "[  0 sec,       0 itr]");
}

// The closing bracket of the gap line has to sit under that of the progress line, whose width
// depends on the numbers in it. At 12345 seconds the time field grows from 3 to 5 characters, so
// the gap label gets two more spaces.
TEST(BSolverReportsTest, GapLineClosesItsBracketUnderTheProgressLine) {
  struct Case {
    std::int32_t objectives;
    std::int32_t seconds;
    std::string expected;
  };
  const Case cases[] = {
      {1, 3, "[ optimality gap     ]:           0%"},
      {2, 3, "[ optimality gaps    ]:           0% |           0%"},
      {1, 12345, "[ optimality gap       ]:           0%"},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    std::vector<double> bounds;
    std::vector<std::uint32_t> decisions;
    for (std::int32_t k = 0; k < c.objectives; ++k) {
      decisions.push_back(solver.intDecision());
      solver.model().addObjective(decisions.back(), ObjectiveDirection::Minimize);
      // The same 5 is given to each decision as its value further down, so every gap comes out as
      // 0%.
      bounds.push_back(5);
    }
    BSolution& solution = solver.closeWithSolution();
    for (std::uint32_t x : decisions) solution.setIntChecked(x, 5);
    solver.setDualBounds(bounds);
    solver.stats().setInt("runningTime", c.seconds);
    LogCapture log(1);
    solver.printGapLine(log.logger);
    const std::string gapLine = log.take();
    EXPECT_EQ(gapLine, c.expected);
    solver.printProgress(log.logger);
    const std::string progressLine = log.take();
    // Comparing with a real progress line checks the alignment itself, beyond the spaces counted
    // by hand in the table.
    EXPECT_EQ(gapLine.find(']'), progressLine.find(']')) << progressLine;
  }
}

// --- final report ---

TEST(BSolverReportsTest, FinalReportByStatus) {
  struct Case {
    const char* label;
    std::int64_t value;
    std::vector<double> dual;
    std::uint32_t inconsistencies;
    const char* name;
    std::string expected;
  };
  const std::string first = "1234 iterations performed in 3 seconds\n\n";
  // The status decides how much follows. Feasible and optimal solutions list objective, gap and
  // bounds, with a names line if an objective is named. An infeasible one gives the infeasibility
  // instead, and an inconsistent model ends right after its message. Without dual bounds the
  // minimised objective has a bound of -inf and a gap of 100.00%.
  const Case cases[] = {
      {"feasible", 5, {}, 0, nullptr,
       first + "Feasible solution: \n"
               "  obj    =            5\n"
               "  gap    =      100.00%\n"
               "  bounds =         -inf"},
      {"optimal and named", 5, {5}, 0, "total",
       first + "Optimal solution: \n"
               "  names  =        total\n"
               "  obj    =            5\n"
               "  gap    =           0%\n"
               "  bounds =            5"},
      {"infeasible", 2, {}, 0, nullptr,
       first + "Infeasible solution: \n"
               "No feasible solution found (infeas = 1)\n"},
      {"inconsistent", 5, {5}, 1, nullptr, first + "Inconsistent model."},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    const std::uint32_t x = solver.intDecision();
    // The constraint x >= 4 separates the cases: 5 satisfies it and 2 does not.
    solver.atLeast(x, 4);
    if (c.name != nullptr) solver.model().setName(x, c.name);
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
    solver.closeWithSolution().setIntChecked(x, c.value);
    // Skipped when a case has neither bounds nor inconsistencies, so that the solution keeps the
    // bounds it was created with.
    if (!c.dual.empty() || c.inconsistencies != 0) solver.setDualBounds(c.dual, c.inconsistencies);
    LogCapture log(1);
    solver.printFinalReport(log.logger);
    EXPECT_EQ(log.take(), c.expected) << c.label;
  }
}

TEST(BSolverReportsTest, FinalReportColoursTheStatus) {
  struct Case {
    std::int64_t value;
    std::vector<double> dual;
    std::uint32_t inconsistencies;
    std::string statusLine;
  };
  // Each status line is bold with a colour of its own: green for feasible, cyan for optimal,
  // yellow for infeasible and red for inconsistent.
  const Case cases[] = {
      {5, {}, 0, "\x1b[1m\x1b[32mFeasible solution: \x1b[0m\n"},
      {5, {5}, 0, "\x1b[1m\x1b[36mOptimal solution: \x1b[0m\n"},
      {2, {}, 0, "\x1b[1m\x1b[33mInfeasible solution: \x1b[0m\n"},
      {5, {5}, 1, "\x1b[1m\x1b[31mInconsistent model.\x1b[0m"},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    const std::uint32_t x = solver.intDecision();
    solver.atLeast(x, 4);
    solver.model().addObjective(x, ObjectiveDirection::Minimize);
    solver.closeWithSolution().setIntChecked(x, c.value);
    if (!c.dual.empty()) solver.setDualBounds(c.dual, c.inconsistencies);
    LogCapture log(1, ColourMode::ColoursOnly);
    solver.printFinalReport(log.logger);
    const std::string text = log.take();
    const std::string first = "1234 iterations performed in 3 seconds\n\n";
    // Compares the iteration line and the status line only; the lines after them are covered by
    // the uncoloured test.
    EXPECT_EQ(text.substr(0, first.size() + c.statusLine.size()), first + c.statusLine);
  }
}

// --- violated expressions ---

TEST(BSolverReportsTest, ViolatedExpressionsAreListedUpToTheLimit) {
  struct Case {
    std::int32_t violated;
    std::int32_t limit;
    std::int32_t listed;
    bool ellipsis;
  };
  // The ellipsis appears as soon as the limit is reached, even if nothing is left to list: six
  // violations with a limit of 6 still end in "...", and five do not. A limit of 0 suppresses the
  // heading too.
  const Case cases[] = {
      {6, 6, 6, true}, {7, 6, 6, true}, {5, 6, 5, false}, {3, 0, 0, false}, {1, 1, 1, true},
  };
  for (const Case& c : cases) {
    ReportSolver solver;
    std::vector<std::uint32_t> constraints;
    // Holds for the entire range 0 to 10. It is added before the violated constraints, so a
    // listing that merely took the first constraints would include it and fail the last check.
    const std::uint32_t satisfied = solver.atLeast(solver.intDecision(), 0);
    // No values are set after closing, so the test relies on the initial value of each decision
    // being below 5.
    for (std::int32_t k = 0; k < c.violated; ++k) constraints.push_back(solver.atLeast(solver.intDecision(), 5));
    solver.model().addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
    solver.closeWithSolution();
    solver.parameters().setInt("nbDisplayedViolatedConstraints", c.limit);

    std::string expected;
    if (c.listed > 0) {
      expected = "\nMain violated expressions:\n";
      for (std::int32_t k = 0; k < c.listed; ++k) {
        const std::uint32_t constraint = constraints[static_cast<std::size_t>(k)];
        // The expected text comes from the model, which ties the test to the order and number of
        // the listed constraints rather than to how an expression is written.
        expected += "  constraint " + solver.model().expressionToString(constraint, 100) + "\n";
      }
      if (c.ellipsis) expected += "  ...\n";
    }
    LogCapture log(1);
    solver.printViolatedExpressions(log.logger);
    const std::string text = log.take();
    EXPECT_EQ(text, expected) << c.violated << " violated, limit " << c.limit;
    EXPECT_EQ(text.find(solver.model().expressionToString(satisfied, 100)), std::string::npos);
  }
}

TEST(BSolverReportsTest, UndefinedObjectiveIsListedWithItsCause) {
  ReportSolver solver;
  BModel& m = solver.model();
  // The index is kept because the report has to name this operand as the cause, on a line of its
  // own below the objective.
  const std::uint32_t undefinedConstant = m.intConstant(kIntUndefined);
  const std::uint32_t sum = solver.node(op::kSum, {solver.intDecision(), undefinedConstant});
  m.addObjective(sum, ObjectiveDirection::Minimize);
  solver.closeWithSolution();
  LogCapture log(1);
  solver.printViolatedExpressions(log.logger);
  EXPECT_EQ(log.take(), "\nMain violated expressions:\n"
                        "  objective " + m.expressionToString(sum, 100) + " is NaN\n"
                        "  ... because of " + m.expressionToString(undefinedConstant, 100) + "\n");
}

TEST(BSolverReportsTest, FeasibleSolutionHasNoViolatedExpressions) {
  ReportSolver solver;
  const std::uint32_t x = solver.intDecision();
  // True for any value from 0 to 10, so the solution is feasible without setting one. The report
  // then omits even its heading.
  solver.atLeast(x, 0);
  solver.model().addObjective(x, ObjectiveDirection::Minimize);
  solver.closeWithSolution();
  LogCapture log(1);
  solver.printViolatedExpressions(log.logger);
  EXPECT_EQ(log.take(), "");
}

// --- silence and missing data ---

TEST(BSolverReportsTest, InactiveLoggerReceivesNothing) {
  // Each report is wrapped in a callable of the same shape, so one loop can run them all. A new
  // report method needs an entry here to be covered.
  const std::vector<std::function<void(BSolver&, ConsoleLogger&)>> reports = {
      [](BSolver& s, ConsoleLogger& l) { s.printSolveHeader(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printParams(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printPhases(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printObjectiveDirections(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printObjectiveThresholds(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printProgress(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printGapLine(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printFinalReport(l); },
      [](BSolver& s, ConsoleLogger& l) { s.printViolatedExpressions(l); },
  };
  ReportSolver solver;
  const std::uint32_t x = solver.intDecision();
  solver.model().setName(x, "x");
  // This constraint, like the name, threshold, phase and seed around it, gives the reports
  // something to print, so that an empty result can be put down to the logger.
  solver.atLeast(x, 5);
  solver.model().addObjective(x, ObjectiveDirection::Minimize);
  solver.model().setIntObjectiveThreshold(0, 3);
  solver.addPhase();
  solver.parameters().setInt("verbosity", 27);
  solver.parameters().setInt("seed", 4);
  solver.closeWithSolution();
  for (std::size_t k = 0; k < reports.size(); ++k) {
    // The level of 0 is what silences the output, although the verbosity parameter is 27. Colours
    // are switched on so that a stray style code would be noticed as well.
    LogCapture log(0, ColourMode::ColoursOnly);
    reports[k](solver, log.logger);
    EXPECT_EQ(log.take(), "") << "report " << k;
  }
}

TEST(BSolverReportsTest, ReportsWithoutASolutionSkipWhatNeedsOne) {
  ReportSolver solver;
  solver.atLeast(solver.intDecision(), 5);
  solver.model().addObjective(solver.intDecision(), ObjectiveDirection::Minimize);
  // Without a solution the text methods return an empty string instead of reading values that do
  // not exist.
  EXPECT_EQ(solver.statusText(), "");
  EXPECT_EQ(solver.gapText(0), "");
  EXPECT_FALSE(solver.anyObjectiveNamed());
  LogCapture log(1);
  solver.printFinalReport(log.logger);
  // The first line depends on the statistics alone, so it is still printed; the status and the
  // objective lines are left out.
  EXPECT_EQ(log.take(), "1234 iterations performed in 3 seconds\n\n");
  solver.printViolatedExpressions(log.logger);
  EXPECT_EQ(log.take(), "");
}

}  // namespace
}  // namespace vorlan
