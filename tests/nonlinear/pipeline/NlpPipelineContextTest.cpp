/*
 * Checks the bookkeeping that decides when a pipeline run ends: the objective's bound, an own and
 * an external incumbent, and the reason for a stop. ContextRun builds a context over a
 * two-variable sum whose node is bounded by 2 and 20, so a test can close the gap just by setting
 * an incumbent. Incumbents are set in the model's own sense, while bestObjective() answers in
 * minimisation form. Messages and ticks land in a PipelineRecorder, where the tests read them
 * back.
 */
#include "nonlinear/pipeline/NlpPipelineContext.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"
#include "../dff/DffTestBuilder.h"
#include "PipelineRecorder.h"

namespace vorlan {
namespace nlp_pipeline_context_test {

using dff_test_builder::DffTestBuilder;
using pipeline_recorder::PipelineRecorder;
using N = DffNodeType;
constexpr double kInf = std::numeric_limits<double>::infinity();

// f = x + y over [0, 10]^2, its node bounded by [lower, upper].
std::unique_ptr<LightDff> graph(bool minimize, double lower, double upper) {
  DffTestBuilder b;
  const auto x = b.floatVar(0, 10);
  const auto y = b.floatVar(0, 10);
  const auto f = b.add(N::Sum, {x, y}, {0.0});
  b.objective(f, minimize);
  auto dff = b.build();
  dff->lower[f] = lower;
  dff->upper[f] = upper;
  return dff;
}

// The context is given references and pointers to the other members, so it is declared last: they
// exist before it is built, and it is destroyed before them.
struct ContextRun {
  explicit ContextRun(bool minimize, NlpParameters parameters = {}) : dff(graph(minimize, 2.0, 20.0)) {
    params = parameters;
    context = std::make_unique<NlpPipelineContext>(*dff, params, &result, InitialSolution{});
    context->addCallback(&recorder);
    context->setLogging(true);
  }
  std::unique_ptr<LightDff> dff;
  NlpParameters params;
  NlpPipelineResult result;
  PipelineRecorder recorder;
  std::unique_ptr<NlpPipelineContext> context;
};

// With sign -1 an own incumbent of -infinity turns into +infinity in minimisation form, so
// "nothing found yet" reads the same from bestObjective() for both senses.
TEST(NlpPipelineContextTest, StartsFromTheObjectiveNodesBoundAndInfiniteIncumbents) {
  NlpParameters params;
  params.minlpSeed = 77;
  ContextRun min(true, params);
  EXPECT_EQ(min.context->sign(), 1.0);
  EXPECT_EQ(min.context->objectiveBound(), 2.0);
  EXPECT_EQ(min.context->ownIncumbent(), kInf);
  EXPECT_EQ(min.context->externalIncumbent(), kInf);
  EXPECT_EQ(min.context->bestObjective(), kInf);
  EXPECT_EQ(min.result.seed, 77);
  EXPECT_FALSE(min.context->stopped());
  EXPECT_TRUE(min.context->statusText().empty());

  ContextRun max(false);
  EXPECT_EQ(max.context->sign(), -1.0);
  EXPECT_EQ(max.context->objectiveBound(), 20.0);
  EXPECT_EQ(max.context->ownIncumbent(), -kInf);
  EXPECT_EQ(max.context->bestObjective(), kInf);
}

TEST(NlpPipelineContextTest, WithoutIncumbentsTheGapRuleNeverStops) {
  ContextRun run(true);
  // A call to shouldStop() ticks the callbacks once even when the answer is no, hence three ticks
  // and no message.
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(run.context->shouldStop());
  EXPECT_EQ(run.recorder.ticks, 3);
  EXPECT_TRUE(run.recorder.messages.empty());
}

TEST(NlpPipelineContextTest, TheBetterIncumbentClosesTheGap) {
  struct Case {
    bool minimize;
    double own, external;
    bool stops;
  };
  // Bounds [2, 20]; gap limit 1e-4.
  const Case cases[] = {
      {true, 2.0, kInf, true},     {true, kInf, 2.0, true},     {true, 5.0, 2.001, false},
      {true, 5.0, 2.00001, true},  {false, 20.0, -kInf, true},  {false, 3.0, 19.0, false},
      {false, -kInf, 20.0, true},
  };
  // Minimising, 2.001 leaves a gap of 0.001 to the bound 2, above the limit, while 2.00001 leaves
  // 1e-5 and stops. Maximising, the bound is 20, so an incumbent of 19 stays open.
  for (const Case& c : cases) {
    ContextRun run(c.minimize);
    run.context->setOwnIncumbent(c.own);
    run.context->setExternalIncumbent(c.external);
    EXPECT_EQ(run.context->shouldStop(), c.stops) << c.own << " / " << c.external;
    EXPECT_EQ(run.context->stopped(), c.stops);
    if (c.stops) {
      EXPECT_EQ(run.context->stopReason(), 1);
      EXPECT_EQ(run.recorder.messages, std::vector<std::string>{"Internal stop received (OPT)\n"});
    }
  }
  ContextRun pick(true);
  pick.context->setOwnIncumbent(7.0);
  pick.context->setExternalIncumbent(4.0);
  EXPECT_EQ(pick.context->bestObjective(), 4.0);
  // The choice is not fixed by an earlier read: min(7, 4) gave 4, and an own value of 3 now takes
  // over.
  pick.context->setOwnIncumbent(3.0);
  EXPECT_EQ(pick.context->bestObjective(), 3.0);
}

TEST(NlpPipelineContextTest, TheFirstStopReasonIsKeptAndTracedOnce) {
  ContextRun run(true);
  run.context->requestExternalStop();
  EXPECT_TRUE(run.context->shouldStop());
  EXPECT_EQ(run.context->stopReason(), 2);
  // Reason 2 is traced as TIME. The later reasons 1 and 4 neither replace it nor add a second
  // line.
  run.context->recordStop(1);
  run.context->recordStop(4);
  EXPECT_EQ(run.context->stopReason(), 2);
  EXPECT_EQ(run.recorder.messages, std::vector<std::string>{"Internal stop received (TIME)\n"});

  ContextRun quiet(true);
  quiet.context->setLogging(false);
  // Zero is a reason like the others, so hasStopReason() has to be asked whether one was recorded;
  // a stopReason() of 0 does not mean none.
  quiet.context->recordStop(0);
  EXPECT_TRUE(quiet.context->stopped());
  EXPECT_TRUE(quiet.context->hasStopReason());
  EXPECT_EQ(quiet.context->stopReason(), 0);
  EXPECT_TRUE(quiet.recorder.messages.empty());
  // A stopped run answers true from then on.
  EXPECT_TRUE(quiet.context->shouldStop());
}

TEST(NlpPipelineContextTest, TracesReachEveryCallbackInOrder) {
  ContextRun run(true);
  PipelineRecorder second;
  run.context->addCallback(&second);
  run.context->broadcastTrace("Create Ipm model\n");
  EXPECT_EQ(run.recorder.messages, std::vector<std::string>{"Create Ipm model\n"});
  EXPECT_EQ(second.messages, std::vector<std::string>{"Create Ipm model\n"});
}

}  // namespace nlp_pipeline_context_test
}  // namespace vorlan
