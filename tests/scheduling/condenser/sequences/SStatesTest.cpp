/*
 * Checks that pairwise state constraints on intervals are condensed into a "state" node exactly in
 * the cases where that is expected. A StateModel describes one way of writing the constraint;
 * closeStateModel builds it through the model's operators, closes the solver and returns the text
 * traced on the scheduling channel. The tests look in that dump for the node's name and, where one
 * is expected, for the transition matrix. A last test calls precedenceDelayOf directly on graph
 * nodes made by hand, without a solver.
 */
#include "scheduling/condenser/sequences/SStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/condenser/SCondenserTables.h"
#include "scheduling/condenser/sequences/SStatePatterns.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {
namespace sstates_test {

// Gathers the traced text in memory. The length is passed separately and pieces are appended in
// the order they arrive, so a line may be split over several writes.
class GraphTraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

using Rows = std::vector<std::vector<std::int64_t>>;

// A state loop over three intervals of lengths 2, 3 and 4 in states
// (0, 1, 0), written with the model's operators:
// and(range(outerLo, 3), i => and(range(i + innerShift, 3), j =>
//   or(s[i] == s[j], end(A[i]) + d1 + M[s[i]][s[j]] <= start(A[j]),
//      end(A[j]) + d2 + M[s[j]][s[i]] <= start(A[i])))),
// the matrix read only where asked, or written with if(s[i] != s[j], or(..), 1).
struct StateModel {
  // The cases below fill this aggregate by position, so reordering or inserting fields would
  // silently change what they test. The name serves failure messages.
  const char* name;
  std::int64_t outerLo = 0;
  std::int64_t innerShift = 1;
  std::int64_t d1 = 0;
  std::int64_t d2 = 0;
  // Whether the first precedence, A[i] before A[j], adds the table read; backwardMatrix does the
  // same for the opposite order.
  bool forwardMatrix = true;
  bool backwardMatrix = true;
  bool ifForm = false;
  bool strict = false;     // < in place of <=
  bool optional = false;   // the intervals are optional
  // Indexed by the state left and then the state entered: going from 0 to 1 takes 3, going back
  // takes 2. The unequal entries reveal a transposed matrix.
  Rows rows{{0, 3}, {2, 0}};
  // Both loops run over a list L whose membership of k is the presence of
  // the optional interval A[k] (or only implied by it when `looseLink`).
  bool overList = false;
  // Replaces presence == membership by presence <= membership: a present interval is in the list,
  // but a listed one may be absent.
  bool looseLink = false;
  bool variableStates = false;  // s is an array of integer decisions in [0, 1]
  // The calendar form: each precedence also asks for
  // sum(range(end(A[i]), start(A[j])), x => C[x]) >= g (> g when strict),
  // g the constant gap1 (gap2 the other way) or the transition read.
  bool calendar = false;
  // C[x] for x = 0, 1, and so on. It should cover the times the intervals can reach, unless a case
  // is meant to break that.
  std::vector<std::int64_t> calendarValues{};
  bool gapReadsMatrix = false;
  std::int64_t gap1 = 0;
  std::int64_t gap2 = 0;
  bool gapStrict1 = false;
  bool gapStrict2 = false;
  std::int64_t earliest = 0;  // the intervals lie within [earliest, latest]
  std::int64_t latest = 40;
};

// The condenser dump of the closed model.
std::string closeStateModel(const StateModel& c) {
  // Both factories are declared before the solver, so they exist when it is created and are
  // destroyed after it.
  ScopedPreprocessorFactory preprocessors([](BModel& model) { return std::make_unique<Preprocessor>(model); });
  ScopedEnvironmentFactory engine(Engine::Scheduling,
                                  [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); });
  BCorvane solver;
  GraphTraceSink sink;
  // The handler and the verbosity are set before close, since the dump that the tests read is
  // collected by then.
  solver.traceContext().channel(TraceChannel::Scheduling).handler = &sink;
  solver.parameters().setInt("schedulingDetectionVerbosity", 3);
  BModel& m = solver.model();
  // Nested calls are evaluated first, so operands exist before the expression that uses them, and
  // a braced list is evaluated from left to right.
  const auto expr = [&m](std::uint8_t o, std::initializer_list<std::uint32_t> ops) {
    const std::uint32_t e = m.createExpression(o);
    for (const std::uint32_t x : ops) m.addOperand(e, x);
    return e;
  };
  const std::int64_t n = 3;
  std::vector<std::uint32_t> jobs;
  for (int k = 0; k < n; ++k) {
    const bool optional = c.optional || c.overList;
    // Lists work with optional intervals, so overList makes them optional even when the flag
    // itself is not set.
    const std::uint32_t a = expr(optional ? op::kOptionalInterval : op::kInterval,
                                 {m.intConstant(c.earliest), m.intConstant(c.latest)});
    // An optional interval's length under its presence: read outright, it
    // would make the interval present.
    const std::uint32_t length = expr(op::kEq, {expr(op::kLength, {a}), m.intConstant(2 + k)});
    m.addConstraint(optional ? expr(op::kIf, {expr(op::kPresence, {a}), length, m.intConstant(1)}) : length);
    jobs.push_back(a);
  }
  const std::uint32_t array = m.createExpression(op::kArray);
  for (const std::uint32_t a : jobs) m.addOperand(array, a);
  // Intervals 0 and 2 share state 0, so that pair is free, while both pairs with interval 1 need
  // an order and a transition.
  const std::int64_t stateValues[] = {0, 1, 0};
  std::uint32_t states = m.createIntConstArray(stateValues, 3);
  if (c.variableStates) {
    states = m.createExpression(op::kArray);
    for (int k = 0; k < n; ++k) m.addOperand(states, expr(op::kInt, {m.intConstant(0), m.intConstant(1)}));
  }
  const std::uint32_t gaps = m.createExpression(op::kArray);
  for (const std::vector<std::int64_t>& row : c.rows) {
    m.addOperand(gaps, m.createIntConstArray(row.data(), static_cast<std::uint32_t>(row.size())));
  }
  // The list is created for each model, but it is linked to the intervals and looped over just for
  // overList.
  const std::uint32_t list = expr(op::kList, {m.intConstant(n)});
  if (c.overList) {
    for (int k = 0; k < n; ++k) {
      const std::uint32_t member = expr(op::kContains, {list, m.intConstant(k)});
      const std::uint32_t present = expr(op::kPresence, {jobs[static_cast<std::size_t>(k)]});
      m.addConstraint(c.looseLink ? expr(op::kLeq, {present, member}) : expr(op::kEq, {member, present}));
    }
  }
  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t j = m.createExpression(op::kArgument);
  const std::uint32_t si = expr(op::kAt, {states, i});
  const std::uint32_t sj = expr(op::kAt, {states, j});
  const std::uint32_t ai = expr(op::kAt, {array, i});
  const std::uint32_t aj = expr(op::kAt, {array, j});
  // One transition read per order, shared by its precedence and its gap.
  const std::uint32_t tij = expr(op::kAt, {gaps, si, sj});
  const std::uint32_t tji = expr(op::kAt, {gaps, sj, si});
  // The state of the interval that goes first selects the read, by comparing expression ids: si
  // gives M[s[i]][s[j]], sj gives M[s[j]][s[i]].
  const auto transition = [&](std::uint32_t sa) { return sa == si ? tij : tji; };
  const auto precedence = [&](std::uint32_t a, std::uint32_t b, std::uint32_t sa, std::uint32_t, std::int64_t d,
                              bool matrix) {
    std::uint32_t left = expr(op::kEnd, {a});
    // A zero delay adds no sum, so the plain case is really written end <= start. With both parts
    // the left side is nested: (end + d) + M.
    if (d != 0) left = expr(op::kSum, {left, m.intConstant(d)});
    if (matrix) left = expr(op::kSum, {left, transition(sa)});
    return expr(c.strict ? op::kLt : op::kLeq, {left, expr(op::kStart, {b})});
  };
  std::uint32_t p1 = precedence(ai, aj, si, sj, c.d1, c.forwardMatrix);
  std::uint32_t p2 = precedence(aj, ai, sj, si, c.d2, c.backwardMatrix);
  if (c.calendar) {
    const std::uint32_t days =
        m.createIntConstArray(c.calendarValues.data(), static_cast<std::uint32_t>(c.calendarValues.size()));
    const auto gap = [&](std::uint32_t a, std::uint32_t b, std::uint32_t sa, std::int64_t g, bool strict) {
      // Each gap has its own argument and lambda. The sum adds up C[x] from the end of a to just
      // before the start of b, so with values of 0 and 1 it counts the working times between the
      // two.
      const std::uint32_t x = m.createExpression(op::kArgument);
      const std::uint32_t work = expr(op::kSum, {expr(op::kRange, {expr(op::kEnd, {a}), expr(op::kStart, {b})}),
                                                 expr(op::kLambdaFunction, {x, expr(op::kAt, {days, x})})});
      const std::uint32_t threshold = c.gapReadsMatrix ? transition(sa) : m.intConstant(g);
      return expr(strict ? op::kGt : op::kGeq, {work, threshold});
    };
    // The two conjunctions list their parts in opposite orders, so recognising them cannot depend
    // on which comes first.
    p1 = expr(op::kAnd, {p1, gap(ai, aj, si, c.gap1, c.gapStrict1)});
    p2 = expr(op::kAnd, {gap(aj, ai, sj, c.gap2, c.gapStrict2), p2});
  }
  // Both forms say the same: equal states satisfy the body, and different states need one of the
  // two precedences.
  const std::uint32_t body = c.ifForm ? expr(op::kIf, {expr(op::kNeq, {si, sj}), expr(op::kOr, {p1, p2}), m.intConstant(1)})
                                      : expr(op::kOr, {expr(op::kEq, {si, sj}), p1, p2});
  const std::uint32_t innerLo = expr(op::kSum, {i, m.intConstant(c.innerShift)});
  // Over the list, both loops take the whole collection, so a pair is met in both orders and i = j
  // occurs too, where the equality of states makes the body true.
  const std::uint32_t innerDomain = c.overList ? list : expr(op::kRange, {innerLo, m.intConstant(n)});
  const std::uint32_t outerDomain = c.overList ? list : expr(op::kRange, {m.intConstant(c.outerLo), m.intConstant(n)});
  const std::uint32_t inner = expr(op::kAnd, {innerDomain, expr(op::kLambdaFunction, {j, body})});
  m.addConstraint(expr(op::kAnd, {outerDomain, expr(op::kLambdaFunction, {i, inner})}));
  m.addObjective(expr(op::kMax, {expr(op::kEnd, {jobs[0]}), expr(op::kEnd, {jobs[1]}), expr(op::kEnd, {jobs[2]})}),
                 ObjectiveDirection::Minimize);
  // Closing the model produces the trace, so the sink is read after this call.
  solver.close();
  // Without the channel's line prefixes.
  std::string text = sink.received;
  const std::string prefix = "<sched> ";
  // After an erase the search goes on from the same position, as the text behind has moved up.
  // Removing the prefixes lets a text of several lines, such as a matrix, be found as one piece.
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
  return text;
}

