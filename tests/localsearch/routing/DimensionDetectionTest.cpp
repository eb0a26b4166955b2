/*
 * Writes one route in many algebraic shapes, takes each through the presolve steps of a solve, and
 * checks which lateness matches are recorded and which dimension elements they become. RouteModel
 * turns a Shape into a model and remembers the expression behind each Role; Presolved maps
 * expressions to graph nodes, so expectations are written by role and not by index. The table from
 * cases() exercises detection on the graph alone. The later tests also build the kernel through
 * Registered and check how matches merge in a RoutingDimensions registry.
 */
#include "localsearch/routing/DimensionDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/ModelTestSupport.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan::dimension_detection_test {

// How the service at position i of the route begins.
enum class Depart { StartDist, Departure, StartDistPlusDeparture, Zero };
// What the end-time recursion adds to the beginning of a service.
enum class Body { Service, WaitingService, Bare };
// The term written over the route.
enum class Term {
  VisitEnd,           // sum over i of max(c, END[i] - due[L[i]])
  VisitStartFromEnd,  // sum over i of max(0, END[i] - service[L[i]] - due[L[i]])
  VisitStart,         // sum over i of max(0, START[i] - due[L[i]])
  Home,               // if(count > 0, max(0, END[last] + endDist[last] + c), 0)
  Limit,              // a constraint comparing the route duration with 480
  Excess,             // max(0, duration + c)
  Duration,           // if(count > 0, END[last] + endDist[last] - departure, 0)
};
// How the duration limit is written.
enum class Cmp { Lt, Leq, GtReversed, Gt };

// The defaults describe the plain route: the service at position i begins at the later of the
// earliest start and the arrival, END[i] adds the service time, and the term is the lateness of
// END against due. A case changes just the settings it is about.
struct Shape {
  Term term = Term::VisitEnd;
  Depart depart = Depart::StartDist;
  Body body = Body::Service;
  std::int64_t bodyConstant = 0;   // added to the end-time body
  bool earliest = true;            // the beginning waits for the earliest start
  bool locations = false;          // the matrix is read at the elements' locations
  bool secondLocation = false;     // the element at i - 1 through another location array
  bool otherService = false;       // the lateness term subtracts another service array
  std::int64_t termConstant = 0;   // the constant of max(c, ...), of the home sum or of the excess sum
  Cmp cmp = Cmp::Lt;
  // The duration as the last end minus the first start read from an array
  // of start times derived from END, without the travel to and from the
  // depot.
  bool derivedStarts = false;
};

// The model nodes that play a role in a match.
enum class Role { List, Root, Matrix, Service, Earliest, Due, StartDist, EndDist, Departure, Waiting, Location };

// The arrays in RouteModel are written out with four entries, so a change here means changing them
// too.
constexpr std::uint32_t kN = 4;

// A route L over four customers (a second list L2 partitions them with L)
// written in the given shape, the term minimised or posted as a
// constraint.
struct RouteModel {
  // `alsoMinimised`: further terms of the same route added to the
  // objective, each written with the shape's other settings.
  explicit RouteModel(const Shape& s, const std::vector<Term>& alsoMinimised = {}) : shape(s) {
    L = m.list(kN);
    const std::uint32_t other = m.list(kN);
    m.model.addConstraint(m.node(op::kPartition, {L, other}));
    std::vector<std::uint32_t> rows;
    for (std::uint32_t a = 0; a < kN; ++a) {
      std::vector<std::int64_t> row;
      // Row 1 is 2, 4, 6, 8. The four rows differ from one another and the matrix is not
      // symmetric: (0, 1) is 3 and (1, 0) is 2.
      for (std::uint32_t b = 0; b < kN; ++b) row.push_back(1 + a + 2 * b);
      rows.push_back(m.intArray(row));
    }
    roles[Role::Matrix] = m.node(op::kArray, rows);
    roles[Role::List] = L;
    roles[Role::StartDist] = m.intArray({3, 4, 5, 6});
    roles[Role::EndDist] = m.intArray({7, 8, 9, 10});
    roles[Role::Service] = m.intArray({2, 2, 3, 1});
    // Holds other numbers than the Service array, so the two stay different arrays even where
    // equal expressions are merged. The second location array below differs from the first for the
    // same reason.
    serviceTwo = m.intArray({1, 1, 1, 1});
    roles[Role::Earliest] = m.intArray({0, 5, 7, 2});
    roles[Role::Due] = m.intArray({30, 35, 40, 50});
    roles[Role::Location] = m.intArray({1, 0, 3, 2});
    locationTwo = m.intArray({0, 1, 2, 3});
    // The departure and waiting decisions are created for any shape, but enter the route's
    // formulas only when depart or body asks for them.
    roles[Role::Departure] = m.intDecision(0, 100);
    std::vector<std::uint32_t> waits;
    for (std::uint32_t v = 0; v < kN; ++v) waits.push_back(m.intDecision(0, 10));
    roles[Role::Waiting] = m.node(op::kArray, waits);
    count = m.node(op::kCount, {L});
    range = m.node(op::kRange, {m.integer(0), count});
    // A recursion over the positions: the first argument is the position, the second the end time
    // of the position before. The body reads the roles, so they have to be filled before this
    // line.
    end = m.node(op::kArray, {range, m.lambda(2, [&](const ModelBuilder::Arguments& a) { return endBody(a[0], a[1]); })});

    const std::uint32_t root = term();
    roles[Role::Root] = root;
    std::vector<std::uint32_t> minimised;
    // A limit is a constraint and leaves nothing to minimise, so the size of the second list,
    // which has no part in the route's times, becomes the objective.
    if (s.term == Term::Limit) {
      m.model.addConstraint(root);
      minimised.push_back(m.node(op::kCount, {other}));
    } else {
      minimised.push_back(root);
    }
    // term() reads the shape, so its term is switched for each extra one and restored after the
    // loop. The extra terms share the end-time array built above, which is what lets their matches
    // meet on the same route.
    for (const Term t : alsoMinimised) {
      shape.term = t;
      extraRoots.push_back(term());
      minimised.push_back(extraRoots.back());
    }
    shape.term = s.term;
    // A lone term is the objective itself, without a sum around it.
    m.model.addObjective(minimised.size() == 1 ? minimised[0] : m.node(op::kSum, minimised),
                         ObjectiveDirection::Minimize);
    m.model.close();
  }

