/*
 * Checks how loops over neighbouring elements of a list become compiled transition programs, and
 * how such programs become engine rules. The first part builds a small scheduling model for each
 * description, closes a solver on it and reads the outcome from the captured log, so its tests
 * compare text. The second part fills programs by hand over a condenser and a translator and
 * inspects the rules they build, or the null returned for entries that cannot be built. A final
 * test covers the subtraction that moves a constant across a bound, near and at the infinities.
 */
#include "scheduling/condenser/sequences/SListTransitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/constraints/disjunctive/SListTransition.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"

namespace vorlan {
namespace slist_transitions_test {

// Collects what the scheduling channel writes in one string, which closeLoopModel reads after
// closing. Messages are appended without a separator, so line breaks are those of the log itself.
class GraphTraceSink final : public TraceHandler {
 public:
  // The text is taken by its length, so no terminating zero is relied upon.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// How the loop visits the list L: the range and the positions of the two
// elements read, as offsets from the loop's argument i.
enum class Range { CountMinusOne, FromOneToCount, ToCount, Constant };

// Each value names one loop body for closeLoopModel. In the notes A is the array of intervals, S
// the setup matrix, G the table of allowed pairs, R the release vector, and p and n the list
// elements read as previous and next.
enum class Body {
  SetupAndRelease,  // and(end(A[p]) + S[p][n] <= start(A[n]), start(A[n]) >= R[n])
  IfAllowed,        // if(G[p][n], end(A[p]) + S[p][n] <= start(A[n]), start(A[n]) >= R[n])
  LengthsCompared,  // and(end(A[p]) + S[p][n] <= start(A[n]), length(A[p]) <= length(A[n]))
  TableOnly,        // G[p][n]
  SetupAndStartMinusEnd,  // and(start(A[n]) - end(A[p]) >= S[p][n], end(A[n]) <= 50)
  SetupOnTheRightAndBound,  // and(start(A[n]) >= end(A[p]) + S[p][n], end(A[n]) <= 50)
  ContainsNext,             // contains(range(end(A[p]) + S[p][n], 50), A[n])
  ContainsPrevious,         // contains(range(R[p], start(A[n]) - S[p][n]), A[p])
  ContainsOwnTime,          // contains(range(start(A[n]), 50), A[n])
  StrictOtherArray,       // and(end(A[p]) < start(B[n]), start(B[n]) >= R[n])
  NestedIfs,              // `depth` ifs over G[p][n], each else branch start(A[n]) >= R[n]
  // With W(a, b) = sum(range(a, b), t => C[t]):
  SetupOverCalendar,  // and(end(A[p]) <= start(A[n]), W(end(A[p]), start(A[n])) >= S[p][n])
  SetupOverCalendarAndRelease,  // the same and start(A[n]) >= R[n]
  WorkOverSpans,      // and(W(start(A[p]), end(A[p])) > 1, W(start(A[n]), end(A[n])) == 2)
  WorkBackwards,      // W(end(A[n]), start(A[n])) >= 1
};

// An aggregate that the case table fills by position, so the order of the fields matters: a new
// one in the middle would shift the values of the existing cases. Fields left out keep these
// defaults, which describe the plain loop over L[i] and L[i + 1].
struct LoopModel {
  const char* name;
  Range range = Range::CountMinusOne;
  std::int64_t currentShift = 0;  // the current element is L[i + currentShift]
  std::int64_t nextShift = 1;
  std::int64_t constantBound = 0;  // the range's end for Range::Constant
  bool fixedSize = true;           // count(L) == n
  Body body = Body::SetupAndRelease;
  std::int64_t n = 3;
  // Indexed by list element, so it needs n values; the cases with two elements pass two.
  std::vector<std::int64_t> releases{0, 5, 0};
  bool detection = true;
  // Read by Body::NestedIfs alone.
  int depth = 0;
  // The calendar C: open 7 units of every 10, closed (at `closed`) for 3.
  std::int64_t calendarLength = 100;
  std::int64_t closed = 0;
};

// Builds the model a LoopModel describes, closes the solver and returns the scheduling log without
// its line prefixes. The solver is never asked to search; what is tested happens while the model
// is closed.
std::string closeLoopModel(const LoopModel& c) {
  // The two scoped objects supply the preprocessor and the scheduling engine, and they stay in
  // scope until the function returns, so they cover solver.close() below.
  ScopedPreprocessorFactory preprocessors([](BModel& model) { return std::make_unique<Preprocessor>(model); });
  ScopedEnvironmentFactory engine(Engine::Scheduling,
                                  [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); });
  BCorvane solver;
  GraphTraceSink sink;
  solver.traceContext().channel(TraceChannel::Scheduling).handler = &sink;
  // The helpers below read node names, read sets and compiled programs out of this log, so the
  // verbosity belongs to the test and is not just an aid for debugging.
  solver.parameters().setInt("schedulingDetectionVerbosity", 3);
  solver.parameters().setBool("schedulingDetectionListTransitions", c.detection);
  BModel& m = solver.model();
  // Adds the operands in the order written. Braced lists are evaluated from left to right and
  // nested calls before the outer one, so expressions are created in a fixed order from run to
  // run.
  const auto expr = [&m](std::uint8_t o, std::initializer_list<std::uint32_t> ops) {
    const std::uint32_t e = m.createExpression(o);
    for (const std::uint32_t x : ops) m.addOperand(e, x);
    return e;
  };
  const auto k = [&m](std::int64_t v) { return m.intConstant(v); };
  const std::int64_t n = c.n;
  std::vector<std::uint32_t> jobs;
  std::vector<std::uint32_t> others;
  std::vector<std::uint32_t> ends;
  // Each element has a job of length 2 + j, so 2, 3 and 4 for three elements, and a second
  // interval of length 1. The second array is read by Body::StrictOtherArray alone, but its
  // intervals are part of every model.
  for (std::int64_t j = 0; j < n; ++j) {
    const std::uint32_t a = expr(op::kInterval, {k(0), k(100)});
    m.addConstraint(expr(op::kEq, {expr(op::kLength, {a}), k(2 + j)}));
    jobs.push_back(a);
    ends.push_back(expr(op::kEnd, {a}));
    const std::uint32_t b = expr(op::kInterval, {k(0), k(100)});
    m.addConstraint(expr(op::kEq, {expr(op::kLength, {b}), k(1)}));
    others.push_back(b);
    ends.push_back(expr(op::kEnd, {b}));
  }
  const std::uint32_t array = m.createExpression(op::kArray);
  for (const std::uint32_t a : jobs) m.addOperand(array, a);
  const std::uint32_t otherArray = m.createExpression(op::kArray);
  for (const std::uint32_t b : others) m.addOperand(otherArray, b);
  const std::uint32_t setups = m.createExpression(op::kArray);
  const std::uint32_t allowed = m.createExpression(op::kArray);
  for (std::int64_t p = 0; p < n; ++p) {
    std::vector<std::int64_t> row;
    std::vector<std::int64_t> allow;
    for (std::int64_t q = 0; q < n; ++q) {
      // Zero on the diagonal, otherwise between 1 and 4. For n = 3, row 0 is 0, 1 + 2 % 4 = 3, 1 +
      // 4 % 4 = 1; the rows are [0,3,1], [2,0,2] and [3,1,0], which ContainmentsAreReadEndByEnd
      // expects to find in the log.
      row.push_back(p == q ? 0 : 1 + (p + 2 * q) % 4);
      // Allows a step between elements of different parity: for n = 3 the rows are [0,1,0],
      // [1,0,1] and [0,1,0].
      allow.push_back((p + q) % 2);
    }
    m.addOperand(setups, m.createIntConstArray(row.data(), static_cast<std::uint32_t>(n)));
    m.addOperand(allowed, m.createIntConstArray(allow.data(), static_cast<std::uint32_t>(n)));
  }
  const std::uint32_t releases = m.createIntConstArray(c.releases.data(), static_cast<std::uint32_t>(c.releases.size()));
  const std::uint32_t list = expr(op::kList, {k(n)});
  const std::uint32_t count = expr(op::kCount, {list});
  // Without this equality the length of the list is open, and a loop with a constant bound cannot
  // be shown to cover it. One case of the table relies on that.
  if (c.fixedSize) m.addConstraint(expr(op::kEq, {count, k(n)}));
  // The loop's own argument. The positions in the body and the lambda of the final constraint must
  // use this same node.
  const std::uint32_t i = m.createExpression(op::kArgument);
  // A shift of 0 gives the argument itself instead of a sum with 0.
  const auto position = [&](std::int64_t shift) { return shift == 0 ? i : expr(op::kSum, {i, k(shift)}); };
  const std::uint32_t prev = expr(op::kAt, {list, position(c.currentShift)});
  const std::uint32_t next = expr(op::kAt, {list, position(c.nextShift)});
  const std::uint32_t ap = expr(op::kAt, {array, prev});
  const std::uint32_t an = expr(op::kAt, {array, next});
  const std::uint32_t setup = expr(op::kAt, {setups, prev, next});
  std::vector<std::int64_t> open;
  // Times 0 to 6 of each ten are open and 7 to 9 carry c.closed. With the default length of 100
  // the calendar covers the range of the intervals; with 60 it ends before it.
  for (std::int64_t t = 0; t < c.calendarLength; ++t) open.push_back(t % 10 < 7 ? 1 : c.closed);
  const std::uint32_t calendar = m.createIntConstArray(open.data(), static_cast<std::uint32_t>(open.size()));
  const auto work = [&](std::uint32_t from, std::uint32_t to) {
    // Each sum needs an argument of its own. WorkOverSpans uses two such sums in one body, both
    // inside the lambda over i.
    const std::uint32_t t = m.createExpression(op::kArgument);
    return expr(op::kSum, {expr(op::kRange, {from, to}), expr(op::kLambdaFunction, {t, expr(op::kAt, {calendar, t})})});
  };
  const std::uint32_t precedence =
      expr(op::kLeq, {expr(op::kSum, {expr(op::kEnd, {ap}), setup}), expr(op::kStart, {an})});
  const std::uint32_t release = expr(op::kGeq, {expr(op::kStart, {an}), expr(op::kAt, {releases, next})});
  std::uint32_t body = 0;
  switch (c.body) {
    case Body::SetupAndRelease:
      body = expr(op::kAnd, {precedence, release});
      break;
    case Body::IfAllowed:
      body = expr(op::kIf, {expr(op::kAt, {allowed, prev, next}), precedence, release});
      break;
    case Body::LengthsCompared:
      body = expr(op::kAnd, {precedence, expr(op::kLeq, {expr(op::kLength, {ap}), expr(op::kLength, {an})})});
      break;
    case Body::TableOnly:
      body = expr(op::kAt, {allowed, prev, next});
      break;
    case Body::SetupAndStartMinusEnd: {
      // The precedence is written as a difference against the setup. It must compile to the same
      // "3-1 >= M0" comparison as the sum form.
      const std::uint32_t gap = expr(op::kSub, {expr(op::kStart, {an}), expr(op::kEnd, {ap})});
      body = expr(op::kAnd, {expr(op::kGeq, {gap, setup}), expr(op::kLeq, {expr(op::kEnd, {an}), k(50)})});
      break;
    }
    case Body::SetupOnTheRightAndBound:
      body = expr(op::kAnd, {expr(op::kGeq, {expr(op::kStart, {an}), expr(op::kSum, {expr(op::kEnd, {ap}), setup})}),
                             expr(op::kLeq, {expr(op::kEnd, {an}), k(50)})});
      break;
    case Body::ContainsNext:
      // Containment stands for two bounds: the start of the next interval is at least end(A[p]) +
      // S[p][n], and its end is at most 50.
      body = expr(op::kContains, {expr(op::kRange, {expr(op::kSum, {expr(op::kEnd, {ap}), setup}), k(50)}), an});
      break;
    case Body::ContainsPrevious: {
      // The setup is subtracted from the start of the next interval, so the upper end of the range
      // bounds the end of the previous one. The lower end reads the release of the previous
      // element.
      const std::uint32_t latest = expr(op::kSub, {expr(op::kStart, {an}), setup});
      body = expr(op::kContains, {expr(op::kRange, {expr(op::kAt, {releases, prev}), latest}), ap});
      break;
    }
    case Body::ContainsOwnTime:
      body = expr(op::kContains, {expr(op::kRange, {expr(op::kStart, {an}), k(50)}), an});
      break;
    case Body::NestedIfs:
      body = precedence;
      // Each pass wraps the body so far in the then branch. With depth 3 the precedence ends up
      // innermost under three ifs, and each else branch is the same release comparison.
      for (int d = 0; d < c.depth; ++d) body = expr(op::kIf, {expr(op::kAt, {allowed, prev, next}), body, release});
      break;
    case Body::SetupOverCalendar:
      body = expr(op::kAnd, {expr(op::kLeq, {expr(op::kEnd, {ap}), expr(op::kStart, {an})}),
                             expr(op::kGeq, {work(expr(op::kEnd, {ap}), expr(op::kStart, {an})), setup})});
      break;
    case Body::SetupOverCalendarAndRelease:
      body = expr(op::kAnd, {expr(op::kLeq, {expr(op::kEnd, {ap}), expr(op::kStart, {an})}),
                             expr(op::kGeq, {work(expr(op::kEnd, {ap}), expr(op::kStart, {an})), setup}), release});
      break;
    case Body::WorkOverSpans:
      body = expr(op::kAnd, {expr(op::kGt, {work(expr(op::kStart, {ap}), expr(op::kEnd, {ap})), k(1)}),
                             expr(op::kEq, {k(2), work(expr(op::kStart, {an}), expr(op::kEnd, {an}))})});
      break;
    case Body::WorkBackwards:
      // The range runs from the end of an interval back to its start, the reverse of a span.
      body = expr(op::kGeq, {work(expr(op::kEnd, {an}), expr(op::kStart, {an})), k(1)});
      break;
    case Body::StrictOtherArray: {
      const std::uint32_t bn = expr(op::kAt, {otherArray, next});
      const std::uint32_t later = expr(op::kGeq, {expr(op::kStart, {bn}), expr(op::kAt, {releases, next})});
      // The strict comparison on integers is a gap of at least 1, hence "3-1 >= 1" in the expected
      // program. The next element is looked up in the second array, so the node reads both arrays.
      body = expr(op::kAnd, {expr(op::kLt, {expr(op::kEnd, {ap}), expr(op::kStart, {bn})}), later});
      break;
    }
  }
  std::uint32_t lo = k(0);
  std::uint32_t hi = 0;
  switch (c.range) {
    case Range::CountMinusOne:
      // The end of a range is exclusive. For three elements i takes the values 0 and 1, and L[i +
      // 1] stops at the last position 2.
      hi = expr(op::kSum, {count, k(-1)});
      break;
    case Range::FromOneToCount:
      // The case with this range shifts the positions by -1 and 0, so i runs over 1 and 2 and
      // reads the same pairs as the loop from 0.
      lo = k(1);
      hi = count;
      break;
    case Range::ToCount:
      hi = count;
      break;
    case Range::Constant:
      hi = k(c.constantBound);
      break;
  }
  m.addConstraint(expr(op::kAnd, {expr(op::kRange, {lo, hi}), expr(op::kLambdaFunction, {i, body})}));
  const std::uint32_t makespan = m.createExpression(op::kMax);
  for (const std::uint32_t e : ends) m.addOperand(makespan, e);
  m.addObjective(makespan, ObjectiveDirection::Minimize);
  // Closing presolves the model and hands it to the scheduling engine, which writes the log.
  // sink.received is complete only after this call.
  solver.close();
  std::string text = sink.received;
  const std::string prefix = "<sched> ";
  // The search goes on from the place of the removal, because the text behind it has moved up to
  // that position.
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
  return text;
}

// Picks the bracketed name at the end of each constraint node's line, so a line ending in "[
// listTransition ]" gives "listTransition". The 4 counts the two characters of "[ " and the two of
// " ]"; the size check before it keeps the subtraction from wrapping below zero.
std::vector<std::string> nodeNames(const std::string& dump) {
  std::vector<std::string> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t open = line.find("<#C");
    const std::size_t name = line.rfind("[ ");
    if (open != std::string::npos && name != std::string::npos && line.size() >= name + 4) {
      out.push_back(line.substr(name + 2, line.size() - name - 4));
    }
  }
  return out;
}

// The number of model nodes the first list-transition node reads, -1
// without one.
int listTransitionReads(const std::string& dump) {
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("<#C") == std::string::npos || line.find("[ listTransition ]") == std::string::npos) continue;
    // The nodes read stand between "<= {" and the next brace, each written with a "#", so counting
    // that character counts the nodes. The line is expected to contain both marks.
    const std::size_t from = line.find("<= {");
    const std::size_t to = line.find('}', from);
    return static_cast<int>(std::count(line.begin() + static_cast<std::ptrdiff_t>(from),
                                       line.begin() + static_cast<std::ptrdiff_t>(to), '#'));
  }
  return -1;
}

