// Tasks of one kind that can be brought to a common solution: the
// synchronisation monitor of a solve elects the best of its participating
// tasks and has every one of them take over that task's solution.
#pragma once

namespace vorlan {

// Both operations run on the group's thread while the tasks involved are
// parked at the monitor's synchronisation point or finished, so they may
// read the other task's state without locking.
template <typename T>
class SynchronizableAction {
public:
  virtual ~SynchronizableAction() = default;
  // Positive when this task's solution is better than `other`'s, negative
  // when it is worse; ties are broken by the iteration counts.
  virtual int compare(const T& other) const = 0;
  // Takes over `best`'s solution when it is better than this task's own;
  // `best` may be this task.
  virtual void synchronise(T& best) = 0;
};

}  // namespace vorlan