  std::uint32_t atList(std::uint32_t k) { return m.node(op::kAt, {L, k}); }
  // The role must already be in the map, because operator[] would otherwise insert it as
  // expression 0.
  std::uint32_t read(Role array, std::uint32_t index) { return m.node(op::kAt, {roles[array], index}); }
  std::uint32_t minus1(std::uint32_t k) { return m.node(op::kSub, {k, m.integer(1)}); }
  // Where the element at k is in the matrix.
  std::uint32_t place(std::uint32_t k, bool previous = false) {
    // Without locations the element is its own matrix index. With them, element 2 is read at
    // location 3. The flag previous matters only with secondLocation, where the row index then
    // comes from a different array than the column index.
    if (!shape.locations) return atList(k);
    return m.node(op::kAt, {previous && shape.secondLocation ? locationTwo : roles[Role::Location], atList(k)});
  }
  std::uint32_t transit(std::uint32_t i) {
    // At position 0 this would read position -1, so callers keep it in the branch of the
    // conditional taken for later positions.
    return m.node(op::kAt, {roles[Role::Matrix], place(minus1(i), true), place(i)});
  }
  std::uint32_t depart() {
    // The distance from the depot is read at the same place as the matrix, so with locations it is
    // indexed by the first element's location.
    const auto fromDepot = [&] { return read(Role::StartDist, place(m.integer(0))); };
    switch (shape.depart) {
      case Depart::StartDist: return fromDepot();
      case Depart::Departure: return roles[Role::Departure];
      case Depart::StartDistPlusDeparture: return m.node(op::kSum, {fromDepot(), roles[Role::Departure]});
      case Depart::Zero: return m.integer(0);
    }
    return 0;
  }
  // Used for each position, not just the first: position 0 begins from depart(), later ones from
  // the arrival, and the earliest start, if wanted, bounds both from below.
  std::uint32_t firstService(std::uint32_t i, std::uint32_t arrival) {
    const std::uint32_t begin = m.node(op::kIf, {m.node(op::kEq, {i, m.integer(0)}), depart(), arrival});
    if (!shape.earliest) return begin;
    return m.node(op::kMax, {read(Role::Earliest, atList(i)), begin});
  }
  // For the route 2, 0 in the default shape, element 2 is reached at 5, waits until 7 and ends at
  // 10 after a service of 3. Element 0 is reached at 10 + 3 = 13 and ends at 15.
  std::uint32_t endBody(std::uint32_t i, std::uint32_t previous) {
    const std::uint32_t begin = firstService(i, m.node(op::kSum, {previous, transit(i)}));
    std::vector<std::uint32_t> parts{begin};
    if (shape.body == Body::WaitingService) parts.push_back(read(Role::Waiting, atList(i)));
    if (shape.body != Body::Bare) parts.push_back(read(Role::Service, atList(i)));
    // A zero constant adds no operand, and a bare body without constant is the beginning itself,
    // not a sum of one part.
    if (shape.bodyConstant != 0) parts.push_back(m.integer(shape.bodyConstant));
    return parts.size() == 1 ? begin : m.node(op::kSum, parts);
  }
  // The recursion on start times instead of end times: the second argument is the previous start,
  // so the previous element's service is added before the transit. The route 2, 0 starts at 7 and
  // then at 7 + 3 + 3 = 13. The earliest start is part of it whatever the shape says, and the body
  // settings are not read.
  std::uint32_t startArray() {
    return m.node(op::kArray, {range, m.lambda(2, [&](const ModelBuilder::Arguments& a) {
                                 const std::uint32_t i = a[0];
                                 const std::uint32_t arrival =
                                     m.node(op::kSum, {a[1], read(Role::Service, atList(minus1(i))), transit(i)});
                                 return m.node(op::kMax, {read(Role::Earliest, atList(i)),
                                                          m.node(op::kIf, {m.node(op::kEq, {i, m.integer(0)}),
                                                                           depart(), arrival})});
                               })});
  }
  std::uint32_t overVisits(const std::function<std::uint32_t(std::uint32_t)>& late) {
    return m.node(op::kSum, {range, m.lambda(late)});
  }
  // An empty route has no last position, as count - 1 would be -1; the condition makes its value
  // 0. Terms that use routeEnd() or back() go through here.
  std::uint32_t ifNonEmpty(std::uint32_t x) {
    return m.node(op::kIf, {m.node(op::kGt, {count, m.integer(0)}), x, m.integer(0)});
  }
  std::uint32_t routeEnd() { return m.node(op::kAt, {end, minus1(count)}); }
  std::uint32_t back() {
    const std::uint32_t last = atList(minus1(count));
    // The way back is read by the last element, or by its location when locations are used;
    // secondLocation has no effect here.
    return read(Role::EndDist, shape.locations ? m.node(op::kAt, {roles[Role::Location], last}) : last);
  }
  // The last end plus the way back, minus the first start, plus the way out.
  std::uint32_t duration() {
    if (shape.derivedStarts) {
      // Start times as a derived array, END[i] minus the service at i. The duration is then the
      // last end minus entry 0, so neither depot distance appears in the subtraction.
      const std::uint32_t starts = m.node(op::kArray, {range, m.lambda([&](std::uint32_t i) {
                                                         return m.node(op::kSub, {m.node(op::kAt, {end, i}),
                                                                                  read(Role::Service, atList(i))});
                                                       })});
      return ifNonEmpty(m.node(op::kSub, {routeEnd(), m.node(op::kAt, {starts, m.integer(0)})}));
    }
    // The first start is recovered from the first end by subtracting its service. For the route 2,
    // 0 that is 10 - 3 = 7, and the duration is 15 + 7 - 7 + 5 = 20: last end, way back, minus
    // first start, plus way out.
    const std::uint32_t firstStart =
        m.node(op::kSub, {m.node(op::kAt, {end, m.integer(0)}), read(Role::Service, atList(m.integer(0)))});
    const std::uint32_t out = read(Role::StartDist, place(m.integer(0)));
    return ifNonEmpty(
        m.node(op::kSum, {m.node(op::kSub, {m.node(op::kSum, {routeEnd(), back()}), firstStart}), out}));
  }
  std::uint32_t term() {
    const std::uint32_t due = roles[Role::Due];
    switch (shape.term) {
      case Term::VisitEnd:
        return overVisits([&](std::uint32_t i) {
          const std::uint32_t late = m.node(op::kSub, {m.node(op::kAt, {end, i}), m.node(op::kAt, {due, atList(i)})});
          return m.node(op::kMax, {m.integer(shape.termConstant), late});
        });
      case Term::VisitStartFromEnd:
        return overVisits([&](std::uint32_t i) {
          // Taking off the service that END added gives the start time back; otherService takes
          // off a different array, and the result is then no start time of this route.
          const std::uint32_t service = shape.otherService ? serviceTwo : roles[Role::Service];
          const std::uint32_t start =
              m.node(op::kSub, {m.node(op::kAt, {end, i}), m.node(op::kAt, {service, atList(i)})});
          return m.node(op::kMax, {m.integer(0), m.node(op::kSub, {start, m.node(op::kAt, {due, atList(i)})})});
        });
      case Term::VisitStart: {
        // Built once outside the lambda, so all visits read the same start-time array.
        const std::uint32_t start = startArray();
        return overVisits([&](std::uint32_t i) {
          const std::uint32_t late = m.node(op::kSub, {m.node(op::kAt, {start, i}), m.node(op::kAt, {due, atList(i)})});
          return m.node(op::kMax, {m.integer(0), late});
        });
      }
      case Term::Home:
        return ifNonEmpty(
            m.node(op::kMax, {m.integer(0), m.node(op::kSum, {routeEnd(), back(), m.integer(shape.termConstant)})}));
      case Term::Limit: {
        const std::uint32_t d = duration();
        // The four spellings share this limit. GtReversed puts it on the left, so it bounds the
        // duration from above just as Lt does, while Gt bounds it from below.
        const std::uint32_t limit = m.integer(480);
        switch (shape.cmp) {
          case Cmp::Lt: return m.node(op::kLt, {d, limit});
          case Cmp::Leq: return m.node(op::kLeq, {d, limit});
          case Cmp::GtReversed: return m.node(op::kGt, {limit, d});
          case Cmp::Gt: return m.node(op::kGt, {d, limit});
        }
        return 0;
      }
      case Term::Excess:
        return m.node(op::kMax, {m.integer(0), m.node(op::kSum, {duration(), m.integer(shape.termConstant)})});
      case Term::Duration:
        // Measured from the departure decision itself, so the shape should also let the route
        // depart from it, as the cases using this term do.
        return ifNonEmpty(m.node(op::kSub, {m.node(op::kSum, {routeEnd(), back()}), roles[Role::Departure]}));
    }
    return 0;
  }

