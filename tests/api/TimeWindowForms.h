// The vehicle-routing model of TimeWindowModels.h written in the other
// forms users give its time windows, for the detection tests and the
// benchmarks: the lateness constrained per route or summed over the
// routes, forced with `== 0` or `<= 0`, or each visit's end under its due
// time joined by an `and` over the positions; the lateness of a visit as
// max(0, end - due), as iif(end > due, end - due, 0) or as the comparison
// end > due (a count of late visits); the departure from the depot read
// from the legs array or from the depot's row of a travel matrix that
// holds the depot as its last row; service times or none; the return
// before the horizon or none, its lateness forced to zero per route,
// summed over the routes, or added to the lateness of the visits (the
// route's, or the sum over the routes). Every form states the same model:
// the same routes are feasible and cost the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/TimeWindowModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::time_window_forms {

using time_window_models::TimeWindowInstance;
using time_window_models::TimeWindowModel;

enum class Scope { PerRoute, AllRoutes };
enum class Forcing { EqualZero, AtMostZero, EachVisit };
// DueByPosition reads due[j] where due[L[j]] is meant: another model, which
// the detector must not read as time windows.
enum class Lateness { MaxZero, MaxZeroReversed, Iif, Comparison, DueByPosition };
enum class Departure { LegArray, MatrixRow };
// How the return's lateness is forced to zero: each route's on its own,
// their sum, or within the sum that forces the visits' lateness (with an
// and over the visits, which sums no lateness, as their sum).
enum class ReturnForm { PerRoute, Summed, WithLateness };

struct Form {
  Scope scope = Scope::PerRoute;
  Forcing forcing = Forcing::EqualZero;
  Lateness lateness = Lateness::MaxZero;
  Departure departure = Departure::LegArray;
  bool service = true;
  bool returnDeadline = true;
  ReturnForm returnForm = ReturnForm::PerRoute;
  // The travel time of each leg read backwards, M[L[i]][L[i - 1]]: the same
  // model on a symmetric matrix only, which the detector does not read.
  bool reversedTravel = false;

  std::string text() const {
    static const char* scopes[] = {"per route", "all routes"};
    static const char* forcings[] = {"== 0", "<= 0", "each visit"};
    static const char* latenesses[] = {"max(0, end - due)", "max(end - due, 0)", "iif", "end > due", "due[j]"};
    static const char* departures[] = {"leg array", "matrix row"};
    static const char* returns[] = {", return", ", returns summed", ", return with the lateness"};
    return std::string(scopes[int(scope)]) + ", " + forcings[int(forcing)] + ", " + latenesses[int(lateness)] + ", " +
           departures[int(departure)] + (service ? ", service" : ", no service") +
           (returnDeadline ? returns[int(returnForm)] : ", no return") + (reversedTravel ? ", reversed travel" : "");
  }
};

// The instance without service times, for the forms that write none: the
// same windows and travel, each service of 0.
inline TimeWindowInstance withoutService(TimeWindowInstance t) {
  t.service.assign(t.service.size(), 0);
  return t;
}

