// Gives the integer and boolean decisions the type an engine prefers:
// integer decisions bounded exactly [0, 1] become boolean decisions, or,
// in the opposite mode, every boolean decision becomes an integer decision
// bounded [0, 1]. Only decision nodes change; expressions of boolean or
// integer value are never touched. Each change is an in-place reset, so
// the node listeners hear of the new type and the decision keeps its model
// expression.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class VariableTypeSimplifier final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action; `boolToInt` selects
  // the boolean-to-integer mode.
  VariableTypeSimplifier(PDag& dag, bool boolToInt) noexcept : dag_(&dag), boolToInt_(boolToInt) {}

  void run() override;
  std::string name() const override { return "VariableTypeSimplifier"; }
  bool boolToInt() const noexcept { return boolToInt_; }

private:
  PDag* dag_;
  bool boolToInt_;
};

}  // namespace vorlan
