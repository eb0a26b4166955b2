// The state finder: turns a state constraint written pairwise over a family
// of intervals into one fun_state node.
//
// The constraint says, for every ordered pair (i, j) of one index set (a
// list, a set or an integer range 0 .. n-1): the states of elements i and j
// are equal, or element i ends, plus the transition time from the state of
// i to that of j, before element j starts, or the same with i and j
// exchanged:
//   and(S, i => and(S', j => or(s[i] == s[j], P(i, j), P(j, i))))
// also written if(s[i] != s[j], or(P(i, j), P(j, i)), 1) or
// if(s[i] == s[j], 1, or(P(i, j), P(j, i))). The root is reset in place
// into a fun_state node that keeps its former operands and gains the
// decoded structure: operands (former operands, the index set or a new
// const_array 0 .. n-1, the element of every index, the state node of every
// element when the states are not constants) and a StateDataSet (the
// transition table with its per-state maximum unless it is trivial, the
// constant states, the group sizes). The engines then treat it as one state
// structure instead of a quadratic number of pairwise terms.
//
// A match whose decoding fails at any step is left as it is, silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/StatePatterns.h"

namespace vorlan {

class PDag;

class StateFinder final : public PAction<void> {
public:
  // The transition table of a match: rows of transition times (the delay
  // included) indexed by state, an optional row-index list mapping every
  // state value onto a row, the table's hash and whether it was computed.
  // The trivial table (no transition lookup and a zero delay) is one row
  // without entries.
  struct TransitionTable {
    std::vector<std::vector<std::int64_t>> rows;
    std::vector<std::int32_t> indices;
    std::int64_t hash = 0;
    bool hashed = false;
    bool present = false;

    bool trivial() const noexcept { return rows.size() == 1 && rows.front().empty(); }
  };

  // What the reset writes into the new node.
  struct StateFill {
    std::vector<PNode> formerOperands;
    StateDomain indexSet;
    std::vector<PNode> elements;
    StateValues states;
    TransitionTable table;
  };

  explicit StateFinder(PDag& dag) : dag_(dag) {}
  StateFinder(const StateFinder&) = delete;
  StateFinder& operator=(const StateFinder&) = delete;

  // Matches every node in index order and rewrites each matched root at
  // once.
  void run() override;
  std::string name() const override { return "StateFinder"; }

  // The pattern of the pairwise state constraint; the captures follow the
  // slot plan of StatePatterns.h.
  static PAndPattern buildStatePattern();

  // The rule callback: decodes the match and resets its root when every
  // step succeeds.
  void onMatch(const PMatcherContext& match);

  // The element of every index, read through the outer and through the
  // inner loop; nothing when either cannot be resolved or the two lists
  // differ in length or at some position.
  static std::optional<std::vector<PNode>> decodeSameElements(const PMatcherContext& match, const StateDomain& indexSet);
  // The transition table of the match, read from the forward and backward
  // lookups; `present` is false when it cannot be decoded.
  static TransitionTable decodeTransitionTable(const PMatcherContext& match, const StateValues& states,
                                               std::int64_t delayOffset);
  // The per-row maxima of the table: over T[r][c] without a row-index list,
  // over T[v[r]][v[c]] with the list v.
  static std::vector<std::int64_t> rowMaxima(const TransitionTable& table);

  // The traced in-place reset of `root` into a fun_state node; `flags` are
  // the resetNodeContent options.
  void resetToStateNode(PNode root, const StateFill& fill, unsigned flags);
  // Gives the reset node its operands and data set.
  void fillStateNode(PNode node, const StateFill& fill);

private:
  PDag& dag_;
};

}  // namespace vorlan
