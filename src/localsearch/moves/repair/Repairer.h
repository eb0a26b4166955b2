// The base of the repairers: modifiers that the search loop runs on an
// infeasible solution to remove violations of one kind of constraint.
#pragma once

#include <string>
#include <utility>

#include "localsearch/moves/Modifier.h"

namespace vorlan {

class Repairer : public Modifier {
public:
  explicit Repairer(std::string name) : name_(std::move(name)) {}

  std::string name() const override { return name_; }
  ModifierKind kind() const override { return ModifierKind::Repairer; }

protected:
  std::string name_;
};

}  // namespace vorlan
