// The integer variables that own their domain: the range variable, the
// boolean variable, the constant and the model's absent integer variable.
//
// Range and boolean variables keep three copies of their state: current,
// last-notified and saved. The difference between current and last-notified
// is what the next notification reports to the listeners; the saved copy is
// the only checkpoint (there is no trail). While a variable's own listeners
// run, its narrowings write to the model's scratch state of its type, and
// commitSelfUpdates applies them once the listeners are done.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

class SIntegerRangeVar : public SIntegerVar {
 public:
  // The range [lb, ub], or the empty range when ub < lb; present unless
  // optional. An optional variable gets a presence node of the logical
  // network. The variable starts as a decision.
  SIntegerRangeVar(SModel& model, bool optional, std::int64_t lb, std::int64_t ub);

  void finishConstruction() override;
  void releaseListeners() override;
  void save() override;
  bool isDynamic() const override { return true; }
  void restore() override;
  std::string print(bool verbose) const override;

  void notify() override;
  // Pulls the bounds of the variable's precedence node from its neighbours
  // (lazy mode; decisions only).
  void pullNetworkBounds() override;
  void commitSelfUpdates() override;
  bool isFixed() const override;
  void addLazyListener(SListener* listener) override;
  const SListenerList& lazyListeners() const override { return lazyList; }
  SExpr* definingExpression() const override { return definingExpr; }

  SIntegerKind kind() const override { return SIntegerKind::Range; }
  bool isPresent() const override { return current.present != 0; }
  bool isAbsent() const override { return current.absent != 0; }
  SIntRange getRange() const override { return {current.min, current.max}; }
  std::int64_t getMin() const override { return current.min; }
  std::int64_t getMax() const override { return current.max; }
  bool isPresenceFixed() const override { return current.present != 0 || current.absent != 0; }
  bool presenceChanged() const override;
  bool minChanged() const override { return current.min > last.min; }
  bool maxChanged() const override { return current.max < last.max; }
  bool wasPresent() const override { return last.present != 0; }
  bool wasAbsent() const override { return last.absent != 0; }
  bool wasFixed() const override;
  std::int64_t getLastMin() const override { return last.min; }
  std::int64_t getLastMax() const override { return last.max; }
  bool wasSavedPresent() const override { return saved.present != 0; }
  bool wasSavedAbsent() const override { return saved.absent != 0; }
  std::int64_t getSavedMin() const override { return saved.min; }
  std::int64_t getSavedMax() const override { return saved.max; }

  bool setPresent() override;
  bool setAbsent() override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;

  void addPresenceListener(SListener* listener) override;
  void addBoundsListener(SListener* listener) override;
  void addFixedListener(SListener* listener) override;

  SIntegerVar* presenceVar() override;
  SLogNetNode* logNetNode() const override { return logNode; }
  SPrecNetNode* precNetNode() const override { return precNode; }
  // The precedence-network node, made on the first call: a node pointing
  // back to this variable, appended to the network and cached.
  SPrecNetNode* ensurePrecNetNode();

  SIntegerState current;
  SIntegerState last;
  SIntegerState saved;
  SListenerList presenceListeners;
  SListenerList boundsListeners;
  SListenerList fixedListeners;
  SListenerList lazyList;
  SIntegerVar* presenceView = nullptr;
  SLogNetNode* logNode = nullptr;
  // Null until ensurePrecNetNode makes it.
  SPrecNetNode* precNode = nullptr;
  SExpr* definingExpr = nullptr;
  std::uint32_t integerIndex = UINT32_MAX;

 private:
  // Common end of a narrowing that changed something.
  bool settle();
};

// A variable over {0, 1}. trueFlag set means 0 was removed, falseFlag that 1
// was; both set is the empty domain.
class SIntegerBoolVar : public SIntegerVar {
 public:
  // trueFlag when lb >= 1 (and falseFlag too when lb >= 2), falseFlag when
  // ub <= 0 (and trueFlag too when ub <= -1); present unless optional.
  SIntegerBoolVar(SModel& model, bool optional, std::int64_t lb, std::int64_t ub);

  void finishConstruction() override;
  void releaseListeners() override;
  void save() override;
  bool isDynamic() const override { return true; }
  void restore() override;
  std::string print(bool verbose) const override;

  void notify() override;
  void commitSelfUpdates() override;
  bool isFixed() const override;
  void addLazyListener(SListener* listener) override;
  const SListenerList& lazyListeners() const override { return lazyList; }
  SExpr* definingExpression() const override { return definingExpr; }

  SIntegerKind kind() const override { return SIntegerKind::Bool; }
  bool isPresent() const override { return current.present != 0; }
  bool isAbsent() const override { return current.absent != 0; }
  SIntRange getRange() const override { return rangeOf(current); }
  std::int64_t getMin() const override { return rangeOf(current).min; }
  std::int64_t getMax() const override { return rangeOf(current).max; }
  bool isPresenceFixed() const override { return current.present != 0 || current.absent != 0; }
  bool presenceChanged() const override;
  bool minChanged() const override { return current.trueFlag != 0 && last.trueFlag == 0; }
  bool maxChanged() const override { return current.falseFlag != 0 && last.falseFlag == 0; }
  bool wasPresent() const override { return last.present != 0; }
  bool wasAbsent() const override { return last.absent != 0; }
  bool wasFixed() const override { return isFixedState(last); }
  std::int64_t getLastMin() const override { return rangeOf(last).min; }
  std::int64_t getLastMax() const override { return rangeOf(last).max; }
  bool wasSavedPresent() const override { return saved.present != 0; }
  bool wasSavedAbsent() const override { return saved.absent != 0; }
  std::int64_t getSavedMin() const override { return rangeOf(saved).min; }
  std::int64_t getSavedMax() const override { return rangeOf(saved).max; }

