// Scoped undo logs over the converter's per-expression arrays.
//
// A lambda's body is converted once per use, because its arguments may take
// other value types at each use. While a lambda is converted, every write to
// the status or node map of an expression that belongs to a lambda is logged
// in the scope of the lambda that owns it; closing that scope puts the
// body's entries back, so the next use converts the body again. Writes to
// expressions outside every open scope's lambda are not logged and survive.
//
// Logging into the owner's scope rather than the newest one matters with
// nested lambdas: a change to the outer body made while an inner lambda is
// converted is undone only when the outer scope closes.
#pragma once

#include <cstdint>
#include <vector>

#include "model/BSnapshot.h"

namespace vorlan {

class BModel;

// Where the converter stands with one model expression. Statuses move only
// forward, except when a lambda scope closes.
enum class ConvertStatus : std::uint8_t {
  NotConverted = 0,       // no node yet, operands not collected
  OperandsCollected = 1,  // working operand list collected, pending operands pushed
  Converted = 2,          // the node map holds the expression's node
};

// An undo log over `data`, one entry per model expression, not owned.
//
// Invariant: the log entries of scope k are log positions
// [scopeStarts_[k], scopeStarts_[k + 1]), the newest scope's running to the
// end of the log.
template <typename T>
class BSharedFunctionalAccessorSnapshot final : public BModelSnapshot {
public:
  BSharedFunctionalAccessorSnapshot(const BModel& model, std::vector<T>& data) : model_(&model), data_(&data) {}

  T value(std::uint32_t e) const { return (*data_)[e]; }
  // data[e] = v. The old value is logged in the open scope of e's owning
  // lambda, when e belongs to a lambda and such a scope is open. Writing the
  // current value logs nothing. Outside scopes: one comparison, one store.
  void setValue(std::uint32_t e, T v);

  // Opens a scope tagged with a lambda function expression.
  void push(std::uint32_t tag) override;
  // Writes back every value logged in the newest scope (newest first, so
  // the oldest value of an index wins) and closes it.
  void pop() override;
  std::uint32_t depth() const override { return static_cast<std::uint32_t>(scopeStarts_.size()); }

  std::size_t logSize() const noexcept { return logIndices_.size(); }

private:
  void log(std::uint32_t e, T old);

  const BModel* model_;
  std::vector<T>* data_;
  std::vector<std::uint64_t> scopeStarts_;
  std::vector<std::uint32_t> scopeTags_;
  std::vector<std::uint32_t> logIndices_;
  std::vector<T> logValues_;
};

extern template class BSharedFunctionalAccessorSnapshot<std::uint32_t>;
extern template class BSharedFunctionalAccessorSnapshot<ConvertStatus>;

}  // namespace vorlan
