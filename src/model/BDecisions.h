// Decision values: the domain checks of a closed model and a buffer holding
// one value per decision.
//
// Values given by a user (the C interface, a solution file) go through the
// checked setters, which refuse a value outside the decision's domain with a
// BuilderError and change nothing; values produced by search go through the
// clamping setters, which move them into the domain and never fail. Both
// mark the position as defined; a default (reset) is not.
//
// Value kinds, by decision operator: bool and int decisions hold an int64;
// float decisions a double; interval and optionalInterval decisions a pair
// (start, end), the absent interval being (0, -1); list and set decisions an
// owned BDynamicCollection of distinct values in [0, domain size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace vorlan {

class BCollection;
class BDynamicCollection;
class BModel;

// An interval decision's value: (start, end).
using IntervalPair = std::pair<std::int64_t, std::int64_t>;

// --- domain checks (e is a decision of the matching kind; each throws
// BuilderError and changes nothing) ---

// Bounds [0, 1] for a boolean decision, else [operand 0, operand 1]:
// "Cannot set a decision outside of its bounds".
void checkIntDecisionValue(const BModel& model, std::uint32_t e, std::int64_t v);
// Bounds from operands 0 and 1 (integer constants converted); NaN passes.
void checkFloatDecisionValue(const BModel& model, std::uint32_t e, double x);
// An optionalInterval accepts any (start, end) with start > end, both
// defined (the absent interval); an interval refuses it. Otherwise refused
// when start < operand 0 or end > operand 1, the undefined code comparing as
// the smallest integer.
void checkIntervalDecisionValue(const BModel& model, std::uint32_t e, const IntervalPair& value);
// Values in collection order, each in [0, n) with n = operand 0 ("Value v is
// out of range (must be in [0...n]).") and not seen before ("Value v is
// already included."); the range test of a value comes first.
void checkCollectionDecisionValue(const BModel& model, std::uint32_t e, const BCollection& collection);
// Removes every value outside [0, operand 0) of a list or set decision,
// keeping the order of the others.
void filterCollectionValue(const BModel& model, std::uint32_t e, BDynamicCollection& collection);

// One value per position of the model's `decisions` list, with a defined bit
// each. The model must be closed and outlive the buffer, and its decisions
// must not change while the buffer is used. Positions passed in are below
// count(). A setter or reader of a kind other than the decision's throws
// std::bad_variant_access (a programming error).
class BDecisions {
public:
  // Every decision at its default, no bit defined.
  explicit BDecisions(const BModel& model);
  // Values through the checked setters, collections cloned; defined bits
  // copied.
  BDecisions(const BDecisions& other);
  // As the copy, except that a collection is refilled value by value into
  // the collection already held, without the collection check.
  BDecisions& operator=(const BDecisions& other);
  BDecisions(BDecisions&&) noexcept;
  BDecisions& operator=(BDecisions&&) noexcept;
  ~BDecisions();

  const BModel& model() const noexcept { return *model_; }
  std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(values_.size()); }
  bool isDefined(std::uint32_t i) const { return defined_[i]; }
  void setDefined(std::uint32_t i, bool defined) { defined_[i] = defined; }

  // Every decision to 0, (0, 0) or the empty collection moved into its
  // domain (so an integer decision holds the value of its bounds closest to
  // 0); every defined bit cleared.
  void reset();

  // Values from a user: BuilderError from the domain check, and the buffer
  // unchanged, when outside the domain. A refused collection is released.
  void setIntChecked(std::uint32_t i, std::int64_t v);
  void setDoubleChecked(std::uint32_t i, double x);
  void setIntervalChecked(std::uint32_t i, const IntervalPair& value);
  void setCollectionChecked(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection);

  // Values from search, moved into the domain. setIntervalClamped also
  // writes the stored pair back into `value`; a null collection stands for
  // an empty one.
  void setIntClamped(std::uint32_t i, std::int64_t v);
  void setDoubleClamped(std::uint32_t i, double x);
  void setIntervalClamped(std::uint32_t i, IntervalPair& value);
  void setCollectionClamped(std::uint32_t i, std::unique_ptr<BDynamicCollection> collection);
  // Any number into a scalar decision: a float decision takes it clamped;
  // an integral one takes floor(x + 0.5 + 1e-6) clamped, NaN and values
  // beyond the 64-bit range counting as undefined (so ending at the lower
  // bound).
  void setNumber(std::uint32_t i, double x);

  // Raw readers, by the stored value's kind.
  std::int64_t intAt(std::uint32_t i) const;
  double doubleAt(std::uint32_t i) const;
  const IntervalPair& intervalAt(std::uint32_t i) const;
  const BDynamicCollection& collectionAt(std::uint32_t i) const;
  BDynamicCollection& collectionAt(std::uint32_t i);
  // An integral decision's value, or a float decision's truncated toward
  // zero (NaN undefined, beyond the 64-bit range the infinities).
  std::int64_t intValueAt(std::uint32_t i) const;
  // A float decision's value, or an integral decision's through
  // int64ToDouble.
  double decisionValueAsDouble(std::uint32_t i) const;

private:
  // Tags in this order: 0 integer, 1 double, 2 interval, 3 collection.
  using Value = std::variant<std::int64_t, double, IntervalPair, std::unique_ptr<BDynamicCollection>>;

  std::uint32_t decisionAt(std::uint32_t i) const;
  // The decision at i; std::bad_variant_access unless its values carry `tag`.
  std::uint32_t decisionOfKind(std::uint32_t i, std::size_t tag) const;
  // Stores `value` at i and marks it defined.
  void store(std::uint32_t i, Value value);
  // Every slot rebuilt for `model` and reset.
  void initialise(const BModel& model);
  // Copies other's value at i through the checked setter of the kind.
  void copyChecked(const BDecisions& other, std::uint32_t i);

  const BModel* model_;
  std::vector<Value> values_;
  std::vector<bool> defined_;
};

}  // namespace vorlan
