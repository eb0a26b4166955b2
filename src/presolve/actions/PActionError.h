// The error a preprocessing action raises for a model it cannot rewrite,
// a linearization reformulator in particular: its message is a full
// sentence naming the node kind or the node. The actions' groups do not
// catch it; the engine whose preprocessing runs the action does.
#pragma once

#include <stdexcept>
#include <string>

namespace vorlan {

class PActionError : public std::runtime_error {
public:
  explicit PActionError(const std::string& message) : std::runtime_error(message) {}
  explicit PActionError(const char* message) : std::runtime_error(message) {}
};

}  // namespace vorlan
