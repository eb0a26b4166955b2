// Presence chains: ordered series of optional interval decisions that a
// model uses as successive occurrences of one activity. The present
// occurrences form a prefix of the series, and each present occurrence
// starts no earlier than the end of its predecessor plus the link's delay.
//
// The chain moves never edit the occurrences one by one: they read the
// present prefix as an ordered list of time windows and insert, remove,
// merge or place windows with the operations below, which keep the windows
// ordered and pushed apart by the delays and the presences a prefix. Every
// write goes through Dag::setIntervalValue, tentatively: the caller's move
// outcome commits or rolls back all of it, so an operation that fails half
// way may leave some intervals written (never throws, reports false).
//
// The detection (PresenceChainDetector.h) fills the record with graph node
// indices; the kernel model keeps the graph's node numbering, so the same
// indices name the interval decisions of the Dag.
//
// Bounds of an element are those of its interval descriptor
// (NodeIntervalStructure): start, end and length ranges and the presence
// mode. An element without a descriptor is an optional interval over every
// start and end, of any non-negative length. No operation writes an
// always-absent element present, nor an always-present one absent.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class Dag;
class RandomGenerator;

// A uniform integer of [a, b] for doubles a and b, both truncated toward
// zero with saturation (toInt64Saturated; infinities become the saturated
// ends). When a is not below b the result is a and the generator does not
// advance. Otherwise the width b - a + 1 is counted in unsigned 64 bits:
// below 2^32 one step draws a + ((width * state) >> 32), the draw the
// seeded runs on ordinary windows rely on; from 2^32 up (including the
// whole 64-bit range) two steps make a 64-bit state and the offset is
// (width * state) >> 64. The result, an integer of [a, b], is returned as a
// double.
double uniformIntegerBetween(RandomGenerator& rng, double a, double b);

struct PresenceChain {
  // Interval nodes in chain order; position 0 is the one all others
  // depend on.
  std::vector<std::uint32_t> intervals;
  // delays[i]: the least gap from the end of element i to the start of
  // element i + 1; the last entry is 0. Same length as intervals.
  std::vector<double> delays;
  // Some element has a length range rather than a fixed length.
  bool hasVariableLength = false;
  // Every element has a fixed length and all these lengths are equal.
  bool hasEqualFixedLengths = false;

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(intervals.size()); }

  // For every consecutive pair (i, i + 1): element i is not absent while
  // element i + 1 is present, and when i + 1 is present, end(i) +
  // delays[i] <= start(i + 1). Tentative values. A chain of 0 or 1 element
  // is consistent.
  bool isConsistent(const Dag& dag) const;
  // The position of the last present element, assuming the presences form
  // a prefix: -1 when element 0 is absent, the final position when the
  // final element is present, else a bisection between 0 and the final
  // position. On a chain whose presences are no prefix the answer is the
  // bisection's, not necessarily the true last present position.
  std::int32_t lastPresent(const Dag& dag) const;
  // Elements 0 to k are present and all others absent (k = -1: all
  // absent). True for an empty chain.
  bool hasPresencePrefix(const Dag& dag, std::int32_t k) const;

  // Writes element i as [s, e] present. False without writing when s, e or
  // e - s leaves the element's start, end or length range, or when the
  // element must stay absent; otherwise what Dag::setIntervalValue returns
  // (false when the window and presence were already these).
  bool place(Dag& dag, std::uint32_t i, double s, double e) const;
  // Inserts the window [s, e] at position pos and moves every window of
  // pos .. last one position up, so element last + 1 becomes present. Each
  // written window is pushed right as far as the previous end plus delay
  // requires. Requires last + 1 < size() (the chain is not full) and pos <=
  // last + 1. False at the first window that leaves its element's bounds
  // or whose write changes nothing.
  bool insertAt(Dag& dag, std::uint32_t pos, std::int32_t last, double s, double e) const;
  // Removes the window at position pos, moves the windows pos + 1 .. last
  // one position down (each pushed right as the delays require) and makes
  // element last absent, keeping its window. Requires pos <= last. False at
  // the first write that leaves the bounds or changes nothing.
  bool removeAt(Dag& dag, std::uint32_t pos, std::int32_t last) const;
  // Makes element i absent, keeping its start and end; what
  // Dag::setIntervalValue returns, false without writing when the element
  // must stay present.
  bool setAbsent(Dag& dag, std::uint32_t i) const;
  // Where a window starting at x goes among the present prefix 0 .. last:
  // 0 when last is -1 or x < start(0); last + 1 when x >= start(last);
  // otherwise the smallest position i >= 1 with start(i) >= x.
  std::uint32_t insertionIndex(const Dag& dag, std::int32_t last, double x) const;
  // Inserts [s, e] into the present prefix 0 .. last, first merging it with
  // every present window it overlaps or comes closer to than the delays
  // (the merged windows are removed and the inserted window covers them).
  // Requires the chain not to be full when nothing merges.
  bool insertMerged(Dag& dag, std::int32_t last, double s, double e) const;
};

// Draws chains for the chain moves from the chain groups: the
// variable-length chains and the uniform-length chains (the structure that
// files them owns both vectors, which must outlive the picker).
class PresenceChainPicker {
public:
  PresenceChainPicker(const std::vector<PresenceChain>& variableLength, const std::vector<PresenceChain>& uniformLength,
                      RandomGenerator& rng) noexcept
      : variableLength_(&variableLength), uniformLength_(&uniformLength), rng_(&rng) {}

  // A uniform index of the variable-length group; 0 without a draw when
  // the group has fewer than 2 chains.
  std::uint32_t pickChain();
  // A uniform index of the variable-length group other than a: c drawn in
  // [0, size - 1), c + 1 when c >= a, else c. Requires at least 2 chains
  // and a < size.
  std::uint32_t pickOtherChain(std::uint32_t a);
  // A uniform index over the variable-length chains followed by the
  // uniform-length chains (chainOfFirstGroups turns it into the chain); 0
  // without a draw when they are fewer than 2.
  std::uint32_t pickChainOfFirstGroups();
  // Chain k of the concatenation above; requires k < firstGroupsSize().
  const PresenceChain& chainOfFirstGroups(std::uint32_t k) const;
  std::uint32_t firstGroupsSize() const noexcept {
    return static_cast<std::uint32_t>(variableLength_->size() + uniformLength_->size());
  }

  const std::vector<PresenceChain>& variableLength() const noexcept { return *variableLength_; }
  const std::vector<PresenceChain>& uniformLength() const noexcept { return *uniformLength_; }

private:
  const std::vector<PresenceChain>* variableLength_;
  const std::vector<PresenceChain>* uniformLength_;
  RandomGenerator* rng_;
};

}  // namespace vorlan