// The compiled programs the dump lists, in order.
std::vector<std::string> programs(const std::string& dump) {
  std::vector<std::string> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("list transition #");
    if (at == std::string::npos) continue;
    // The program is what follows the first ": " after the heading; a heading without one adds
    // nothing.
    const std::size_t colon = line.find(": ", at);
    if (colon != std::string::npos) out.push_back(line.substr(colon + 2));
  }
  return out;
}

// In the expected programs 0 and 1 stand for the start and end of the previous interval, 3 and 4
// for those of the next. "binary(3-1 >= M0)" thus reads start(next) - end(prev) >= M0[prev][next],
// and "unary(4 <= 50)" bounds the end of the next. M is a matrix and F a calendar function. An
// empty program means that the loop must not be condensed to a transition node.
TEST(SListTransitionsTest, LoopsOverConsecutiveElementsAreCondensed) {
  struct Case {
    LoopModel model;
    const char* program;  // empty: no node
    // Three elements give 1 + 3 = 4 nodes; with the second array it is 1 + 3 + 3 = 7.
    int reads = 4;        // the list and one interval per element, or two with two arrays
  };
  // Setup matrices and tables are interned in the order they are read.
  const Case cases[] = {
      {{"range(0, count(L) - 1) over L[i], L[i + 1]"}, "and(binary(3-1 >= M0), unary(3 >= M1))"},
      {{"range(1, count(L)) over L[i - 1], L[i]", Range::FromOneToCount, -1, 0},
       "and(binary(3-1 >= M0), unary(3 >= M1))"},
      {{"range(0, count(L)) over L[i], L[i + 1]", Range::ToCount}, ""},
      {{"range(0, count(L) - 1) over L[i], L[i + 2]", Range::CountMinusOne, 0, 2}, ""},
      {{"range(0, n - 1) over a list of size n", Range::Constant, 0, 1, 2}, "and(binary(3-1 >= M0), unary(3 >= M1))"},
      {{"range(0, n) over a list of size n", Range::Constant, 0, 1, 3}, ""},
      {{"a constant bound over a list of any size", Range::Constant, 0, 1, 2, false}, ""},
      {{"an if over an allowed-pairs table", Range::CountMinusOne, 0, 1, 0, true, Body::IfAllowed},
       "iif(const(M0), binary(3-1 >= M1), unary(3 >= M2))"},
      {{"a leaf of no accepted form", Range::CountMinusOne, 0, 1, 0, true, Body::LengthsCompared}, ""},
      {{"a body reading no interval", Range::CountMinusOne, 0, 1, 0, true, Body::TableOnly}, ""},
      {{"start minus end and an upper bound", Range::CountMinusOne, 0, 1, 0, true, Body::SetupAndStartMinusEnd},
       "and(binary(3-1 >= M0), unary(4 <= 50))"},
      // The pair of a lower and an upper bound of one interval is merged into
      // a containment in a range, read back as the pair.
      {{"a setup on the right and an upper bound", Range::CountMinusOne, 0, 1, 0, true,
        Body::SetupOnTheRightAndBound},
       "and(binary(3-1 >= M0), unary(4 <= 50))"},
      {{"the next interval in a range", Range::CountMinusOne, 0, 1, 0, true, Body::ContainsNext},
       "and(binary(3-1 >= M0), unary(4 <= 50))"},
      {{"the previous interval in a range", Range::CountMinusOne, 0, 1, 0, true, Body::ContainsPrevious},
       "and(unary(0 >= M0), binary(3-1 >= M1))"},
      {{"an interval in a range from its own start", Range::CountMinusOne, 0, 1, 0, true, Body::ContainsOwnTime}, ""},
      {{"a strict precedence to another array", Range::CountMinusOne, 0, 1, 0, true, Body::StrictOtherArray},
       "and(binary(3-1 >= 1), unary(3 >= M0))", 7},
      // Terms nest three levels deep, not four.
      {{"three nested ifs", Range::CountMinusOne, 0, 1, 0, true, Body::NestedIfs, 3, {0, 5, 0}, true, 3},
       "iif(const(M0), iif(const(M0), iif(const(M0), binary(3-1 >= M1), unary(3 >= M2)), unary(3 >= M2)), "
       "unary(3 >= M2))"},
      {{"four nested ifs", Range::CountMinusOne, 0, 1, 0, true, Body::NestedIfs, 3, {0, 5, 0}, true, 4}, ""},
      // A table whose first value is 0 is no constant 0 unless every value is.
      {{"a release vector [0, 5]", Range::CountMinusOne, 0, 1, 0, true, Body::SetupAndRelease, 2, {0, 5}},
       "and(binary(3-1 >= M0), unary(3 >= M1))"},
      {{"a release vector [0, 0]", Range::CountMinusOne, 0, 1, 0, true, Body::SetupAndRelease, 2, {0, 0}},
       "and(binary(3-1 >= M0), unary(3 >= 0))"},
      {{"detection switched off", Range::CountMinusOne, 0, 1, 0, true, Body::SetupAndRelease, 3, {0, 5, 0}, false},
       ""},
      // The work of a calendar between two times: from one element to the
      // other, or over one element's span.
      // A setup over a calendar's breaks alone is a disjunctive sequence
      // with a gap function, condensed before.
      {{"a setup over a calendar's breaks", Range::CountMinusOne, 0, 1, 0, true, Body::SetupOverCalendar}, ""},
      // Beside the precedence, the work implies its delay in time: on a 0/1
      // calendar the setup itself.
      {{"a setup over a calendar's breaks and a release", Range::CountMinusOne, 0, 1, 0, true,
        Body::SetupOverCalendarAndRelease},
       "and(binary(3-1 >= 0), work(1..3, F0) >= M0, unary(3 >= M1), binary(3-1 >= M0))"},
      {{"work over each span", Range::CountMinusOne, 0, 1, 0, true, Body::WorkOverSpans},
       "and(work(0, F0) >= 2, work(3, F0) == 2)"},
      {{"work from an end back to its start", Range::CountMinusOne, 0, 1, 0, true, Body::WorkBackwards}, ""},
      {{"a calendar shorter than the intervals' range", Range::CountMinusOne, 0, 1, 0, true,
        Body::SetupOverCalendarAndRelease, 3, {0, 5, 0}, true, 0, 60},
       ""},
      {{"a calendar with a negative value", Range::CountMinusOne, 0, 1, 0, true, Body::SetupOverCalendarAndRelease, 3,
        {0, 5, 0}, true, 0, 100, -1},
       ""},
  };
  for (const Case& c : cases) {
    const std::string dump = closeLoopModel(c.model);
    const std::vector<std::string> names = nodeNames(dump);
    // Counted by exact name, so a different condensation of the same loop, such as the disjunctive
    // sequence for a setup over breaks alone, is not taken for a transition.
    const auto nodes = std::count(names.begin(), names.end(), "listTransition");
    const std::string expected = c.program;
    EXPECT_EQ(nodes, expected.empty() ? 0 : 1) << c.model.name << "\n" << dump;
    const std::vector<std::string> compiled = programs(dump);
    if (expected.empty()) {
      EXPECT_TRUE(compiled.empty()) << c.model.name;
    } else {
      // The assertion has to stop the test when no program was listed, because compiled[0] is read
      // next.
      ASSERT_EQ(compiled.size(), 1u) << c.model.name << "\n" << dump;
      EXPECT_EQ(compiled[0], expected) << c.model.name << "\n" << dump;
      // The cases with two elements read the list and two intervals, so 3 replaces the default of
      // the table.
      EXPECT_EQ(listTransitionReads(dump), c.model.n == 2 ? 3 : c.reads) << c.model.name << "\n" << dump;
    }
  }
}

