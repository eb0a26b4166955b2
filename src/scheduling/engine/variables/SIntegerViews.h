// Integer views: integer variables without a domain of their own.
//
// A view shows another variable through a fixed transformation (the
// presence of a variable, 1 - x, x + c, c - x, c * x, or the constant c
// present exactly when y is), so that the transformed value can be handed to
// any consumer of SIntegerVar without a new variable and a constraint. Every
// query reads the underlying variable and transforms the answer; every
// narrowing is transformed back and passed to the underlying variable; every
// subscription goes to the underlying variable's lists, so the listeners of a
// view run when the underlying variable notifies. Views keep no state: save,
// restore and notification leave them untouched, and they are always
// consistent with what they view. They are objects of the model's store,
// never listed in a typed variable list, and they raise no conflict of their
// own (setAbsent on a presence view aside, which fails the view itself).
//
// Arithmetic stays in the saturating value space: sums and products that
// leave the finite range become +oo (INT64_MAX) or -oo (-INT64_MAX), the
// infinities are kept, and the undefined value INT64_MIN never comes out of
// defined operands.
//
// Construction checks what makes a view meaningful and throws SError before
// anything is built: the not view needs a boolean variable or one whose
// range lies in [0, 1]; x + c and c - x need a finite c; c * x needs a
// finite c >= 1; the optional constant needs a defined c. Each class has a
// static create(model, ...) that constructs and registers the view in the
// model (the factories that choose whether a view is needed at all build on
// them).
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"

namespace vorlan {

class SIntervalVar;

// The shared parts of every view of this file: no life cycle of its own,
// lazy listeners of the viewed variable, no precedence node.
class SIntegerViewBase : public SIntegerVarProxy {
 public:
  SIntegerViewBase(SModel& model, SVar& viewed) noexcept : SIntegerVarProxy(model), viewed_(&viewed) {}

  bool isDynamic() const final { return false; }
  // A view keeps no state; only the failed mark of a presence view's own
  // conflict has to go.
  void restore() final { clearFlag(sflag::kFailed); }
  void addLazyListener(SListener* listener) final { viewed_->addLazyListener(listener); }
  const SListenerList& lazyListeners() const final { return viewed_->lazyListeners(); }
  SVar* underlying() const final { return viewed_; }
  bool isNotifying() const final { return viewed_->isNotifying(); }
  SPrecNetNode* precNetNode() const override { return nullptr; }

 protected:
  // "v", the object id and the run of spaces that aligns verbose prints.
  std::string verboseHead() const;

 private:
  SVar* viewed_;
};

// ---------------------------------------------------------------------------
// Presence views: 1 when the viewed variable is present, 0 when absent.

class SIntegerVarProxyPresence : public SIntegerViewBase {
 public:
  using SIntegerViewBase::SIntegerViewBase;

  bool isPresent() const final { return true; }
  bool isAbsent() const final { return false; }
  bool isPresenceFixed() const final { return true; }
  bool presenceChanged() const final { return false; }
  bool wasPresent() const final { return true; }
  bool wasAbsent() const final { return false; }
  bool wasSavedPresent() const final { return true; }
  bool wasSavedAbsent() const final { return false; }
  bool setPresent() final { return false; }
  // The presence of a presence is 1: asking for 0 is a conflict on the view.
  bool setAbsent() final;
  void addPresenceListener(SListener* /*listener*/) final {}
  // The model's integer constant 1.
  SIntegerVar* presenceVar() final;
  // The logical network's fixed true node.
  SLogNetNode* logNetNode() const final;
};

// The presence view over a variable X of the integer, float or interval
// family (all answer the same presence queries).
template <class X>
class SIntegerVarProxyPresenceOf : public SIntegerVarProxyPresence {
 public:
  SIntegerVarProxyPresenceOf(SModel& model, X& x) noexcept : SIntegerVarProxyPresence(model, x), x_(&x) {}

  X& viewed() const noexcept { return *x_; }

  bool isFixed() const final { return x_->isPresenceFixed(); }
  SIntRange getRange() const final;
  std::int64_t getMin() const final { return x_->isPresent() ? 1 : 0; }
  std::int64_t getMax() const final { return x_->isAbsent() ? 0 : 1; }
  bool minChanged() const final { return x_->isPresent() != x_->wasPresent(); }
  bool maxChanged() const final { return x_->isAbsent() != x_->wasAbsent(); }
  bool wasFixed() const final { return x_->wasPresent() || x_->wasAbsent(); }
  std::int64_t getLastMin() const final { return x_->wasPresent() ? 1 : 0; }
  std::int64_t getLastMax() const final { return x_->wasAbsent() ? 0 : 1; }
  std::int64_t getSavedMin() const final { return x_->wasSavedPresent() ? 1 : 0; }
  std::int64_t getSavedMax() const final { return x_->wasSavedAbsent() ? 0 : 1; }
  // A bound of 1 or more makes x present; 2 or more also absent (so x fails).
  bool setMin(std::int64_t v) final;
  // A bound of 0 or less makes x absent; -1 or less also present.
  bool setMax(std::int64_t v) final;
  bool setRange(std::int64_t lo, std::int64_t hi) final;
  // The view changes exactly when x's presence is decided.
  void addBoundsListener(SListener* listener) final { x_->addPresenceListener(listener); }
  void addFixedListener(SListener* listener) final { x_->addFixedListener(listener); }
  // "presence(" x ")" verbose, "p_" x short.
  std::string print(bool verbose) const final;

