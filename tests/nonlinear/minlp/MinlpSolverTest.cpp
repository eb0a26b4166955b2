// The mixed-integer solver's cross-objective state: the best-solution
// selection on tables of cases and against a key-based second method on
// random instances, the open-objective scan, the stop, bound and trace
// hooks and the receivers' solution requests, each with the exact texts.
#include "nonlinear/minlp/MinlpSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/minlp/MinlpCallback.h"

namespace vorlan::minlp_solver_test {

// Stands for "no solution" or "no bound" in minimisation form. Raw values of a maximised objective
// use -kInf for the same state, so a sign must be applied before the two are compared.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One objective: its direction and the bounds of its node, a decision of
// its own.
struct ObjectiveShape {
  // The defaults let a test name the direction alone: {true} is a minimised objective over an
  // unbounded node, whose dual bound then starts at minus infinity.
  bool minimize = true;
  double lower = -kInf;
  double upper = kInf;
};

// Builds a graph with one Float node per objective, pushed in the same order, so objective i sits
// on node i. The tests rely on this when they fill workingSolution().values by objective index.
LightDff objectivesDff(const std::vector<ObjectiveShape>& shapes) {
  std::vector<hand_built_dff::HandNode> nodes;
  std::vector<hand_built_dff::HandObjective> objectives;
  for (std::uint64_t i = 0; i < shapes.size(); ++i) {
    nodes.push_back({DffNodeType::Float, shapes[i].lower, shapes[i].upper});
    objectives.push_back({i, shapes[i].minimize});
  }
  return hand_built_dff::handBuiltDff(nodes, {}, objectives);
}

std::string describe(const std::vector<double>& values) {
  std::ostringstream out;
  // 17 significant digits are enough to tell any two different doubles apart, so a failing
  // instance can be rebuilt from its message. Short values still print short: 2.5 gives "2.5" and
  // 3.0 gives "3", which the expected request texts depend on.
  out.precision(17);
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ", ") << values[i];
  out << ']';
  return out.str();
}

// A receiver that writes every event into a shared log, prefixed with its
// name, and may offer a solution or act on ticks. Registers itself on
// construction and unregisters on destruction.
class Recorder final : public MinlpCallback {
public:
  // The solver keeps a pointer to this object from here until the destructor runs, so a Recorder
  // is declared after the solver and the log it uses and goes out of scope before them. Receivers
  // are called in the order of their construction.
  Recorder(MinlpSolver& solver, std::string name, std::vector<std::string>& log)
      : solver_(&solver), name_(std::move(name)), log_(&log) {
    solver_->addCallback(this);
  }
  ~Recorder() override { solver_->removeCallback(this); }

  void onTick() override {
    // The tick is logged before the stop is raised, so in a log "tick" comes ahead of the
    // "External stop received" trace that externalStop() itself sends to the receivers.
    log_->push_back(name_ + ":tick");
    if (stopOnTick) solver_->externalStop();
  }
  void onNewSolution() override { log_->push_back(name_ + ":solution"); }
  void onNewDualBound() override { log_->push_back(name_ + ":bound"); }
  void onTrace(const char* text) override { log_->push_back(name_ + ":trace:" + text); }
  void onSolutionRequest(const std::vector<double>& bestObjectives, std::optional<std::vector<double>>& out) override {
    // Logs whether an earlier receiver has already filled the answer, before this one writes its
    // own. A receiver that is asked first therefore logs ":empty" even when it goes on to offer a
    // solution.
    log_->push_back(name_ + ":request:" + describe(bestObjectives) + (out ? ":filled" : ":empty"));
    // Without an offer the answer is left as it came, so a later receiver does not erase what an
    // earlier one gave.
    if (offer) out = offer;
  }

  double onGapClosing() override {
    // Off by default, because the gap question is also put during shouldStop() and
    // raiseDualBound(), and an extra ":answer" line would break the exact logs expected there. NaN
    // as the answer means that this receiver has no value.
    if (recordAnswers) log_->push_back(name_ + ":answer");
    return answer;
  }

  // Makes the receiver call back into the solver while the solver is still going through its tick.
  bool stopOnTick = false;
  // Copied into each request while it is set; an unset offer stands for a receiver without a
  // solution.
  std::optional<std::vector<double>> offer;
  // The value of the point the solve answers with (onGapClosing), and
  // whether the question is logged.
  double answer = kNaN;
  bool recordAnswers = false;

private:
  // Neither the solver nor the log is owned. Several recorders write to the same log, which is
  // what makes the order of calls between receivers visible.
  MinlpSolver* solver_;
  std::string name_;
  std::vector<std::string>* log_;
};

// Fixes the element type, so that each inner pair of braces reads as one objective: {{true},
// {false}} gives two shapes with unbounded nodes.
std::vector<ObjectiveShape> shapesOf(std::initializer_list<ObjectiveShape> shapes) { return shapes; }

// A solver over its own graph, context and generator.
struct Fixture {
  // The parameters have to be in place before the solver is built, since its constructor already
  // uses the seed; that is why the solver sits in an optional and is emplaced last. It is also the
  // last member, so it is destroyed before the graph, context and generator it was given.
  explicit Fixture(const std::vector<ObjectiveShape>& shapes, double gapLimit = 1e-4)
      : dff(objectivesDff(shapes)), random(12345) {
    context.parameters.gapLimit = gapLimit;
    // Differs from the 12345 the generator starts with, so a test can see that the solver's
    // constructor reseeded it.
    context.parameters.minlpSeed = 77;
    solver.emplace(dff, context, random);
  }
  LightDff dff;
  MinlpContext context;
  RandomGenerator random;
  std::optional<MinlpSolver> solver;
};

enum class Pick { Own, External };

const char* pickName(Pick pick) { return pick == Pick::Own ? "own" : "external"; }

Pick picked(const MinlpSolver& solver) {
  // Compares addresses, not values, so the choice is visible even when both vectors hold the same
  // numbers. Before a selection bestObjectives() is null and this would answer External, so a
  // selection must have been made first.
  return solver.bestObjectives() == &solver.ownBestObjectives() ? Pick::Own : Pick::External;
}

// --- Construction -------------------------------------------------------------

TEST(MinlpSolverTest, ConstructionStartsWithoutSolutionAndWithTheNodeBounds) {
  Fixture f(shapesOf({{true, -3.0, 8.0}, {false, -5.0, 40.0}}));
  MinlpSolver& solver = *f.solver;
  EXPECT_EQ(f.random.state(), 77u);
  // The dual bound starts at the node's optimistic end: the lower bound -3 for the minimised
  // objective and the upper bound 40 for the maximised one. The opposite ends, 8 and -5, are not
  // used.
  EXPECT_EQ(solver.objectiveDualBounds(), (std::vector<double>{-3.0, 40.0}));
  // "No solution" is stored raw, as the worst value in each objective's own direction.
  EXPECT_EQ(solver.ownBestObjectives(), (std::vector<double>{kInf, -kInf}));
  EXPECT_EQ(solver.externalBestObjectives(), (std::vector<double>{kInf, -kInf}));
  EXPECT_EQ(solver.currentObjective(), 0u);
  EXPECT_EQ(solver.objectiveContext().objectiveNode, 0u);
  // Multiplying a raw value by the sign gives its minimisation form, in which smaller is better
  // for both directions.
  EXPECT_EQ(solver.sign(0), 1.0);
  EXPECT_EQ(solver.sign(1), -1.0);
  EXPECT_FALSE(solver.bestSelectionValid());
  EXPECT_EQ(solver.bestObjectives(), nullptr);
  // The error status doubles as the starting value: it is what status() answers until a stop is
  // recorded.
  EXPECT_EQ(solver.status(), kObjectiveStatusError);
  EXPECT_FALSE(solver.stopRequested());
  EXPECT_FALSE(solver.externalStopRequested());
  // Switching the objective must move the index and the objective context together; the node is 1
  // because objective i lies on node i.
  solver.targetObjective(1);
  EXPECT_EQ(solver.currentObjective(), 1u);
  EXPECT_EQ(solver.objectiveContext().objectiveNode, 1u);
}