  Shape shape;
  ModelBuilder m;
  std::uint32_t L = 0;
  std::uint32_t count = 0;
  std::uint32_t range = 0;
  std::uint32_t end = 0;
  std::uint32_t serviceTwo = 0;
  std::uint32_t locationTwo = 0;
  std::map<Role, std::uint32_t> roles;
  std::vector<std::uint32_t> extraRoots;  // of the terms also minimised, in order
};

// The registered parameters at their defaults.
struct Parameters {
  Parameters() { values.registerParameters(); }
  BParameters values{nullptr};
};

// The closed model through the common preprocessing and then the local
// search's own, as a solve prepares it for the local search; `nodeOf` maps
// model expressions to graph nodes.
struct Presolved {
  Presolved(BModel& model, const BParameters& parameters) : preprocessor(std::make_unique<Preprocessor>(model)) {
    preprocessor->convert(ConversionRequest{});
    preprocessor->appendActions(commonPreprocessingPlan(parameters));
    ActionProgress progress;
    preprocessor->run(progress);
    // Without clearing, the second run would find the common actions still in the list. The local
    // search's plan is to run on the graph the common plan has left.
    preprocessor->actions().clear();
    preprocessor->appendActions(localSearchPreprocessingPlan(parameters, false));
    preprocessor->run(progress);
    // Taken after both runs, since presolve may replace the node of an expression.
    preprocessor->exportNodeMap(nodeOf);
  }
  PDag& graph() { return preprocessor->pdag(); }
  // The conversion to a signed index suits the match fields, where -1 means absent.
  std::int32_t node(std::uint32_t expression) const { return static_cast<std::int32_t>(nodeOf.at(expression)); }

  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> nodeOf;
};