 private:
  X* x_;
};

extern template class SIntegerVarProxyPresenceOf<SIntegerVar>;
extern template class SIntegerVarProxyPresenceOf<SFloatVar>;

class SIntegerVarProxyIntegerPresence final : public SIntegerVarProxyPresenceOf<SIntegerVar> {
 public:
  SIntegerVarProxyIntegerPresence(SModel& model, SIntegerVar& x) noexcept : SIntegerVarProxyPresenceOf(model, x) {}
  int proxyKind() const override { return 0; }
  static SIntegerVarProxyIntegerPresence* create(SModel& model, SIntegerVar& x);
};

class SIntegerVarProxyFloatPresence final : public SIntegerVarProxyPresenceOf<SFloatVar> {
 public:
  SIntegerVarProxyFloatPresence(SModel& model, SFloatVar& x) noexcept : SIntegerVarProxyPresenceOf(model, x) {}
  int proxyKind() const override { return 1; }
  static SIntegerVarProxyFloatPresence* create(SModel& model, SFloatVar& x);
};

// ---------------------------------------------------------------------------
// Arithmetic views over an integer variable x: presence, fixedness and the
// subscriptions are x's; the bounds are transformed.

class SIntegerVarProxyArith : public SIntegerViewBase {
 public:
  SIntegerVarProxyArith(SModel& model, SIntegerVar& x) noexcept : SIntegerViewBase(model, x), x_(&x) {}

  SIntegerVar& viewed() const noexcept { return *x_; }

  bool isFixed() const final { return x_->isFixed(); }
  bool isPresent() const final { return x_->isPresent(); }
  bool isAbsent() const final { return x_->isAbsent(); }
  bool isPresenceFixed() const final { return x_->isPresenceFixed(); }
  bool presenceChanged() const final { return x_->presenceChanged(); }
  bool wasPresent() const final { return x_->wasPresent(); }
  bool wasAbsent() const final { return x_->wasAbsent(); }
  bool wasFixed() const final { return x_->wasFixed(); }
  bool wasSavedPresent() const final { return x_->wasSavedPresent(); }
  bool wasSavedAbsent() const final { return x_->wasSavedAbsent(); }
  bool setPresent() final { return x_->setPresent(); }
  bool setAbsent() final { return x_->setAbsent(); }
  void addPresenceListener(SListener* listener) final { x_->addPresenceListener(listener); }
  void addBoundsListener(SListener* listener) final { x_->addBoundsListener(listener); }
  void addFixedListener(SListener* listener) final { x_->addFixedListener(listener); }
  SIntegerVar* presenceVar() final { return x_->presenceVar(); }
  SLogNetNode* logNetNode() const final { return x_->logNetNode(); }

 protected:
  SIntegerVar* x_;
};

// 1 - x over a 0/1 variable x.
class SIntegerBoolVarProxyNot final : public SIntegerVarProxyArith {
 public:
  // Throws SError "Variable <x verbose> is not boolean whereas it should be."
  // unless x is a boolean variable or its range lies in [0, 1].
  SIntegerBoolVarProxyNot(SModel& model, SIntegerVar& x);
  static SIntegerBoolVarProxyNot* create(SModel& model, SIntegerVar& x);

  int proxyKind() const override { return 6; }
  SIntRange getRange() const override;
  std::int64_t getMin() const override;
  std::int64_t getMax() const override;
  bool minChanged() const override { return x_->maxChanged(); }
  bool maxChanged() const override { return x_->minChanged(); }
  std::int64_t getLastMin() const override;
  std::int64_t getLastMax() const override;
  std::int64_t getSavedMin() const override;
  std::int64_t getSavedMax() const override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  std::string print(bool verbose) const override;
};

// x + c for a finite c.
class SIntegerVarProxyCstPlus final : public SIntegerVarProxyArith {
 public:
  // Throws SError unless c is finite.
  SIntegerVarProxyCstPlus(SModel& model, SIntegerVar& x, std::int64_t c);
  static SIntegerVarProxyCstPlus* create(SModel& model, SIntegerVar& x, std::int64_t c);

  std::int64_t constant() const noexcept { return c_; }
  int proxyKind() const override { return 7; }
  SIntRange getRange() const override;
  std::int64_t getMin() const override;
  std::int64_t getMax() const override;
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  std::int64_t getLastMin() const override;
  std::int64_t getLastMax() const override;
  std::int64_t getSavedMin() const override;
  std::int64_t getSavedMax() const override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  std::string print(bool verbose) const override;