TEST(MinlpSolverTest, StatusNames) {
  // Codes 0 to 7 have names. The first value past them and the largest 16-bit value check that
  // other codes fall to the placeholder text.
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, "ERROR"},  {1, "OPT"},       {2, "TIME"},           {3, "INCONS"},      {4, "MODEL"},
      {5, "DUAL"},   {6, "BB_INCONS"}, {7, "SKIP_FAST_MODE"}, {8, "XXXXXXXXXXX"}, {65535, "XXXXXXXXXXX"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(objectiveStatusName(code), name) << code;
}

// --- Best-solution selection ---------------------------------------------------

struct SelectionCase {
  std::string name;
  std::vector<bool> minimize;
  // Raw values, one per objective and in the objective's own direction.
  std::vector<double> bounds, own, external;
  double gapLimit;
  Pick expected;
  // Whether a solution is known from either source, and whether the solver has one of its own.
  // Objective 0 alone decides both: NaN or the worst infinity there means none, while a NaN on a
  // later objective does not matter.
  bool hasAny, hasOwn;
};

TEST(MinlpSolverTest, SelectionTable) {
  // The next double after 0.25. With bound 0 and limit 0.25 the value 0.25 is exactly at the limit
  // and closed, while this one is open. If it counted as closed too, the row with this own value
  // would tie and go to the own solution.
  const double above = std::nextafter(0.25, 1.0);
  // Objectives are compared in order by the relative gap of keyOf below. With bound 10, the value
  // 10.0005 has gap 0.0005 / 10.0005, about 5e-5, and is closed; 10.2 has about 0.02 and is open.
  // Two closed values tie even when they differ: 10.0004 against 10.0 on objective 0 passes the
  // choice on to objective 1, where 3 beats 5. A complete tie goes to the own solution.
  const std::vector<SelectionCase> cases = {
      {"no solution anywhere", {true}, {0.0}, {kInf}, {kInf}, 1e-4, Pick::Own, false, false},
      {"no solution anywhere, maximised", {false}, {0.0}, {-kInf}, {-kInf}, 1e-4, Pick::Own, false, false},
      {"only external", {true}, {0.0}, {kInf}, {4.0}, 1e-4, Pick::External, true, false},
      {"only own", {true}, {0.0}, {4.0}, {kInf}, 1e-4, Pick::Own, true, true},
      {"own NaN, external known", {true}, {0.0}, {kNaN}, {4.0}, 1e-4, Pick::External, true, false},
      {"own NaN, no external", {true}, {0.0}, {kNaN}, {kInf}, 1e-4, Pick::Own, false, false},
      {"external NaN", {true}, {0.0}, {4.0}, {kNaN}, 1e-4, Pick::Own, true, true},
      {"own closed, external open", {true}, {10.0}, {10.0005}, {10.2}, 1e-4, Pick::Own, true, true},
      {"external closed, own open", {true}, {10.0}, {10.2}, {10.0005}, 1e-4, Pick::External, true, true},
      {"neither closed: smaller wins", {true}, {0.0}, {5.0}, {3.0}, 1e-4, Pick::External, true, true},
      {"neither closed: own smaller", {true}, {0.0}, {3.0}, {5.0}, 1e-4, Pick::Own, true, true},
      {"maximised, neither closed", {false}, {100.0}, {90.0}, {95.0}, 1e-4, Pick::External, true, true},
      {"maximised, own closed", {false}, {100.0}, {99.995}, {99.5}, 1e-4, Pick::Own, true, true},
      {"closed on 0, decided on 1", {true, true}, {10.0, 0.0}, {10.0, 5.0}, {10.0, 3.0}, 1e-4, Pick::External,
       true, true},
      {"closed on 0, own better on 1", {true, true}, {10.0, 0.0}, {10.0, 3.0}, {10.0, 5.0}, 1e-4, Pick::Own, true,
       true},
      {"both within the limit on 0, not equal", {true, true}, {10.0, 0.0}, {10.0004, 5.0}, {10.0, 3.0}, 1e-4,
       Pick::External, true, true},
      {"equal and open everywhere", {true, true}, {0.0, 0.0}, {5.0, 7.0}, {5.0, 7.0}, 1e-4, Pick::Own, true, true},
      {"equal and closed everywhere", {true}, {5.0}, {5.0}, {5.0}, 1e-4, Pick::Own, true, true},
      {"at the limit exactly: closed", {true}, {0.0}, {above}, {0.25}, 0.25, Pick::External, true, true},
      {"at the limit exactly: own closed", {true}, {0.0}, {0.25}, {above}, 0.25, Pick::Own, true, true},
      {"below the bound counts as closed", {true}, {10.0}, {10.5}, {9.0}, 1e-4, Pick::External, true, true},
      {"infinite bound: raw values decide", {true}, {-kInf}, {5.0}, {3.0}, 1e-4, Pick::External, true, true},
      {"NaN bound: raw values decide", {true}, {kNaN}, {5.0}, {3.0}, 1e-4, Pick::External, true, true},
      {"NaN on 1 ties: own wins", {true, true}, {10.0, 0.0}, {10.0, kNaN}, {10.0, 3.0}, 1e-4, Pick::Own, true, true},
      {"NaN on 1 then 2 decides", {true, true, true}, {0.0, 0.0, 0.0}, {5.0, 1.0, 9.0}, {5.0, kNaN, 2.0}, 1e-4,
       Pick::External, true, true},
      {"mixed directions", {true, false}, {10.0, 100.0}, {10.0, 90.0}, {10.0, 95.0}, 1e-4, Pick::External, true,
       true},
      {"external minus infinity", {true}, {0.0}, {5.0}, {-kInf}, 1e-4, Pick::External, true, true},
  };
  for (const SelectionCase& c : cases) {
    std::vector<ObjectiveShape> shapes;
    // The shape carries only the direction; the bounds of the case are written through the setter
    // below, which also allows NaN and infinite ones.
    for (const bool minimize : c.minimize) shapes.push_back({minimize});
    Fixture f(shapes, c.gapLimit);
    MinlpSolver& solver = *f.solver;
    for (std::uint32_t i = 0; i < c.bounds.size(); ++i) {
      solver.setObjectiveDualBound(i, c.bounds[i]);
      solver.setExternalBestObjective(i, c.external[i]);
    }
    // Must run before the checks below: writing the primal vectors leaves the selection invalid,
    // and the two has-queries are asked in that state, so they cannot lean on an earlier choice.
    solver.setOwnBestObjectives(c.own);
    EXPECT_FALSE(solver.bestSelectionValid()) << c.name;
    EXPECT_EQ(solver.hasAnySolution(), c.hasAny) << c.name;
    EXPECT_EQ(solver.hasOwnSolution(), c.hasOwn) << c.name;
    solver.selectBestSolution();
    EXPECT_TRUE(solver.bestSelectionValid()) << c.name;
    EXPECT_STREQ(pickName(picked(solver)), pickName(c.expected)) << c.name;
    // The selected values must come from one vector as a whole, not from the better source
    // objective by objective.
    const std::vector<double>& chosen = c.expected == Pick::Own ? c.own : c.external;
    for (std::uint32_t i = 0; i < chosen.size(); ++i) {
      const double value = solver.bestObjectiveValue(i);
      // NaN is not equal to itself, so a NaN passed through from the chosen vector needs its own
      // test.
      EXPECT_TRUE(value == chosen[i] || (std::isnan(value) && std::isnan(chosen[i]))) << c.name << " objective " << i;
    }
  }
}

