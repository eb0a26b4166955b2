// An observer of the rows a factored model appends: each operation
// receives the row just appended (the last element of its kind's vector),
// called once per registered listener in registration order, right after
// the append. Registration is an append to the model's `listeners`; the
// registrant removes it.
#pragma once

namespace vorlan {

class SparseLinearEq;
class SparseLinearIneq;

class FactoredModelListener {
public:
  FactoredModelListener() = default;
  FactoredModelListener(const FactoredModelListener&) = delete;
  FactoredModelListener& operator=(const FactoredModelListener&) = delete;
  virtual ~FactoredModelListener() = default;

  virtual void onLinearEq(const SparseLinearEq& row) = 0;
  virtual void onLinearIneq(const SparseLinearIneq& row) = 0;
};

}  // namespace vorlan