// Prints all fields, the absent ones as -1, so a failed comparison shows found and expected side
// by side.
std::string describe(const LatenessMatch& r) {
  std::ostringstream os;
  os << "mode " << r.mode << " list " << r.list << " extra " << r.extraNode << " root " << r.root << " service "
     << r.durationArray << " earliest " << r.earliestStartArray << " latestStart " << r.latestStartArray
     << " latestEnd " << r.latestEndArray << " matrix " << r.matrix << " startDist " << r.startDistArray
     << " endDist " << r.endDistArray << " departure " << r.departureDecision << " waiting " << r.waitingArray
     << " location " << r.matrixIndexArray << " startLocation " << r.startIndexArray << " endLocation "
     << r.endIndexArray << " constantDuration " << r.constantDuration << " horizon " << r.horizon
     << " maxDuration " << r.maxDuration;
  return os.str();
}

// Doubles compared with NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Compares all the fields that describe() prints, so a node recorded in a role that should be
// empty fails as well. The doubles go through same() because an absent horizon or duration limit
// would not equal itself under plain comparison.
bool equal(const LatenessMatch& a, const LatenessMatch& b) {
  return a.mode == b.mode && a.list == b.list && a.extraNode == b.extraNode && a.root == b.root &&
         a.durationArray == b.durationArray && a.earliestStartArray == b.earliestStartArray &&
         a.latestStartArray == b.latestStartArray && a.latestEndArray == b.latestEndArray && a.matrix == b.matrix &&
         a.startDistArray == b.startDistArray && a.endDistArray == b.endDistArray &&
         a.departureDecision == b.departureDecision && a.waitingArray == b.waitingArray &&
         a.matrixIndexArray == b.matrixIndexArray && a.startIndexArray == b.startIndexArray &&
         a.endIndexArray == b.endIndexArray && same(a.constantDuration, b.constantDuration) &&
         same(a.horizon, b.horizon) && same(a.maxDuration, b.maxDuration);
}

using Field = std::int32_t LatenessMatch::*;

// Expected nodes are pairs of a match field and a role, because node indices are known only after
// presolve. The table uses mode 0 for lateness per visit, 1 for lateness at home, 2 for a limit on
// the duration or its excess, and 3 for the duration itself.
struct Case {
  const char* name;
  Shape shape;
  bool matches;
  std::int32_t mode = 0;
  std::vector<std::pair<Field, Role>> fields = {};  // every other node field is -1
  double constantDuration = 0.0;
  double horizon = LatenessMatch::kNone;
  double maxDuration = LatenessMatch::kNone;
};