TEST(MinlpSolverTest, NoSolutionAnywhere) {
  Fixture f(shapesOf({{true, 0.0, 10.0}}));
  MinlpSolver& solver = *f.solver;
  EXPECT_FALSE(solver.hasAnySolution());
  EXPECT_FALSE(solver.hasOwnSolution());
  EXPECT_EQ(solver.firstOpenObjective(), 0u);
  // Selecting without a solution still leaves a usable vector: the own one is taken, and its value
  // reads as infinity.
  solver.selectBestSolution();
  EXPECT_EQ(picked(solver), Pick::Own);
  EXPECT_EQ(solver.bestObjectiveValue(0), kInf);
}

TEST(MinlpSolverTest, WithoutObjectivesNothingIsReadOutOfRange) {
  // The queries normally look at objective 0, which does not exist here. They have to answer "no
  // solution", and the scan answers 0, which is also the number of objectives and so means that
  // none is open.
  Fixture f(std::vector<ObjectiveShape>{});
  MinlpSolver& solver = *f.solver;
  EXPECT_FALSE(solver.hasAnySolution());
  EXPECT_FALSE(solver.hasOwnSolution());
  EXPECT_EQ(solver.firstOpenObjective(), 0u);
  solver.selectBestSolution();
  EXPECT_EQ(picked(solver), Pick::Own);
  EXPECT_TRUE(solver.bestObjectives()->empty());
}

// The selection is kept until a writer of one of the primal vectors clears
// it; a dual-bound write alone does not.
TEST(MinlpSolverTest, SelectionIsCachedUntilAPrimalWriterClearsIt) {
  Fixture f(shapesOf({{true}}));
  MinlpSolver& solver = *f.solver;
  solver.setObjectiveDualBound(0, 0.0);
  solver.setOwnBestObjectives({5.0});
  solver.setExternalBestObjective(0, 3.0);
  EXPECT_EQ(solver.bestObjectiveValue(0), 3.0);  // selects: neither closed, external smaller
  EXPECT_TRUE(solver.bestSelectionValid());
  solver.setObjectiveDualBound(0, 5.0);  // own now closed, external below the bound: both closed
  EXPECT_TRUE(solver.bestSelectionValid());
  // A fresh selection would now find both closed, call it a tie and answer the own 5. Reading 3
  // shows that the earlier choice was kept.
  EXPECT_EQ(solver.bestObjectiveValue(0), 3.0);
  // With bound 5 the external 6 has gap 1/6 and is open, while the own 5 is closed, so the new
  // selection moves to the own solution.
  solver.setExternalBestObjective(0, 6.0);
  EXPECT_FALSE(solver.bestSelectionValid());
  EXPECT_EQ(solver.bestObjectiveValue(0), 5.0);
  EXPECT_EQ(picked(solver), Pick::Own);
  // Now both are open, with gaps 2/7 and 1/6, and the smaller value wins: the external 6 against
  // 7.
  solver.setOwnBestObjectives({7.0});
  EXPECT_FALSE(solver.bestSelectionValid());
  EXPECT_EQ(solver.bestObjectiveValue(0), 6.0);
}

// A second method: each candidate gets a key per objective (closed, or open
// with its normalized value); the first objective where the keys differ
// decides, a closed key beating an open one and a smaller value a larger
// one; keys that cannot be ordered (a NaN value) count as equal. Swapping
// the candidates must swap the answer unless the two tie completely.
namespace selection_oracle {

struct Key {
  bool closed;
  // In minimisation form, so a smaller value is better whatever the direction of the objective.
  double value;
};

Key keyOf(double value, double bound, double sign, double gapLimit) {
  const double v = sign * value;
  const double l = sign * bound;
  double d;
  // The infinities are handled first, because inf - inf and inf / inf would give NaN. A missing
  // value or an unknown bound gets gap 1, which is open for the limits used here. This test
  // precedes the next, so an infinite value stays open even against an infinite bound.
  if (v == kInf || l == -kInf) {
    d = 1.0;
  } else if (v == -kInf || l == kInf) {
    // A value of minus infinity cannot be improved, and a bound of plus infinity lies above any
    // finite value, so both count as closed.
    d = -1.0;
  } else {
    // Relative for large numbers and absolute for small ones: 1000.05 against 1000 gives about
    // 5e-5, while 0.25 against 0 is divided by 1 and stays 0.25.
    d = (v - l) / std::max({1.0, std::fabs(v), std::fabs(l)});
  }
  // A NaN gap fails this comparison and leaves the key open. A bound above the value gives a
  // negative gap, which is closed.
  return {d <= gapLimit, v};
}

// -1 own better, +1 external better, 0 complete tie.
int compare(const std::vector<Key>& own, const std::vector<Key>& external) {
  for (std::size_t k = 0; k < own.size(); ++k) {
    // Two closed values are equally good however far apart they are, so their values are not
    // looked at.
    if (own[k].closed && external[k].closed) continue;
    if (own[k].closed != external[k].closed) return own[k].closed ? -1 : 1;
    // With a NaN on either side both comparisons are false and the loop goes on to the next
    // objective.
    if (own[k].value < external[k].value) return -1;
    if (external[k].value < own[k].value) return 1;
  }
  return 0;
}

double drawValue(std::mt19937& rng) {
  // One draw in twenty each for NaN, plus infinity and minus infinity, nine for a plain integer
  // and eight for a near-integer.
  const int r = static_cast<int>(rng() % 20);
  if (r == 0) return kNaN;
  if (r == 1) return kInf;
  if (r == 2) return -kInf;
  // Small integers and near-integers: many exact ties and ties within the
  // limit.
  const double base = static_cast<double>(static_cast<int>(rng() % 7) - 3);
  // The offset is -5e-5, 0 or 5e-5, half the gap limit of 1e-4. Near 1 the values 1 and 1.00005
  // close against each other, while different integers stay open.
  return r < 12 ? base : base + (static_cast<int>(rng() % 3) - 1) * 5e-5;
}

}  // namespace selection_oracle

