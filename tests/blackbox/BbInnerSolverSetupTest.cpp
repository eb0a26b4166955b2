/*
 * Checks which parameter values an inner solver ends up with, given the outer solver's parameters
 * and the shape of the inner model. Expected values are built in layers: a preset, the changes of
 * the base set-up, then those of the engine choice, with a later layer overriding an earlier one.
 * The table test passes each row through configureInner on newly registered and preset parameters
 * and compares the result as a map. The remaining tests run the base set-up alone, without and
 * then with outer parameters, and configure a real inner solver object built on a model.
 */
#include "blackbox/BbInnerSolverSetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace bb_inner_setup_test {

// The 32-bit limit is held as a 64-bit value so that it can sit in the same map as the 64-bit one.
constexpr std::int64_t kLargestInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kLargestLlong = std::numeric_limits<std::int64_t>::max();

// Every parameter the set-up may write, with the value an inner solver holds
// before it: the registry defaults, except "ipmPrimalMaxIter" and the two
// reproducibility values, preset so that a setting left alone shows.
using Values = std::map<std::string, std::int64_t>;  // booleans as 0 and 1

// The keys of this map decide what is compared: expected maps start from it, so a parameter listed
// here is checked even in rows that do not mention it. It is built on the first call and shared by
// reference afterwards.
const Values& innerBefore() {
  static const Values values = {
      {"verbosity", 1},
      {"ls", 1},
      {"nlp", 1},
      {"minlp", 1},
      {"vrp", 1},
      {"scheduling", 1},
      {"bb", 1},
      {"timeLimit", kLargestInt},
      {"iterationLimit", kLargestLlong},
      {"nodeLimit", kLargestInt},
      {"abbtLevel", 3},
      {"minlpPrimalHeuristics", 1},
      {"nlpMultistart", 1},
      {"nlpPrimalSolver", 0},
      {"ipmPrimalMaxIter", 777},
      {"finalCheckEnabled", 0},
      {"bbInnerSolverChoiceForReproducibility", 9},
      {"bbMaxIterForReproducibleSolver", 9},
  };
  return values;
}

// The getter follows the registered type of the name, and booleans become 0 or 1. Anything that is
// neither boolean nor 64-bit is read as a 32-bit integer, so the tables may only name parameters
// of these three kinds.
std::int64_t read(const BAttributes& p, const std::string& name) {
  switch (p.getType(name)) {
    case AttributeType::Bool:
      return p.getBool(name) ? 1 : 0;
    case AttributeType::Llong:
      return p.getLlong(name);
    default:
      return p.getInt(name);
  }
}

// Counterpart of read, with the setter chosen from the registered type. Values for 32-bit
// parameters are narrowed, so they must fit; the largest one used is kLargestInt.
void write(BAttributes& p, const std::string& name, std::int64_t value) {
  switch (p.getType(name)) {
    case AttributeType::Bool:
      p.setBool(name, value != 0);
      break;
    case AttributeType::Llong:
      p.setLlong(name, value);
      break;
    default:
      p.setInt(name, static_cast<std::int32_t>(value));
      break;
  }
}

// `before` with `changes` applied.
Values with(const Values& before, const Values& changes) {
  // Changes are applied to a copy, so the shared preset is never modified. A name already present
  // is overwritten and a new one is inserted.
  Values v = before;
  for (const auto& [name, value] : changes) v[name] = value;
  return v;
}

// What the base set-up with the outer parameters below leaves, before the
// engine choice.
Values afterBase(std::int64_t choice, std::int64_t b, std::int64_t finalCheck = 0) {
  // The 30 comes from the outer solver's time limit. Rows without a reproducible choice overwrite
  // it with the inner limit, for example 1, while rows with choices 1 to 4 or -1 leave it at 30.
  return with(innerBefore(), {{"verbosity", 0},
                              {"vrp", 0},
                              {"scheduling", 0},
                              {"bb", 0},
                              {"timeLimit", 30},
                              {"finalCheckEnabled", finalCheck},
                              {"bbInnerSolverChoiceForReproducibility", choice},
                              {"bbMaxIterForReproducibleSolver", b}});
}

// The table fills these counts by position: {98, 2, 0, 3, 2} means 98 floats and 2 integers, hence
// 100 decisions, with 3 constraints and 2 objectives.
struct Shape {
  std::uint32_t floats, ints, bools, constraints, objectives;
};