using LM = LatenessMatch;
// The fields every match of the default route fills.
std::vector<std::pair<Field, Role>> withRoute(std::vector<std::pair<Field, Role>> more, bool earliest = true) {
  // Assumes a service array and a start distance in the route. Shapes that leave one out, such as
  // a bare body or a departure at zero, list their fields in full instead.
  std::vector<std::pair<Field, Role>> fields{{&LM::list, Role::List},         {&LM::root, Role::Root},
                                             {&LM::durationArray, Role::Service}, {&LM::matrix, Role::Matrix},
                                             {&LM::startDistArray, Role::StartDist}};
  if (earliest) fields.emplace_back(&LM::earliestStartArray, Role::Earliest);
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

Shape shapeOf(Term term) {
  Shape s;
  s.term = term;
  return s;
}

// Within a block one Shape is changed step by step, so a case inherits what the cases above it
// have set. A case inserted in the middle can alter those that follow it.
std::vector<Case> cases() {
  std::vector<Case> table;
  const auto add = [&](Case c) { table.push_back(std::move(c)); };
  // For terms that include the way back to the depot and so also record the end distances.
  const auto returning = [](std::vector<std::pair<Field, Role>> more = {}) {
    more.emplace_back(&LM::endDistArray, Role::EndDist);
    return withRoute(std::move(more));
  };

  add({"PerVisitLatenessOnEndTimes", shapeOf(Term::VisitEnd), true, 0, withRoute({{&LM::latestEndArray, Role::Due}})});
  {
    Shape s = shapeOf(Term::VisitEnd);
    s.earliest = false;
    add({"WithoutEarliestStarts", s, true, 0, withRoute({{&LM::latestEndArray, Role::Due}}, false)});
    // The earliest starts remain switched off from the case before, hence the false passed to
    // withRoute.
    s.term = Term::VisitStartFromEnd;
    add({"LatestStartsWithoutEarliestStarts", s, true, 0, withRoute({{&LM::latestStartArray, Role::Due}}, false)});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    s.locations = true;
    // The start distance is read by location too, so the same array fills both index fields. The
    // end index stays -1, because this term has no way back.
    add({"MatrixReadAtLocations", s, true, 0,
         withRoute({{&LM::latestEndArray, Role::Due},
                    {&LM::matrixIndexArray, Role::Location},
                    {&LM::startIndexArray, Role::Location}})});
    // Rows and columns of the matrix are now indexed through different arrays, while a match has a
    // single field for both.
    s.secondLocation = true;
    add({"TwoLocationArraysDoNotMatch", s, false});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    // The term becomes max(1, END - due), which charges 1 for a visit that is on time and so is
    // not a lateness.
    s.termConstant = 1;
    add({"MaxWithOneDoesNotMatch", s, false});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    // With no service array the duration field stays -1, and the constant 5 is the whole duration.
    s.body = Body::Bare;
    s.bodyConstant = 5;
    std::vector<std::pair<Field, Role>> fields{{&LM::list, Role::List},
                                               {&LM::root, Role::Root},
                                               {&LM::matrix, Role::Matrix},
                                               {&LM::startDistArray, Role::StartDist},
                                               {&LM::earliestStartArray, Role::Earliest},
                                               {&LM::latestEndArray, Role::Due}};
    add({"BeginPlusFiveIsAConstantDuration", s, true, 0, fields, 5.0});
    // The route still matches with a negative constant, but constantDuration is expected to stay
    // 0, not -5.
    s.bodyConstant = -5;
    add({"BeginMinusFiveHasNoConstantDuration", s, true, 0, fields, 0.0});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    // Array and constant are both recorded: the service of element 2 lasts 3 + 3 = 6.
    s.bodyConstant = 3;
    add({"ServicePlusConstant", s, true, 0, withRoute({{&LM::latestEndArray, Role::Due}}), 3.0});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    s.body = Body::WaitingService;
    add({"WaitingDecisions", s, true, 0,
         withRoute({{&LM::latestEndArray, Role::Due}, {&LM::waitingArray, Role::Waiting}})});
  }
  {
    Shape s = shapeOf(Term::VisitEnd);
    // Distance and decision are added at position 0, and the match records the two separately.
    s.depart = Depart::StartDistPlusDeparture;
    add({"DepartureDecision", s, true, 0,
         withRoute({{&LM::latestEndArray, Role::Due}, {&LM::departureDecision, Role::Departure}})});
    // Nothing is read from the depot here, so the start distance is missing from the expected
    // fields.
    s.depart = Depart::Zero;
    add({"DepartAtZero", s, true, 0,
         {{&LM::list, Role::List},
          {&LM::root, Role::Root},
          {&LM::durationArray, Role::Service},
          {&LM::matrix, Role::Matrix},
          {&LM::earliestStartArray, Role::Earliest},
          {&LM::latestEndArray, Role::Due}}});
  }
  // The due array now limits the start of service, so it is expected as latest start and not as
  // latest end.
  add({"LatestStartsFromEndTimes", shapeOf(Term::VisitStartFromEnd), true, 0,
       withRoute({{&LM::latestStartArray, Role::Due}})});
  {
    Shape s = shapeOf(Term::VisitStartFromEnd);
    s.otherService = true;
    add({"AnotherServiceArrayDoesNotMatch", s, false});
  }
  // Expects the same fields as the case LatestStartsFromEndTimes, though the route is written as a
  // recursion on start times.
  add({"LatestStartsOnStartTimes", shapeOf(Term::VisitStart), true, 0, withRoute({{&LM::latestStartArray, Role::Due}})});
  {
    Shape s = shapeOf(Term::Home);
    // The horizon is the constant with its sign turned: max(0, END + endDist - 100) counts
    // lateness after 100. The case with +20 accordingly expects -20, so a positive constant is
    // accepted here.
    s.termConstant = -100;
    add({"HomeLatenessAfterHundred", s, true, 1, returning(), 0.0, 100.0});
    s.termConstant = 20;
    add({"HomeLatenessWithPositiveConstant", s, true, 1, returning(), 0.0, -20.0});
  }
  {
    Shape s = shapeOf(Term::Limit);
    // Durations are integers, so being below 480 is the same as being at most 479. The same holds
    // for the reversed comparison 480 > duration.
    s.cmp = Cmp::Lt;
    add({"DurationBelow480", s, true, 2, returning(), 0.0, LM::kNone, 479.0});
    s.cmp = Cmp::Leq;
    add({"DurationAtMost480", s, true, 2, returning(), 0.0, LM::kNone, 480.0});
    s.cmp = Cmp::GtReversed;
    add({"LimitAboveDuration", s, true, 2, returning(), 0.0, LM::kNone, 479.0});
    // A lower bound on the duration limits nothing from above, so no match is expected.
    s.cmp = Cmp::Gt;
    add({"DurationAbove480IsNoLimit", s, false});
    s.cmp = Cmp::Leq;
    // The comparison is still Leq, set just above. The end distances are not expected, since this
    // duration leaves out the way back; the start distance is still found through the end-time
    // recursion.
    s.derivedStarts = true;
    add({"DurationFromDerivedStartTimes", s, true, 2, withRoute({}), 0.0, LM::kNone, 480.0});
  }
  {
    Shape s = shapeOf(Term::Excess);
    // max(0, duration - 480) yields the same limit as the constraint duration <= 480. With the
    // constant 10 the limit would be -10, and unlike the horizon this is not recorded.
    s.termConstant = -480;
    add({"ExcessOver480", s, true, 2, returning(), 0.0, LM::kNone, 480.0});
    s.termConstant = 10;
    add({"ExcessWithPositiveConstantRegistersNothing", s, false});
  }
  {
    Shape s = shapeOf(Term::Duration);
    // The duration is counted from the departure decision, so the route has to start with it for
    // the two to agree.
    s.depart = Depart::StartDistPlusDeparture;
    add({"DurationSinceDeparture", s, true, 3, returning({{&LM::departureDecision, Role::Departure}})});
  }
  return table;
}

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LatenessRulesTest : public testing::TestWithParam<Case> {};

TEST_P(LatenessRulesTest, RecordsTheRolesOfTheRoute) {
  const Case& c = GetParam();
  RouteModel model(c.shape);
  const Parameters parameters;
  Presolved presolved(model.m.model, parameters.values);
  DimensionMatches out;
  detectRouteDimensionPatterns(presolved.graph(), parameters.values, out);
  if (!c.matches) {
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(out.lateness.empty()) << describe(out.lateness.front());
    return;
  }
  // Starts with the node fields absent and fills in just the roles the case lists; a further node
  // found by the detection therefore makes the comparison fail.
  LatenessMatch expected;
  expected.mode = c.mode;
  for (const auto& [field, role] : c.fields) expected.*field = presolved.node(model.roles.at(role));
  expected.constantDuration = c.constantDuration;
  expected.horizon = c.horizon;
  expected.maxDuration = c.maxDuration;
  // Stops the test here unless there is exactly one match, as the next check reads entry 0.
  ASSERT_EQ(out.lateness.size(), 1u);
  EXPECT_TRUE(equal(out.lateness[0], expected)) << "found    " << describe(out.lateness[0]) << "\nexpected "
                                                << describe(expected);
  EXPECT_TRUE(out.lags.empty());
}

// The case names become test names, so they must be unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Shapes, LatenessRulesTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DimensionDetectionTest, SwitchedOffLatenessRulesRecordNothing) {
  RouteModel model(shapeOf(Term::VisitEnd), {Term::Home});
  Parameters parameters;
  parameters.values.setBool("dimensionsLatenessEnabled", false);
  // Another rule of the detection remains switched on, so the empty result comes from the lateness
  // switch and not from a detection that is off altogether.
  ASSERT_TRUE(parameters.values.get(param::dimensionsPdWeightEnabled));
  Presolved presolved(model.m.model, parameters.values);
  DimensionMatches out;
  detectRouteDimensionPatterns(presolved.graph(), parameters.values, out);
  EXPECT_TRUE(out.lateness.empty());
  EXPECT_TRUE(out.lags.empty());

  // The parameter is read at detection time: the same presolved graph yields both matches once it
  // is on. The vector out is reused, which keeps the count at 2 because the first run left it
  // empty.
  parameters.values.setBool("dimensionsLatenessEnabled", true);
  detectRouteDimensionPatterns(presolved.graph(), parameters.values, out);
  EXPECT_EQ(out.lateness.size(), 2u);
}

