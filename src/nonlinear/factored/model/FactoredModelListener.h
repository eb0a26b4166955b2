// An observer of the rows and relations a factored model appends: each
// operation receives the constraint just appended (the last element of its
// kind's vector), called once per registered listener in registration
// order, right after the append. Registration is an append to the model's
// `listeners`; the registrant removes it.
//
// The model notifies linear rows and the abs, bilinear, comparison,
// product, trigonometric and unary relations; odd-power, min, max and
// piecewise relations and rows that keep a quadratic term pass silently.
// A listener that has no use for a relation kind keeps the default, which
// ignores it.
#pragma once

namespace vorlan {

class AbsRelation;
class BilinearRelation;
class ComparisonRelation;
class ProductRelation;
class SparseLinearEq;
class SparseLinearIneq;
class TrigoRelation;
class UnaryRelation;

class FactoredModelListener {
public:
  FactoredModelListener() = default;
  FactoredModelListener(const FactoredModelListener&) = delete;
  FactoredModelListener& operator=(const FactoredModelListener&) = delete;
  virtual ~FactoredModelListener() = default;

  virtual void onAbsRelation(const AbsRelation& relation);
  virtual void onBilinearRelation(const BilinearRelation& relation);
  virtual void onComparisonRelation(const ComparisonRelation& relation);
  virtual void onLinearEq(const SparseLinearEq& row) = 0;
  virtual void onLinearIneq(const SparseLinearIneq& row) = 0;
  virtual void onProductRelation(const ProductRelation& relation);
  virtual void onTrigoRelation(const TrigoRelation& relation);
  virtual void onUnaryRelation(const UnaryRelation& relation);
};

inline void FactoredModelListener::onAbsRelation(const AbsRelation&) {}
inline void FactoredModelListener::onBilinearRelation(const BilinearRelation&) {}
inline void FactoredModelListener::onComparisonRelation(const ComparisonRelation&) {}
inline void FactoredModelListener::onProductRelation(const ProductRelation&) {}
inline void FactoredModelListener::onTrigoRelation(const TrigoRelation&) {}
inline void FactoredModelListener::onUnaryRelation(const UnaryRelation&) {}

}  // namespace vorlan
