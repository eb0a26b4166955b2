// The state the linearization reformulators share during one run of their
// action group. It carries nothing yet: the reformulators that will fill it
// do not exist in this build, and the group only builds and destroys it.
#pragma once

namespace vorlan {

class Preprocessor;

class LinearizationState {
public:
  explicit LinearizationState(Preprocessor& /*owner*/) noexcept {}
  LinearizationState(const LinearizationState&) = delete;
  LinearizationState& operator=(const LinearizationState&) = delete;
};

}  // namespace vorlan