TEST(DimensionDetectionTest, AModelWithoutRoutesRecordsNothing) {
  // A sum over a constant range of the same max(0, a[i] - due[i]) term.
  ModelBuilder m;
  // The times are plain decisions and not a recursion along a list, so the lateness term alone
  // must not be enough for a match.
  const std::uint32_t a = m.node(op::kArray, {m.intDecision(0, 50), m.intDecision(0, 50)});
  const std::uint32_t due = m.intArray({10, 20});
  const std::uint32_t late = m.lambda([&](std::uint32_t i) {
    return m.node(op::kMax, {m.integer(0), m.node(op::kSub, {m.node(op::kAt, {a, i}), m.node(op::kAt, {due, i})})});
  });
  m.model.addObjective(m.node(op::kSum, {m.range(0, 2), late}), ObjectiveDirection::Minimize);
  m.model.close();
  const Parameters parameters;
  Presolved presolved(m.model, parameters.values);
  DimensionMatches out;
  detectRouteDimensionPatterns(presolved.graph(), parameters.values, out);
  EXPECT_TRUE(out.empty());
}

// The kernel model of a route model, with the matches its construction
// recorded and an empty dimensions registry over it.
struct Registered {
  Registered(const Shape& shape, const std::vector<Term>& alsoMinimised)
      : model(shape, alsoMinimised), presolved(model.m.model, parameters.values) {
    // Kernel construction runs the detection itself and keeps the matches, so the tests need no
    // separate call. The registry starts empty until matches are registered.
    construction = constructKernel(presolved.graph(), parameters.values);
    registry = std::make_unique<RoutingDimensions>(*construction.kernel);
  }
  // Uses the graph's node number as the kernel's index without translation. The first test below
  // checks this on the list, the root and the matrix.
  NodeIndex node(Role r) const { return static_cast<NodeIndex>(presolved.node(model.roles.at(r))); }
  NodeIndex node(std::uint32_t expression) const { return static_cast<NodeIndex>(presolved.node(expression)); }
  const DimensionMatches& matches() const { return construction.detection.dimensions; }
  std::uint32_t count(int kind) const { return registry->countOfKind(kind); }

