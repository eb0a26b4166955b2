// A modelling error met while an engine model is built (a non-boolean
// operand of a boolean operator, an unsupported cumul function, a domain too
// wide to enumerate). Domain failures are never errors: they are conflicts.
#pragma once

#include <stdexcept>
#include <string>

namespace vorlan {

class SError : public std::runtime_error {
 public:
  explicit SError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vorlan
