// Comparisons over interval starts, ends and lengths read as linear
// relations: the pairwise recognisers and the readers of pulses at single
// times ask which plain test of one or two intervals a comparison states,
// whichever way the user wrote it (sides swapped, strict or not, a
// difference compared with a constant, a length added to a start).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// sum of coefficient x start(interval) or end(interval), plus a constant.
struct AttributeSum {
  struct Term {
    PNode interval;
    bool end = false;
    std::int64_t coefficient = 0;
  };
  std::vector<Term> terms;  // one per (interval, end), zero coefficients kept
  std::int64_t constant = 0;

  void add(PNode interval, bool end, std::int64_t coefficient);
  // The coefficient of start(interval) (end false) or end(interval).
  std::int64_t coefficientOf(PNode interval, bool end) const;
  // The intervals with some nonzero coefficient.
  std::vector<PNode> intervals() const;
};

// An lt, gt, leq or geq over integer sums of starts, ends, lengths
// (length(x) read as end(x) - start(x)) and constants, read as T < 0 over
// the integers: x < y gives x - y, x <= y gives x - y - 1, x > y gives
// y - x, x >= y gives y - x - 1. Nothing for any other node, or when a
// value is too large to be read exactly.
std::optional<AttributeSum> readAttributeComparison(PNode comparison);

// An eq or neq over integer sums of starts, ends, lengths and constants,
// read as the difference of its two sides, x - y, that the comparison
// tests against 0. Nothing for any other node.
std::optional<AttributeSum> readAttributeEquality(PNode comparison);

// The length of an interval decision whose domain holds one length, so
// that end(x) = start(x) + L wherever x is present; nothing for any other
// node (the domains of decisions hold in every solution, a range another
// node received may have been narrowed by a requirement above it).
std::optional<std::int64_t> fixedLengthOf(PNode interval);

// `sum` with end(x) read as start(x) + L for every interval x of a fixed
// length L: a machine's pair written with constant durations,
// start(a) < start(b) + 5 where b lasts 5, or with the delay moved beside
// the other point, start(a) - 4 <= start(b), reads as start(a) < end(b).
// False when a constant would pass the values read.
bool foldFixedLengths(AttributeSum& sum);

}  // namespace vorlan
