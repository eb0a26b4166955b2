// The disjunction network of an engine model: the pairs of intervals that
// must not overlap, each optionally reified by an order variable. Pairs are
// appended while the model is built, merged when it finishes construction,
// filtered when the network attaches; each interval then has one listener
// for all its pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjNetPair.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

class SDisjNet final : public SConstraint {
 public:
  explicit SDisjNet(SModel& owner) noexcept : SConstraint(owner) {}
  ~SDisjNet() override;

  int classCode() const override { return 6; }
  // Merges the unreified pairs on the same two intervals (largest delays).
  void finishConstruction() override;
  // Keeps the useful pairs, indexes them by interval and subscribes the
  // listeners.
  void attach() override;
  // Every pair once, with the length rules limited to where they can act.
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }
  // "c" + id; verbose: one entry per pair ("c" + id, the padding, the pair's
  // text), entries separated by a line break and " D ".
  std::string print(bool verbose) const override;

  // Appends a pair (the model's disjoint-pair posting).
  void addPair(const SDisjNetPair& pair) { pairs.push_back(pair); }

  // Listeners. interval is a position in intervals, pair one in pairs.
  // Runs every pair of the interval, in order.
  void propagatePair(unsigned int interval);
  // Runs the interval's pairs until its domain stops changing; whether any
  // pass changed it.
  bool pullPair(unsigned int interval);
  // Runs the pair.
  void propagateResult(unsigned int pair);
  // Runs the pair once; whether the order variable changed.
  bool pullResult(SIntegerVar* orderVar, unsigned int pair);

  std::vector<SDisjNetPair> pairs;
  // The distinct intervals of the pairs, in order of first appearance.
  std::vector<SIntervalVar*> intervals;
  // For each of intervals, the positions of its pairs.
  std::vector<std::vector<std::uint32_t>> pairsOfInterval;
};

}  // namespace vorlan
