// The links from a linearized range of the model to the two graph nodes
// that carry its bounds afterwards.
//
// When the linearization replaces a range of the model by two bound nodes,
// a solution of the linearized graph must still be read back as that
// range: one TaggedRange per such range names the model expression (its
// tag) and the nodes of its lower and upper bound. The helper owns the
// records and keeps their node indices valid across the graph's
// renumberings through its own listener, registered for its whole life.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "presolve/graph/NodeListener.h"

namespace vorlan {

class PDag;

// One linearized range. Node indices follow the graph's renumberings; a
// bound node the graph dropped reads kNoNode.
struct TaggedRange {
  std::uint32_t expression = kNoNode;  // model expression of the range
  std::uint32_t lower = kNoNode;       // node carrying the lower bound
  std::uint32_t upper = kNoNode;       // node carrying the upper bound
  bool operator==(const TaggedRange&) const = default;
};

class TaggedRangeHelper {
public:
  // Keeps the node indices of the records current on renumbering; nothing
  // else of the graph's life concerns it.
  class TaggedRangeDagListener final : public NodeListener {
  public:
    explicit TaggedRangeDagListener(TaggedRangeHelper& helper) noexcept : helper_(&helper) {}
    void added(PNode) override {}
    void removed(PNode) override {}
    void typeChanged(PNode, NodeKind, SubValueType) override {}
    void replaced(PNode, PNode) override {}
    void renumbered(const std::vector<std::uint32_t>& renumbering) override;

  private:
    TaggedRangeHelper* helper_;
  };

  // Records by node: each record is listed under its lower-bound node and
  // under its upper-bound node, twice under one node when both bounds are
  // that node, in record order.
  using RangesByNode = std::map<std::uint32_t, std::vector<TaggedRange*>>;

  // Registers the listener on `dag`, which must outlive the helper.
  explicit TaggedRangeHelper(PDag& dag);
  TaggedRangeHelper(const TaggedRangeHelper&) = delete;
  TaggedRangeHelper& operator=(const TaggedRangeHelper&) = delete;
  // Removes the listener from the graph, then frees the records.
  ~TaggedRangeHelper();

  // Appends a record and lists it under both bound nodes; returns it (the
  // reference stays valid as long as the helper).
  const TaggedRange& addRange(std::uint32_t expression, std::uint32_t lower, std::uint32_t upper);

  // The records in creation order.
  const std::vector<std::unique_ptr<TaggedRange>>& ranges() const noexcept { return ranges_; }
  const RangesByNode& rangesByNode() const noexcept { return rangesByNode_; }
  // The listener registered on the graph (for tests of the registration).
  const NodeListener& listener() const noexcept { return listener_; }

private:
  // Translates every bound through the renumbering (once each, from the
  // value before the renumbering) and rebuilds the index when one moved.
  void renumber(const std::vector<std::uint32_t>& renumbering);
  void index(TaggedRange& range);

  PDag* dag_;  // not owned
  TaggedRangeDagListener listener_;
  std::vector<std::unique_ptr<TaggedRange>> ranges_;
  RangesByNode rangesByNode_;
};

}  // namespace vorlan