  // Members are initialised in the order declared here: the presolve needs the model and the
  // parameters, so it has to follow both, and the registry needs the kernel from the construction.
  RouteModel model;
  Parameters parameters;
  Presolved presolved;
  KernelConstruction construction;
  std::unique_ptr<RoutingDimensions> registry;
};

using E = DimensionElementFixedFields;

// Two matches on one list, one for the visits and one for the way home, must end as a single
// lateness element on one time-window and one distance element, each match contributing the fields
// it found.
TEST(DimensionDetectionTest, HomeLatenessJoinsTheVisitLatenessOnTheSameTimeWindows) {
  Registered r(shapeOf(Term::VisitEnd), {Term::Home});
  ASSERT_EQ(r.matches().lateness.size(), 2u);
  // The recorded graph nodes are the kernel model's nodes.
  const KernelDag& kernel = *r.construction.kernel;
  EXPECT_EQ(kernel.kind[r.node(Role::List)], kind::kList);
  EXPECT_EQ(kernel.kind[r.node(Role::Root)], kind::kFunSum);
  EXPECT_EQ(kernel.kind[r.node(Role::Matrix)], kind::kArrayOfArrays);
  registerDimensionMatches(*r.registry, r.matches());
  EXPECT_EQ(r.count(E::kArrayDistances), 1u);
  EXPECT_EQ(r.count(E::kTimeWindows), 1u);
  ASSERT_EQ(r.count(E::kLateness), 1u);
  const LatenessFixedFields* lateness = r.registry->uniqueLatenessOfList(r.node(Role::List));
  ASSERT_NE(lateness, nullptr);
  EXPECT_EQ(lateness->perVisitLatenessNode, r.node(Role::Root));
  // The home term was the extra one, so its node comes from extraRoots; Role::Root stands for the
  // first term.
  EXPECT_EQ(lateness->homeLatenessNode, r.node(r.model.extraRoots[0]));
  EXPECT_EQ(lateness->durationExcessNode, E::kAbsent);
  EXPECT_EQ(lateness->durationNode, E::kAbsent);
  // The home term has the constant 0 here, so the horizon is a real value of 0 and not absent,
  // unlike the maximum duration below, which no match has set.
  EXPECT_EQ(lateness->horizon, 0.0);
  EXPECT_TRUE(std::isnan(lateness->maxDuration));
  EXPECT_EQ(lateness->departureDecision, E::kAbsent);
  EXPECT_EQ(lateness->waitingArray, E::kAbsent);
  // The list appears once although both matches name it.
  EXPECT_EQ(lateness->lists, std::vector<NodeIndex>{r.node(Role::List)});

  const TimeWindowsFixedFields* windows = lateness->timeWindows;
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ(windows->earliestStartArray, r.node(Role::Earliest));
  EXPECT_EQ(windows->latestEndArray, r.node(Role::Due));
  EXPECT_EQ(windows->latestStartArray, E::kAbsent);
  EXPECT_EQ(windows->durationArray, r.node(Role::Service));
  EXPECT_EQ(windows->constantDuration, 0.0);
  const ArrayDistancesFixedFields* distances = windows->arrayDistances;
  ASSERT_NE(distances, nullptr);
  EXPECT_EQ(distances->matrix, r.node(Role::Matrix));
  EXPECT_EQ(distances->startDistArray, r.node(Role::StartDist));
  // The end distances come with the home lateness, merged into the
  // distances the visit lateness registered first.
  EXPECT_EQ(distances->endDistArray, r.node(Role::EndDist));
  EXPECT_EQ(distances->matrixIndexArray, E::kAbsent);
  EXPECT_EQ(distances->startIndexArray, E::kAbsent);
  EXPECT_EQ(distances->endIndexArray, E::kAbsent);
}

