// Type tests: patterns on a node's type, type key, value class or sub value
// type. Each holds a short list scanned linearly at match time; an empty
// list matches nothing (PNotTypePattern: everything).
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/PDataSetManagerTable.h"  // SubValueType
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {

// Every node kind 0..kMaxNodeKind for which pred(kind) holds, ascending.
template <class Pred>
std::vector<NodeKind> typesWhere(Pred pred) {
  std::vector<NodeKind> types;
  for (unsigned t = 0; t <= kMaxNodeKind; ++t)
    if (pred(static_cast<NodeKind>(t))) types.push_back(static_cast<NodeKind>(t));
  return types;
}

// The node's type is one of `types`.
class PTypePattern : public PPattern {
public:
  explicit PTypePattern(std::vector<NodeKind> types) : types_(std::move(types)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<NodeKind>& types() const noexcept { return types_; }

private:
  std::vector<NodeKind> types_;
};

// The node's type is none of `types`.
class PNotTypePattern : public PPattern {
public:
  explicit PNotTypePattern(std::vector<NodeKind> types) : types_(std::move(types)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<NodeKind>& types() const noexcept { return types_; }

private:
  std::vector<NodeKind> types_;
};

// The node's type key (typeKeyOf(type, sub value type)) is one of `typeKeys`.
class PTypeAndSubValueTypePattern : public PPattern {
public:
  explicit PTypeAndSubValueTypePattern(std::vector<std::uint16_t> typeKeys) : typeKeys_(std::move(typeKeys)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<std::uint16_t>& typeKeys() const noexcept { return typeKeys_; }

private:
  std::vector<std::uint16_t> typeKeys_;
};

// The value class of the node's type (nodeValueTypeOf) is one of
// `valueTypes`.
class PValueTypePattern : public PPattern {
public:
  explicit PValueTypePattern(std::vector<NodeValueType> valueTypes) : valueTypes_(std::move(valueTypes)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<NodeValueType>& valueTypes() const noexcept { return valueTypes_; }

private:
  std::vector<NodeValueType> valueTypes_;
};

// The node's sub value type is one of `subValueTypes`.
class PSubValueTypePattern : public PPattern {
public:
  explicit PSubValueTypePattern(std::vector<SubValueType> subValueTypes) : subValueTypes_(std::move(subValueTypes)) {}

  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  const std::vector<SubValueType>& subValueTypes() const noexcept { return subValueTypes_; }

private:
  std::vector<SubValueType> subValueTypes_;
};

}  // namespace vorlan
