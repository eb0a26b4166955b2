// Renumbers the nodes of the presolve graph into a canonical order: by
// level (0 for a node without operands, else one above its highest
// operand), then by kind code, then by former index. Afterwards every
// operand has a smaller index than each of its parents, and the nodes of
// one kind lie together within a level. The key is unique, so the order
// does not depend on the sort; a second run leaves the graph as it is.
//
// The graph permutes every column (model indices, bounds, flags, data sets
// and domains included) and its constraint and objective lists, and tells
// its node listeners the renumbering.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class Reorderer final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit Reorderer(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "Reorderer"; }

private:
  PDag* dag_;
};

}  // namespace vorlan
