// A callback that the rules network calls during long propagations, so that
// the search's periodic work goes on while rules keep feeding each other.
#pragma once

namespace vorlan {

class PreEvalListenerCallback {
public:
  virtual ~PreEvalListenerCallback() = default;
  virtual void call() = 0;
};

}  // namespace vorlan