TEST(MinlpSolverTest, SelectionAgreesWithKeyComparisonOnRandomInstances) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 1 + rng() % 3;
    std::vector<ObjectiveShape> shapes;
    std::vector<double> bounds, own, external;
    for (std::size_t k = 0; k < n; ++k) {
      shapes.push_back({rng() % 2 == 0});
      bounds.push_back(selection_oracle::drawValue(rng));
      own.push_back(selection_oracle::drawValue(rng));
      external.push_back(selection_oracle::drawValue(rng));
    }
    const double gapLimit = 1e-4;
    // The whole instance is put into the failure message, so a failing round can be copied into
    // the selection table.
    std::ostringstream instance;
    instance << "round " << round << " minimize";
    for (const ObjectiveShape& s : shapes) instance << ' ' << s.minimize;
    instance << " bounds " << describe(bounds) << " own " << describe(own) << " external " << describe(external);

    // Expected answer of the second method.
    const double s0 = shapes[0].minimize ? 1.0 : -1.0;
    Pick expected;
    // False for NaN as well as for plus infinity, so both mean "no solution". Minus infinity
    // counts as a known value.
    const bool ownKnown = s0 * own[0] < kInf;
    const bool externalKnown = s0 * external[0] < kInf;
    int order = 0;
    // The keys are compared only when both solutions are known. With one known it wins outright,
    // even if later objectives would favour the other; with none the own vector is the default.
    if (!ownKnown) {
      expected = externalKnown ? Pick::External : Pick::Own;
    } else if (!externalKnown) {
      expected = Pick::Own;
    } else {
      std::vector<selection_oracle::Key> ownKeys, externalKeys;
      for (std::size_t k = 0; k < n; ++k) {
        const double s = shapes[k].minimize ? 1.0 : -1.0;
        ownKeys.push_back(selection_oracle::keyOf(own[k], bounds[k], s, gapLimit));
        externalKeys.push_back(selection_oracle::keyOf(external[k], bounds[k], s, gapLimit));
      }
      order = selection_oracle::compare(ownKeys, externalKeys);
      // A complete tie, order 0, keeps the own solution.
      expected = order > 0 ? Pick::External : Pick::Own;
    }

    Fixture f(shapes, gapLimit);
    MinlpSolver& solver = *f.solver;
    for (std::uint32_t k = 0; k < n; ++k) {
      solver.setObjectiveDualBound(k, bounds[k]);
      solver.setExternalBestObjective(k, external[k]);
    }
    solver.setOwnBestObjectives(own);
    solver.selectBestSolution();
    ASSERT_EQ(picked(solver), expected) << instance.str();
    EXPECT_EQ(solver.hasAnySolution(), ownKnown || externalKnown) << instance.str();

    // Swapped candidates: the answer swaps, except for a complete tie
    // (own wins both ways) and the cases decided by objective 0 alone.
    if (ownKnown && externalKnown) {
      // The same instance with the two sources exchanged. This catches a selection that leans to
      // one side outside the tie rule, and the writes also force a new choice.
      solver.setOwnBestObjectives(external);
      for (std::uint32_t k = 0; k < n; ++k) solver.setExternalBestObjective(k, own[k]);
      solver.selectBestSolution();
      // If the own solution won with order -1, the same numbers now sit on the external side and
      // must win there. With order 0 the own side wins in both runs.
      const Pick swapped = order == 0 ? Pick::Own : (expected == Pick::Own ? Pick::External : Pick::Own);
      ASSERT_EQ(picked(solver), swapped) << "swapped " << instance.str();
    }
  }
}

// --- The open-objective scan ---------------------------------------------------

struct OpenCase {
  std::string name;
  std::vector<bool> minimize;
  std::vector<double> bounds, own;
  double gapLimit;
  // The index of the first objective whose gap is above the limit, or the number of objectives
  // when there is none.
  std::uint32_t expected;
};

TEST(MinlpSolverTest, FirstOpenObjectiveTable) {
  // For a single objective, 1 therefore means closed. The value 1.0 against bound 0.75 has gap
  // exactly 0.25 and is closed at that limit; moving the bound one double lower makes it open.
  // Maximised 95 against 95.005 gives 0.005 / 95.005, about 5e-5, and is closed, while 96 gives
  // about 0.01 and is open. A NaN in the value or the bound leaves the objective open.
  const std::vector<OpenCase> cases = {
      {"no solution", {true, true}, {7.0, 0.0}, {kInf, kInf}, 1e-4, 0},
      {"closed, then an infinite bound", {true, true}, {7.0, -kInf}, {7.0, 3.0}, 1e-4, 1},
      {"all closed", {true, true}, {7.0, 3.0}, {7.0, 3.0002}, 1e-4, 2},
      {"open first", {true, true}, {6.0, 3.0}, {7.0, 3.0}, 1e-4, 0},
      {"NaN bound", {true, true}, {7.0, kNaN}, {7.0, 3.0}, 1e-4, 1},
      {"NaN value", {true, true}, {7.0, 3.0}, {7.0, kNaN}, 1e-4, 1},
      {"infinite value on 1", {true, false}, {7.0, 3.0}, {7.0, -kInf}, 1e-4, 1},
      {"maximised, within the limit", {false}, {95.005}, {95.0}, 1e-4, 1},
      {"maximised, above the limit", {false}, {96.0}, {95.0}, 1e-4, 0},
      {"at the limit exactly", {true}, {0.75}, {1.0}, 0.25, 1},
      {"just above the limit", {true}, {std::nextafter(0.75, 0.0)}, {1.0}, 0.25, 0},
      {"bound above the value by the limit", {true}, {1.25}, {1.0}, 0.2, 1},
  };
  for (const OpenCase& c : cases) {
    std::vector<ObjectiveShape> shapes;
    for (const bool minimize : c.minimize) shapes.push_back({minimize});
    Fixture f(shapes, c.gapLimit);
    MinlpSolver& solver = *f.solver;
    for (std::uint32_t i = 0; i < c.bounds.size(); ++i) solver.setObjectiveDualBound(i, c.bounds[i]);
    solver.setOwnBestObjectives(c.own);
    EXPECT_EQ(solver.firstOpenObjective(), c.expected) << c.name;
  }
}

// --- Stop hooks ------------------------------------------------------------------

TEST(MinlpSolverTest, ShouldStopTicksEveryReceiverAndAnswersTheStopFlag) {
  Fixture f(shapesOf({{true, 0.0, 10.0}}));
  MinlpSolver& solver = *f.solver;
  // The stop texts are sent from verbosity 1 on; at 0 the logs would hold only the ticks.
  solver.setVerbosity(1);
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  Recorder b(solver, "b", log);
  EXPECT_FALSE(solver.shouldStop());
  EXPECT_EQ(log, (std::vector<std::string>{"a:tick", "b:tick"}));
  EXPECT_EQ(solver.status(), kObjectiveStatusError);
  // The reason is traced at this call. The following shouldStop() ticks the receivers again but
  // adds no second trace.
  solver.setInternalStop(kObjectiveStatusInconsistent);
  EXPECT_TRUE(solver.stopRequested());
  EXPECT_TRUE(solver.shouldStop());
  EXPECT_EQ(solver.status(), kObjectiveStatusInconsistent);
  EXPECT_EQ(log, (std::vector<std::string>{"a:tick", "b:tick", "a:trace:Internal stop received (INCONS)\n",
                                           "b:trace:Internal stop received (INCONS)\n", "a:tick", "b:tick"}));
}

struct StopCase {
  std::string name;
  bool external;      // external stop before the check
  bool closeGap;      // own solution equal to the dual bound
  bool stopOnTick;    // the first receiver stops the solver on its tick
  // Level 1 lets the stop texts through, level 0 silences them without changing the answer or the
  // status.
  std::int64_t verbosity;
  bool answer;
  std::uint16_t status;
  std::vector<std::string> log;
};

