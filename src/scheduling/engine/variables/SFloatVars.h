// The float variables that hold a domain of their own: the range variable
// (float decisions and results of float expressions), the constant and the
// model's absent float variable.
//
// A range variable keeps three copies of its state (current, last-notified,
// saved) instead of a trail: the fix-point compares current with
// last-notified to decide which listeners to call, and restore brings back
// the saved copy. Narrowing applies no tolerance; only the fixed test does
// (approxEqual at 1e-6, a relative gap of at most 2e-6).
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

class SIntegerVarProxyFloatPresence;

// The tolerance of the fixed test of float variables.
inline constexpr double kSFloatFixedTolerance = 1e-6;

// True when [min, max] counts as one value for a present float variable:
// min == max, or the relative gap is within the tolerance (approxEqual).
bool isFloatRangeFixed(double min, double max) noexcept;

// The head of a verbose print: "v", the object id, then digits(N) -
// digits(id) + 1 spaces, N the number of objects in both object lists.
std::string floatPrintHead(const SObject& object);

class SFloatRangeVar : public SFloatVar {
 public:
  // [lb, ub], or the empty range [1.0, -1.0] when !(lb <= ub), in all three
  // states; present unless optional. An optional variable takes its node of
  // the logical network at once. The decision flag is set.
  SFloatRangeVar(SModel& owner, bool optional, double lb, double ub);

  void finishConstruction() override;
  void releaseListeners() override;
  void save() override { saved = current; }
  bool isDynamic() const override { return true; }
  void restore() override;
  std::string print(bool verbose) const override;

  void notify() override;
  void commitSelfUpdates() override;
  bool isFixed() const override;
  void addLazyListener(SListener* listener) override;
  const SListenerList& lazyListeners() const override { return lazyList_; }
  SExpr* definingExpression() const override { return definingExpr; }

  SFloatKind kind() const override { return SFloatKind::Range; }
  bool isPresent() const override { return current.present != 0; }
  bool isAbsent() const override { return current.absent != 0; }
  SFloatRange getRange() const override { return {current.min, current.max}; }
  double getMin() const override { return current.min; }
  double getMax() const override { return current.max; }
  bool isPresenceFixed() const override { return current.present != 0 || current.absent != 0; }
  bool presenceChanged() const override;
  bool minChanged() const override { return current.min > last.min; }
  bool maxChanged() const override { return current.max < last.max; }
  bool wasPresent() const override { return last.present != 0; }
  bool wasAbsent() const override { return last.absent != 0; }
  double getLastMin() const override { return last.min; }
  double getLastMax() const override { return last.max; }
  bool wasSavedPresent() const override { return saved.present != 0; }
  bool wasSavedAbsent() const override { return saved.absent != 0; }
  double getSavedMin() const override { return saved.min; }
  double getSavedMax() const override { return saved.max; }

  bool setPresent() override;
  bool setAbsent() override;
  bool setRange(double lo, double hi) override;
  bool setMin(double v) override;
  bool setMax(double v) override;

  void addPresenceListener(SListener* listener) override;
  void addBoundsListener(SListener* listener) override;
  void addFixedListener(SListener* listener) override;

  SIntegerVar* presenceVar() override;
  SLogNetNode* logNetNode() const override { return logNode; }
  // The presence view once presenceVar has made it, else null.
  SIntegerVar* presenceViewIfMade() const noexcept { return presenceView_; }

  const SListenerList& presenceListeners() const noexcept { return presenceList_; }
  const SListenerList& boundsListeners() const noexcept { return boundsList_; }
  const SListenerList& fixedListeners() const noexcept { return fixedList_; }

  SFloatState current;
  SFloatState last;
  SFloatState saved;
  // Position in the model's float list; all ones until listed.
  std::uint32_t floatIndex = UINT32_MAX;
  // The expression whose result this is; null for a decision.
  SExpr* definingExpr = nullptr;
  // The presence node of the logical network; optional variables only.
  SLogNetNode* logNode = nullptr;

 private:
  // Ends every narrowing that changed the state: an empty range makes the
  // variable absent; absent and present together is a conflict; otherwise
  // the variable is queued. Always true.
  bool settle();

  SListenerList presenceList_;
  SListenerList boundsList_;
  SListenerList fixedList_;
  SListenerList lazyList_;
  SIntegerVar* presenceView_ = nullptr;
};

// A present variable fixed at one double; a NaN value reports the empty
// range [1.0, -1.0] (and never compares equal to a narrowing bound).
class SFloatConstantVar : public SFloatVar {
 public:
  SFloatConstantVar(SModel& owner, double constant) noexcept : SFloatVar(owner), value(constant) {}

  // No state to bring back; a conflict raised on the constant is forgotten.
  void restore() override { clearFlag(sflag::kFailed); }
  std::string print(bool verbose) const override;
  bool isFixed() const override { return true; }

  SFloatKind kind() const override { return SFloatKind::Constant; }
  bool isPresent() const override { return true; }
  bool isAbsent() const override { return false; }
  SFloatRange getRange() const override;
  double getMin() const override { return value; }
  double getMax() const override { return value; }
  bool isPresenceFixed() const override { return true; }
  bool presenceChanged() const override { return false; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return true; }
  bool wasAbsent() const override { return false; }
  double getLastMin() const override { return value; }
  double getLastMax() const override { return value; }
  bool wasSavedPresent() const override { return true; }
  bool wasSavedAbsent() const override { return false; }
  double getSavedMin() const override { return value; }
  double getSavedMax() const override { return value; }

  bool setPresent() override { return false; }
  bool setAbsent() override;
  bool setRange(double lo, double hi) override;
  bool setMin(double v) override;
  bool setMax(double v) override;

  void addPresenceListener(SListener* /*listener*/) override {}
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* /*listener*/) override {}

  SIntegerVar* presenceVar() override;
  SLogNetNode* logNetNode() const override;

  const double value;

 private:
  bool conflictOnConstant();
};

// The model's one absent float variable: every narrowing but setPresent is
// a no-op, setPresent a conflict.
class SFloatAbsentVar : public SFloatVar {
 public:
  explicit SFloatAbsentVar(SModel& owner) noexcept : SFloatVar(owner) {}

  void restore() override { clearFlag(sflag::kFailed); }
  std::string print(bool verbose) const override;
  bool isFixed() const override { return true; }

  SFloatKind kind() const override { return SFloatKind::Absent; }
  bool isPresent() const override { return false; }
  bool isAbsent() const override { return true; }
  SFloatRange getRange() const override { return {1.0, -1.0}; }
  double getMin() const override { return 1.0; }
  double getMax() const override { return -1.0; }
  bool isPresenceFixed() const override { return true; }
  bool presenceChanged() const override { return false; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return false; }
  bool wasAbsent() const override { return true; }
  double getLastMin() const override { return 1.0; }
  double getLastMax() const override { return -1.0; }
  bool wasSavedPresent() const override { return false; }
  bool wasSavedAbsent() const override { return true; }
  double getSavedMin() const override { return 1.0; }
  double getSavedMax() const override { return -1.0; }

  bool setPresent() override;
  bool setAbsent() override { return false; }
  bool setRange(double /*lo*/, double /*hi*/) override { return false; }
  bool setMin(double /*v*/) override { return false; }
  bool setMax(double /*v*/) override { return false; }

  void addPresenceListener(SListener* /*listener*/) override {}
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* /*listener*/) override {}

  SIntegerVar* presenceVar() override;
  SLogNetNode* logNetNode() const override;
};

}  // namespace vorlan
