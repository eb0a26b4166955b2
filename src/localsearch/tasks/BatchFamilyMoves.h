// The batch-repairing wrappers of the set moves.
//
// A set move that shifts tasks between batches leaves the batch windows as
// they were, so a batch may be too short for its longest task or start
// later than its tasks' release dates require. The wrappers apply the set
// move, then bring the window of every batch whose set changed in line with
// its new contents right away instead of leaving it to later moves. A set
// move that changed anything but sets of batches makes the wrapper fail,
// and the search rolls the whole change back.
#pragma once

#include <memory>
#include <utility>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class BatchMember;
class Dag;
class RandomGenerator;
class SchedulingFixedFields;

// Splits `amount` into two parts by the top two bits of the generator's
// next state: 0 all to the first part, 1 all to the second, 2 halves (the
// first rounded half up), 3 a first part drawn in [1, trunc(amount) - 1]
// (1 when that range is empty). Returns the first part.
double splitAmount(double amount, RandomGenerator& random);

// Sets the length of a batch's present interval to x, moving its start by
// the first part of the split change and keeping the window in its domain:
// a growing batch moves left no further than its start and end minima
// allow, a shrinking one right no further than its maxima allow. False,
// changing nothing, when x leaves the length range, the interval is absent
// or never present, or the new window leaves the start or end range; true
// at once when x is the current length.
bool setBatchLength(Dag& dag, NodeIndex interval, double x, RandomGenerator& random);

class MoveBatchWrapper : public Move {
public:
  // `wrapped` is owned; `dag`, `fields` and `random` must outlive the move.
  MoveBatchWrapper(Dag& dag, std::unique_ptr<Move> wrapped, const SchedulingFixedFields& fields,
                   RandomGenerator& random, const char* suffix);

  const Move& wrapped() const noexcept { return *wrapped_; }

protected:
  // The member whose set is the modified decision `node`; null when the
  // decision is no set or no batch holds it.
  const BatchMember* memberOf(NodeIndex node) const;
  bool applyWrapped(HeuristicPulsar* pulsar) { return wrapped_->apply(pulsar); }
  const SchedulingFixedFields& fields() const noexcept { return *fields_; }

private:
  std::unique_ptr<Move> wrapped_;
  const SchedulingFixedFields* fields_;
};

// After the set move, every changed batch lasts as long as its longest
// task (at least its length minimum). Fails on a batch of the release kind.
class MoveBatchLength final : public MoveBatchWrapper {
public:
  MoveBatchLength(Dag& dag, std::unique_ptr<Move> wrapped, const SchedulingFixedFields& fields,
                  RandomGenerator& random)
      : MoveBatchWrapper(dag, std::move(wrapped), fields, random, "Batch") {}
  bool apply(HeuristicPulsar* pulsar) override;
};

// After the set move, a changed batch that started exactly at the latest
// release of its former tasks moves earlier to the latest release of its
// new ones (never below its start minimum), its length kept. Fails on a
// batch of the length kind.
class MoveBatchRelease final : public MoveBatchWrapper {
public:
  MoveBatchRelease(Dag& dag, std::unique_ptr<Move> wrapped, const SchedulingFixedFields& fields,
                   RandomGenerator& random)
      : MoveBatchWrapper(dag, std::move(wrapped), fields, random, "BatchR") {}
  bool apply(HeuristicPulsar* pulsar) override;
};

}  // namespace vorlan