  bool setPresent() override;
  bool setAbsent() override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;

  void addPresenceListener(SListener* listener) override;
  void addBoundsListener(SListener* listener) override;
  void addFixedListener(SListener* listener) override;

  SIntegerVar* presenceVar() override;
  SLogNetNode* logNetNode() const override { return logNode; }

  // [trueFlag, 1 - falseFlag], or [1, -1] when both flags are set.
  static SIntRange rangeOf(const SBoolState& state) noexcept;
  static bool isFixedState(const SBoolState& state) noexcept;

  SBoolState current;
  SBoolState last;
  SBoolState saved;
  SListenerList presenceListeners;
  SListenerList boundsListeners;
  SListenerList fixedListeners;
  SListenerList lazyList;
  SIntegerVar* presenceView = nullptr;
  SLogNetNode* logNode = nullptr;
  SExpr* definingExpr = nullptr;
  std::uint32_t boolIndex = UINT32_MAX;

 private:
  // Sets the flags a narrowing to [lo, hi] implies; true when one changed.
  static bool narrowFlags(SBoolState& state, std::int64_t lo, std::int64_t hi) noexcept;
  bool narrow(std::int64_t lo, std::int64_t hi);
  bool settle();
};

// A present variable fixed to one value; the model keeps one per value.
class SIntegerConstantVar : public SIntegerVar {
 public:
  SIntegerConstantVar(SModel& model, std::int64_t constantValue) : SIntegerVar(model), value(constantValue) {}

  void restore() override { clearFlag(sflag::kFailed); }
  std::string print(bool verbose) const override;
  bool isFixed() const override { return true; }

  SIntegerKind kind() const override { return SIntegerKind::Constant; }
  bool isPresent() const override { return true; }
  bool isAbsent() const override { return false; }
  SIntRange getRange() const override { return {value, value}; }
  std::int64_t getMin() const override { return value; }
  std::int64_t getMax() const override { return value; }
  bool isPresenceFixed() const override { return true; }
  bool presenceChanged() const override { return false; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return true; }
  bool wasAbsent() const override { return false; }
  bool wasFixed() const override { return true; }
  std::int64_t getLastMin() const override { return value; }
  std::int64_t getLastMax() const override { return value; }
  bool wasSavedPresent() const override { return true; }
  bool wasSavedAbsent() const override { return false; }
  std::int64_t getSavedMin() const override { return value; }
  std::int64_t getSavedMax() const override { return value; }

  bool setPresent() override { return false; }
  bool setAbsent() override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;

  void addPresenceListener(SListener* /*listener*/) override {}
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* /*listener*/) override {}

  // The model's constant 1.
  SIntegerVar* presenceVar() override;
  // The logical network's fixed true node.
  SLogNetNode* logNetNode() const override;

  const std::int64_t value;
};

// The model's one absent integer variable.
class SIntegerAbsentVar : public SIntegerVar {
 public:
  explicit SIntegerAbsentVar(SModel& model) : SIntegerVar(model) {}

  void restore() override { clearFlag(sflag::kFailed); }
  std::string print(bool verbose) const override;
  bool isFixed() const override { return true; }

  SIntegerKind kind() const override { return SIntegerKind::Absent; }
  bool isPresent() const override { return false; }
  bool isAbsent() const override { return true; }
  SIntRange getRange() const override { return {1, -1}; }
  std::int64_t getMin() const override { return 1; }
  std::int64_t getMax() const override { return -1; }
  bool isPresenceFixed() const override { return true; }
  bool presenceChanged() const override { return false; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return false; }
  bool wasAbsent() const override { return true; }
  bool wasFixed() const override { return true; }
  std::int64_t getLastMin() const override { return 1; }
  std::int64_t getLastMax() const override { return -1; }
  bool wasSavedPresent() const override { return false; }
  bool wasSavedAbsent() const override { return true; }
  std::int64_t getSavedMin() const override { return 1; }
  std::int64_t getSavedMax() const override { return -1; }

  bool setPresent() override;
  bool setAbsent() override { return false; }
  bool setRange(std::int64_t /*lo*/, std::int64_t /*hi*/) override { return false; }
  bool setMin(std::int64_t /*v*/) override { return false; }
  bool setMax(std::int64_t /*v*/) override { return false; }

  void addPresenceListener(SListener* /*listener*/) override {}
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* /*listener*/) override {}

  // The model's constant 0.
  SIntegerVar* presenceVar() override;
  // The logical network's fixed false node.
  SLogNetNode* logNetNode() const override;
};

}  // namespace vorlan