TEST(DimensionDetectionTest, RegisteringTheSameMatchesTwiceAddsNothing) {
  Shape shape = shapeOf(Term::VisitEnd);
  // The duration term subtracts the departure decision, so the route must start with it for that
  // term to match; the waiting decisions add one more field to be merged.
  shape.depart = Depart::StartDistPlusDeparture;
  shape.body = Body::WaitingService;
  Registered r(shape, {Term::Duration});
  ASSERT_EQ(r.matches().lateness.size(), 2u);
  registerDimensionMatches(*r.registry, r.matches());
  const std::size_t elements = r.registry->elements().size();
  // Distances, time windows and lateness: the two matches share all three elements.
  EXPECT_EQ(elements, 3u);
  registerDimensionMatches(*r.registry, r.matches());
  // Registering again must find the existing elements, and the list must not be attached a second
  // time either, as the next check shows.
  EXPECT_EQ(r.registry->elements().size(), elements);
  ASSERT_EQ(r.registry->dimensionsOf(r.node(Role::List)).size(), 1u);
  const LatenessFixedFields* lateness = r.registry->uniqueLatenessOfList(r.node(Role::List));
  ASSERT_NE(lateness, nullptr);
  EXPECT_EQ(lateness->perVisitLatenessNode, r.node(Role::Root));
  EXPECT_EQ(lateness->durationNode, r.node(r.model.extraRoots[0]));
  EXPECT_EQ(lateness->departureDecision, r.node(Role::Departure));
  EXPECT_EQ(lateness->waitingArray, r.node(Role::Waiting));
  // One lateness element carries the decisions of both matches, so it is counted once here and
  // once among those with waiting, even after the second registration.
  EXPECT_EQ(r.registry->countWithExtraVariables(), 1u);
  EXPECT_EQ(r.registry->countWithWaitingVariables(), 1u);
}

TEST(DimensionDetectionTest, AMatchOfUnknownModeRegistersNoLateness) {
  Registered r(shapeOf(Term::VisitEnd), {});
  ASSERT_EQ(r.matches().lateness.size(), 1u);
  LatenessMatch unknown = r.matches().lateness[0];
  // The table's modes run from 0 to 3, so 4 names no kind of lateness. Distances and time windows
  // are registered regardless of the mode, but no lateness is created and the list stays without a
  // dimension.
  unknown.mode = 4;
  registerLatenessMatch(*r.registry, unknown);
  EXPECT_EQ(r.count(E::kArrayDistances), 1u);
  EXPECT_EQ(r.count(E::kTimeWindows), 1u);
  EXPECT_EQ(r.count(E::kLateness), 0u);
  EXPECT_TRUE(r.registry->dimensionsOf(r.node(Role::List)).empty());
  // The same match with its own mode then reuses both elements.
  registerLatenessMatch(*r.registry, r.matches().lateness[0]);
  // Two elements were there already, so a total of 3 shows that only the lateness was added.
  EXPECT_EQ(r.registry->elements().size(), 3u);
  EXPECT_EQ(r.registry->dimensionsOf(r.node(Role::List)).size(), 1u);
}

}  // namespace vorlan::dimension_detection_test
