// What the owner of a continuous pipeline hears from it: a poll at every
// tick, text lines, a new best solution and a new dual bound.
#pragma once

#include <string>

namespace vorlan {

class ContinuousCallback {
public:
  virtual ~ContinuousCallback() = default;
  virtual void onTick() = 0;
  virtual void onMessage(const std::string& text) = 0;
  virtual void onNewSolution() = 0;
  virtual void onNewBound() = 0;
};

}  // namespace vorlan
