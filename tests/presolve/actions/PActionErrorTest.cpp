#include "presolve/actions/PActionError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PAction.h"

namespace vorlan {
namespace p_action_error_test {

// A member of a linearization group that throws, and one after it that
// counts its runs.
class Throwing final {
public:
  explicit Throwing(PDag& /*dag*/) {}
  void run(LinearizationState& /*state*/) { throw PActionError("Some nodes could not be removed"); }
  std::string name() const { return "Throwing"; }
};

class Counting final {
public:
  Counting(PDag& /*dag*/, int& runs) : runs_(&runs) {}
  void run(LinearizationState& /*state*/) { ++*runs_; }
  std::string name() const { return "Counting"; }

private:
  int* runs_;
};

TEST(PActionErrorTest, CarriesItsMessageAsARuntimeError) {
  const std::string message = "Sets are too big: it cannot be linearized.";
  const PActionError fromString(message);
  const PActionError fromCString(message.c_str());
  const PActionError copy(fromString);
  for (const PActionError* e : {&fromString, &fromCString, &copy}) EXPECT_EQ(std::string(e->what()), message);
  try {
    throw PActionError(message);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// The group does not catch it: the members after the thrower do not run,
// and the error leaves the preprocessor's run unchanged.
TEST(PActionErrorTest, EndsTheGroupAndTheRun) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kBool);
  model.addObjective(x, ObjectiveDirection::Maximize);
  model.close();
  Preprocessor preprocessor(model);
  preprocessor.convert(ConversionRequest{});
  int runs = 0;
  auto& group = preprocessor.addGroup<LinearizationState>("Linearization");
  group.emplace<Counting>(runs);
  group.emplace<Throwing>();
  group.emplace<Counting>(runs);
  ActionProgress progress;
  try {
    preprocessor.run(progress);
    ADD_FAILURE() << "no error";
  } catch (const PActionError& e) {
    EXPECT_STREQ(e.what(), "Some nodes could not be removed");
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(progress.done, 1u);
}

}  // namespace p_action_error_test
}  // namespace vorlan
