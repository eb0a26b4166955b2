// The state the linearization reformulators share during one run of their
// action group. It carries what a reformulator reports to the group's last
// action: whether it gave up (and a detail of that failure).
#pragma once

namespace vorlan {

class Preprocessor;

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

private:
  bool failed_ = false;
  bool failureDetail_ = false;
};

}  // namespace vorlan