// A range bound the recogniser does not read is named in the log, and the
// matrices of a read containment are the model's tables.
TEST(SListTransitionsTest, ContainmentsAreReadEndByEnd) {
  LoopModel own{"an interval in a range from its own start"};
  // The lower end of the range is the start of the very interval it contains. It is neither a
  // constant or table value nor a time of the previous element, so the whole loop is declined and
  // the log must give that reason.
  own.body = Body::ContainsOwnTime;
  const std::string declined = closeLoopModel(own);
  EXPECT_NE(declined.find(" not read: neither a transition value nor a time of the other element"), std::string::npos)
      << declined;
  LoopModel previous{"the previous interval in a range"};
  previous.body = Body::ContainsPrevious;
  const std::string dump = closeLoopModel(previous);
  std::string compact = dump;
  // Spaces and line breaks are dropped from a copy, so the comparison does not depend on how the
  // matrix is laid out. The untouched dump is kept for the failure message. A release that depends
  // on the previous element is constant along a row, hence 5,5,5 in row 1.
  std::erase_if(compact, [](char c) { return c == ' ' || c == '\n'; });
  // M0 reads the release of the previous element, M1 the setup of the pair.
  EXPECT_NE(compact.find("M0constantMatrix([[0,0,0][5,5,5][0,0,0]])"), std::string::npos) << dump;
  EXPECT_NE(compact.find("M1constantMatrix([[0,3,1][2,0,2][3,1,0]])"), std::string::npos) << dump;
}

}  // namespace slist_transitions_test
}  // namespace vorlan