// Writes the model of `t` in form `f` through `w` (the writer interface of
// TimeWindowModels.h). Without service times the model reads none: the
// instance's service times are then ignored (use withoutService for the
// canonical model of the same instance).
template <class Writer>
TimeWindowModel writeTimeWindowForm(Writer& w, const TimeWindowInstance& t, const Form& f) {
  const int n = t.size();
  const auto at = [&](int array, int index) { return w.expression(VN_OPERATOR_AT, {array, index}); };
  const auto sub = [&](int a, int b) { return w.expression(VN_OPERATOR_SUB, {a, b}); };
  std::vector<int> rows;
  for (const auto& row : t.travel) rows.push_back(w.intArray(row));
  if (f.departure == Departure::MatrixRow) {
    // The depot is the matrix's last row: its legs to the customers, then
    // 0 to itself.
    std::vector<std::int64_t> depotRow = t.depotLegs;
    depotRow.push_back(0);
    rows.push_back(w.intArray(depotRow));
  }
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int legs = w.intArray(t.depotLegs);
  const int service = w.intArray(t.service);
  const int earliest = w.intArray(t.earliest);
  const int due = w.intArray(t.due);
  const int depotRow = f.departure == Departure::MatrixRow ? at(matrix, w.constant(n)) : legs;

  TimeWindowModel model;
  std::vector<int> distances;
  std::vector<int> latenesses;
  std::vector<int> homes;  // the returns' lateness summed on their own
  for (int v = 0; v < t.vehicles; ++v) {
    const int route = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
    model.routes.push_back(route);
    const int count = w.expression(VN_OPERATOR_COUNT, {route});
    const int nonEmpty = w.expression(VN_OPERATOR_GT, {count, w.constant(0)});
    const int lastPosition = sub(count, w.constant(1));
    const int first = at(route, w.constant(0));
    const int last = at(route, lastPosition);

    const int i = w.argument();
    const int previous = w.argument();
    const int here = at(route, i);
    const int before = at(route, sub(i, w.constant(1)));
    const int transit = f.reversedTravel ? w.expression(VN_OPERATOR_AT, {matrix, here, before})
                                         : w.expression(VN_OPERATOR_AT, {matrix, before, here});
    const int arrival = w.expression(VN_OPERATOR_SUM, {previous, transit});
    const int isFirst = w.expression(VN_OPERATOR_EQ, {i, w.constant(0)});
    const int reach = w.expression(VN_OPERATOR_IF, {isFirst, at(depotRow, first), arrival});
    const int begin = w.expression(VN_OPERATOR_MAX, {at(earliest, here), reach});
    const int body = f.service ? w.expression(VN_OPERATOR_SUM, {begin, at(service, here)}) : begin;
    const int ends = w.expression(VN_OPERATOR_ARRAY, {w.expression(VN_OPERATOR_RANGE, {w.constant(0), count}),
                                                     w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {i, previous, body})});

    // The return home past the horizon, written before the visits'
    // lateness that sums it, else after.
    const bool returnWithLateness =
        f.returnDeadline && f.returnForm == ReturnForm::WithLateness && f.forcing != Forcing::EachVisit;
    int home = -1;
    if (returnWithLateness) home = time_window_models::homeLatenessOf(w, t, ends, lastPosition, legs, last, nonEmpty);

    const int j = w.argument();
    const int endJ = at(ends, j);
    const int dueJ = at(due, at(route, j));
    const int positions = w.expression(VN_OPERATOR_RANGE, {w.constant(0), count});
    if (f.forcing == Forcing::EachVisit) {
      const int punctual = w.expression(VN_OPERATOR_LEQ, {endJ, dueJ});
      const int all = w.expression(VN_OPERATOR_AND, {positions, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {j, punctual})});
      w.constraint(all);
      model.lateness.push_back(all);
    } else {
      int late = -1;
      switch (f.lateness) {
        case Lateness::MaxZero:
          late = w.expression(VN_OPERATOR_MAX, {w.constant(0), sub(endJ, dueJ)});
          break;
        case Lateness::MaxZeroReversed:
          late = w.expression(VN_OPERATOR_MAX, {sub(endJ, dueJ), w.constant(0)});
          break;
        case Lateness::Iif:
          late = w.expression(VN_OPERATOR_IF, {w.expression(VN_OPERATOR_GT, {endJ, dueJ}), sub(endJ, dueJ), w.constant(0)});
          break;
        case Lateness::Comparison:
          late = w.expression(VN_OPERATOR_GT, {endJ, dueJ});
          break;
        case Lateness::DueByPosition:
          late = w.expression(VN_OPERATOR_MAX, {w.constant(0), sub(endJ, at(due, j))});
          break;
      }
      const int lateness = w.expression(VN_OPERATOR_SUM, {positions, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {j, late})});
      model.lateness.push_back(lateness);
      if (f.scope == Scope::PerRoute) {
        const int op = f.forcing == Forcing::EqualZero ? VN_OPERATOR_EQ : VN_OPERATOR_LEQ;
        const int forced = returnWithLateness ? w.expression(VN_OPERATOR_SUM, {lateness, home}) : lateness;
        w.constraint(w.expression(op, {forced, w.constant(0)}));
      } else {
        latenesses.push_back(lateness);
        if (returnWithLateness) latenesses.push_back(home);
      }
    }

    if (f.returnDeadline && !returnWithLateness) {
      home = time_window_models::homeLatenessOf(w, t, ends, lastPosition, legs, last, nonEmpty);
      if (f.returnForm == ReturnForm::PerRoute) {
        w.constraint(w.expression(VN_OPERATOR_EQ, {home, w.constant(0)}));
      } else {
        homes.push_back(home);
      }
    }
    if (home >= 0) model.homeLateness.push_back(home);

    distances.push_back(time_window_models::writeRouteDistance(w, matrix, legs, route, count, nonEmpty, first, last));
  }
  const int forcing = f.forcing == Forcing::AtMostZero ? VN_OPERATOR_LEQ : VN_OPERATOR_EQ;
  if (!latenesses.empty()) w.constraint(w.expression(forcing, {w.expression(VN_OPERATOR_SUM, latenesses), w.constant(0)}));
  if (!homes.empty()) w.constraint(w.expression(forcing, {w.expression(VN_OPERATOR_SUM, homes), w.constant(0)}));
  w.constraint(w.expression(VN_OPERATOR_PARTITION, model.routes));
  model.distance = w.expression(VN_OPERATOR_SUM, distances);
  w.minimize(model.distance);
  return model;
}

}  // namespace vorlan::test::time_window_forms
