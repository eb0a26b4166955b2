// The array-2D simplifier: reads of a constant matrix at a constant column
// become reads of one row. A matrix given as an array_of_arrays of
// const_array rows (each row read by the matrix alone) and read as
// at(A, i, c), i not constant and c a constant, is read as at(R, i) where R
// holds column c: row c of A itself when A is symmetric (entries compared
// exactly, so no value changes), otherwise row c of A's transpose, A being
// transposed in place once when every use of it is such a read with c
// within its columns. Ragged matrices and matrices with a read outside
// their columns are left alone.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class Array2DSimplifier final : public PAction<void> {
public:
  explicit Array2DSimplifier(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "Array2DSimplifier"; }

  // The states of a matrix within one run.
  static constexpr std::uint8_t kSymmetric = 0;
  static constexpr std::uint8_t kTransposable = 1;
  static constexpr std::uint8_t kLeftAlone = 2;

private:
  std::uint8_t stateOf(PNode matrix);
  void transpose(PNode matrix);

  PDag* dag_;  // not owned
  std::unordered_map<std::uint32_t, std::uint8_t> states_;  // matrix index -> state, within one run
  std::vector<PNode> direct_;     // reads of symmetric matrices, within one run
  std::vector<PNode> transpose_;  // matrices to transpose, within one run
};

}  // namespace vorlan