// A model of that shape: decisions with constant bounds, constraints
// x0 <= 1 and objectives x0 (any model expression counts).
BModel modelOf(const Shape& s) {
  BModel m;
  std::vector<std::uint32_t> decisions;
  // Float and integer decisions receive 0 and 4 as their bound operands; booleans are created
  // without operands.
  const auto add = [&](std::uint8_t code, std::uint32_t n, bool bounded) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t x = m.createExpression(code);
      if (bounded) {
        m.addOperand(x, m.intConstant(0));
        m.addOperand(x, m.intConstant(4));
      }
      decisions.push_back(x);
    }
  };
  add(op::kFloat, s.floats, true);
  add(op::kInt, s.ints, true);
  add(op::kBool, s.bools, false);
  for (std::uint32_t i = 0; i < s.constraints; ++i) {
    const std::uint32_t c = m.createExpression(op::kLeq);
    // Constraints all use the first decision, so a shape with constraints needs at least one
    // decision; at() throws on an empty list.
    m.addOperand(c, decisions.at(0));
    m.addOperand(c, m.intConstant(1));
    m.addConstraint(c);
  }
  for (std::uint32_t i = 0; i < s.objectives; ++i) {
    const std::uint32_t o = m.createExpression(op::kSum);
    // Objectives cycle through the decisions: two objectives over two decisions use the first and
    // the second. The modulo requires a decision to exist whenever an objective is asked for.
    m.addOperand(o, decisions.at(i % decisions.size()));
    m.addObjective(o, ObjectiveDirection::Minimize);
  }
  return m;
}

// The expected map is complete, holding the values that must stay untouched as well as those that
// change.
struct Case {
  const char* name;
  Values outer;  // settings of the outer solver besides "timeLimit" 30
  Shape shape;
  Values expected;
};

