// Executors apply a decision to the engine model: presence, values, starts
// and ends, list heads, and the completion of lists and sets. The model
// propagates every change at once; execute reports false as soon as the
// model is in conflict.
#pragma once

#include <memory>

namespace vorlan {
class SModel;
}

namespace vorlan::scheduling {

class SDec;
struct SDiveContext;

class SExecutor {
 public:
  SExecutor() = default;
  virtual ~SExecutor() = default;
  SExecutor(const SExecutor&) = delete;
  SExecutor& operator=(const SExecutor&) = delete;

  // Once at the start of every dive, after the selector's init.
  virtual void init() {}
  // True when the decision was applied and the model is not in conflict.
  virtual bool execute(SDec& decision) = 0;

  // Set by runDive for the duration of a dive.
  SDiveContext* context = nullptr;
};

// The sum-of-lengths executor when the model holds length sums, else the
// simple one.
std::unique_ptr<SExecutor> createExecutor(SModel& model);

}  // namespace vorlan::scheduling