namespace vorlan {
namespace slist_transitions_test {

// The engine rules of a program's entries, over an empty condenser with one
// interned setup matrix.
TEST(SListTransitionProgramTest, EntriesBuildTheEngineRulesInOrder) {
  SCondenser condenser;
  ConstantMatrix setup(2);
  setup.rows = {{0, 3}, {4, 0}};
  // The hash is computed after the rows are filled and before the matrix is interned.
  setup.computeHash();
  const std::uint32_t table = condenser.internMatrix(setup);
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator translator(nullptr, condenser, model, {});
  // The index returned by internMatrix is used directly in the translator's list of matrices, so
  // it is checked before the checks below subscript with it.
  ASSERT_LT(table, translator.engineMatrices().size());

  // A term that takes its value from the interned matrix. It serves both as a comparison's right
  // side and as the condition of an if.
  ListTransitionTerm byTable;
  byTable.table = table;
  // A reference is an index followed by the code of the table it points into: 0 constants, 1
  // unaries, 2 suspended unaries, 3 binaries, 4 suspended binaries, 5 ifs, 6 conjunctions, 7
  // disjunctions. {0, 3} is therefore the first binary. The codes 1 to 6 return below as the
  // kind() of the rules built.
  ListTransitionProgram p;
  p.binaries.push_back({1, 3, 2, byTable});                 // start(next) - end(prev) >= setup
  p.unaries.push_back({3, 2, ListTransitionTerm{5}});        // start(next) >= 5
  p.unaries.push_back({0, 0, ListTransitionTerm{7, 0}});     // reads a variable
  p.constants.push_back(byTable);
  // This condenser has no interned value list, so function 0 names nothing in the translator. The
  // entry exists, but building it must fail.
  p.suspendedUnaries.push_back({0, 0, 0, ListTransitionTerm{1}});
  p.ands.push_back({{0, 3}, {0, 1}});
  p.iifs.push_back({{0, 0}, {0, 3}, {0, 1}});  // decided by the constant table
  p.iifs.push_back({{0, 1}, {0, 3}, {0, 1}});  // decided by a comparison
  // The first operand alone could be built. The second is the comparison with a variable, and one
  // such operand refuses the whole disjunction.
  p.ors.push_back({{0, 1}, {1, 1}});           // an operand that cannot be built

  SListTransition* rule = p.buildEntry(translator, {0, 6});
  ASSERT_NE(rule, nullptr);
  // The kind is asserted before each static_cast, since the cast itself checks nothing.
  ASSERT_EQ(rule->kind(), 6);
  const auto* conjunction = static_cast<const SListTransitionAnd*>(rule);
  // The children keep the order of the entry's operands: the binary first, then the unary.
  ASSERT_EQ(conjunction->children.size(), 2u);
  ASSERT_EQ(conjunction->children[0]->kind(), 3);
  EXPECT_EQ(conjunction->children[1]->kind(), 1);
  const auto* binary = static_cast<const SListTransitionBinary*>(conjunction->children[0]);
  EXPECT_EQ(binary->from, 1);
  EXPECT_EQ(binary->to, 3);
  EXPECT_EQ(binary->comparator, 2);
  // The rule refers to the translator's own engine matrix; pointer equality shows that no second
  // one was made for it.
  EXPECT_EQ(binary->term.matrix, translator.engineMatrices()[table]);
  EXPECT_EQ(static_cast<const SListTransitionUnary*>(conjunction->children[1])->term.constant, 5);

  SListTransition* decided = p.buildEntry(translator, {0, 5});
  ASSERT_NE(decided, nullptr);
  ASSERT_EQ(decided->kind(), 5);
  const auto* iif = static_cast<const SListTransitionIif*>(decided);
  // The order of an if entry is condition, then branch, else branch: {0, 0}, {0, 3}, {0, 1} gives
  // a table lookup, the binary and the unary.
  EXPECT_EQ(iif->thenRule->kind(), 3);
  EXPECT_EQ(iif->elseRule->kind(), 1);
  EXPECT_EQ(iif->condition->value.matrix, translator.engineMatrices()[table]);

  // References that buildEntry must answer with null. They cover an unbuildable part, a part
  // nested in a larger entry, an index past the end of a table and a code with no table.
  struct Refused {
    const char* name;
    ListTransitionRef ref;
  };
  const Refused refused[] = {
      {"an if decided by a comparison", {1, 5}},
      {"a term read from a variable", {1, 1}},
      {"an or with such an operand", {0, 7}},
      {"a suspended comparison whose function has no engine object", {0, 2}},
      {"an index beyond its table", {4, 0}},
      {"no entry", {0, 0xFF}},
  };
  // The loop runs over all references without stopping at a failure, and the name tells which one
  // was built by mistake.
  for (const Refused& r : refused) EXPECT_EQ(p.buildEntry(translator, r.ref), nullptr) << r.name;
}

// The suspended entries read their intensity function from the
// translation's table of functions, one per interned compact array.
TEST(SListTransitionProgramTest, SuspendedEntriesReadTheTranslatedFunction) {
  SCondenser condenser;
  // The index returned here is the one the suspended entries store and the one toString prints
  // after "F".
  const std::uint32_t calendar = condenser.internValueList({1, 1, 0, 0, 1, 1});
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  SchedulingTranslator translator(nullptr, condenser, model, {});
  ASSERT_LT(calendar, translator.engineFunctions().size());
  SConstantFunction* f = translator.engineFunctions()[calendar];

  ListTransitionProgram p;
  p.suspendedUnaries.push_back({3, calendar, 2, ListTransitionTerm{4}});         // work over next's span >= 4
  // Operand 9 and comparator 7 exist nowhere. Unlike a missing function, they do not refuse the
  // entry, as the checks at the end of the test show.
  p.suspendedUnaries.push_back({9, calendar, 7, ListTransitionTerm{4}});         // codes out of their ranges
  p.suspendedBinaries.push_back({1, 3, calendar, 0, ListTransitionTerm{2}});     // end(prev) to start(next) <= 2
  // One past the only interned list, so the index has no engine function behind it.
  p.suspendedBinaries.push_back({1, 3, calendar + 1, 0, ListTransitionTerm{2}});  // no such function
  p.ands.push_back({{0, 2}, {0, 4}});
  p.root = {0, 6};
  const std::string fn = "F" + std::to_string(calendar);
  // The text is written from the root, so the two entries the conjunction does not reach are left
  // out. Comparator 2 prints as ">=" and 0 as "<=".
  EXPECT_EQ(p.toString(), "and(work(3, " + fn + ") >= 4, work(1..3, " + fn + ") <= 2)");

  SListTransition* rule = p.buildEntry(translator, p.root);
  ASSERT_NE(rule, nullptr);
  const auto* conjunction = static_cast<const SListTransitionAnd*>(rule);
  ASSERT_EQ(conjunction->children.size(), 2u);
  ASSERT_EQ(conjunction->children[0]->kind(), 2);
  ASSERT_EQ(conjunction->children[1]->kind(), 4);
  const auto* unary = static_cast<const SListTransitionUnarySuspended*>(conjunction->children[0]);
  EXPECT_EQ(unary->operand, 3);
  // The unary and the binary rule refer to the same translated function object, not to one each.
  EXPECT_EQ(unary->function, f);
  EXPECT_EQ(unary->comparator, 2);
  EXPECT_EQ(unary->term.constant, 4);
  const auto* binary = static_cast<const SListTransitionBinarySuspended*>(conjunction->children[1]);
  EXPECT_EQ(binary->from, 1);
  EXPECT_EQ(binary->to, 3);
  EXPECT_EQ(binary->function, f);
  EXPECT_EQ(binary->comparator, 0);
  EXPECT_EQ(binary->term.constant, 2);

  // The second suspended unary is built with its codes brought into range: operand 9 becomes 0 and
  // comparator 7 becomes 1.
  SListTransition* clamped = p.buildEntry(translator, {1, 2});
  ASSERT_NE(clamped, nullptr);
  EXPECT_EQ(static_cast<const SListTransitionUnarySuspended*>(clamped)->operand, 0);
  EXPECT_EQ(static_cast<const SListTransitionUnarySuspended*>(clamped)->comparator, 1);
  // The entry with the missing function is refused, and so is the reference to a third suspended
  // unary when there are two.
  EXPECT_EQ(p.buildEntry(translator, {1, 4}), nullptr);
  EXPECT_EQ(p.buildEntry(translator, {2, 2}), nullptr);
}

}  // namespace slist_transitions_test
}  // namespace vorlan

