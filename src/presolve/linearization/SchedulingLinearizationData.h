// What the scheduling linearization records so that a solution of the
// linearized graph can be read back as list values.
//
// Its literals stand for facts about list decisions of the model: value v
// is in list L (a literal link), value j comes before value k in L (an
// order link, the literal being 1 when it does). The listener keeps both
// tables by the literal's node index and follows the graph's renumberings.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "presolve/graph/NodeListener.h"

namespace vorlan {

class PDag;

// Value `value` belongs to the list of model expression `expression`.
// `node` is the literal itself (the key it is filed under); every field is
// -1 for an absent link.
struct SchedulingLiteralLink {
  std::int32_t expression = -1;
  std::int32_t value = -1;
  std::int32_t node = -1;
  bool operator==(const SchedulingLiteralLink&) const = default;
};

// The literal `node` is 1 when `before` precedes `after` in the list of
// model expression `expression`; every field is -1 for an absent link.
struct SchedulingOrderLink {
  std::int32_t expression = -1;
  std::int32_t before = -1;
  std::int32_t after = -1;
  std::int32_t node = -1;
  bool operator==(const SchedulingOrderLink&) const = default;
};

// Only renumbering concerns it: both tables are rebuilt from the
// renumbering, the links of kept nodes under their new index (their node
// field updated), those of dropped nodes gone.
class SchedulingLinearizationListener final : public NodeListener {
public:
  using LiteralTable = std::unordered_map<std::uint32_t, SchedulingLiteralLink>;
  using OrderTable = std::unordered_map<std::uint32_t, SchedulingOrderLink>;

  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>& renumbering) override;

  // Files a link under `node`; a link already filed there is kept and the
  // new one dropped.
  void addLiteralLink(std::uint32_t node, std::int32_t expression, std::int32_t value);
  void addOrderLink(std::uint32_t node, std::int32_t expression, std::int32_t before, std::int32_t after);

  SchedulingLiteralLink literalOf(std::uint32_t node) const;
  SchedulingOrderLink orderOf(std::uint32_t node) const;
  const LiteralTable& literalLinks() const noexcept { return literalLinks_; }
  const OrderTable& orderLinks() const noexcept { return orderLinks_; }

private:
  LiteralTable literalLinks_;
  OrderTable orderLinks_;
};

class SchedulingLinearizationData {
public:
  // Creates the listener and registers it on `dag`, which must outlive the
  // data.
  explicit SchedulingLinearizationData(PDag& dag);
  SchedulingLinearizationData(const SchedulingLinearizationData&) = delete;
  SchedulingLinearizationData& operator=(const SchedulingLinearizationData&) = delete;
  // Removes the listener from the graph before freeing it.
  ~SchedulingLinearizationData();

  void addLiteralLink(PNode literal, std::int32_t expression, std::int32_t value) {
    listener_.addLiteralLink(literal.index, expression, value);
  }
  void addOrderLink(PNode literal, std::int32_t expression, std::int32_t before, std::int32_t after) {
    listener_.addOrderLink(literal.index, expression, before, after);
  }
  SchedulingLiteralLink literalOf(std::uint32_t node) const { return listener_.literalOf(node); }
  bool isOrderLiteral(std::uint32_t node) const { return listener_.orderLinks().contains(node); }
  SchedulingOrderLink orderOf(std::uint32_t node) const { return listener_.orderOf(node); }

  SchedulingLinearizationListener& listener() noexcept { return listener_; }
  const SchedulingLinearizationListener& listener() const noexcept { return listener_; }

private:
  PDag* dag_;  // not owned
  SchedulingLinearizationListener listener_;
};

}  // namespace vorlan