// The engine choices, written out as the policy's table: the shape decides
// when no reproducible choice is given (with the default inner time limit of
// 1 second), the choice alone otherwise.
std::vector<Case> cases() {
  // Only differences from the base set-up are listed. The NLP engine does not appear here because
  // it stays at its preset 1.
  const Values nlpOnly = {{"ls", 0}, {"minlp", 0}, {"nlpMultistart", 0}, {"timeLimit", 1}};
  // This leaves the "minlp" engine on, without its primal heuristics, and stops it after 10 nodes.
  const Values treeOnly = {{"ls", 0},           {"nlp", 0},       {"abbtLevel", 0}, {"minlpPrimalHeuristics", 0},
                           {"nodeLimit", 10},   {"timeLimit", 1}};
  // Local search and NLP both stay on here, bounded by an iteration limit as well as by time.
  const Values constrained = {{"minlp", 0}, {"nlpMultistart", 0}, {"iterationLimit", 25000}, {"timeLimit", 1}};
  const Values allEngines = {{"timeLimit", 1}};
  const Values defaultChoice = {};
  // The size test comes first: 99 decisions still get the NLP set-up, 100 get all engines, and
  // they do so even with constraints and two objectives. Below the threshold, a constraint or an
  // objective count other than one selects the constrained set-up, ahead of the test for integers.
  // In the row with inner limit 7 the time limit goes from 30 to 1 to 7 as the layers are applied.
  return {
      {"floats only, one objective", defaultChoice, {2, 0, 0, 0, 1}, with(afterBase(0, 0), nlpOnly)},
      {"an integer decision", defaultChoice, {2, 1, 0, 0, 1}, with(afterBase(0, 0), treeOnly)},
      {"a boolean decision", defaultChoice, {0, 0, 1, 0, 1}, with(afterBase(0, 0), treeOnly)},
      {"99 decisions", defaultChoice, {99, 0, 0, 0, 1}, with(afterBase(0, 0), nlpOnly)},
      {"100 decisions", defaultChoice, {100, 0, 0, 0, 1}, with(afterBase(0, 0), allEngines)},
      {"100 decisions with constraints", defaultChoice, {98, 2, 0, 3, 2}, with(afterBase(0, 0), allEngines)},
      {"a constraint", defaultChoice, {2, 0, 0, 1, 1}, with(afterBase(0, 0), constrained)},
      {"a constraint and integers", defaultChoice, {1, 2, 0, 1, 1}, with(afterBase(0, 0), constrained)},
      {"two objectives", defaultChoice, {2, 0, 0, 0, 2}, with(afterBase(0, 0), constrained)},
      {"no objective yet", defaultChoice, {2, 0, 0, 0, 0}, with(afterBase(0, 0), constrained)},
      {"decision threshold 3 reached", {{"bbMaxNlpDecisions", 3}}, {0, 3, 0, 0, 1},
       with(afterBase(0, 0), allEngines)},
      {"negative decision threshold never reached", {{"bbMaxNlpDecisions", -1}}, {150, 0, 0, 0, 1},
       with(afterBase(0, 0), nlpOnly)},
      {"inner time limit 7", {{"bbDefaultInnerSolverTimeLimit", 7}}, {2, 0, 0, 0, 1},
       with(afterBase(0, 0), with(nlpOnly, {{"timeLimit", 7}}))},
      {"final check", {{"internalFinalCheckEnabled", 1}}, {2, 0, 0, 0, 1}, with(afterBase(0, 0, 1), nlpOnly)},
      // Reproducible choices ignore the shape and keep the outer time limit.
      {"choice 1, default nodes", {{"bbInnerSolverChoiceForReproducibility", 1}}, {2, 0, 0, 0, 1},
       with(afterBase(1, 0), {{"ls", 0}, {"nlp", 0}, {"abbtLevel", 0}, {"nodeLimit", 10}})},
      {"choice 1, 7 nodes",
       {{"bbInnerSolverChoiceForReproducibility", 1}, {"bbMaxIterForReproducibleSolver", 7}},
       {200, 0, 0, 2, 2},
       with(afterBase(1, 7), {{"ls", 0}, {"nlp", 0}, {"abbtLevel", 0}, {"nodeLimit", 7}})},
      {"choice 2, default iterations", {{"bbInnerSolverChoiceForReproducibility", 2}}, {0, 1, 0, 0, 1},
       with(afterBase(2, 0), {{"nlp", 0}, {"minlp", 0}, {"iterationLimit", 5000}})},
      {"choice 2, 123 iterations",
       {{"bbInnerSolverChoiceForReproducibility", 2}, {"bbMaxIterForReproducibleSolver", 123}},
       {2, 0, 0, 0, 1},
       with(afterBase(2, 123), {{"nlp", 0}, {"minlp", 0}, {"iterationLimit", 123}})},
      {"choice 3, interior-point iterations unchanged", {{"bbInnerSolverChoiceForReproducibility", 3}},
       {2, 0, 0, 0, 1},
       with(afterBase(3, 0), {{"ls", 0}, {"minlp", 0}, {"nlpMultistart", 0}, {"nlpPrimalSolver", 2}})},
      {"choice 3, 40 interior-point iterations",
       {{"bbInnerSolverChoiceForReproducibility", 3}, {"bbMaxIterForReproducibleSolver", 40}},
       {2, 0, 0, 0, 1},
       with(afterBase(3, 40),
            {{"ls", 0}, {"minlp", 0}, {"nlpMultistart", 0}, {"nlpPrimalSolver", 2}, {"ipmPrimalMaxIter", 40}})},
      {"choice 3, negative count", {{"bbInnerSolverChoiceForReproducibility", 3}, {"bbMaxIterForReproducibleSolver", -5}},
       {2, 0, 0, 0, 1},
       with(afterBase(3, -5), {{"ls", 0}, {"minlp", 0}, {"nlpMultistart", 0}, {"nlpPrimalSolver", 2}})},
      {"choice 4 sets nothing more", {{"bbInnerSolverChoiceForReproducibility", 4}}, {2, 1, 0, 0, 1},
       afterBase(4, 0)},
      {"choice -1 sets nothing more",
       {{"bbInnerSolverChoiceForReproducibility", -1}, {"bbMaxIterForReproducibleSolver", 3}},
       {2, 1, 0, 0, 1},
       afterBase(-1, 3)},
  };
}

// Must run after registration, since write looks up the type of each name. Presets such as 777 for
// "ipmPrimalMaxIter" make an untouched value visible: choice 3 with a count of 0 or -5 has to
// leave 777 in place.
void preset(BAttributes& inner) {
  for (const auto& [name, value] : innerBefore()) write(inner, name, value);
}

// The map is sorted by name, so the got and expected texts in a failure message line up.
std::string describe(const Values& values) {
  std::string text;
  for (const auto& [name, value] : values) text += " " + name + "=" + std::to_string(value);
  return text;
}

