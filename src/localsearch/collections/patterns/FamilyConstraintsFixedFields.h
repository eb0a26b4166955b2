// Values a collection family must, or must not, hold: "some collection of
// F takes v" (family_contains(F, v) stated) and "no collection of F takes
// v" (not(family_contains(F, v)) stated), each as a constraint or as a
// node fixed to true that cannot fail.
//
// The statements are found on the presolve graph while the local search
// collects the model's structures; once the collection structure record
// exists they become, per family, a sorted list of (value, required)
// entries and a per-value table (0 required, 1 forbidden, 2 free) over
// the family's values. The family filling and the set moves read the
// required values. Built once per environment; read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class PDag;

// One statement: the family node and the value it must hold (required) or
// must not hold (forbidden); the other field holds kNoValue.
struct FamilyValueStatement {
  static constexpr double kNoValue = 4294967295.0;
  std::uint32_t family = 0;
  double requiredValue = kNoValue;
  double forbiddenValue = kNoValue;
};

// The statements of the graph, in node order. A family_contains counts
// only over a collection family and a boolean or integer constant. The
// graph is only read.
std::vector<FamilyValueStatement> findFamilyValueStatements(PDag& graph);

class FamilyConstraintsFixedFields {
public:
  enum : std::int32_t { kRequired = 0, kForbidden = 1, kFree = 2 };

  struct Entry {
    std::uint32_t value = 0;
    bool required = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Fills the record from the statements (families named by kernel node;
  // a statement on a node that is no family of the kernel model is
  // skipped) and, when some statement was kept and the "ls" trace is at
  // verbosity 2 or more, writes the counts there.
  FamilyConstraintsFixedFields(const CollectionVarFixedFields& structure,
                               const std::vector<FamilyValueStatement>& statements);

  const CollectionVarFixedFields& structure() const noexcept { return *structure_; }
  std::uint32_t nbRequired() const noexcept { return nbRequired_; }
  std::uint32_t nbForbidden() const noexcept { return nbForbidden_; }
  // By family position (the kernel model's collection-family category).
  std::span<const std::uint32_t> requiredPerFamily() const noexcept { return requiredPerFamily_; }
  std::span<const std::uint32_t> forbiddenPerFamily() const noexcept { return forbiddenPerFamily_; }
  // The entries of a family, sorted by value then flag (forbidden first),
  // without repeats; empty beyond the families.
  std::span<const Entry> entries(std::uint32_t familyPosition) const noexcept;
  // The per-value table of a family, empty when it has no entry. A value
  // listed both ways is required.
  std::span<const std::int32_t> table(std::uint32_t familyPosition) const noexcept;
  // The state of a value in a family node: kFree without a table or beyond it.
  std::int32_t stateOf(NodeIndex family, std::uint32_t value) const noexcept;

private:
  const CollectionVarFixedFields* structure_;
  const KernelDag* kernel_;
  std::uint32_t nbRequired_ = 0;
  std::vector<std::uint32_t> requiredPerFamily_;
  std::uint32_t nbForbidden_ = 0;
  std::vector<std::uint32_t> forbiddenPerFamily_;
  std::vector<std::vector<Entry>> entries_;
  std::vector<std::vector<std::int32_t>> tables_;
};

}  // namespace vorlan
