// A member of the group "Linearization" receives the preprocessor and its
// graph from its adapter, with copies of its arguments, and runs over a
// state whose listeners are on the graph only during the group's run.
#include "presolve/linearization/Reformulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/ActionProgress.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PAction.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace reformulator_test {

// What a run saw.
struct Seen {
  const Preprocessor* preprocessor = nullptr;
  const PDag* dag = nullptr;
  std::int32_t argument = 0;
  std::size_t listeners = 0;
  const LinearizationState* state = nullptr;
};

class ProbeReformulator final : public Reformulator {
public:
  ProbeReformulator(Preprocessor& preprocessor, PDag& dag, std::int32_t argument, Seen& seen)
      : Reformulator(preprocessor, dag), argument_(argument), seen_(&seen) {}
  std::string name() const override { return "ProbeReformulator"; }
  void run(LinearizationState& state) {
    seen_->state = &state;
    seen_->preprocessor = &preprocessor();
    seen_->dag = &dag();
    seen_->argument = argument_;
    seen_->listeners = dag().listeners().size();
  }

private:
  std::int32_t argument_;
  Seen* seen_;
};

TEST(ReformulatorTest, TheAdapterHandsThePreprocessorAndItsGraph) {
  BModel model;
  const std::uint32_t x = model.createExpression(op::kBool);
  model.addObjective(x, ObjectiveDirection::Maximize);
  model.close();
  Preprocessor preprocessor(model);
  Seen first;
  Seen second;
  std::int32_t argument = 7;
  auto& group = preprocessor.addGroup<LinearizationState>("Linearization");
  group.emplace<ProbeReformulator>(argument, first);
  argument = 8;  // the first member keeps the value it was built with
  group.emplace<ProbeReformulator>(argument, second);
  EXPECT_EQ(group.entry(0).name(), "ProbeReformulator");
  ActionProgress progress;
  group.run(progress, nullptr);
  for (const Seen* seen : {&first, &second}) {
    EXPECT_EQ(seen->preprocessor, &preprocessor);
    EXPECT_EQ(seen->dag, &preprocessor.pdag());
    // The tagged-range helper's, the set data's, the scheduling data's and
    // the routing record's.
    EXPECT_EQ(seen->listeners, 4u);
  }
  EXPECT_EQ(first.argument, 7);
  EXPECT_EQ(second.argument, 8);
  EXPECT_EQ(first.state, second.state);  // one state per run, shared
  EXPECT_EQ(progress.done, 2u);
  EXPECT_TRUE(preprocessor.pdag().listeners().empty());
}

}  // namespace reformulator_test
}  // namespace vorlan
