// Batches are runs of equal starts in a resource's list, so every move
// here reads both runs before it writes anything: a start written into one
// run would otherwise join or split runs while they are being read.
#include "localsearch/tasks/TaskSynchroMoves.h"

#include <algorithm>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskView.h"

namespace vorlan {
namespace task_synchro_detail {

// The range as a position count: at most the list's length.
std::uint32_t boundedRange(std::int64_t range, std::uint32_t listLength) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(range, 0, listLength));
}

}  // namespace task_synchro_detail

// --- MoveTaskSynchroSwap

MoveTaskSynchroSwap::MoveTaskSynchroSwap(std::string name, int weight, std::int32_t targetingRate,
                                         TaskMoveStructure& structure, std::int64_t range)
    : TaskMove(weight, targetingRate, structure, true), range_(range) {
  name_ = std::move(name);
}

bool MoveTaskSynchroSwap::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& ms = structure();
  Dag& dag = ms.dag();
  const TaskPick pick = pickPresentTask(kAnyTaskShape, kAnyTaskShape, kBatchChain);
  if (pick.task == nullptr) return false;
  const TaskVar& r = *pick.task;
  const TaskResource& resource = *pick.resource;
  const std::uint32_t n = resource.size(dag);
  const TaskVar* s = ms.pickNearbyOtherStart(resource, r, task_synchro_detail::boundedRange(range_, n));
  if (s == nullptr || !s->isPresent(dag)) return false;
  const double m = r.start(dag);
  const double l = s->start(dag);
  if (m == l) return false;
  const std::int64_t atR = positionOf(resource, r);
  const std::int64_t atS = positionOf(resource, *s);
  if (atR < 0 || atS < 0) return false;
  // The earlier place keeps its start, the later one its end.
  double startR = l;
  double startS = r.end(dag, resource) - s->duration(dag, resource);
  if (m < l) {
    startR = s->end(dag, resource) - r.duration(dag, resource);
    startS = m;
  }
  const auto runR = ms.sameStartRun(resource, static_cast<std::uint32_t>(atR));
  const auto runS = ms.sameStartRun(resource, static_cast<std::uint32_t>(atS));
  // The list positions are read before any start changes.
  std::vector<TaskVar*> tasks;
  for (std::uint32_t p = runR.first; p <= runR.second; ++p) tasks.push_back(&resource.taskAt(dag, p));
  const std::size_t nbR = tasks.size();
  for (std::uint32_t p = runS.first; p <= runS.second; ++p) tasks.push_back(&resource.taskAt(dag, p));
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    TaskVar& task = *tasks[i];
    if (!task.isPresent(dag) || !task.setStart(dag, i < nbR ? startR : startS)) return false;
  }
  const auto& first = runR.first < runS.first ? runR : runS;
  const auto& second = runR.first < runS.first ? runS : runR;
  ms.editor().swapBlocks(resource, first.first, first.second, second.first, second.second);
  return true;
}

// --- MoveTaskSynchroInter

MoveTaskSynchroInter::MoveTaskSynchroInter(std::string name, int weight, std::int32_t targetingRate,
                                           TaskMoveStructure& structure, std::uint32_t firstCount,
                                           std::uint32_t secondCount, std::int32_t compact, std::int64_t range)
    : TaskMove(weight, targetingRate, structure, true),
      firstCount_(firstCount),
      secondCount_(secondCount),
      compact_(compact),
      range_(range) {
  name_ = std::move(name);
}

bool MoveTaskSynchroInter::apply(HeuristicPulsar* /*pulsar*/) {
  TaskMoveStructure& ms = structure();
  Dag& dag = ms.dag();
  const TaskPick pick = pickPresentTask(kAnyTaskShape, kAnyTaskShape, kBatchChain);
  if (pick.task == nullptr) return false;
  const TaskVar& r = *pick.task;
  const TaskResource& resource = *pick.resource;
  const std::uint32_t n = resource.size(dag);
  range_ = std::min<std::int64_t>(range_, n);
  const TaskVar* s = ms.pickNearbyOtherStart(resource, r, task_synchro_detail::boundedRange(range_, n));
  if (s == nullptr) return false;
  double startR = r.start(dag);
  double startS = s->start(dag);
  if (startR == startS) return false;
  const std::int64_t atR = positionOf(resource, r);
  const std::int64_t atS = positionOf(resource, *s);
  if (atR < 0 || atS < 0) return false;
  const auto [c, e] = ms.sameStartRun(resource, static_cast<std::uint32_t>(atR));
  const auto [d, f] = ms.sameStartRun(resource, static_cast<std::uint32_t>(atS));
  // Every task of both runs is placed again at the end, so an absent one
  // would be made present: such a batch is left alone.
  for (std::uint32_t p = c; p <= e; ++p) {
    if (!resource.taskAt(dag, p).isPresent(dag)) return false;
  }
  for (std::uint32_t p = d; p <= f; ++p) {
    if (!resource.taskAt(dag, p).isPresent(dag)) return false;
  }
  const bool rFirst = c < d;
  // Where the tasks entering each run go: its near end to the other run,
  // so that both runs stay contiguous while tasks cross over.
  const std::uint32_t intoS = rFirst ? f : d;
  const std::uint32_t intoR = rFirst ? c : e;
  if (e - c + 1 < firstCount_ || f - d + 1 < secondCount_) return false;
  if (!ms.pickInSameStartRun(resource, c, firstCount_, firstTasks_)) return false;
  if (!ms.pickInSameStartRun(resource, d, secondCount_, secondTasks_)) return false;
  const double earlierDuration = rFirst ? r.duration(dag, resource) : s->duration(dag, resource);
  for (TaskVar* task : firstTasks_) {
    if (!task->isPresent(dag) || !task->setStart(dag, startS)) return false;
    ms.editor().moveTo(resource, *task, intoS);
  }
  for (TaskVar* task : secondTasks_) {
    if (!task->isPresent(dag) || !task->setStart(dag, startR)) return false;
    ms.editor().moveTo(resource, *task, intoR);
  }
  if (compact_ == 1) {
    // The later batch follows the change of length of the earlier one.
    const double shrink = earlierDuration - ms.runMaxMinDuration(resource, std::min(intoS, intoR));
    (rFirst ? startS : startR) -= shrink;
  }
  return ms.setRunPlacement(resource, intoR, startR) && ms.setRunPlacement(resource, intoS, startS);
}

}  // namespace vorlan
