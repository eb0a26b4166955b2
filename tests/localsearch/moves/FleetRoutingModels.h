// Capacitated routing models written as users write them and closed through
// the solver, for the tests of the moves that hand whole routes between the
// lists of a fleet: customers on a grid, rounded Euclidean distances,
// demands 1 to 9, one capacity for every route, and one depot or several
// (route k leaves from and returns to depot k mod depots), the lists under
// one partition.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/moves/DepotRouteTerms.h"

namespace vorlan::testing_fleet {

using Routes = std::vector<std::vector<std::int64_t>>;

class FleetSolver : public testing_ls::LsSolver {
public:
  std::uint32_t e(std::uint8_t op, std::initializer_list<std::uint32_t> operands) { return expression(op, operands); }

  // `routes` lists over `n` customers with `depots` depots; the capacity
  // leaves a third of slack over the total demand. `countUsed` adds the
  // number of non-empty routes as a first objective, minimized before the
  // distance; a
  // positive `fixedCapacity` replaces the capacity, and a positive
  // `share` makes it that share of the total demand. Returns the instance
  // as text.
  std::string write(std::mt19937& rng, int n, int routes, int depots, bool countUsed = false,
                    std::int64_t fixedCapacity = 0, double share = 0.0) {
    std::uniform_int_distribution<int> coordinate(0, 100);
    std::uniform_int_distribution<int> demand(1, 9);
    std::vector<std::pair<int, int>> points(static_cast<std::size_t>(n + depots));
    for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
    const auto dist = [&](int a, int b) {
      return static_cast<std::int64_t>(std::lround(std::hypot(points[a].first - points[b].first,
                                                              points[a].second - points[b].second)));
    };
    // Customers are points 0 .. n - 1, depot d is point n + d.
    std::vector<std::int64_t> demands(static_cast<std::size_t>(n));
    std::int64_t total = 0;
    for (auto& d : demands) total += d = demand(rng);
    capacity = fixedCapacity > 0 ? fixedCapacity : std::max<std::int64_t>(9, (3 * total) / (2 * routes) + 1);
    if (share > 0.0) capacity = std::max<std::int64_t>(9, static_cast<std::int64_t>(std::ceil(share * total)));
    this->demands = demands;
    std::vector<std::uint32_t> rows;
    for (int i = 0; i < n; ++i) {
      std::vector<std::int64_t> row;
      for (int j = 0; j < n; ++j) row.push_back(dist(i, j));
      rows.push_back(model().createIntConstArray(row.data(), static_cast<std::uint32_t>(n)));
    }
    const std::uint32_t matrix = model().createExpression(op::kArray);
    for (const std::uint32_t r : rows) model().addOperand(matrix, r);
    std::vector<std::uint32_t> outArrays;
    std::vector<std::uint32_t> inArrays;
    for (int d = 0; d < depots; ++d) {
      std::vector<std::int64_t> out;
      std::vector<std::int64_t> in;
      for (int i = 0; i < n; ++i) {
        out.push_back(dist(n + d, i));
        in.push_back(dist(i, n + d));
      }
      outArrays.push_back(model().createIntConstArray(out.data(), static_cast<std::uint32_t>(n)));
      inArrays.push_back(model().createIntConstArray(in.data(), static_cast<std::uint32_t>(n)));
    }
    const std::uint32_t demandArray = model().createIntConstArray(demands.data(), static_cast<std::uint32_t>(n));
    const std::uint32_t a = model().createExpression(op::kArgument);
    const std::uint32_t demandOf = e(op::kLambdaFunction, {a, e(op::kAt, {demandArray, a})});
    const std::uint32_t partition = model().createExpression(op::kPartition);
    const std::uint32_t objective = model().createExpression(op::kSum);
    const std::uint32_t used = model().createExpression(op::kSum);
    for (int k = 0; k < routes; ++k) {
      const std::uint32_t x = e(op::kList, {intConstant(n)});
      lists.push_back(x);
      model().addOperand(partition, x);
      const std::uint32_t count = e(op::kCount, {x});
      const std::uint32_t outArray = outArrays[static_cast<std::size_t>(k % depots)];
      const std::uint32_t inArray = inArrays[static_cast<std::size_t>(k % depots)];
      model().addOperand(objective,
                         testing_depot_route_terms::writeRouteLength(*this, matrix, outArray, inArray, x, count));
      model().addOperand(used, e(op::kGt, {count, intConstant(0)}));
      model().addConstraint(e(op::kLeq, {e(op::kSum, {x, demandOf}), intConstant(capacity)}));
    }
    model().addConstraint(partition);
    if (countUsed) model().addObjective(used, ObjectiveDirection::Minimize);
    model().addObjective(objective, ObjectiveDirection::Minimize);
    std::ostringstream os;
    os << "n=" << n << " routes=" << routes << " depots=" << depots << " capacity=" << capacity << " demands";
    for (const std::int64_t d : demands) os << " " << d;
    os << " points";
    for (const auto& p : points) os << " (" << p.first << "," << p.second << ")";
    return os.str();
  }

  static std::vector<std::int64_t> items(const Dag& dag, NodeIndex list, bool committed) {
    return testing_depot_route_terms::listItems(dag, list, committed);
  }

  // The list decisions of the task's model, in category order.
  static std::vector<NodeIndex> routeLists(const Dag& dag) { return testing_depot_route_terms::listDecisions(dag); }

  static Routes routesOf(const Dag& dag, bool committed) {
    Routes out;
    for (const NodeIndex l : routeLists(dag)) out.push_back(items(dag, l, committed));
    return out;
  }

  // Commits the routes: route i of `routes` into list i.
  static void assign(Dag& dag, const Routes& routes) {
    const std::vector<NodeIndex> lists = routeLists(dag);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      dag.clearList(lists[i]);
      if (i < routes.size()) {
        for (const std::int64_t c : routes[i]) dag.appendListElement(lists[i], static_cast<double>(c));
      }
    }
    dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
    dag.commit();
  }

  // The total demand of a route.
  std::int64_t load(const std::vector<std::int64_t>& route) const {
    std::int64_t total = 0;
    for (const std::int64_t c : route) total += demands[static_cast<std::size_t>(c)];
    return total;
  }

  std::vector<std::uint32_t> lists;
  std::vector<std::int64_t> demands;
  std::int64_t capacity = 0;
};

}  // namespace vorlan::testing_fleet
