// States and labels of the scheduling decision diagram.
//
// Every root-to-terminal path of the diagram is the job sequence of one
// resource: open the resource, append jobs one by one, close the resource,
// reach the terminal. A label is the decision taken on an arc, a state what
// a node remembers: its kind, the current resource and, on job nodes, how
// many jobs the sequence holds so far and which one came last. The two
// optional bounds on the last job's completion time are set only when
// refinement splits job nodes by time windows; the dynamic program creates
// every state with both empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

namespace vorlan::scheduling {

// Label types.
inline constexpr std::int32_t kSchedulingOpenLabel = 1;      // index: the resource
inline constexpr std::int32_t kSchedulingJobLabel = 2;       // index: the job
inline constexpr std::int32_t kSchedulingCloseLabel = 3;     // index 0
inline constexpr std::int32_t kSchedulingTerminalLabel = 4;  // index 0

// State types.
inline constexpr std::int32_t kSchedulingRootState = 0;
inline constexpr std::int32_t kSchedulingOpenedState = 1;    // resource opened, no job yet
inline constexpr std::int32_t kSchedulingJobState = 2;       // a job appended
inline constexpr std::int32_t kSchedulingClosedState = 3;    // resource closed
inline constexpr std::int32_t kSchedulingTerminalState = 4;

struct SchedulingLabel {
  std::int32_t type = 0;
  std::int32_t index = 0;

  // One 64-bit word: type in the low 32 bits, index in the high 32 bits.
  std::uint64_t pack() const noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(type)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 32);
  }
  static SchedulingLabel unpack(std::uint64_t word) noexcept {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(word & 0xffffffffu)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32))};
  }
  bool isJob() const noexcept { return type == kSchedulingJobLabel; }

  friend bool operator==(const SchedulingLabel&, const SchedulingLabel&) = default;
};

struct SchedulingState {
  std::int32_t type = kSchedulingRootState;
  std::int32_t nbJobs = 0;    // jobs appended so far on the resource; 0 unless a job state
  std::int32_t lastJob = 0;   // the job appended last; 0 unless a job state
  std::int32_t resource = 0;  // the current resource for types 1 to 3; 0 otherwise
  // Lower and upper bounds on the completion time of lastJob (refinement
  // only).
  std::optional<std::int64_t> optionalA;
  std::optional<std::int64_t> optionalB;

  bool isJob() const noexcept { return type == kSchedulingJobState; }
};

// The 64-bit hash_combine of the four fields and the two bounds (an empty
// bound enters as 0x12345678): type sign-extended, the other fields
// zero-extended.
struct SchedulingStateHash {
  std::size_t operator()(const SchedulingState& state) const noexcept;
};

// The four fields equal, and each bound equally engaged with equal values.
struct SchedulingStateEqual {
  bool operator()(const SchedulingState& a, const SchedulingState& b) const noexcept;
};

// The records of the diagram's DOT file: states "root", "open(r)",
// "job(r, k, j)" (with "[lo, hi]" when bounded), "closed(r)", "terminal";
// labels "type(r)" (opening resource r), "task(j)", "close", "terminal".
void writeDotLabel(std::ostream& out, const SchedulingState& state);
void writeDotLabel(std::ostream& out, const SchedulingLabel& label);

std::ostream& operator<<(std::ostream& out, const SchedulingState& state);
std::ostream& operator<<(std::ostream& out, const SchedulingLabel& label);

}  // namespace vorlan::scheduling
