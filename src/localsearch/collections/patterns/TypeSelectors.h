// How the set and list moves that work on whole element types choose the
// type records (TypeFixedFields) they respect: one record, several or all
// of them, among every record of the model or among those that apply to
// one collection.
//
// - SingleTypeSelector: one record drawn uniformly; applicable when the
//   model has a record at all.
// - MultipleTypeSelector: over m > 2 records, k distinct ones with
//   k = 2 + a draw below m - 2 (so 2 <= k <= m - 1), in sampled order;
//   nothing over fewer records. Applicable when some collection has more
//   than two records.
// - AllTypeSelector: every record in list order; applicable when some
//   collection has more than one.
//
// A collection's records are looked up only when some collection has a
// record (else it counts as having none). Draws use the move structure's
// generator; a draw below n < 2 consumes nothing.
//
// The type signature of a value under chosen records is the vector of its
// types under each, in record order; signatures compare exactly, element
// by element. chooseSignatures picks k distinct signatures among those of
// given values.
//
// The selectors are light objects over the move structure and the type
// holder (null when the model has no typed collection), built once per
// task. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarMoveStructure;
class RandomGenerator;
class TypeFixedFields;
class TypesFixedFields;

using TypeSignature = std::vector<double>;
using TypeRecords = std::vector<const TypeFixedFields*>;

class TypeSelector {
public:
  TypeSelector(CollectionVarMoveStructure& structure, const TypesFixedFields* types);
  virtual ~TypeSelector() = default;

  // Whether the selector can choose anything in this model.
  virtual bool isApplicable() const = 0;
  // Records chosen among all records of the model.
  virtual TypeRecords selectTypes() = 0;
  // Records chosen among those of the collection.
  virtual TypeRecords selectTypesOf(NodeIndex collection) = 0;

  const TypesFixedFields* types() const noexcept { return types_; }
  // Every record, in list order (empty without a holder).
  std::span<const TypeFixedFields* const> allRecords() const noexcept { return all_; }
  // The records of the collection (empty when no collection has any).
  std::span<const TypeFixedFields* const> recordsOf(NodeIndex collection) const noexcept;
  std::uint64_t maxTypesPerCollection() const noexcept;

protected:
  RandomGenerator& random() const noexcept;

  // The draws shared by the subclasses.
  TypeRecords drawOne(std::span<const TypeFixedFields* const> records) const;
  TypeRecords drawSeveral(std::span<const TypeFixedFields* const> records) const;

private:
  CollectionVarMoveStructure* structure_;
  const TypesFixedFields* types_;
  std::vector<const TypeFixedFields*> all_;
};

class SingleTypeSelector final : public TypeSelector {
public:
  using TypeSelector::TypeSelector;
  bool isApplicable() const override { return !allRecords().empty(); }
  TypeRecords selectTypes() override { return drawOne(allRecords()); }
  TypeRecords selectTypesOf(NodeIndex collection) override { return drawOne(recordsOf(collection)); }
};

class MultipleTypeSelector final : public TypeSelector {
public:
  using TypeSelector::TypeSelector;
  bool isApplicable() const override { return maxTypesPerCollection() > 2; }
  TypeRecords selectTypes() override { return drawSeveral(allRecords()); }
  TypeRecords selectTypesOf(NodeIndex collection) override { return drawSeveral(recordsOf(collection)); }
};

class AllTypeSelector final : public TypeSelector {
public:
  using TypeSelector::TypeSelector;
  bool isApplicable() const override { return maxTypesPerCollection() > 1; }
  TypeRecords selectTypes() override;
  TypeRecords selectTypesOf(NodeIndex collection) override;
};

// The value's type under each record, in record order (NaN past a
// record's table).
TypeSignature typeSignature(std::span<const TypeFixedFields* const> records, std::uint32_t value);
// k distinct signatures among those of the values, in sampled order; empty
// when k is 0, when there are fewer than k values or fewer than k distinct
// signatures. The distinct signatures are sampled in the order the values
// first show them.
std::vector<TypeSignature> chooseSignatures(RandomGenerator& random, std::uint32_t k,
                                            std::span<const TypeFixedFields* const> records,
                                            std::span<const std::uint32_t> values);
// Whether the signature is one of `keys`.
bool signatureIn(const TypeSignature& signature, std::span<const TypeSignature> keys) noexcept;

// Hash of a signature by the bits of its entries.
struct TypeSignatureHash {
  std::size_t operator()(const TypeSignature& signature) const noexcept;
};

}  // namespace vorlan