// The condensed node lines of a dump ("[ name ]" at their end).
std::vector<std::string> nodeNames(const std::string& dump) {
  std::vector<std::string> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find("<#C");
    const std::size_t name = line.rfind("[ ");
    // The line must end in " ]" with nothing after it. In "[ state ]" the bracket is at 0 and the
    // size is 9, so 5 characters are taken from position 2. The size check keeps the unsigned
    // subtraction from wrapping.
    if (open != std::string::npos && name != std::string::npos && line.size() >= name + 4) {
      out.push_back(line.substr(name + 2, line.size() - name - 4));
    }
  }
  return out;
}

// The dump text of the matrix `rows` as the first interned matrix.
std::string matrixText(const Rows& rows) {
  // Interned into empty tables, the matrix gets index 0 and is printed under it. The text can thus
  // be compared with a dump in which this matrix was also the first. The rows are set before the
  // hash is computed.
  ConstantMatrix matrix(rows.size());
  matrix.rows = rows;
  matrix.computeHash();
  SCondenserTables tables;
  tables.internMatrix(matrix);
  return tables.matrixText(0);
}

// The calendar form: the node carries the calendar exactly when every
// part of the written constraint has its engine counterpart.
TEST(SStatesPresolvedTest, CalendarStatesAreCondensedOnlyWhenTheEngineFormIsExact) {
  std::vector<std::int64_t> week;
  // Five working days followed by two free ones. The 45 values reach past the latest time of 40,
  // so the base case never looks outside the calendar.
  for (int d = 0; d < 45; ++d) week.push_back(d % 7 < 5 ? 1 : 0);
  const auto calendarModel = [&week](const char* name) {
    StateModel m{name};
    // The base case is end <= start with at least 3 working days between, in both directions; the
    // cases below change it one aspect at a time.
    m.forwardMatrix = false;
    m.backwardMatrix = false;
    m.calendar = true;
    m.calendarValues = week;
    m.gap1 = 3;
    m.gap2 = 3;
    return m;
  };
  struct Case {
    StateModel model;
    bool node;
  };
  std::vector<Case> cases;
  cases.push_back({calendarModel("constant gaps"), true});
  {
    StateModel m = calendarModel("gaps read from the matrix");
    m.forwardMatrix = true;
    m.backwardMatrix = true;
    m.gapReadsMatrix = true;
    cases.push_back({m, true});
  }
  {
    // The precedences add no delay here, so the table reaches the node through the gap thresholds
    // alone.
    StateModel m = calendarModel("gaps read from the matrix, plain precedences");
    m.gapReadsMatrix = true;
    cases.push_back({m, true});
  }
  {
    // On an integer sum, > 3 is the same as >= 4, so the two directions agree although they are
    // written differently.
    StateModel m = calendarModel(">= 4 one way, > 3 the other");
    m.gap1 = 4;
    m.gapStrict2 = true;
    cases.push_back({m, true});
  }
  {
    // Here > 3 means at least 4 one way against 3 the other, and the directions no longer agree.
    StateModel m = calendarModel(">= 3 one way, > 3 the other");
    m.gapStrict2 = true;
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("a calendar value of 2");
    // Day 10 is a working day, so its value goes from 1 to 2 and the sum stops being a count of
    // days.
    m.calendarValues[10] = 2;
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("starts beyond the calendar");
    // Thirty values end at index 29, while the intervals may lie as late as 40.
    m.calendarValues.resize(30);
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("ends that may be negative");
    // An end below 0 would make the gap start before the first calendar entry.
    m.earliest = -10;
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("a precedence delay above the gap");
    // Three working days may pass in three days: with an end at 0 and a start at 3 the gap is 1 +
    // 1 + 1 = 3, but the precedence asks for 0 + 4 <= 3. The gap does not imply the delay, so
    // dropping the precedence would change the constraint.
    m.d1 = 4;
    m.d2 = 4;
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("a constant gap with precedences reading the matrix");
    // No table entry exceeds the gap of 3, yet this mix of a table delay and a constant gap is
    // expected to stay as written.
    m.forwardMatrix = true;
    m.backwardMatrix = true;
    cases.push_back({m, false});
  }
  {
    StateModel m = calendarModel("a zero gap with a negative delay");
    m.gap1 = 0;
    m.gap2 = 0;
    // The delay lets a start at 3 follow an end at 5, and a gap of at least 0 asks for nothing
    // more. The intervals may then overlap, which the node must not be made to stand for.
    m.d1 = -2;
    m.d2 = -2;
    cases.push_back({m, false});
  }
  for (const Case& c : cases) {
    const std::string dump = closeStateModel(c.model);
    const std::vector<std::string> names = nodeNames(dump);
    // The whole name is compared, so other condensed nodes in the dump do not count. The dump is
    // printed on failure.
    const bool state = std::find(names.begin(), names.end(), "state") != names.end();
    EXPECT_EQ(state, c.node) << c.model.name << "\n" << dump;
  }
}