TEST(BbInnerSolverSetupTest, EnginesAndLimitsFollowTheChoiceOrTheModelShape) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new pair of parameter objects for each row keeps settings from leaking into the next one.
    BParameters outer(nullptr);
    outer.registerParameters();
    outer.setInt("timeLimit", 30);
    // The row's settings are written after the common time limit, so a row could replace the 30 if
    // it named "timeLimit".
    for (const auto& [name, value] : c.outer) write(outer, name, value);
    BParameters inner(nullptr);
    inner.registerParameters();
    preset(inner);
    const BModel model = modelOf(c.shape);

    configureInner(inner, outer, model);

    Values got;
    // Reading exactly the expected names gives both maps the same keys, so a mismatch is always a
    // difference in value. Parameters outside the expected map are not looked at.
    for (const auto& [name, value] : c.expected) got[name] = read(inner, name);
    EXPECT_EQ(got, c.expected) << "got:" << describe(got) << "\nexpected:" << describe(c.expected);
  }
}

// Without the outer parameters only the silence and the engines that never
// run inside are set; everything the outer solver would decide stays.
TEST(BbInnerSolverSetupTest, BaseSetupWithoutOuterParametersTouchesOnlyVerbosityAndEngines) {
  BParameters inner(nullptr);
  inner.registerParameters();
  preset(inner);
  applyBaseSetup(inner);
  // The time limit therefore stays at kLargestInt and the two reproducibility values stay at 9.
  const Values expected = with(innerBefore(), {{"verbosity", 0}, {"vrp", 0}, {"scheduling", 0}, {"bb", 0}});
  Values got;
  for (const auto& [name, value] : expected) got[name] = read(inner, name);
  EXPECT_EQ(got, expected) << "got:" << describe(got);

  BParameters outer(nullptr);
  outer.registerParameters();
  outer.setInt("timeLimit", 12);
  outer.setBool("internalFinalCheckEnabled", true);
  outer.setInt("bbInnerSolverChoiceForReproducibility", 2);
  outer.setInt("bbMaxIterForReproducibleSolver", 50);
  // The second call works on the same inner object, so its expected values build on those of the
  // first call.
  applyBaseSetup(inner, &outer);
  // Choice 2 is only copied at this stage. The engines "nlp" and "minlp" remain at 1 and no
  // iteration limit of 50 appears, because those belong to the engine choice that configureInner
  // makes.
  const Values copied = with(expected, {{"timeLimit", 12},
                                        {"finalCheckEnabled", 1},
                                        {"bbInnerSolverChoiceForReproducibility", 2},
                                        {"bbMaxIterForReproducibleSolver", 50}});
  // Emptied so that the second comparison holds only values read after the second call.
  got.clear();
  for (const auto& [name, value] : copied) got[name] = read(inner, name);
  EXPECT_EQ(got, copied) << "got:" << describe(got);
}

// An inner solver object built on a copy of a small float model: after the
// set-up only its NLP engine runs, without multistart, for 1 second.
TEST(BbInnerSolverSetupTest, AnInnerSolverOnACopiedModelGetsItsParameters) {
  // Three floats, one objective and no constraint: the same situation as the first row of the
  // table.
  const BModel model = modelOf({3, 0, 0, 0, 1});
  BCorvane outer;
  BCorvane inner(nullptr, &model);
  ASSERT_EQ(inner.model().decisions().size(), 3u);
  // The outer solver keeps its default parameters, so the shape of the inner solver's own model
  // makes the choice and the default inner limit of 1 second applies.
  configureInner(inner.parameters(), outer.parameters(), inner.model());
  EXPECT_EQ(inner.parameters().get(param::ls), 0);
  EXPECT_EQ(inner.parameters().get(param::minlp), 0);
  EXPECT_EQ(inner.parameters().get(param::nlp), 1);
  EXPECT_FALSE(inner.parameters().get(param::nlpMultistart));
  EXPECT_EQ(inner.parameters().get(param::timeLimit), 1);
  EXPECT_EQ(inner.parameters().get(param::verbosity), 0);
  EXPECT_EQ(inner.parameters().get(param::bb), 0);
  // The outer solver is only read.
  EXPECT_EQ(outer.parameters().get(param::verbosity), 1);
  // The same two parameters are 0 in the inner solver, which shows that the solvers do not share
  // their parameter values.
  EXPECT_EQ(outer.parameters().get(param::ls), 1);
}

}  // namespace bb_inner_setup_test
}  // namespace vorlan
