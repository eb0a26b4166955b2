// The state the linearization reformulators share during one run of their
// action group.
//
// It keeps what the rewrite did so that a solution of the linearized graph
// can be read back as values of the model's own expressions: the ranges
// replaced by two bound nodes (the tagged-range helper), the element
// decisions of the sets and their required elements (the set data), the
// literals that stand for list facts (the scheduling data), the variables
// of the routing and permutation formulations (the routing record). Each
// of these parts registers its node listener on the graph when the state is
// built and removes it when the state is destroyed, parts in reverse order,
// so the node indices they hold follow every renumbering in between.
//
// A reformulator that gives up marks the state failed (the two flags); the
// group's last action reports both. The reformulators also record a table
// of node lists by key and a list of integer triples; the routing record
// keeps the counts of the routing and permutation problems they linearized.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "presolve/actions/PAction.h"
#include "presolve/actions/linearizations/RoutingLinearizationRecord.h"
#include "presolve/linearization/SchedulingLinearizationData.h"
#include "presolve/linearization/SetLinearizationData.h"
#include "presolve/linearization/TaggedRangeHelper.h"

namespace vorlan {

class PDag;
class Preprocessor;

class LinearizationState {
public:
  // The state of a run over the owner's graph.
  explicit LinearizationState(Preprocessor& owner) : LinearizationState(preprocessorGraph(owner)) {}
  // The state of a run over `dag`, which must outlive it.
  explicit LinearizationState(PDag& dag)
      : taggedRanges_(dag), setData_(dag), schedulingData_(dag), routingRecord_(dag) {}
  LinearizationState(const LinearizationState&) = delete;
  LinearizationState& operator=(const LinearizationState&) = delete;

  TaggedRangeHelper& taggedRanges() noexcept { return taggedRanges_; }
  const TaggedRangeHelper& taggedRanges() const noexcept { return taggedRanges_; }
  SetLinearizationData& setData() noexcept { return setData_; }
  const SetLinearizationData& setData() const noexcept { return setData_; }
  SchedulingLinearizationData& schedulingData() noexcept { return schedulingData_; }
  const SchedulingLinearizationData& schedulingData() const noexcept { return schedulingData_; }
  RoutingLinearizationRecord& routingRecord() noexcept { return routingRecord_; }
  const RoutingLinearizationRecord& routingRecord() const noexcept { return routingRecord_; }

  // A reformulator that gives up marks the state failed; `detail` is kept
  // once set.
  void markFailed(bool detail) noexcept {
    failed_ = true;
    failureDetail_ = failureDetail_ || detail;
  }
  bool failed() const noexcept { return failed_; }
  bool failureDetail() const noexcept { return failureDetail_; }

  // One (key, second, third) record of the triple list.
  struct Triple {
    std::uint32_t key = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    bool operator==(const Triple&) const = default;
  };
  std::map<std::uint32_t, std::vector<std::uint32_t>>& links() noexcept { return links_; }
  const std::map<std::uint32_t, std::vector<std::uint32_t>>& links() const noexcept { return links_; }
  std::vector<Triple>& triples() noexcept { return triples_; }
  const std::vector<Triple>& triples() const noexcept { return triples_; }
  LinearizedRoutingCounts& routingCounts() noexcept { return routingRecord_.counts(); }
  const LinearizedRoutingCounts& routingCounts() const noexcept { return routingRecord_.counts(); }

private:
  // Built in this order, destroyed in the reverse one.
  TaggedRangeHelper taggedRanges_;
  SetLinearizationData setData_;
  SchedulingLinearizationData schedulingData_;
  RoutingLinearizationRecord routingRecord_;
  bool failed_ = false;
  bool failureDetail_ = false;
  std::map<std::uint32_t, std::vector<std::uint32_t>> links_;
  std::vector<Triple> triples_;
};

}  // namespace vorlan
