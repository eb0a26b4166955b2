// Domains of interval-valued nodes.
//
// An interval value is a half-open integer interval [start, end) that may
// also be void (absent). IntervalBounds describes the set of such values a
// node can still take by four ranges: the possible starts, ends and lengths
// (end - start) and a 0/1 range saying whether the interval may be present
// (0 in it) and whether it may be void (1 in it). The record also describes
// the elements of interval arrays and is read and narrowed directly by the
// bound propagation.
//
// Invariant kept by every operation that changes the record: it is
// normalised, that is length within end - start, start within end - length
// and end within start + length, and when the interval cannot be present
// (a range is empty, or void excludes 0) the three ranges are [1, -1] and
// void is [1, 1] (void only) or [1, -1] (the record is empty). The sums of
// the normalisation round outward when the caller runs under rounding
// toward minus infinity.
#pragma once

#include <string>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/domains/PDomain.h"

namespace vorlan {

struct IntervalBounds {
  DoubleInterval start;   // possible start values
  DoubleInterval end;     // possible end values (the interval holds start .. end - 1)
  DoubleInterval length;  // possible end - start
  DoubleInterval void_;   // within [0, 1]: 1 in it, may be void; 0 in it, may be present

  // start, end [-inf, +inf], length [0, +inf], void [0, 1].
  static IntervalBounds full() noexcept;
  // All four ranges [1, -1].
  static IntervalBounds empty() noexcept;

  // Neither void nor present with non-empty start, end and length.
  bool isEmpty() const noexcept;
  // For void, start, end and length: where other's range is non-empty this
  // one is non-empty and contains it.
  bool includes(const IntervalBounds& other) const noexcept;
  // Narrows every non-empty range of this record by other's; returns
  // whether an end moved (and then normalises).
  bool intersect(const IntervalBounds& other) noexcept;
  // Range by range the smallest range holding both (an empty range counts
  // as absent; other's when both are empty), normalised.
  IntervalBounds hull(const IntervalBounds& other) const noexcept;

  // The possible numbers of elements: length when present, 0 when void;
  // [1, -1] for an empty record.
  DoubleInterval count() const noexcept;
  // [start.lo, end.hi - 1] when the interval may be present with non-empty
  // ranges, else [1, -1].
  DoubleInterval valueRange() const noexcept;
  // Whether the interval covers the candidate values x: [1, 1] when it is
  // certainly present and covers x, [0, 0] when it never covers x, [0, 1]
  // otherwise; [1, -1] for an empty record.
  DoubleInterval containsValue(DoubleInterval x) const noexcept;

  // Constrains the number of elements to x; returns whether an end moved.
  bool restrictCount(DoubleInterval x) noexcept;
  // The interval must be void; returns whether an end moved.
  bool requireVoid() noexcept;
  // Empties the record (unless void is already empty); returns whether an
  // end moved.
  bool makeInconsistent() noexcept;

  // "start = S, end = E, length = L, count = C, void = V" with the interval
  // texts of doubleIntervalText.
  std::string toString() const;

  // Brings the record into the normalised form described above. Returns
  // whether an end moved.
  bool normalize() noexcept;
};

// The domain of the interval kinds: one IntervalBounds record, full when
// created.
class IntervalDomain final : public PDomain {
public:
  explicit IntervalDomain(PDomainManager& manager) noexcept
      : PDomain(manager), bounds_(IntervalBounds::full()) {}
  IntervalDomain(const IntervalDomain&) = default;
  IntervalDomain& operator=(const IntervalDomain&) = default;

  // "{ " the record's text " }".
  std::string toString() const override;
  bool isEmpty() const override { return bounds_.isEmpty(); }
  PDomainKind kind() const override { return PDomainKind::Interval; }
  bool includes(const PDomain& other) const override;
  // All eight ends equal (a NaN end never is).
  bool equals(const PDomain& other) const override;
  void intersectWith(PNode node, const PDomain& other) override;
  // An interval domain cannot be expressed in another kind: the target is
  // left alone and the loss reported.
  bool convertInto(PNode target, PDomain& targetDomain) override;

  const IntervalBounds& bounds() const noexcept { return bounds_; }

  // Narrowings by the owning node. Each does nothing when the narrowed range
  // is already empty; otherwise, when an end moved, normalises the record,
  // notifies the listeners with `node` and returns true.
  bool requirePresent(PNode node);
  bool restrictStart(PNode node, DoubleInterval x);
  bool restrictEnd(PNode node, DoubleInterval x);
  bool restrictLength(PNode node, DoubleInterval x);
  // IntervalBounds::restrictCount, notifying the listeners when it changed
  // the record.
  bool restrictCount(PNode node, DoubleInterval x);
  // void ∩= x (requireAbsent: x = [1, 1]), as the narrowings above.
  bool restrictVoid(PNode node, DoubleInterval x);
  bool requireAbsent(PNode node) { return restrictVoid(node, {1, 1}); }
  // Empties the record (IntervalBounds::makeInconsistent); notifies the
  // listeners with `node` and returns true when it changed.
  bool makeEmpty(PNode node);
  // Narrows the record by `other` (IntervalBounds::intersect); notifies the
  // listeners with `node` and returns true when an end moved.
  bool intersectBounds(PNode node, const IntervalBounds& other);

  // createFull gives the full record, which is also the default state.
  void makeFull(const IntervalDomain&) noexcept { bounds_ = IntervalBounds::full(); }

private:
  bool narrowRange(PNode node, DoubleInterval IntervalBounds::*range, DoubleInterval x);

  IntervalBounds bounds_;
};

using IntervalDomainManager = TypedDomainManager<IntervalDomain>;

}  // namespace vorlan
