/*
 * Gives diagram states their identity in hash containers and their printed form. The hash and the
 * equality cover the same six fields, so equal states hash alike, and a field added to one has to
 * be added to the other. The stream operators forward to writeDotLabel, so traces and DOT output
 * use the same text.
 */
#include "scheduling/colelim/SchedulingState.h"

#include <cstdint>
#include <ostream>

namespace vorlan::scheduling {

namespace scheduling_state {

// One step of the 64-bit hash_combine.
inline void combine(std::uint64_t& h, std::uint64_t k) noexcept {
  // The multiplier is odd, so multiplying by it modulo 2^64 loses no information.
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
  k *= m;
  k ^= k >> 47;
  k *= m;
  h ^= k;
  h *= m;
  // Without this addition a zero word combined into a zero hash would leave it at zero, and the
  // leading zero fields of a root state would leave no trace.
  h += 0xe6546b64ULL;
}

inline std::uint64_t zeroExtended(std::int32_t value) noexcept {
  // Going through the unsigned 32-bit type first keeps the upper half zero: -1 becomes 4294967295,
  // not 2^64 - 1.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value));
}

inline std::uint64_t boundValue(const std::optional<std::int64_t>& bound) noexcept {
  // A bound whose real value is 0x12345678 hashes like an empty one. That is only a collision,
  // since SchedulingStateEqual still tells them apart.
  return bound ? static_cast<std::uint64_t>(*bound) : 0x12345678ULL;
}

}  // namespace scheduling_state

std::size_t SchedulingStateHash::operator()(const SchedulingState& state) const noexcept {
  // Each word is folded into the running hash in turn, so the order matters: a window with only a
  // lower bound and one with only the same upper bound feed different sequences.
  std::uint64_t h = 0;
  scheduling_state::combine(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(state.type)));
  scheduling_state::combine(h, scheduling_state::zeroExtended(state.nbJobs));
  scheduling_state::combine(h, scheduling_state::zeroExtended(state.lastJob));
  scheduling_state::combine(h, scheduling_state::zeroExtended(state.resource));
  scheduling_state::combine(h, scheduling_state::boundValue(state.optionalA));
  scheduling_state::combine(h, scheduling_state::boundValue(state.optionalB));
  return static_cast<std::size_t>(h);
}

bool SchedulingStateEqual::operator()(const SchedulingState& a, const SchedulingState& b) const noexcept {
  // The bounds are part of the identity, so job states that differ only in their time window
  // remain separate nodes.
  return a.type == b.type && a.nbJobs == b.nbJobs && a.lastJob == b.lastJob && a.resource == b.resource &&
         a.optionalA == b.optionalA && a.optionalB == b.optionalB;
}

void writeDotLabel(std::ostream& out, const SchedulingState& state) {
  switch (state.type) {
    case kSchedulingRootState: out << "root"; break;
    case kSchedulingOpenedState: out << "open(" << state.resource << ")"; break;
    case kSchedulingJobState:
      out << "job(" << state.resource << ", " << state.nbJobs << ", " << state.lastJob << ")";
      break;
    case kSchedulingClosedState: out << "closed(" << state.resource << ")"; break;
    case kSchedulingTerminalState: out << "terminal"; break;
    default: out << "state(" << state.type << ")"; break;
  }
  // One bound is enough to print the window, and the open side shows as infinite: job(2, 3, 7)
  // [10, +inf] is resource 2 with three jobs, job 7 last and completing at 10 or later.
  if (state.optionalA || state.optionalB) {
    out << " [";
    if (state.optionalA) out << *state.optionalA; else out << "-inf";
    out << ", ";
    if (state.optionalB) out << *state.optionalB; else out << "+inf";
    out << "]";
  }
}

void writeDotLabel(std::ostream& out, const SchedulingLabel& label) {
  switch (label.type) {
    case kSchedulingOpenLabel: out << "type(" << label.index << ")"; break;
    case kSchedulingJobLabel: out << "task(" << label.index << ")"; break;
    case kSchedulingCloseLabel: out << "close"; break;
    case kSchedulingTerminalLabel: out << "terminal"; break;
    // An unknown type prints both numbers, so the label can still be identified in the output.
    default: out << "label(" << label.type << ", " << label.index << ")"; break;
  }
}

std::ostream& operator<<(std::ostream& out, const SchedulingState& state) {
  writeDotLabel(out, state);
  return out;
}

std::ostream& operator<<(std::ostream& out, const SchedulingLabel& label) {
  writeDotLabel(out, label);
  return out;
}

}  // namespace vorlan::scheduling
