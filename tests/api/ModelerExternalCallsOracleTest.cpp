// A program's external function evaluated from several threads at once:
// the solver's threads calling the model's function during a solve, and
// the host calling the program's function through vnm_function_call
// meanwhile. The machine runs one call at a time; every value must equal a
// direct evaluation.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "modeler/optimizer/ProgramPolynomial.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_external_calls_oracle_test {

using modeler_data::refOf;
using program_polynomial::Polynomial;

VnmData doubleData(double v) {
  VnmData d{0, 2};
  static_assert(sizeof v == sizeof d.value);
  std::memcpy(&d.value, &v, sizeof v);
  return d;
}

double doubleOf(const VnmData& d) {
  double v = 0.0;
  std::memcpy(&v, &d.value, sizeof v);
  return v;
}

// The message of the failure pending on this thread, "" when none is.
std::string lastMessage() {
  const TakenError e = takeLastError();
  return e.pending ? e.message : "";
}

class ModelerExternalCallsOracleTest : public modeler_program::ProgramTest {};

// What the program's check(x, y, value) saw: its calls come from the
// solver's threads, one at a time under the machine's lock.
struct SolverSide {
  const Polynomial* polynomial = nullptr;
  long calls = 0;
  long mismatches = 0;
  std::string firstMismatch;
};

VnmData checkFromProgram(VnmModeler*, VnmData* args, int nbArgs, void* userData) {
  auto& side = *static_cast<SolverSide*>(userData);
  ++side.calls;
  const double x = doubleOf(args[1]);
  const auto y = static_cast<std::int64_t>(args[2].value);
  const double got = doubleOf(args[3]);
  const bool typed = nbArgs == 4 && vnm_type(args[1].type) == VNM_TYPE_DOUBLE &&
                     vnm_type(args[2].type) == VNM_TYPE_INT && vnm_type(args[3].type) == VNM_TYPE_DOUBLE;
  if ((!typed || got != side.polynomial->at(x, y)) && side.mismatches++ == 0) {
    std::ostringstream text;
    text.precision(17);
    text << "x=" << x << " y=" << y << " got " << got << " expected " << side.polynomial->at(x, y)
         << (typed ? "" : " (argument types)");
    side.firstMismatch = text.str();
  }
  return VnmData{0, 0};
}

TEST_F(ModelerExternalCallsOracleTest, SolverThreadsAndTheHostSeeTheDirectPolynomial) {
  constexpr int kHostCalls = 25000;
  const Polynomial polynomial(20261230);
  const std::string program =
      "use vorlan;\n"
      "function p(x, y) { return " + polynomial.text() + "; }\n"
      "function q(a) { local x = a[0]; local y = a[1]; local r = p(x, y); check(x, y, r); return r; }\n"
      "function model() { x <- float(-2, 2); y <- int(-5, 5);\n"
      "  f <- doubleExternalFunction(q); v <- call(f, x, y); minimize v; }\n"
      "function param() { vnVerbosity = 0; vnNbThreads = 1; vnIterationLimit = 10; }\n";
  load("poly", program.c_str());
  SolverSide side;
  side.polynomial = &polynomial;
  vnm_module_set(refOf(module), "check", vnm_create_function(modeler, "check", &checkFromProgram, &side));
  const VnmData p = vnm_module_get(refOf(module), "p");
  ASSERT_EQ(vnm_type(p.type), VNM_TYPE_FUNCTION);

  // The run builds and closes the model (and solves it briefly); the host
  // then solves it again on four threads while calling p itself.
  const VnmData optimizer = vnm_create_optimizer(modeler);
  vnm_inc_ref(refOf(optimizer));
  VnOptimizer* solver = vnm_handle_optimizer(refOf(vnm_optimizer_handle(refOf(optimizer))));
  ASSERT_NE(solver, nullptr);
  const char arguments[] = "vnVerbosity=0";
  vnm_module_run(refOf(module), refOf(optimizer), arguments, sizeof arguments);
  ASSERT_EQ(lastMessage(), "");
  ASSERT_EQ(vn_state(solver), VN_STATE_STOPPED);
  VnAttributes* parameters = vn_params(solver);
  vn_attrs_set_int(parameters, "nbThreads", 4);
  vn_attrs_set_llong(parameters, "iterationLimit", 100000);
  vn_attrs_set_int(parameters, "timeLimit", 5);
  ASSERT_EQ(lastMessage(), "");
  side.calls = 0;

  long hostMismatches = 0;
  std::string hostFirstMismatch;
  std::thread host([&] {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> xs(-2.0, 2.0);
    std::uniform_int_distribution<std::int64_t> ys(-5, 5);
    for (int k = 0; k < kHostCalls; ++k) {
      const double x = xs(random);
      const std::int64_t y = ys(random);
      const VnmData args[] = {VnmData{0, 0}, doubleData(x), modeler_data::intData(y)};
      const VnmData result = vnm_function_call(refOf(p), args, 3);
      const std::string failure = lastMessage();
      const double got = vnm_type(result.type) == VNM_TYPE_DOUBLE ? doubleOf(result) : 0.0;
      if ((!failure.empty() || got != polynomial.at(x, y)) && hostMismatches++ == 0) {
        std::ostringstream text;
        text.precision(17);
        text << "x=" << x << " y=" << y << " got " << got << " expected " << polynomial.at(x, y) << " "
             << failure;
        hostFirstMismatch = text.str();
      }
    }
  });
  vn_solve(solver);
  const std::string solveFailure = lastMessage();
  host.join();
  EXPECT_EQ(solveFailure, "");
  EXPECT_EQ(hostMismatches, 0) << hostFirstMismatch << "\npolynomial: " << polynomial.text();
  EXPECT_GT(side.calls, 0);
  EXPECT_EQ(side.mismatches, 0) << side.firstMismatch << "\npolynomial: " << polynomial.text();
  std::printf("[          ] %ld calls from the solver's threads, %d from the host\n", side.calls, kHostCalls);

  // The value at the solution is the polynomial's.
  const VnmData x = vnm_eval(refOf(module), "x.value");
  const VnmData y = vnm_eval(refOf(module), "y.value");
  const VnmData v = vnm_eval(refOf(module), "v.value");
  ASSERT_EQ(vnm_type(x.type), VNM_TYPE_DOUBLE) << lastMessage();
  ASSERT_EQ(vnm_type(y.type), VNM_TYPE_INT);
  ASSERT_EQ(vnm_type(v.type), VNM_TYPE_DOUBLE);
  EXPECT_EQ(doubleOf(v), polynomial.at(doubleOf(x), static_cast<std::int64_t>(y.value)));
  vnm_dec_ref(refOf(optimizer));
}

}  // namespace modeler_external_calls_oracle_test
}  // namespace vorlan::test
