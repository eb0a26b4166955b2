// The at-collection-family simplifier: at(F, i, j), element j of collection
// number i of the collection_family F, reads collection K_i directly as
// at(K_i, j) when i can take one value only, by its operands alone (bounds
// that a requirement above the node narrowed are not used, since the
// rewrite drops i from the node). i must be a bool or int scalar that
// cannot fail; a value outside F's collections leaves the node alone.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class AtCollectionFamilySimplifier final : public PAction<void> {
public:
  explicit AtCollectionFamilySimplifier(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "AtCollectionFamilySimplifier"; }

private:
  PDag* dag_;  // not owned
};

}  // namespace vorlan