TEST(SStatesPresolvedTest, StateLoopsAreCondensedOnlyWhenTheyMeetEveryPair) {
  struct Case {
    StateModel model;
    bool node;
    Rows matrix;  // empty: no matrix
  };
  // The loops must meet each pair: a shift of 2 leaves (0, 2) alone, and an outer start of 1
  // leaves (1, 2). A common delay is added to the transitions between different states, so 3 and 2
  // become 5 and 4 with a delay of 2; a strict comparison adds 1 more, giving 6 and 5. The
  // diagonal stays 0 because equal states skip the precedences. With -3 the entry 2 would become
  // -1, so no node is expected. Optional intervals need a list whose membership equals their
  // presence.
  const Case cases[] = {
      {{"inner loop from i + 1"}, true, {{0, 3}, {2, 0}}},
      {{"inner loop from i + 2", 0, 2}, false, {}},
      {{"outer loop from 1", 1}, false, {}},
      {{"written with if", 0, 1, 0, 0, true, true, true}, true, {{0, 3}, {2, 0}}},
      {{"a common delay", 0, 1, 2, 2}, true, {{0, 5}, {4, 0}}},
      {{"strict, a common delay", 0, 1, 2, 2, true, true, false, true}, true, {{0, 6}, {5, 0}}},
      {{"no transition", 0, 1, 0, 0, false, false}, true, {}},
      {{"different delays", 0, 1, 2, 3}, false, {}},
      {{"a transition one way only", 0, 1, 0, 0, false, true}, false, {}},
      {{"a transition made negative by the delay", 0, 1, -3, -3}, false, {}},
      {{"optional intervals without a collection", 0, 1, 0, 0, true, true, false, false, true}, false, {}},
      {{"a symmetric table", 0, 1, 0, 0, true, true, false, false, false, {{0, 3}, {3, 0}}}, true, {{0, 3}, {3, 0}}},
      {{"over a list tied to the presences", 0, 1, 0, 0, true, true, false, false, false, {{0, 3}, {2, 0}}, true},
       true, {{0, 3}, {2, 0}}},
      {{"over a list that does not imply the presences", 0, 1, 0, 0, true, true, false, false, false,
        {{0, 3}, {2, 0}}, true, true},
       false, {}},
      {{"variable states", 0, 1, 0, 0, true, true, false, false, false, {{0, 3}, {2, 0}}, false, false, true}, true,
       {{0, 3}, {2, 0}}},
  };
  for (const Case& c : cases) {
    const std::string dump = closeStateModel(c.model);
    const std::vector<std::string> names = nodeNames(dump);
    const bool state = std::find(names.begin(), names.end(), "state") != names.end();
    EXPECT_EQ(state, c.node) << c.model.name << "\n" << dump;
    if (!c.node) continue;
    if (c.matrix.empty()) {
      // Without a transition the node must exist and no matrix may be written at all, not even one
      // of zeros.
      EXPECT_EQ(dump.find("constantMatrix"), std::string::npos) << c.model.name << "\n" << dump;
    } else {
      // The full text is searched, so a wrong entry, a transposed table or another index fails the
      // test.
      EXPECT_NE(dump.find(matrixText(c.matrix)), std::string::npos) << c.model.name << "\n" << dump;
    }
  }
}

}  // namespace sstates_test
}  // namespace vorlan

