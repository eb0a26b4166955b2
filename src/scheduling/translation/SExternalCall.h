// The evaluator of a model's external function call inside the engine: the
// closure an external expression calls once every argument variable is
// fixed. It refreshes its own argument list from the variables' values,
// evaluates the model's function data on it (which applies the function's
// evaluation points when surrogate use is on, else calls the host), and
// checks the answer against the function's declaration:
//
//   - NaN (the undefined integer for an integer function) from a function
//     that may not fail: BuilderError "External function returned NaN when
//     it wasn't allowed."; from one that may, an undefined result;
//   - a value outside the declared bounds: BuilderError "External function
//     returned a value that wasn't within its bounds."
//
// The expression turns an error into a conflict of the branch. An
// interruption requested by the host is thrown as InterruptionError.
//
// Arguments, by the tag each position got at translation: Bool or Int (an
// integer variable's value, tagged Bool when it is 0 or 1, Int otherwise),
// Double (a float variable's value), Interval (an interval variable's start
// and end; undefined when the interval is absent) and Collection (a list's
// elements in sequence order, a set's elements in increasing order).
//
// The closure owns its argument list and is owned by one expression of one
// engine model, so it runs on that model's thread only. The function data
// is the model's and is shared by every task: the host function must be
// safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/BArguments.h"
#include "model/BCollection.h"
#include "model/BInterval.h"
#include "scheduling/expressions/SExternalExpr.h"

namespace vorlan {

class BNativeFunctionData;
class SVar;

// An argument list rewritten in place at every evaluation.
class SExternalArguments final : public BArguments {
 public:
  std::uint32_t count() const override { return static_cast<std::uint32_t>(slots_.size()); }
  PublicType type(std::uint32_t i) const override { return slots_[i].type; }
  std::int64_t getInt(std::uint32_t i) const override { return slots_[i].intValue; }
  double getDouble(std::uint32_t i) const override { return slots_[i].doubleValue; }
  BInterval getInterval(std::uint32_t i) const override { return slots_[i].interval; }
  const BCollection* getCollection(std::uint32_t i) const override { return &slots_[i].collection; }
  const BArray* getArray(std::uint32_t) const override { return nullptr; }

  // Placeholders of translation: an integer 0 (tagged Bool), a double 0.0,
  // an undefined interval, an empty collection.
  void addIntegerPlaceholder() { slots_.emplace_back(PublicType::Bool); }
  void addDoublePlaceholder() { slots_.emplace_back(PublicType::Double); }
  void addIntervalPlaceholder() { slots_.emplace_back(PublicType::Interval); }
  void addCollectionPlaceholder() { slots_.emplace_back(PublicType::Collection); }

  // Tagged Bool when v is 0 or 1 (compared as unsigned), Int otherwise.
  void setInt(std::uint32_t i, std::int64_t v) noexcept;
  void setDouble(std::uint32_t i, double x) noexcept { slots_[i].doubleValue = x; }
  void setInterval(std::uint32_t i, BInterval interval) noexcept { slots_[i].interval = interval; }
  void setCollection(std::uint32_t i, std::vector<std::int64_t> values);

 private:
  struct Slot {
    explicit Slot(PublicType t) : type(t) {}
    PublicType type;
    std::int64_t intValue = 0;
    double doubleValue = 0.0;
    BInterval interval{kIntUndefined, kIntUndefined};
    BDynamicCollection collection;
  };
  std::vector<Slot> slots_;
};

// Overwrites every value of `arguments` with the current value of the
// variable at the same position (each fixed), read by the position's tag.
void loadArgumentValues(SExternalArguments& arguments, const std::vector<SVar*>& operands);

// T = long long (integer functions) or double.
template <class T>
class ExternalCallEvaluator {
 public:
  // Null function data: every call is undefined (the host went away).
  ExternalCallEvaluator(SExternalArguments arguments, bool failable, T lower, T upper,
                        const BNativeFunctionData* function)
      : arguments_(std::move(arguments)), failable_(failable), lower_(lower), upper_(upper), function_(function) {}

  SExternalResult<T> operator()(const std::vector<SVar*>& operands);

  const SExternalArguments& arguments() const noexcept { return arguments_; }

 private:
  SExternalArguments arguments_;
  bool failable_;
  T lower_;
  T upper_;
  const BNativeFunctionData* function_;  // the model's; not owned
};

extern template class ExternalCallEvaluator<long long>;
extern template class ExternalCallEvaluator<double>;

}  // namespace vorlan
