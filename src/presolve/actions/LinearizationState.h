// The state the linearization reformulators share during one run of their
// action group. It carries what a reformulator reports to the group's last
// action: whether it gave up (and a detail of that failure).
// The reformulators also record there what the decisions they create stand
// for: a table of node lists by key, a list of integer triples and the
// counts of the routing and permutation problems they linearized.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vorlan {

class Preprocessor;

// The routing and permutation problems a linearization turned into boolean
// and integer decisions.
struct LinearizedRoutingCounts {
  std::uint64_t heterogeneousFleet = 0;
  std::uint64_t homogeneousFleet = 0;
  std::uint64_t permutation = 0;
};

class LinearizationState {
public:
  explicit LinearizationState(Preprocessor& /*owner*/) noexcept {}
  LinearizationState(const LinearizationState&) = delete;
  LinearizationState& operator=(const LinearizationState&) = delete;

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
  LinearizedRoutingCounts& routingCounts() noexcept { return routingCounts_; }
  const LinearizedRoutingCounts& routingCounts() const noexcept { return routingCounts_; }

private:
  bool failed_ = false;
  bool failureDetail_ = false;
  std::map<std::uint32_t, std::vector<std::uint32_t>> links_;
  std::vector<Triple> triples_;
  LinearizedRoutingCounts routingCounts_;
};

}  // namespace vorlan