namespace vorlan {
namespace sstates_test {

// The delay of one precedence, from its captured parts.
TEST(SStatePatternsTest, PrecedenceDelayReadsEveryWrittenForm) {
  PDag dag;
  const auto node = [&dag](NodeKind k, std::vector<PNode> operands, double value) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (const PNode o : operands) n.addOperand(o);
    dag.setValue(n.index, value);
    return n;
  };
  // The end and the start come from one interval, as just the form of the comparison matters here.
  const PNode itv = dag.addNode(kind::kInterval, subvalue::kInt);
  const PNode end = node(kind::kEnd, {itv}, 0);
  const PNode start = node(kind::kStart, {itv}, 0);
  const PNode endPlus2 = node(kind::kSum, {end}, 2);
  const PNode endPlusInf = node(kind::kSum, {end}, static_cast<double>(kIntPlusInfinity));
  // The scalar sums get no coefficients. The direction of a difference is told by the argument it
  // is passed in: second for start - end, third for end - start.
  const PNode endMinusStart = node(kind::kScalarSum, {end, start}, 0);
  const PNode startMinusEnd = node(kind::kScalarSum, {start, end}, 0);
  const PNode startMinusEndPlus1 = node(kind::kScalarSum, {start, end}, 1);
  const PNode minus5 = dag.addIntConstant(-5);
  const PNode three = dag.addIntConstant(3);
  struct Case {
    const char* name;
    PNode a, b, c, d;
    std::int64_t delay;
  };
  // Empty handles stand for parts that were not captured. A strict comparison adds 1, as in end <
  // start. An upper bound on end - start is negated, so -5 gives 5, and an offset moves to the
  // other side: start - end + 1 >= 3 leaves 2. In the last case the strict comparison must not
  // push the delay past kIntPlusInfinity.
  const Case cases[] = {
      {"end <= start", {}, {}, {}, node(kind::kLeq, {end, start}, 0), 0},
      {"end < start", {}, {}, {}, node(kind::kLt, {end, start}, 0), 1},
      {"end + 2 <= start", endPlus2, {}, {}, node(kind::kLeq, {endPlus2, start}, 0), 2},
      {"start > end + 2", endPlus2, {}, {}, node(kind::kGt, {start, endPlus2}, 0), 3},
      {"end - start <= -5", {}, {}, endMinusStart, node(kind::kLeq, {endMinusStart, minus5}, 0), 5},
      {"-5 >= end - start", {}, {}, endMinusStart, node(kind::kGeq, {minus5, endMinusStart}, 0), 5},
      {"start - end >= 3", {}, startMinusEnd, {}, node(kind::kGeq, {startMinusEnd, three}, 0), 3},
      {"start - end > 3", {}, startMinusEnd, {}, node(kind::kGt, {startMinusEnd, three}, 0), 4},
      {"start - end + 1 >= 3", {}, startMinusEndPlus1, {}, node(kind::kGeq, {startMinusEndPlus1, three}, 0), 2},
      {"a saturated delay stays saturated", endPlusInf, {}, {}, node(kind::kLt, {endPlusInf, start}, 0),
       kIntPlusInfinity},
  };
  for (const Case& c : cases) EXPECT_EQ(precedenceDelayOf(c.a, c.b, c.c, c.d), c.delay) << c.name;
}

}  // namespace sstates_test
}  // namespace vorlan