TEST(MinlpSolverTest, ShouldStopTable) {
  // Each check ticks first, then looks at the external stop and only then at the gap. The row with
  // both set therefore ends in TIME and not in OPT, and a stop raised during the tick is honoured
  // by the same call. The external request becomes a recorded status only inside shouldStop(),
  // which explains the two traces around one tick.
  const std::vector<StopCase> cases = {
      {"nothing", false, false, false, 1, false, kObjectiveStatusError, {"r:tick"}},
      {"gap closed", false, true, false, 1, true, kObjectiveStatusOptimal,
       {"r:tick", "r:trace:Internal stop received (OPT)\n"}},
      {"external stop with the gap closed", true, true, false, 1, true, kObjectiveStatusTime,
       {"r:trace:External stop received\n", "r:tick", "r:trace:Internal stop received (TIME)\n"}},
      {"external stop", true, false, false, 1, true, kObjectiveStatusTime,
       {"r:trace:External stop received\n", "r:tick", "r:trace:Internal stop received (TIME)\n"}},
      {"stopped from the tick", false, false, true, 1, true, kObjectiveStatusTime,
       {"r:tick", "r:trace:External stop received\n", "r:trace:Internal stop received (TIME)\n"}},
      {"silent at verbosity 0", true, true, false, 0, true, kObjectiveStatusTime, {"r:tick"}},
  };
  for (const StopCase& c : cases) {
    Fixture f(shapesOf({{true, 0.0, 10.0}}));
    MinlpSolver& solver = *f.solver;
    solver.setVerbosity(c.verbosity);
    std::vector<std::string> log;
    Recorder r(solver, "r", log);
    r.stopOnTick = c.stopOnTick;
    // The dual bound is the node's lower bound 0, so an own value of 0 gives gap 0.
    if (c.closeGap) solver.setOwnBestObjectives({0.0});
    // The receiver is already registered at this point; otherwise the "External stop received"
    // text would be missing from its log.
    if (c.external) solver.externalStop();
    EXPECT_EQ(solver.shouldStop(), c.answer) << c.name;
    EXPECT_EQ(solver.status(), c.status) << c.name;
    EXPECT_EQ(solver.stopRequested(), c.answer) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// The first recorded stop stays; later ones only confirm the request, and
// trace nothing.
TEST(MinlpSolverTest, FirstStopReasonWins) {
  Fixture f(shapesOf({{true, 0.0, 10.0}}));
  MinlpSolver& solver = *f.solver;
  solver.setVerbosity(1);
  std::vector<std::string> log;
  Recorder r(solver, "r", log);
  solver.setOwnBestObjectives({0.0});
  EXPECT_TRUE(solver.shouldStop());
  // The request is a flag of its own and is still set and traced after a reason has been recorded,
  // but the check that follows does not turn OPT into TIME.
  solver.externalStop();
  EXPECT_TRUE(solver.shouldStop());
  solver.setInternalStop(kObjectiveStatusModel);
  EXPECT_EQ(solver.status(), kObjectiveStatusOptimal);
  EXPECT_TRUE(solver.externalStopRequested());
  EXPECT_EQ(log, (std::vector<std::string>{"r:tick", "r:trace:Internal stop received (OPT)\n",
                                           "r:trace:External stop received\n", "r:tick"}));
}

struct GapCase {
  std::string name;
  bool minimize;
  // Raw values; the limit is relative, as in the selection.
  double bound, own, external, gapLimit;
  bool reached;
};

TEST(MinlpSolverTest, GapReachedTable) {
  // The gap is taken at the selected best value, so an external 3 closes bound 3 although the own
  // value is 9. At 1000 the limit allows a difference of about 0.1: 1000.05 is within it, 1000.2
  // is not. NaN or infinite bounds never close these gaps.
  const std::vector<GapCase> cases = {
      {"no solution", true, 0.0, kInf, kInf, 1e-4, false},
      {"equal", true, 3.0, 3.0, kInf, 1e-4, true},
      {"within the limit", true, 1000.0, 1000.05, kInf, 1e-4, true},
      {"above the limit", true, 1000.0, 1000.2, kInf, 1e-4, false},
      {"bound above the value", true, 5.0, 4.0, kInf, 1e-4, true},
      {"external closes it", true, 3.0, 9.0, 3.0, 1e-4, true},
      {"maximised, within", false, 1000.0, 999.95, -kInf, 1e-4, true},
      {"maximised, above", false, 1000.0, 999.0, -kInf, 1e-4, false},
      {"infinite bound", true, -kInf, 3.0, kInf, 1e-4, false},
      {"NaN bound", true, kNaN, 3.0, kInf, 1e-4, false},
  };
  for (const GapCase& c : cases) {
    Fixture f(shapesOf({{c.minimize}}), c.gapLimit);
    MinlpSolver& solver = *f.solver;
    solver.setObjectiveDualBound(0, c.bound);
    solver.setOwnBestObjectives({c.own});
    solver.setExternalBestObjective(0, c.external);
    EXPECT_EQ(solver.gapReached(), c.reached) << c.name;
  }
}

// The gap closes at the point the solve answers with: once the gap closes
// on the best value, the receivers are asked for the answer's value, the
// first that has one wins, and a worse answer decides the gap.
TEST(MinlpSolverTest, GapReachedAtTheAnswersPointTable) {
  struct AnswerCase {
    const char* name;
    bool minimize;
    double own;
    double bound;
    // The values the two receivers give when asked; NaN passes the question on to the next
    // receiver.
    double answerA;
    double answerB;
    bool reached;
    std::vector<std::string> told;
  };
  // Bound 9.9995 and best value 10 give gap 5e-5, so the question is put. The answer 10.0008 has
  // 0.0013 / 10.0008, about 1.3e-4, and keeps the gap open; 10.0003 has about 8e-5 and lets it
  // close. A better answer does not hurt, and at bound 9.99 the best value itself is open, so
  // nobody is asked. The maximised rows do the same in minimisation form: 2.979167 against 2.97878
  // gives about 1.3e-4.
  const std::vector<AnswerCase> cases = {
      {"no answer", true, 10.0, 9.9995, kNaN, kNaN, true, {"a:answer", "b:answer"}},
      {"worse answer, gap open", true, 10.0, 9.9995, 10.0008, kNaN, false, {"a:answer"}},
      {"worse answer of the second receiver", true, 10.0, 9.9995, kNaN, 10.0008, false, {"a:answer", "b:answer"}},
      {"worse answer within the gap", true, 10.0, 9.9995, 10.0003, kNaN, true, {"a:answer"}},
      {"better answer", true, 10.0, 9.9995, 9.9999, kNaN, true, {"a:answer"}},
      {"gap open on the best value: nobody asked", true, 10.0, 9.99, 10.0, kNaN, false, {}},
      {"maximised, worse answer", false, -2.97907, -2.97878, -2.979167, kNaN, false, {"a:answer"}},
      {"maximised, worse answer within the gap", false, -2.97907, -2.97891, -2.979167, kNaN, true, {"a:answer"}},
  };
  for (const AnswerCase& c : cases) {
    Fixture f(shapesOf({{c.minimize}}));
    MinlpSolver& solver = *f.solver;
    std::vector<std::string> log;
    Recorder a(solver, "a", log);
    Recorder b(solver, "b", log);
    a.answer = c.answerA;
    b.answer = c.answerB;
    a.recordAnswers = b.recordAnswers = true;
    solver.setObjectiveDualBound(0, c.bound);
    solver.setOwnBestObjectives({c.own});
    EXPECT_EQ(solver.gapReached(), c.reached) << c.name;
    EXPECT_EQ(log, c.told) << c.name;
    // Asked once per best value.
    EXPECT_EQ(solver.gapReached(), c.reached) << c.name;
    EXPECT_EQ(log, c.told) << c.name;
  }
}

TEST(MinlpSolverTest, TheAnswersGapClosesAsTheBoundRises) {
  Fixture f(shapesOf({{true}}));
  MinlpSolver& solver = *f.solver;
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  a.answer = 10.0008;
  a.recordAnswers = true;
  // Gap 0.01 at first, so the raise below is the step that closes it on the best value.
  solver.setObjectiveDualBound(0, 9.9);
  solver.setOwnBestObjectives({10.0});
  // The raise that closes the gap on the best value asks for the answer
  // before it tells the bound.
  EXPECT_EQ(solver.raiseDualBound(9.9995), 9.9995);
  EXPECT_EQ(log, (std::vector<std::string>{"a:answer", "a:bound"}));
  // The best value is within the limit of the bound, but the answer 10.0008 is still about 1.3e-4
  // away, so the solve must go on.
  EXPECT_FALSE(solver.shouldStop());
  EXPECT_EQ(solver.status(), kObjectiveStatusError);
  // The check just made also ticked the receiver, which would otherwise show up in the next
  // comparison.
  log.clear();
  // The remembered answer 10.0008 is now 0.0009 / 10.0008, about 9e-5, from the bound. The best
  // value has not changed, so the receiver is not asked again.
  EXPECT_EQ(solver.raiseDualBound(9.9999), 9.9999);
  EXPECT_EQ(log, (std::vector<std::string>{"a:bound"}));
  EXPECT_TRUE(solver.gapReached());
  // A new best value is asked for again.
  log.clear();
  a.answer = 10.0012;
  // The best value is 5e-6 from the bound, while the new answer 10.0012 is about 1.3e-4 from it.
  // Reusing the old answer would have closed the gap.
  solver.setOwnBestObjectives({9.99995});
  EXPECT_FALSE(solver.gapReached());
  EXPECT_EQ(log, (std::vector<std::string>{"a:answer"}));
  // A fast-bound solve asks nobody.
  log.clear();
  f.context.parameters.fastBoundsMode = true;
  // The value differs from the last one asked about, so outside the fast mode this would put the
  // question again, and the answer 10.0012 would keep the gap open.
  solver.setOwnBestObjectives({10.0});
  EXPECT_TRUE(solver.gapReached());
  EXPECT_TRUE(log.empty());
}

// --- Primal values and the dual bound --------------------------------------------

TEST(MinlpSolverTest, PrimalValuesAreNormalizedAndInfiniteInFastMode) {
  Fixture f(shapesOf({{true}, {false}}));
  MinlpSolver& solver = *f.solver;
  solver.setOwnBestObjectives({4.0, 90.0});
  EXPECT_EQ(solver.bestPrimalValue(), 4.0);
  EXPECT_EQ(solver.primalBound(), 4.0);
  solver.targetObjective(1);
  EXPECT_EQ(solver.bestPrimalValue(), -90.0);
  EXPECT_EQ(solver.primalBound(), -90.0);
  // Changed after construction and still effective: the mode is read from the fixture's context
  // when the bound is asked for. Only primalBound() drops the known solution; bestPrimalValue()
  // keeps reporting it.
  f.context.parameters.fastBoundsMode = true;
  EXPECT_EQ(solver.primalBound(), kInf);
  EXPECT_EQ(solver.bestPrimalValue(), -90.0);
}

struct BoundCase {
  std::string name;
  bool minimize;
  // The case mixes two forms: bound, own value and stored result are raw, while the offer and the
  // answer are in minimisation form. For a maximised objective a stored 90 therefore matches an
  // answer of -90.
  double bound;  // raw dual bound before the offer
  double own;    // raw own best value
  double offer;  // minimisation form
  double answer;
  double stored;  // raw
  bool told;      // receivers hear of a new bound
};

TEST(MinlpSolverTest, RaiseDualBoundTable) {
  // Offers of magnitude 1e32 or more change nothing and come back as their absolute value, so
  // -1e40 answers 1e40. Other offers count only above the current bound and are capped at the best
  // value: 12 against best 10 stores 10. Maximised, bound 100 and best 90 read as -100 and -90, so
  // the offer -80 is capped at -90 and stored as 90. A NaN offer answers the current bound.
  const std::vector<BoundCase> cases = {
      {"huge offer ignored", true, 1.0, 10.0, 1e40, 1e40, 1.0, false},
      {"huge negative offer ignored", true, 1.0, 10.0, -1e40, 1e40, 1.0, false},
      {"at the magnitude limit", true, 1.0, kInf, 1e32, 1e32, 1.0, false},
      {"just below the magnitude limit", true, 1.0, kInf, 9.9e31, 9.9e31, 9.9e31, true},
      {"plus infinity ignored", true, 1.0, 10.0, kInf, kInf, 1.0, false},
      {"minus infinity ignored", true, 1.0, 10.0, -kInf, kInf, 1.0, false},
      {"zero raises", true, -kInf, 10.0, 0.0, 0.0, 0.0, true},
      {"below the bound", true, 2.0, 10.0, 1.0, 2.0, 2.0, false},
      {"equal to the bound", true, 2.0, 10.0, 2.0, 2.0, 2.0, false},
      {"raise", true, 2.0, 10.0, 4.0, 4.0, 4.0, true},
      {"raise without solution", true, 2.0, kInf, 4.0, 4.0, 4.0, true},
      {"beyond the best value", true, 2.0, 10.0, 12.0, 10.0, 10.0, true},
      {"NaN offer ignored", true, 2.0, 10.0, kNaN, 2.0, 2.0, false},
      {"NaN best value gives no cap", true, 2.0, kNaN, 4.0, 4.0, 4.0, true},
      {"maximised raise", false, 100.0, 90.0, -99.0, -99.0, 99.0, true},
      {"maximised beyond the best value", false, 100.0, 90.0, -80.0, -90.0, 90.0, true},
      {"maximised below the bound", false, 100.0, 90.0, -101.0, -100.0, 100.0, false},
  };
  for (const BoundCase& c : cases) {
    Fixture f(shapesOf({{c.minimize}}));
    MinlpSolver& solver = *f.solver;
    std::vector<std::string> log;
    // Both recorders leave recordAnswers off, so the log shows bound events alone, even in rows
    // where the offer closes the gap.
    Recorder a(solver, "a", log);
    Recorder b(solver, "b", log);
    solver.setObjectiveDualBound(0, c.bound);
    solver.setOwnBestObjectives({c.own});
    const double answer = solver.raiseDualBound(c.offer);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(solver.objectiveDualBounds()[0], c.stored) << c.name;
    const std::vector<std::string> told = c.told ? std::vector<std::string>{"a:bound", "b:bound"}
                                                 : std::vector<std::string>{};
    EXPECT_EQ(log, told) << c.name;
  }
}

// Random sequences of offered bounds and new solutions against a plain
// reference: the normalized bound only rises, never passes the best value,
// ignores NaN and huge offers, and every stored change is told once.
TEST(MinlpSolverTest, DualBoundFollowsAReferenceOnRandomSequences) {
  std::mt19937 rng(7321);
  for (int round = 0; round < 300; ++round) {
    const bool minimize = rng() % 2 == 0;
    const double s = minimize ? 1.0 : -1.0;
    // With an unbounded node the solver starts at minus infinity in minimisation form, where the
    // reference starts as well.
    Fixture f(shapesOf({{minimize, -kInf, kInf}}));
    MinlpSolver& solver = *f.solver;
    std::vector<std::string> log;
    Recorder r(solver, "r", log);
    // The reference keeps bound <= best at each step, and everything in it is in minimisation
    // form; the sign is applied only where it meets the solver.
    double bound = -kInf;  // normalized reference
    double best = kInf;    // normalized reference
    std::size_t told = 0;
    std::ostringstream steps;
    for (int step = 0; step < 12; ++step) {
      const int what = static_cast<int>(rng() % 10);
      if (what < 3) {
        // A new solution with a random normalized value.
        const double v = static_cast<double>(static_cast<int>(rng() % 41) - 20);
        steps << " sol " << v;
        // Node 0 is the objective, and node values are raw, so the sign is applied on the way in.
        solver.workingSolution().values = {s * v};
        solver.onNewIncumbent();
        if (v < best) {
          best = v;
          // A better solution can pull the bound down, for example from 8 to 5 when a solution of
          // value 5 arrives. This clamp is not counted in told, since the receivers hear of the
          // solution and not of a bound.
          if (bound > best) bound = best;
        }
        continue;
      }
      // Half steps from -10 to 10 against integer solutions from -20 to 20, so offers land below,
      // on and above both the bound and the best value.
      double x = static_cast<double>(static_cast<int>(rng() % 41) - 20) / 2.0;
      if (what == 3) x = kNaN;
      if (what == 4) x = (rng() % 2 == 0 ? 1.0 : -1.0) * (rng() % 2 == 0 ? kInf : 1e35);
      steps << " offer " << x;
      const double answer = solver.raiseDualBound(x);
      double expected;
      // Has to be tested before the comparison with the bound, because a huge negative offer would
      // otherwise answer the bound instead of its magnitude. NaN fails this test and goes on to
      // the next one.
      if (x != 0.0 && std::fabs(x) >= 1e32) {
        expected = std::fabs(x);
      } else if (std::isnan(x) || x <= bound) {
        expected = bound;
      } else {
        bound = std::min(x, best);
        expected = bound;
        // Counted for each offer above the bound, even if the cap gives back the old value: with
        // bound and best both at 4, an offer of 5 stores 4 and is still told.
        ++told;
      }
      ASSERT_EQ(answer, expected) << "round " << round << steps.str();
      ASSERT_EQ(s * solver.objectiveDualBounds()[0], bound) << "round " << round << steps.str();
    }
    std::size_t heard = 0;
    // The log also holds the solution events, so only the bound lines are counted.
    for (const std::string& line : log) heard += line == "r:bound" ? 1 : 0;
    EXPECT_EQ(heard, told) << "round " << round << steps.str();
    EXPECT_LE(s * solver.objectiveDualBounds()[0], s * solver.bestObjectiveValue(0)) << "round " << round;
  }
}

// The hooks act on the current objective only.
TEST(MinlpSolverTest, RaiseDualBoundUsesTheCurrentObjective) {
  Fixture f(shapesOf({{true, 0.0, 100.0}, {false, -50.0, 50.0}}));
  MinlpSolver& solver = *f.solver;
  solver.setOwnBestObjectives({30.0, 20.0});
  solver.targetObjective(1);
  // In minimisation form objective 1 starts at -50 with best value -20, so -40 is a raise and is
  // stored as raw 40. Objective 0 keeps its bound.
  EXPECT_EQ(solver.raiseDualBound(-40.0), -40.0);
  EXPECT_EQ(solver.objectiveDualBounds(), (std::vector<double>{0.0, 40.0}));
  EXPECT_EQ(solver.raiseDualBound(-10.0), -20.0);  // stops at the best value 20
  EXPECT_EQ(solver.objectiveDualBounds(), (std::vector<double>{0.0, 20.0}));
  EXPECT_TRUE(solver.gapReached());
  EXPECT_EQ(solver.firstOpenObjective(), 0u);  // objective 0 still open: 30 against 0
}

// --- The solver's own solutions ----------------------------------------------------

struct IncumbentCase {
  std::string name;
  bool minimize;
  double own, external, bound;  // raw, before the offer
  double value;                 // raw objective value of the working solution
  bool fast;
  std::int64_t verbosity;
  // Whether the working solution replaces the incumbent; if not, the own value and bound must stay
  // as they were.
  bool taken;
  double ownAfter, boundAfter;  // raw
  std::vector<std::string> log;
};

TEST(MinlpSolverTest, NewIncumbentTable) {
  // A solution is taken only if it is strictly better than the best of the own and external
  // values; a fast solve also takes a worse one, but not NaN. The improvement text needs verbosity
  // 3 and an actual improvement, so the worse solution of the fast solve is announced without it.
  // Its numbers are in minimisation form: a maximised step from 80 to 90 reads "from -80 to -90".
  // Clamping the bound adds no bound event.
  const std::vector<IncumbentCase> cases = {
      {"first solution", true, kInf, kInf, 0.0, 5.0, false, 3, true, 5.0, 0.0,
       {"r:trace:Best solution improved from inf to 5\n", "r:solution"}},
      {"better than the own best", true, 7.0, kInf, 0.0, 5.5, false, 3, true, 5.5, 0.0,
       {"r:trace:Best solution improved from 7 to 5.5\n", "r:solution"}},
      {"silent below verbosity 3", true, 7.0, kInf, 0.0, 5.0, false, 2, true, 5.0, 0.0, {"r:solution"}},
      {"worse than the own best", true, 4.0, kInf, 0.0, 5.0, false, 3, false, 4.0, 0.0, {}},
      {"equal to the own best", true, 5.0, kInf, 0.0, 5.0, false, 3, false, 5.0, 0.0, {}},
      {"worse than the external best", true, kInf, 3.0, 0.0, 4.0, false, 3, false, kInf, 0.0, {}},
      {"NaN value", true, 7.0, kInf, 0.0, kNaN, false, 3, false, 7.0, 0.0, {}},
      {"NaN value in a fast solve", true, 7.0, kInf, 0.0, kNaN, true, 3, false, 7.0, 0.0, {}},
      {"worse, in a fast solve", true, 4.0, kInf, 0.0, 5.0, true, 3, true, 5.0, 0.0, {"r:solution"}},
      {"bound above the value is clamped", true, kInf, kInf, 6.0, 5.0, false, 0, true, 5.0, 5.0, {"r:solution"}},
      {"maximised, better", false, 80.0, -kInf, 100.0, 90.0, false, 3, true, 90.0, 100.0,
       {"r:trace:Best solution improved from -80 to -90\n", "r:solution"}},
      {"maximised, worse", false, 80.0, -kInf, 100.0, 70.0, false, 3, false, 80.0, 100.0, {}},
      {"maximised, bound below the value is clamped", false, -kInf, -kInf, 85.0, 90.0, false, 0, true, 90.0, 90.0,
       {"r:solution"}},
  };
  for (const IncumbentCase& c : cases) {
    Fixture f(shapesOf({{c.minimize}}));
    MinlpSolver& solver = *f.solver;
    f.context.parameters.fastBoundsMode = c.fast;
    solver.setVerbosity(c.verbosity);
    solver.setOwnBestObjectives({c.own});
    solver.setExternalBestObjective(0, c.external);
    solver.setObjectiveDualBound(0, c.bound);
    std::vector<std::string> log;
    Recorder r(solver, "r", log);
    // The graph has a single node, so one value fills the working solution.
    solver.workingSolution().values = {c.value};
    solver.onNewIncumbent();
    EXPECT_EQ(solver.ownBestObjectives()[0], c.ownAfter) << c.name;
    EXPECT_EQ(solver.objectiveDualBounds()[0], c.boundAfter) << c.name;
    // The incumbent's node values start empty and are filled only by a solution that is taken.
    EXPECT_EQ(solver.incumbentValues().size(), c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// Every objective's value is read from its node; the node values become the
// incumbent, and the bounds are clamped objective by objective.
TEST(MinlpSolverTest, NewIncumbentStoresEveryObjectiveAndTheNodeValues) {
  Fixture f(shapesOf({{true, 0.0, 100.0}, {false, -50.0, 50.0}, {true, 0.0, 10.0}}));
  MinlpSolver& solver = *f.solver;
  std::vector<std::string> log;
  Recorder r(solver, "r", log);
  solver.setObjectiveDualBound(1, 20.0);  // below the coming value 30: clamped up
  // The decision rests on the current objective 0, where 12 beats infinity. The NaN on objective 2
  // does not block the solution and is stored with it.
  solver.workingSolution().values = {12.0, 30.0, kNaN};
  solver.onNewIncumbent();
  const std::vector<double>& own = solver.ownBestObjectives();
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[0], 12.0);
  EXPECT_EQ(own[1], 30.0);
  EXPECT_TRUE(std::isnan(own[2]));
  EXPECT_EQ(solver.incumbentValues().size(), 3u);
  EXPECT_EQ(solver.incumbentValues()[1], 30.0);
  // A NaN best value leaves the proven bound of objective 2 alone.
  EXPECT_EQ(solver.objectiveDualBounds(), (std::vector<double>{0.0, 30.0, 0.0}));
  // No explicit selection is made here, so storing the incumbent has to leave a valid one behind.
  EXPECT_EQ(picked(solver), Pick::Own);
  EXPECT_EQ(log, (std::vector<std::string>{"r:solution"}));
}

TEST(MinlpSolverTest, ClampBoundsToPrimalTable) {
  struct Case {
    std::string name;
    bool minimize;
    double bound, best, expected;  // NaN expected: NaN
  };
  // A bound may not lie on the wrong side of the best value: minimised 6 against 5 drops to 5,
  // maximised 4 against 5 rises to 5. An infinite or NaN best value proves nothing and leaves the
  // bound alone, and a NaN bound stays NaN.
  const std::vector<Case> cases = {
      {"minimised, bound below", true, 3.0, 5.0, 3.0},
      {"minimised, bound above", true, 6.0, 5.0, 5.0},
      {"maximised, bound above", false, 9.0, 5.0, 9.0},
      {"maximised, bound below", false, 4.0, 5.0, 5.0},
      {"no solution", true, 3.0, kInf, 3.0},
      {"NaN best value", true, 3.0, kNaN, 3.0},
      {"NaN bound", true, kNaN, 5.0, kNaN},
  };
  for (const Case& c : cases) {
    Fixture f(shapesOf({{c.minimize}}));
    MinlpSolver& solver = *f.solver;
    solver.setObjectiveDualBound(0, c.bound);
    solver.setOwnBestObjectives({c.best});
    solver.clampBoundsToPrimal();
    const double bound = solver.objectiveDualBounds()[0];
    EXPECT_TRUE(bound == c.expected || (std::isnan(bound) && std::isnan(c.expected))) << c.name << ": " << bound;
  }
}

// --- Trace and solution requests ---------------------------------------------------

TEST(MinlpSolverTest, TraceReachesEveryReceiverInOrder) {
  Fixture f(shapesOf({{true}}));
  MinlpSolver& solver = *f.solver;
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  {
    // Lives only within this block; its destructor takes it off the solver's list, so the second
    // text reaches the first receiver alone.
    Recorder b(solver, "b", log);
    EXPECT_EQ(solver.nbCallbacks(), 2u);
    solver.traceToListeners("first line\n");
  }
  EXPECT_EQ(solver.nbCallbacks(), 1u);
  solver.traceToListeners("second\n");
  EXPECT_EQ(log, (std::vector<std::string>{"a:trace:first line\n", "b:trace:first line\n", "a:trace:second\n"}));
}

TEST(MinlpSolverTest, StartSolutionComesFromTheFirstReceiverThatHasOne) {
  Fixture f(shapesOf({{true}, {true}}));
  MinlpSolver& solver = *f.solver;
  // The bounds are still infinite, so raw values decide: 3 beats 4 on objective 0 and the external
  // vector is shown whole as [3, 8], although the own 5 is better on objective 1.
  solver.setOwnBestObjectives({4.0, 5.0});
  solver.setExternalBestObjective(0, 3.0);
  solver.setExternalBestObjective(1, 8.0);
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  Recorder b(solver, "b", log);
  Recorder c(solver, "c", log);
  b.offer = std::vector<double>{1.0, 2.0};
  // This receiver could answer too, but the search ends at the second one, so neither its values
  // nor a log line of it may appear.
  c.offer = std::vector<double>{7.0, 7.0};
  const std::optional<std::vector<double>> start = solver.requestStartSolution();
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(*start, (std::vector<double>{1.0, 2.0}));
  // The receivers see the selected values (external: 3 < 4 on objective 0).
  EXPECT_EQ(log, (std::vector<std::string>{"a:request:[3, 8]:empty", "b:request:[3, 8]:empty"}));
}

TEST(MinlpSolverTest, StartSolutionIsEmptyWhenNoReceiverHasOne) {
  Fixture f(shapesOf({{true}}));
  MinlpSolver& solver = *f.solver;
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  EXPECT_FALSE(solver.requestStartSolution().has_value());
  // Without any solution the receivers are still asked and see infinity as the best value.
  EXPECT_EQ(log, (std::vector<std::string>{"a:request:[inf]:empty"}));
}

TEST(MinlpSolverTest, SolutionRequestsFromInsideASolveReachEveryReceiver) {
  Fixture f(shapesOf({{true}}));
  MinlpSolver& solver = *f.solver;
  std::vector<std::string> log;
  Recorder a(solver, "a", log);
  Recorder b(solver, "b", log);
  Recorder c(solver, "c", log);
  a.offer = std::vector<double>{1.5};
  std::optional<std::vector<double>> out;
  // The values are passed on as given, here two of them for a solver with one objective, and not
  // replaced by the selected best. Unlike the start request this one does not end at the first
  // answer: the later receivers are called with it already filled and, having no offer, leave it
  // in place.
  solver.requestSolution({2.5, -1.0}, out);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<double>{1.5}));
  EXPECT_EQ(log, (std::vector<std::string>{"a:request:[2.5, -1]:empty", "b:request:[2.5, -1]:filled",
                                           "c:request:[2.5, -1]:filled"}));
}

}  // namespace vorlan::minlp_solver_test
