// Objects that carry values of the optimizer to programs: an array value
// (vorlan.VnArray), a collection value (vorlan.VnCollection) and the
// attributes of an external function (vorlan.VnExternalContext).
//
// Each points into data that the solver owns and keeps a counted reference
// to its optimizer's handle. The array and the collection also remember the
// handle's generation at their creation: once solving, closing, opening or
// writing a value bumps it, the pointed-to data may be gone and the object
// is stale (generation 0: never stale, for the value of a decision, which
// stays in place while the optimizer exists).
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BArray;
class BAttributes;
class BCollection;
class BSolution;
class VClass;
class VHandle;

class VArray final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VArray* create(VClass& arrayClass, VHandle& handle, const BArray* array, std::uint64_t generation);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  const BArray* array() const noexcept { return array_; }
  std::uint64_t generation() const noexcept { return generation_; }

private:
  VArray(VClass& cls, VHandle& handle, const BArray* array, std::uint64_t generation) noexcept;
  ~VArray();

  VHandle* handle_;  // counted
  const BArray* array_;
  std::uint64_t generation_;
};

class VCollection final : public Reference {
public:
  // Count 0; counts its class and the handle. `solution` is the solution
  // through which the collection may be changed, or null (read-only);
  // `expression` the expression whose value it is (0 when none).
  static VCollection* create(VClass& collectionClass, VHandle& handle, const BCollection* collection,
                             BSolution* solution, std::uint64_t generation, std::int32_t expression);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  const BCollection* collection() const noexcept { return collection_; }
  BSolution* solution() const noexcept { return solution_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::int32_t expression() const noexcept { return expression_; }

private:
  VCollection(VClass& cls, VHandle& handle, const BCollection* collection, BSolution* solution,
              std::uint64_t generation, std::int32_t expression) noexcept;
  ~VCollection();

  VHandle* handle_;  // counted
  const BCollection* collection_;
  BSolution* solution_;  // null: read-only
  std::uint64_t generation_;
  std::int32_t expression_;
};

class VExternalContext final : public Reference {
public:
  // Count 0; counts its class and the handle. `attributes` belong to the
  // external function of expression `expression`.
  static VExternalContext* create(VClass& contextClass, VHandle& handle, BAttributes* attributes,
                                  std::int32_t expression);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  BAttributes* attributes() const noexcept { return attributes_; }
  std::int32_t expression() const noexcept { return expression_; }

private:
  VExternalContext(VClass& cls, VHandle& handle, BAttributes* attributes, std::int32_t expression) noexcept;
  ~VExternalContext();

  VHandle* handle_;  // counted
  BAttributes* attributes_;
  std::int32_t expression_;
};

}  // namespace vorlan
