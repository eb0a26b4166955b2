// The first step of the linearization of a permutation: a list decision that
// must take each of its n values exactly once.
//
// The permutation linearization prepares boolean arc variables x[i][j] over
// a cycle through the n values and one closing node n, float positions
// u[0..n-1] in [0, n-1] and, when the model reads the arc closing the tour,
// boolean return-arc variables y[i][k]. This reformulator writes the rows
// that make the arcs one Hamiltonian cycle, ties the positions to them and
// links the return arcs to the arcs of the closing node:
//  1. degree: for each i in 0..n, sum_j x[i][j] = 1 and sum_j x[j][i] = 1
//     (int sums, the diagonal included);
//  2. subtour elimination (n >= 1): for each ordered pair j != k of values,
//     u[j] - u[k] + n x[j][k] + (n-2) x[k][j] <= n-1; and for each value j,
//     u[j] + x[n][j] - (n-2) x[j][n] >= 1 and
//     u[j] + (n-2) x[n][j] - x[j][n] <= n-2, so that the value after the
//     closing node sits at position 0, the one before it at n-1, and each
//     arc between values raises the position by exactly one;
//  3. return arcs (only with return-arc variables, n >= 1): for each value
//     i, sum_{k != i} y[i][k] - x[i][n] = 0 and sum_{k != i} y[k][i] -
//     x[n][i] = 0;
//  4. the count and partition nodes that declared the permutation, with the
//     operands that become unused, are collected for removal (the graph is
//     not changed by this step).
// Every row is a new parentless, non-failable node whose bounds hold the
// range; the constraintifier later turns the bounds into comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

class SimplePermutationReformulator final : public Reformulator {
public:
  SimplePermutationReformulator(Preprocessor& preprocessor, PDag& dag) noexcept : Reformulator(preprocessor, dag) {}

  std::string name() const override { return "SimplePermutationReformulator"; }

  // Writes steps 1 to 4 above in order for the permutation of `match` (its
  // n, its count and partition nodes; the return-arc rows when it has
  // return-arc terms, whose variables must then be prepared) and fills
  // `nodesToDelete` with the nodes collected in step 4, in the cleaner's
  // order. Throws std::length_error("Maximum length reached") when an
  // operand list is full, std::invalid_argument when return-arc terms come
  // without their variables.
  void run(std::vector<PNode>& nodesToDelete, const PermutationMatch& match, const PermutationVariables& variables);
};

}  // namespace vorlan
