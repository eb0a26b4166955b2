// Patterns of states written pairwise, and the readers of their matches.
//
// A state is a set of intervals that never overlap unless they carry the
// same state value, separated in their running order by a transition time
// looked up by the two values. Models write it over every pair (i, j) of a
// domain (a list, a set or an integer range): either the two states are
// equal, or interval i ends, plus a delay and the transition from the state
// of i to that of j, before interval j starts, or the same the other way
// round. The pieces below are assembled into that rule by the presolve
// state finder and by the scheduling condenser's state recognisers; the
// readers turn one match into the domain, the intervals, the state values,
// the common delay and the transition matrix. A reader never throws: a
// shape it does not accept gives an invalid (zeroed) record or an empty
// optional.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ConstantMatrix.h"
#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

// The capture slots of the state rule.
namespace state_slot {
inline constexpr std::uint32_t kCollection = 1;     // the list or set that is the domain
inline constexpr std::uint32_t kOuterDomain = 2;    // the collection, or range(c, c)
inline constexpr std::uint32_t kOuterArg = 3;       // i
inline constexpr std::uint32_t kInnerDomain = 4;    // the inner domain
inline constexpr std::uint32_t kInnerArg = 5;       // j
inline constexpr std::uint32_t kOuterInterval = 6;  // the interval of i
inline constexpr std::uint32_t kInnerInterval = 7;  // the interval of j
inline constexpr std::uint32_t kForward = 8;        // the transition from the state of i to that of j
inline constexpr std::uint32_t kBackward = 9;       // the transition from the state of j to that of i
// A precedence: the end-plus-delay sum, start minus end, end minus start,
// the whole precedence; forward (i before j) from 10, backward from 14.
inline constexpr std::uint32_t kForwardPrecedence = 10;
inline constexpr std::uint32_t kBackwardPrecedence = 14;
inline constexpr std::uint32_t kOuterConstState = 18;
inline constexpr std::uint32_t kOuterExprState = 19;
inline constexpr std::uint32_t kInnerConstState = 20;
inline constexpr std::uint32_t kInnerExprState = 21;
// The calendar gaps of the second pass: the gap sum, the threshold and the
// whole comparison, forward from 22, backward from 25.
inline constexpr std::uint32_t kForwardGap = 22;
inline constexpr std::uint32_t kBackwardGap = 25;
}  // namespace state_slot

struct StateDomainPatterns {
  PAndPattern collection;   // list or set, slot 1
  PAndPattern outerDomain;  // slot 2
  PAndPattern outerArg;     // slot 3
  PAndPattern innerDomain;  // slot 4
  PAndPattern innerArg;     // slot 5
};

struct StateIntervalPatterns {
  PAndPattern outer;  // an element of an interval array indexed by i, slot 6
  PAndPattern inner;  // the same with j, slot 7
};

struct TransitionLookupPatterns {
  PAndPattern forward;   // M[state of i][state of j], slot 8
  PAndPattern backward;  // M[state of j][state of i], slot 9
};

StateDomainPatterns makeStateDomainPatterns();
StateIntervalPatterns makeStateIntervalPatterns(const StateDomainPatterns& domain);
// The state of an element reached through index pattern `index`: an
// element of a constant integer array (slot p) or of an array of integer
// expressions (slot q), through lookups into constant tables.
POrPattern makeStateValuePattern(const PAndPattern& index, std::uint32_t p, std::uint32_t q);
TransitionLookupPatterns makeTransitionLookupPatterns(const POrPattern& outerValue, const POrPattern& innerValue);
// first ends, plus the delay pattern x, before second starts, in nine
// forms; slots a to d as in the slot plan.
PAndPattern makeDelayedPrecedencePattern(const PAndPattern& first, const PAndPattern& second, const PAndPattern& x,
                                         std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);

struct StateDomain {
  PNode collection;  // empty for a range domain
  PNode outerArg;
  PNode innerArg;
  bool isCollection = false;
  std::uint32_t size = 0;
  bool valid = false;
};

struct StateValues {
  PNode outer;  // slot 18 or 19
  PNode inner;  // slot 20 or 21
  bool constant = false;
  std::int64_t lo = 1;
  std::int64_t hi = -1;
  std::vector<std::int64_t> values;  // constant form, one per element
  std::vector<PNode> nodes;          // expression form, one per element
  bool valid = false;
};

struct StateIntervals {
  std::vector<PNode> outer;
  std::vector<PNode> inner;
  bool valid = false;
};

struct StateTransitionMatrix {
  ConstantMatrix matrix = ConstantMatrix(0);
  bool valid = false;
};

StateDomain decodeStateDomainMatch(const PMatcherContext& match);
StateIntervals decodeStateIntervalsMatch(const PMatcherContext& match, const StateDomain& domain);
StateValues decodeStateValueMatch(const PMatcherContext& match, const StateDomain& domain);
// The delay both precedences state, nothing when they differ.
std::optional<std::int64_t> decodeSymmetricDelayMatch(const PMatcherContext& match);
// The least d for which the precedence `d` (with its captured parts a, b
// and c, each possibly empty) states start(second) >= end(first) + d, the
// transition apart.
std::int64_t precedenceDelayOf(PNode a, PNode b, PNode c, PNode d);
StateTransitionMatrix decodeTransitionMatrixMatch(const PMatcherContext& match, const StateValues& values,
                                                  std::int64_t delay);

}  // namespace vorlan
