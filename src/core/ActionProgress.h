// Progress of long steps (preprocessing actions, task creation, remote
// calls) as a tree of records.
//
// Each running step owns a record whose `parent` is the record of the
// enclosing step. A step that runs sub-steps adds their number to `total`
// before starting them, gives each a fresh child record, and after each one
// adds 1 to `done`, sets `fraction` to 0 and calls runActionCallbacks on its
// own record. Callbacks hung on a record (the phase display hangs one on the
// root) turn the completion into something visible.
//
// A tree belongs to one thread; nothing is locked. Child records live on the
// stack of their step and the parent outlives them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vorlan {

struct ActionProgress {
  using Callback = std::function<void(ActionProgress&)>;

  ActionProgress() = default;
  // A fresh child of `parent`: no callbacks, zero counts.
  explicit ActionProgress(ActionProgress* parentRecord) noexcept : parent(parentRecord) {}

  // (done + fraction) / total, or fraction alone while total is 0.
  double completion() const noexcept {
    return total == 0 ? fraction : (static_cast<double>(done) + fraction) / static_cast<double>(total);
  }

  // Adds 1 to done, sets fraction to 0 and propagates.
  void stepDone();

  std::vector<Callback> callbacks;  // run in order on every propagation
  ActionProgress* parent = nullptr;  // not owned
  std::uint64_t total = 0;           // sub-steps announced so far
  std::uint64_t done = 0;            // sub-steps finished
  double fraction = 0.0;             // completion of the running sub-step, in [0, 1]
};

// Runs the callbacks of `record`, then sets its parent's fraction to the
// record's completion and repeats at the parent, up to the root. An empty
// callback throws std::bad_function_call, which ends the propagation there
// (records already updated keep their values).
void runActionCallbacks(ActionProgress& record);

}  // namespace vorlan
