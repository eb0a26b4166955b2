/*
 * Walks a graph of stages from the root until a null link or a stop request ends it. The loop in
 * run hands the current stage to callStage, which turns a missing function or an ordinary
 * exception into the failure result, so the walk only has to compare with success and pick a link.
 * DependencyFailure is rethrown and leaves run.
 */
#include "nonlinear/pipeline/PipelineRunner.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/Errors.h"

namespace vorlan {

PipelineStage* PipelineRunner::addStage(std::string name, std::function<std::uint16_t()> function) {
  // A deque does not move its elements when it grows at the end, so root_, the links and pointers
  // returned earlier survive later additions.
  PipelineStage& stage = stages_.emplace_back();
  stage.name = std::move(name);
  stage.function = std::move(function);
  if (root_ == nullptr) root_ = &stage;
  return &stage;
}

void PipelineRunner::removeTickCallback(PipelineTickCallback* callback) {
  std::erase(tickCallbacks_, callback);
}

void PipelineRunner::removeLoggingCallback(PipelineLoggingCallback* callback) {
  std::erase(loggingCallbacks_, callback);
}

void PipelineRunner::sendMessage(const std::string& text) {
  for (PipelineLoggingCallback* callback : loggingCallbacks_) callback->message(text);
}

std::uint16_t PipelineRunner::callStage(const PipelineStage& stage) {
  if (!stage.function) return kStageFailure;
  try {
    return stage.function();
  } catch (const DependencyFailure&) {
    throw;  // a library the stage runs failed: the task ends
  } catch (const std::exception& error) {
    sendMessage("Stage \"" + stage.name + "\" failed: " + error.what());
  } catch (...) {
    sendMessage("Stage \"" + stage.name + "\" failed: unknown exception");
  }
  return kStageFailure;
}

std::uint16_t PipelineRunner::run() {
  const PipelineStage* stage = root_;
  while (stage != nullptr) {
    for (PipelineTickCallback* callback : tickCallbacks_) callback->tick();
    if (stop_) return kRunnerStopped;
    for (PipelineLoggingCallback* callback : loggingCallbacks_) callback->stageStarted(stage->name);
    stage = callStage(*stage) == kStageSuccess ? stage->onSuccess : stage->otherwise;
  }
  return kRunnerEnded;
}

}  // namespace vorlan
