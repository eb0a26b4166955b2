// Hooks a task group runs on each of its worker threads, so that the thread
// takes over per-thread settings of the solver it works for.
#pragma once

namespace vorlan {

class ThreadCallback {
public:
  virtual ~ThreadCallback() = default;
  // Called on the worker thread right after it starts.
  virtual void onThreadStart() = 0;
  // Called on the worker thread right before it ends.
  virtual void onThreadEnd() = 0;
};

}  // namespace vorlan