 private:
  std::int64_t c_;
};

// True when x, or the variable under x when x is a constant shift, has a
// node in the precedence network: then an expression over x gets a node too.
inline bool hasPrecNetNodeThroughShift(const SIntegerVar& x) {
  if (x.precNetNode() != nullptr) return true;
  const auto* plus = dynamic_cast<const SIntegerVarProxyCstPlus*>(&x);
  return plus != nullptr && plus->viewed().precNetNode() != nullptr;
}

// c - x for a finite c.
class SIntegerVarProxyCstMinus final : public SIntegerVarProxyArith {
 public:
  // Throws SError unless c is finite.
  SIntegerVarProxyCstMinus(SModel& model, std::int64_t c, SIntegerVar& x);
  static SIntegerVarProxyCstMinus* create(SModel& model, std::int64_t c, SIntegerVar& x);

  std::int64_t constant() const noexcept { return c_; }
  int proxyKind() const override { return 8; }
  SIntRange getRange() const override;
  std::int64_t getMin() const override;
  std::int64_t getMax() const override;
  bool minChanged() const override { return x_->maxChanged(); }
  bool maxChanged() const override { return x_->minChanged(); }
  std::int64_t getLastMin() const override;
  std::int64_t getLastMax() const override;
  std::int64_t getSavedMin() const override;
  std::int64_t getSavedMax() const override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  std::string print(bool verbose) const override;

 private:
  std::int64_t c_;
};

// c * x for a finite c >= 1.
class SIntegerVarProxyPosCstTimes final : public SIntegerVarProxyArith {
 public:
  // Throws SError unless 1 <= c < +oo.
  SIntegerVarProxyPosCstTimes(SModel& model, std::int64_t c, SIntegerVar& x);
  static SIntegerVarProxyPosCstTimes* create(SModel& model, std::int64_t c, SIntegerVar& x);

  std::int64_t constant() const noexcept { return c_; }
  int proxyKind() const override { return 9; }
  SIntRange getRange() const override;
  std::int64_t getMin() const override;
  std::int64_t getMax() const override;
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  std::int64_t getLastMin() const override;
  std::int64_t getLastMax() const override;
  std::int64_t getSavedMin() const override;
  std::int64_t getSavedMax() const override;
  // Narrowings pass x the exact integer preimage: the least x with
  // c * x >= v, the greatest x with c * x <= v.
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  std::string print(bool verbose) const override;

 private:
  std::int64_t c_;
};

// ---------------------------------------------------------------------------
// The constant c, present exactly when y is (y an integer, float or interval
// variable; the interval instance is declared with the interval views).

template <class T>
class SIntegerVarProxyOptionalCst final : public SIntegerViewBase {
 public:
  // Throws SError when c is the undefined value.
  SIntegerVarProxyOptionalCst(SModel& model, T& y, std::int64_t c);
  static SIntegerVarProxyOptionalCst* create(SModel& model, T& y, std::int64_t c);

  T& viewed() const noexcept { return *y_; }
  std::int64_t constant() const noexcept { return c_; }

  int proxyKind() const override;
  bool isFixed() const override { return y_->isPresenceFixed(); }
  bool isPresent() const override { return y_->isPresent(); }
  bool isAbsent() const override { return y_->isAbsent(); }
  bool isPresenceFixed() const override { return y_->isPresenceFixed(); }
  bool presenceChanged() const override { return y_->presenceChanged(); }
  bool wasPresent() const override { return y_->wasPresent(); }
  bool wasAbsent() const override { return y_->wasAbsent(); }
  bool wasFixed() const override { return y_->wasPresent() || y_->wasAbsent(); }
  bool wasSavedPresent() const override { return y_->wasSavedPresent(); }
  bool wasSavedAbsent() const override { return y_->wasSavedAbsent(); }
  SIntRange getRange() const override { return {c_, c_}; }
  std::int64_t getMin() const override { return c_; }
  std::int64_t getMax() const override { return c_; }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  std::int64_t getLastMin() const override { return c_; }
  std::int64_t getLastMax() const override { return c_; }
  std::int64_t getSavedMin() const override { return c_; }
  std::int64_t getSavedMax() const override { return c_; }
  bool setPresent() override { return y_->setPresent(); }
  bool setAbsent() override { return y_->setAbsent(); }
  // A bound that excludes c leaves y only absence.
  bool setRange(std::int64_t lo, std::int64_t hi) override;
  bool setMin(std::int64_t v) override;
  bool setMax(std::int64_t v) override;
  void addPresenceListener(SListener* listener) override { y_->addPresenceListener(listener); }
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* listener) override { y_->addFixedListener(listener); }
  SIntegerVar* presenceVar() override { return y_->presenceVar(); }
  SLogNetNode* logNetNode() const override { return nullptr; }
  // "optional(" y "," c ")" in both forms.
  std::string print(bool verbose) const override;

 private:
  T* y_;
  std::int64_t c_;
};

extern template class SIntegerVarProxyOptionalCst<SIntegerVar>;
extern template class SIntegerVarProxyOptionalCst<SFloatVar>;

}  // namespace vorlan
