// Implemented by the tasks that write their own progress line: the display
// monitors ask each participating task for it at every display.
#pragma once

namespace vorlan {

class DisplayableAction {
public:
  virtual ~DisplayableAction() = default;
  // Called on the group's thread while the task is parked or finished.
  virtual void display() = 0;
};

}  // namespace vorlan
