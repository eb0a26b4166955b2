// What the set linearization records so that a solution of the linearized
// graph can be read back as set values.
//
// Element e of a set decision S becomes a boolean decision (or one of the
// shared constants 0 and 1). The decision carries S's model expression as
// its model index; the listener keeps, per decision node, the element it
// stands for. The elements S certainly contains get no decision: they are
// listed by S's model expression in requiredElements(). Together these
// give the content of every set decision of the model.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "presolve/graph/NodeListener.h"

namespace vorlan {

class PDag;

// Element decisions by node index. Only renumbering concerns it: the table
// is rebuilt from the renumbering, each entry of a kept node under its new
// index and the entries of dropped nodes gone, so a later node that takes
// a freed index never inherits a stale element.
class SetLinearizationListener final : public NodeListener {
public:
  using Table = std::unordered_map<std::uint32_t, std::int64_t>;

  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>& renumbering) override;

  // Records that `node` is the decision of element `element`; a second
  // record of the same node replaces the first.
  void addElement(std::uint32_t node, std::int64_t element) { elements_[node] = element; }
  // The element `node` stands for, none when it stands for no element.
  std::optional<std::int64_t> elementOf(std::uint32_t node) const;
  std::optional<std::int64_t> elementOf(PNode node) const { return elementOf(node.index); }
  const Table& elements() const noexcept { return elements_; }

private:
  Table elements_;
};

class SetLinearizationData {
public:
  // Elements certainly in a set, by the set's model expression.
  using RequiredElements = std::unordered_map<std::int32_t, std::vector<std::int32_t>>;

  // Creates the listener and registers it on `dag`, which must outlive the
  // data.
  explicit SetLinearizationData(PDag& dag);
  SetLinearizationData(const SetLinearizationData&) = delete;
  SetLinearizationData& operator=(const SetLinearizationData&) = delete;
  // Removes the listener from the graph before freeing it.
  ~SetLinearizationData();

  // Records the decision of element `element` (see the listener).
  void addElementDecision(PNode node, std::int64_t element) { listener_.addElement(node.index, element); }
  std::optional<std::int64_t> elementOf(PNode node) const { return listener_.elementOf(node.index); }
  std::optional<std::int64_t> elementOf(std::uint32_t node) const { return listener_.elementOf(node); }

  RequiredElements& requiredElements() noexcept { return requiredElements_; }
  const RequiredElements& requiredElements() const noexcept { return requiredElements_; }

  SetLinearizationListener& listener() noexcept { return listener_; }
  const SetLinearizationListener& listener() const noexcept { return listener_; }

private:
  PDag* dag_;  // not owned
  SetLinearizationListener listener_;
  RequiredElements requiredElements_;
};

}  // namespace vorlan
