// The positions of list decisions that equalities of the model pin to one
// item, read from the final presolve graph.
//
// Four shapes of equality count, each with its operands in either order:
//   at(list, p) = v                    the item v at position p
//   index_of(list, v) = p              the same
//   at(list, count(list) + k) = v      the item v at position count + k
//   index_of(list, v) = count(list) + k
// p and v are boolean or integer constants; count(list) + k is an integer
// sum with the single operand count(list) and the constant part k. The
// equality need not be a constraint: every node of these shapes is read.
//
// The table keeps, per list node met in such an equality, one entry per
// value of the list's domain (n entries, n its domain size): entry p holds
// the item fixed at position p, entry n + k the item fixed at position
// count + k (entry n - 1 the last item), and -1 where nothing is fixed.
// A position outside [0, n) is ignored; when two equalities write the
// same entry, the one met last (in node order) is kept.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vorlan {

class PDag;

// List node index in the graph -> fixed items by entry, -1.0 where none.
using FixedListPositions = std::unordered_map<std::uint32_t, std::vector<double>>;

// The entry value of a position that holds no fixed item.
inline constexpr double kUnfixedListPosition = -1.0;

// Matches the four shapes once over every node of `graph`, in node order.
// The graph is not changed (the matcher may rebuild stale parent lists).
FixedListPositions findFixedListPositions(PDag& graph);

}  // namespace vorlan
