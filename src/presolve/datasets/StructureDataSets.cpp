/*
 * Gives each structure record its text, hash and equality. A hash folds the fields one after
 * another into a fresh WordHasher, so the order of the calls is part of the result. Equality casts
 * the argument unchecked and tests cheap scalars before walking vectors. The two must stay in
 * step: a field that equals ignores must not enter the hash, while a field left out of the hash
 * merely costs collisions.
 */
#include "presolve/datasets/StructureDataSets.h"

#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

// Printed whatever a record holds, so the text cannot tell two records apart.
constexpr const char* kStructureText = "{ }";

}  // namespace

// Vector comparisons below use the elements' ==: a NaN makes two vectors
// unequal, even a vector and itself.

std::string StockDataSet::toString() const { return kStructureText; }

std::uint64_t StockDataSet::hash() const {
  WordHasher hasher;
  // Each vector is first reduced to one word of its own, so the split between lower and upper
  // bounds takes part in the hash.
  hasher.add(lowerBounds);
  hasher.add(upperBounds);
  return hasher.value();
}

bool StockDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const StockDataSet&>(other);
  return lowerBounds == o.lowerBounds && upperBounds == o.upperBounds;
}

std::string CumulativeDataSet::toString() const { return kStructureText; }

std::uint64_t CumulativeDataSet::hash() const {
  WordHasher hasher;
  // The profile brings a finished hash, folded as it is. Profiles that sameRuns accepts must
  // return the same hash here, or equal records would hash apart.
  hasher.addWord(profile.hash());
  hasher.add(secondFlag);
  hasher.add(value);
  hasher.add(firstFlag);
  return hasher.value();
}

bool CumulativeDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const CumulativeDataSet&>(other);
  return firstFlag == o.firstFlag && secondFlag == o.secondFlag && value == o.value && profile.sameRuns(o.profile);
}

std::string StateDataSet::toString() const { return kStructureText; }

std::uint64_t StateDataSet::hash() const {
  WordHasher hasher;
  hasher.add(values);
  // The presence word keeps an absent table (word 0) distinct from a present one whose value is 0
  // (words 1, 0).
  hasher.addWord(table.has_value() ? 1 : 0);
  // Tables with the same value but different rows hash alike; only equals separates them.
  if (table) hasher.add(table->value);
  hasher.add(extraValues);
  hasher.add(firstGroupSize);
  hasher.add(secondGroupSize);
  return hasher.value();
}

bool StateDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const StateDataSet&>(other);
  if (secondGroupSize != o.secondGroupSize || firstGroupSize != o.firstGroupSize) return false;
  // Presence has to match before the next test, which dereferences both optionals once this table
  // is present.
  if (table.has_value() != o.table.has_value()) return false;
  if (table && (table->value != o.table->value || table->indices != o.table->indices || table->rows != o.table->rows)) {
    return false;
  }
  // The optionals compare presence first: an absent extraValues differs from a present but empty
  // one.
  return extraValues == o.extraValues && values == o.values;
}

std::string IntCumulDataSet::toString() const { return kStructureText; }

std::uint64_t IntCumulDataSet::hash() const {
  WordHasher hasher;
  // An empty vector still folds the word 0, so {5} in firstValues and {5} in secondValues give
  // different word sequences.
  hasher.add(firstValues);
  hasher.add(secondValues);
  hasher.add(thirdValues);
  hasher.add(firstGroupSize);
  hasher.add(secondGroupSize);
  return hasher.value();
}

bool IntCumulDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const IntCumulDataSet&>(other);
  return firstGroupSize == o.firstGroupSize && secondGroupSize == o.secondGroupSize &&
         firstValues == o.firstValues && secondValues == o.secondValues && thirdValues == o.thirdValues;
}

std::string IntervalCumulDataSet::toString() const { return kStructureText; }

std::uint64_t IntervalCumulDataSet::hash() const {
  WordHasher hasher;
  hasher.add(values);
  hasher.add(kind);
  hasher.add(firstGroupSize);
  hasher.add(secondGroupSize);
  return hasher.value();
}

bool IntervalCumulDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const IntervalCumulDataSet&>(other);
  return firstGroupSize == o.firstGroupSize && secondGroupSize == o.secondGroupSize && kind == o.kind &&
         values == o.values;
}

std::string StepCumulDataSet::toString() const { return kStructureText; }

std::uint64_t StepCumulDataSet::hash() const {
  WordHasher hasher;
  hasher.add(firstGroupSize);
  hasher.add(secondGroupSize);
  hasher.add(firstValues);
  hasher.add(codes);
  hasher.add(secondValues);
  // The bit count matters: a single 1 standing for three terms and the bits 1, 1, 1 are different
  // content here and in equals, so equal nodes need the same form.
  hasher.add(marks);
  return hasher.value();
}

bool StepCumulDataSet::equals(const PDataSet& other) const {
  const auto& o = static_cast<const StepCumulDataSet&>(other);
  return firstGroupSize == o.firstGroupSize && secondGroupSize == o.secondGroupSize &&
         firstValues == o.firstValues && codes == o.codes && secondValues == o.secondValues && marks == o.marks;
}

}  // namespace vorlan
