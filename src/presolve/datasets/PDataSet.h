// Data sets of presolve nodes: the constants of a node that its operands do
// not say (the size of a collection's element domain, the description of a
// recognised structure, the content of a compact array, the declared bounds
// of an external function).
//
// Every node owns at most one data set. Its class is fixed by the node's
// kind and sub value type through the data-set manager registered for that
// pair (PDataSetManagerTable); a data set is created in its default state
// with its node, filled at most by the action that builds the node, copied
// with the graph and destroyed with the node.
//
// Hashes fold 64-bit words (WordHasher.h). Doubles compare as values: +0.0
// equals -0.0 (and hashes alike), a NaN is unequal to everything, itself
// included. The argument of equals is always of the same class (both come
// from the manager of one node kind and sub value type) and is cast without
// checking. The operations report no errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorlan {

class PDataSet {
public:
  PDataSet() = default;
  virtual ~PDataSet();

  // The text form: "{ " followed by the fields as "name = value" joined by
  // ", ", then " }" (each class says which fields it prints).
  virtual std::string toString() const = 0;
  virtual std::uint64_t hash() const = 0;
  // Same content as `other`, which is of the same class.
  virtual bool equals(const PDataSet& other) const = 0;

protected:
  PDataSet(const PDataSet&) = default;
  PDataSet& operator=(const PDataSet&) = default;
};

// Creates and copies the data sets of one concrete class. Stateless; the
// graph owns one object per registered (kind, sub value type) pair.
class PDataSetManager {
public:
  PDataSetManager() = default;
  PDataSetManager(const PDataSetManager&) = delete;
  PDataSetManager& operator=(const PDataSetManager&) = delete;
  virtual ~PDataSetManager();

  // A new data set of the manager's class in its default state.
  virtual std::unique_ptr<PDataSet> create() const = 0;
  // A new data set with the content of `source` (same class).
  virtual std::unique_ptr<PDataSet> clone(const PDataSet& source) const = 0;
  // Makes `target` a deep copy of `source` (same class); `target` keeps its
  // identity.
  virtual void assign(const PDataSet& source, PDataSet& target) const = 0;
  // A new manager of the same class.
  virtual std::unique_ptr<PDataSetManager> cloneManager() const = 0;
};

// The manager of one concrete data-set class D, which must be default
// constructible (the default state) and copyable.
template <class D>
class TypedDataSetManager final : public PDataSetManager {
public:
  std::unique_ptr<PDataSet> create() const override { return std::make_unique<D>(); }

  std::unique_ptr<PDataSet> clone(const PDataSet& source) const override {
    return std::make_unique<D>(static_cast<const D&>(source));
  }

  void assign(const PDataSet& source, PDataSet& target) const override {
    static_cast<D&>(target) = static_cast<const D&>(source);
  }

  std::unique_ptr<PDataSetManager> cloneManager() const override {
    return std::make_unique<TypedDataSetManager<D>>();
  }
};

}  // namespace vorlan
