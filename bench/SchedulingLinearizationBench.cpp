// The scheduling linearization on a sequencing model of 10 machines and 100
// tasks at the default limits: starts s_k in [0, 10000], durations d_k in
// 1..9, 10 lists L_m of the 100 tasks under one partition, on each list
//   for i in range(0, count(L_m) - 1): s[L_m[i]] + d[L_m[i]] <= s[L_m[i + 1]]
// and the makespan max_k(s_k + d_k) minimised. The model is converted into
// a presolve graph and its marks settled (not timed); then the detection and the reformulation
// are timed apart. A plain program printing one table: the seconds of each,
// the literals (presence and order) and the rows the reformulation made.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/PActionError.h"
#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/SchedulingReformulator.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingDetectionContext.h"

namespace vorlan {
namespace scheduling_linearization_bench {

constexpr int kMachines = 10;
constexpr int kTasks = 100;
constexpr std::int32_t kMaxSize = 100000;         // "maxSchedulingReformulationSize"
constexpr double kCountUnionLimit = 500000;       // "maxLinearizeCountUnionSumDomainSize"

std::uint32_t binary(BModel& m, std::uint8_t op, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t e = m.createExpression(op);
  m.addOperand(e, a);
  m.addOperand(e, b);
  return e;
}

void buildModel(BModel& m) {
  std::vector<std::uint32_t> starts;
  const std::uint32_t lo = m.intConstant(0), hi = m.intConstant(10000);
  for (int k = 0; k < kTasks; ++k) starts.push_back(binary(m, op::kInt, lo, hi));
  const std::uint32_t s = m.createExpression(op::kArray);
  for (const std::uint32_t x : starts) m.addOperand(s, x);
  std::vector<std::int64_t> durations;
  for (int k = 0; k < kTasks; ++k) durations.push_back(1 + (k * 7) % 9);
  const std::uint32_t d = m.createIntConstArray(durations.data(), kTasks);
  const std::uint32_t partition = m.createExpression(op::kPartition);
  const std::uint32_t one = m.intConstant(1);
  for (int machine = 0; machine < kMachines; ++machine) {
    const std::uint32_t list = m.createExpression(op::kList);
    m.addOperand(list, m.intConstant(kTasks));
    m.addOperand(partition, list);
    const std::uint32_t count = m.createExpression(op::kCount);
    m.addOperand(count, list);
    const std::uint32_t i = m.createExpression(op::kArgument);
    const std::uint32_t here = binary(m, op::kAt, list, i);
    const std::uint32_t next = binary(m, op::kAt, list, binary(m, op::kSum, i, one));
    const std::uint32_t end = binary(m, op::kSum, binary(m, op::kAt, s, here), binary(m, op::kAt, d, here));
    const std::uint32_t precedes = binary(m, op::kLeq, end, binary(m, op::kAt, s, next));
    const std::uint32_t positions = binary(m, op::kRange, lo, binary(m, op::kSub, count, one));
    m.addConstraint(binary(m, op::kAnd, positions, binary(m, op::kLambdaFunction, i, precedes)));
  }
  m.addConstraint(partition);
  const std::uint32_t makespan = m.createExpression(op::kMax);
  for (int k = 0; k < kTasks; ++k) m.addOperand(makespan, binary(m, op::kSum, starts[std::size_t(k)], m.intConstant(durations[std::size_t(k)])));
  m.addObjective(makespan, ObjectiveDirection::Minimize);
  m.close();
}

int run() {
  using Clock = std::chrono::steady_clock;
  BModel model;
  buildModel(model);
  Preprocessor preprocessor{model};
  PDag dag;
  PConverter::convert(model, dag);
  // The marks the preprocessing leaves before the linearization.
  NaturallyDefinedCalculator(dag).run();
  const std::uint32_t before = dag.nodeCount();

  const auto limit = static_cast<std::uint32_t>(316);  // floor(sqrt(100000))
  const Clock::time_point t0 = Clock::now();
  SchedulingDetectionContext context(dag, limit);
  const bool detected = detectSchedulingStructure(context);
  const Clock::time_point t1 = Clock::now();
  LinearizationState state(dag);
  SchedulingReformulator reformulator(preprocessor, dag, kMaxSize, kCountUnionLimit);
  bool reformulated = false;
  try {
    reformulated = detected && reformulator.reformulate(state, context);
  } catch (const PActionError& error) {
    std::printf("reformulation error: %s\n", error.what());
  }
  const Clock::time_point t2 = Clock::now();

  std::size_t rows = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode x = dag.node(i);
    if (x.parentCount() != 0 || x.type() == kind::kConstant) continue;
    if (x.isConstraint() || x.type() == kind::kScalarSum || x.type() == kind::kSum) ++rows;
  }
  const std::size_t literals = reformulator.elementRecords().size() + reformulator.pairRecords().size();
  std::printf("machines %d, tasks %d, limit %d\n", kMachines, kTasks, kMaxSize);
  std::printf("detected %d (sequences %zu), reformulated %d\n", int(detected), context.sequenceStructures.size(),
              int(reformulated));
  std::printf("detection seconds      %.4f\n", std::chrono::duration<double>(t1 - t0).count());
  std::printf("reformulation seconds  %.4f\n", std::chrono::duration<double>(t2 - t1).count());
  std::printf("literals %zu (presence %zu, order %zu), rows %zu, nodes %u -> %u\n", literals,
              reformulator.elementRecords().size(), reformulator.pairRecords().size(), rows, before, dag.nodeCount());
  return 0;
}

}  // namespace scheduling_linearization_bench
}  // namespace vorlan

int main() { return vorlan::scheduling_linearization_bench::run(); }
