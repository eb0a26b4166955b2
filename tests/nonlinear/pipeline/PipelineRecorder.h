// A continuous callback that records what a pipeline reports, and may ask
// it to stop after a number of ticks.
#pragma once

#include <string>
#include <vector>

#include "nonlinear/pipeline/ContinuousCallback.h"
#include "nonlinear/pipeline/NlpPipeline.h"

namespace vorlan {
namespace pipeline_recorder {

class PipelineRecorder final : public ContinuousCallback {
public:
  // stopAtTick > 0: pipeline->requestStop() at that tick.
  explicit PipelineRecorder(NlpPipeline* pipeline = nullptr, int stopAtTick = 0)
      : pipeline_(pipeline), stopAtTick_(stopAtTick) {}

  void onTick() override {
    ++ticks;
    if (pipeline_ != nullptr && stopAtTick_ > 0 && ticks >= stopAtTick_) pipeline_->requestStop();
  }
  void onMessage(const std::string& text) override { messages.push_back(text); }
  void onNewSolution() override { ++solutions; }
  void onNewBound() override { ++bounds; }

  // The messages that are stage names of the given list, in order.
  std::vector<std::string> among(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& m : messages) {
      for (const std::string& n : names) {
        if (m == n + "\n") out.push_back(n);
      }
    }
    return out;
  }
  bool said(const std::string& line) const {
    for (const std::string& m : messages) {
      if (m == line) return true;
    }
    return false;
  }
  std::string transcript() const {
    std::string all;
    for (const std::string& m : messages) all += m;
    return all;
  }

  int ticks = 0;
  int solutions = 0;
  int bounds = 0;
  std::vector<std::string> messages;

private:
  NlpPipeline* pipeline_;
  int stopAtTick_;
};

}  // namespace pipeline_recorder
}  // namespace vorlan
