// A tour's closing leg written either way round, solved through the C
// interface by the routing engine alone: distance[tour[n - 1]][tour[0]]
// (the canonical spelling) or distance[tour[0]][tour[n - 1]]. On a
// symmetric matrix both state the same tour and give the same status,
// value and bound; on an asymmetric one the reversed leg is another cost,
// which the detector does not read as the closing arc: no optimum is
// claimed from a tour it does not state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/RoutingSolveSupport.h"
#include "api/TourForms.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_tour_forms_test {

using routing_solve_support::Result;
using routing_solve_support::routingAlone;
using routing_solve_support::solveInto;

using tour_forms::bruteForce;
using tour_forms::Form;
using tour_forms::Matrix;
using tour_forms::randomMatrix;

Result solve(const Matrix& d, Form form, int timeLimit, int vrpVerbosity = 1) {
  Result r;
  OptimizerPtr o = routingAlone(r, vrpVerbosity, timeLimit);
  CInterfaceWriter w{o.get()};
  const tour_forms::TourModel model = tour_forms::writeTour(w, d, form);
  if (form == Form::kModuloSkipping) {
    // Declined: no engine takes the model and no value is there to read.
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    r.status = vn_solution_status(vn_best_solution(o.get()));
    return r;
  }
  solveInto(o.get(), model.length, r);
  return r;
}

class RoutingTourFormsTest : public ApiTest {};

// Every spelling of the closed tour on a symmetric matrix: the same
// status, value and bound as the canonical one, which is the enumerated
// optimum.
TEST_F(RoutingTourFormsTest, EverySpellingOfTheClosedTourSolvesLikeTheCanonicalOne) {
  const Matrix symmetric = randomMatrix(3, 8, 0);
  const std::int64_t optimum = bruteForce(symmetric, false);
  const Result canonical = solve(symmetric, Form::kCanonical, 60);
  ASSERT_EQ(canonical.status, VN_SOLUTION_STATUS_OPTIMAL) << canonical.log;
  ASSERT_EQ(canonical.value, optimum) << canonical.log;
  struct Case {
    const char* name;
    Form form;
  };
  for (const Case& c : {Case{"closing leg read backwards", Form::kReversed},
                        Case{"modulo n successor", Form::kModuloN},
                        Case{"modulo count successor", Form::kModuloCount}}) {
    SCOPED_TRACE(c.name);
    const Result r = solve(symmetric, c.form, 60);
    EXPECT_EQ(r.status, canonical.status) << r.log;
    EXPECT_EQ(r.value, canonical.value) << r.log;
    EXPECT_EQ(r.bound, canonical.bound) << r.log;
  }
}

// On an asymmetric matrix the modulo successor still states the tour in
// its own direction: the optimum of the canonical spelling.
TEST_F(RoutingTourFormsTest, TheModuloSuccessorKeepsTheTourDirectionOnAnAsymmetricMatrix) {
  const Matrix skewed = randomMatrix(5, 7, 30);
  const std::int64_t optimum = bruteForce(skewed, false);
  const Result r = solve(skewed, Form::kModuloCount, 60);
  ASSERT_EQ(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
  EXPECT_EQ(r.value, optimum) << r.log;
  EXPECT_EQ(r.bound, optimum) << r.log;
}

// A modulo that is not the next position, (i + 2) % n, is no walk along
// the tour: the detector declines it, and its report says which position
// stopped it. No optimum is claimed.
TEST_F(RoutingTourFormsTest, AModuloSkippingAPositionIsDeclinedAndReported) {
  const Matrix symmetric = randomMatrix(3, 7, 0);
  const Result r = solve(symmetric, Form::kModuloSkipping, 3, 2);
  EXPECT_NE(r.status, VN_SOLUTION_STATUS_OPTIMAL) << r.log;
  EXPECT_NE(r.log.find("Detector has not found tsp or vrp structure"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("the position (i + 2) % 7 stopped it, its dividend is not the index plus one"), std::string::npos)
      << r.log;
}

TEST_F(RoutingTourFormsTest, TheClosingLegReadBackwardsIsAnotherCostOnAnAsymmetricMatrix) {
  // Legs up the indices cost 30 more: the closing leg read backwards is
  // another cost than the tour's. Whatever the engine proves, it claims
  // no bound above the enumerated optimum of the model as written.
  const Matrix skewed = randomMatrix(3, 8, 30);
  const std::int64_t skewedOptimum = bruteForce(skewed, true);
  const Result r = solve(skewed, Form::kReversed, 3);
  EXPECT_LE(r.bound, skewedOptimum) << r.log;
  if (r.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(r.value, skewedOptimum) << r.log;
  }
}

}  // namespace routing_tour_forms_test
}  // namespace vorlan::test
