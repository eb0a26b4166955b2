/*
 * Reduces lists of type records by random draws and turns element values into signatures under the
 * records chosen. A selection starts either from the pointers gathered at construction or from one
 * collection's row in the type holder, and is drawn from or copied whole. The signatures are then
 * compared, hashed and sampled on their own. No record is owned here, so the holder must outlive
 * the selectors and their results.
 */
#include "localsearch/collections/patterns/TypeSelectors.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_set>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"

namespace vorlan {

TypeSelector::TypeSelector(CollectionVarMoveStructure& structure, const TypesFixedFields* types)
    : structure_(&structure), types_(types) {
  // Without a holder the list stays empty; a record added to the holder later would not show up in
  // it.
  if (types_ == nullptr) return;
  all_.reserve(types_->types.size());
  for (const auto& record : types_->types) all_.push_back(record.get());
}

RandomGenerator& TypeSelector::random() const noexcept { return structure_->random(); }

std::uint64_t TypeSelector::maxTypesPerCollection() const noexcept {
  return types_ == nullptr ? 0 : types_->maxTypesPerCollection;
}

std::span<const TypeFixedFields* const> TypeSelector::recordsOf(NodeIndex collection) const noexcept {
  // The zero test also covers a null holder, so types_ is dereferenced below only when it is set.
  if (maxTypesPerCollection() == 0) return {};
  const std::uint32_t position = structure_->fixedFields().positionOf(collection);
  if (position >= types_->typesPerCollection.size()) return {};
  return types_->typesPerCollection[position];
}

TypeRecords TypeSelector::drawOne(std::span<const TypeFixedFields* const> records) const {
  if (records.empty()) return {};
  return {records[random().below(static_cast<std::uint32_t>(records.size()))]};
}

TypeRecords TypeSelector::drawSeveral(std::span<const TypeFixedFields* const> records) const {
  const auto m = static_cast<std::uint32_t>(records.size());
  if (m <= 2) return {};
  // With m = 5 the draw is 0, 1 or 2 and k is 2, 3 or 4; with m = 3, k is 2. The early return
  // keeps the unsigned m - 2 from wrapping.
  const std::uint32_t k = 2 + random().below(m - 2);
  std::vector<std::uint32_t> positions(k);
  random().sampleDistinct(m, k, positions);
  TypeRecords out;
  out.reserve(k);
  for (const std::uint32_t p : positions) out.push_back(records[p]);
  return out;
}

TypeRecords AllTypeSelector::selectTypes() {
  const std::span<const TypeFixedFields* const> records = allRecords();
  return {records.begin(), records.end()};
}

TypeRecords AllTypeSelector::selectTypesOf(NodeIndex collection) {
  const std::span<const TypeFixedFields* const> records = recordsOf(collection);
  return {records.begin(), records.end()};
}

TypeSignature typeSignature(std::span<const TypeFixedFields* const> records, std::uint32_t value) {
  TypeSignature out;
  out.reserve(records.size());
  for (const TypeFixedFields* record : records) {
    // NaN equals nothing, itself included, so signatureIn never finds a signature that holds one.
    out.push_back(value < record->typeOfElement.size() ? record->typeOfElement[value]
                                                       : std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

std::size_t TypeSignatureHash::operator()(const TypeSignature& signature) const noexcept {
  // Mixing in h itself makes the hash depend on the order of the entries. Signatures that compare
  // equal must hash alike, hence the single bit pattern for zero.
  std::size_t h = signature.size();
  for (const double x : signature) {
    const double normalized = x == 0.0 ? 0.0 : x;  // -0 and +0 compare equal
    h ^= std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(normalized)) + 0x9e3779b97f4a7c15ULL + (h << 6) +
         (h >> 2);
  }
  return h;
}

bool signatureIn(const TypeSignature& signature, std::span<const TypeSignature> keys) noexcept {
  return std::find(keys.begin(), keys.end(), signature) != keys.end();
}

std::vector<TypeSignature> chooseSignatures(RandomGenerator& random, std::uint32_t k,
                                            std::span<const TypeFixedFields* const> records,
                                            std::span<const std::uint32_t> values) {
  if (k == 0 || values.size() < k) return {};
  std::unordered_set<TypeSignature, TypeSignatureHash> seen;
  // Keeps first-seen order; sampling over the set's own iteration order would tie the result to
  // the hashing. Types 4, 7, 4 leave two signatures, so k = 2 succeeds and k = 3 returns nothing
  // without a draw.
  std::vector<TypeSignature> distinct;
  for (const std::uint32_t v : values) {
    TypeSignature s = typeSignature(records, v);
    if (seen.insert(s).second) distinct.push_back(std::move(s));
  }
  if (distinct.size() < k) return {};
  std::vector<std::uint32_t> positions(k);
  random.sampleDistinct(static_cast<std::uint32_t>(distinct.size()), k, positions);
  std::vector<TypeSignature> out;
  out.reserve(k);
  for (const std::uint32_t p : positions) out.push_back(distinct[p]);
  return out;
}

}  // namespace vorlan
