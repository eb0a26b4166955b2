/*
 * Spreads the cached derivatives of a two-variable relation into the caller's gradients, Hessians
 * and products, each scaled by a weight. The penalty variants use the outer product of the
 * gradient with itself, so they need first derivatives only. Nothing here recomputes the cache, so
 * it must already hold the derivatives at the wanted point. The value writers rely on the entry
 * order that the pattern methods register.
 */
#include "nonlinear/factored/relations/BinaryRelation.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {

void BinaryConstraint::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  addCompensated(accumulator[argument], weight * gradX);
  addCompensated(accumulator[result], weight * gradY);
}

void BinaryConstraint::addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const {
  gradient[argument] += weight * gradX;
  gradient[result] += weight * gradY;
}

void BinaryConstraint::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  // Assignment replaces whatever the vector held; a null pointer skips that output.
  if (indices != nullptr) *indices = {argument, result};
  if (values != nullptr) *values = {gradX, gradY};
}

void BinaryConstraint::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                  std::vector<double>* values) const {
  // The min and max put the mixed entry in the upper triangle whichever index is larger: argument
  // 7 and result 3 give (3, 7).
  if (rows != nullptr) *rows = {argument, std::min(argument, result), result};
  if (columns != nullptr) *columns = {argument, std::max(argument, result), result};
  if (values != nullptr) *values = {hessXX, hessXY, hessYY};
}

void BinaryConstraint::addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                               double weight) const {
  // Both inputs are read before the first write, so the second row still sees the old values if v
  // and output are the same vector.
  const double vx = v[argument], vy = v[result];
  output[argument] += weight * (hessXX * vx + hessXY * vy);
  output[result] += weight * (hessXY * vx + hessYY * vy);
}

void BinaryConstraint::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                                      double weight) const {
  // Multiplies by weight * g * g^T without forming it: with g = (3, -1), v = (1, 2) and weight 2,
  // t is 2 and the outputs gain 6 and -2.
  const double t = weight * (gradX * v[argument] + gradY * v[result]);
  output[argument] += gradX * t;
  output[result] += gradY * t;
}

void BinaryConstraint::addHessianPattern(SparsityPattern& pattern) const {
  pattern.addEntry(argument, argument);
  pattern.addEntry(argument, result);
  pattern.addEntry(result, result);
}

void BinaryConstraint::addPenaltyHessianPattern(SparsityPattern& pattern) const { addHessianPattern(pattern); }

void BinaryConstraint::addScaledHessianDense(DenseMatrix& matrix, double weight) const {
  matrix.at(argument, argument) += weight * hessXX;
  matrix.at(argument, result) += weight * hessXY;
  // The mixed derivative is cached once but belongs to both triangles of the dense matrix.
  matrix.at(result, argument) += weight * hessXY;
  matrix.at(result, result) += weight * hessYY;
}

void BinaryConstraint::addScaledHessianValues(HessianValueCursor& cursor, double weight) const {
  // Diagonal entries are halved and the mixed one is written whole, so that adding the transpose
  // gives the full matrix: hessXX = 4 is stored as 2, and 2 + 2 = 4.
  cursor.add(weight * hessXX / 2);
  cursor.add(weight * hessXY);
  cursor.add(weight * hessYY / 2);
}

void BinaryConstraint::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  matrix.at(argument, argument) += weight * gradX * gradX;
  matrix.at(argument, result) += weight * gradX * gradY;
  matrix.at(result, argument) += weight * gradX * gradY;
  matrix.at(result, result) += weight * gradY * gradY;
}

void BinaryConstraint::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  cursor.add(weight * gradX * gradX / 2);
  cursor.add(weight * gradX * gradY);
  cursor.add(weight * gradY * gradY / 2);
}

// Moves the cursor by as many entries as addScaledHessianValues writes, which keeps later
// constraints aligned.
void BinaryConstraint::skipHessianValues(HessianValueCursor& cursor) const { cursor.skip(nbHessianEntries()); }

void BinaryConstraint::skipPenaltyHessianValues(HessianValueCursor& cursor) const {
  cursor.skip(nbPenaltyHessianEntries());
}

double BinaryConstraint::violationScale(const std::vector<double>& point) const {
  // With 1.0 as first argument, a NaN result yields 1.0.
  return std::max(1.0, std::fabs(point[result]));
}

void PresolvableBinaryConstraint::renumberVariables(const std::vector<std::uint64_t>& map) {
  // The map is indexed by old variable numbers and must cover both; there is no range check.
  argument = map[argument];
  result = map[result];
}

void PresolvableBinaryConstraint::permuteVariables(const std::vector<std::uint64_t>& map) {
  // The qualified call bypasses virtual dispatch, so an override of renumberVariables in a derived
  // class is not run from here.
  PresolvableBinaryConstraint::renumberVariables(map);
}

void PresolvableBinaryConstraint::mergeVariables(const std::vector<std::uint64_t>& map, double) {
  PresolvableBinaryConstraint::renumberVariables(map);
}

void PresolvableBinaryConstraint::substituteVariables(const std::vector<VariableSubstitution>&, double) {}

}  // namespace vorlan