namespace vorlan {
namespace slist_transitions_test {

// The function computes c - k for a bound. The order of the checks it implies shows in the table:
// an undefined operand wins, equal infinities have no difference, an infinite c otherwise stays as
// it is, and a finite c minus an infinity gives the opposite one.
TEST(SListTransitionBoundOffsetTest, SaturatesNearTheInfinities) {
  constexpr std::int64_t undefined = kIntUndefined;
  constexpr std::int64_t plus = kIntPlusInfinity;
  constexpr std::int64_t minus = kIntMinusInfinity;
  // 2^62, so that big - (-big) is 2^63, one more than a 64-bit integer can hold, and must become
  // plus infinity. -big - big is -2^63 and must become minus infinity, while -big - (big - 1) is
  // -2^63 + 1 and is expected exactly.
  constexpr std::int64_t big = std::int64_t{1} << 62;
  struct Case {
    std::int64_t c, k, b;
  };
  const Case cases[] = {
      {10, 3, 7},           {-4, -6, 2},           {undefined, 0, undefined}, {0, undefined, undefined},
      {plus, 5, plus},      {plus, plus, undefined}, {plus, minus, plus},     {minus, 5, minus},
      {minus, minus, undefined}, {minus, plus, minus}, {5, minus, plus},       {5, plus, minus},
      {big, -big, plus},    {-big, big, minus},    {-big, big - 1, -2 * big + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listTransitionBoundOffset(c.c, c.k), c.b) << c.c << " - " << c.k;
  }
}

}  // namespace slist_transitions_test
}  // namespace vorlan
