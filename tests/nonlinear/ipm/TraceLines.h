// Collects what a traceable owner writes to its trace, for the tests that
// read the engine's log.
#pragma once

#include <string>

#include "nonlinear/hooks/Traceable.h"

namespace vorlan {
namespace trace_lines {

class Lines final : public Traceable::Callback {
public:
  explicit Lines(Traceable* owner) : Traceable::Callback(owner) {}
  void trace(const std::string& text) override { text_ += text; }
  void trace(const char* text) override { text_ += text; }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

}  // namespace trace_lines
}  // namespace vorlan
