// Float views: float variables without a domain of their own that show
// another variable through a fixed transformation (an integer variable as a
// double, x + c, -x, c * x with c > 0, and a constant present exactly when
// another variable is).
//
// Queries read the underlying variable and transform the answer; narrowings
// are transformed back and handed to it; listeners subscribe to its lists,
// so a view's listeners run when the underlying variable is notified. Views
// keep no state: save, restore and notification leave them untouched.
//
// Upper bounds are computed as the negation of a computation on negated
// operands (-(-a - c), -(-c * a), -(v / -c)): when the floating-point unit
// rounds toward minus infinity, lower bounds then round down and upper
// bounds up, and under the default rounding both forms are equal. The source
// is compiled with -frounding-math so that the compiler keeps those forms.
//
// A narrowing with a NaN bound changes nothing through any view, as on a
// float range variable: a NaN end of a range is read as no bound at all.
#pragma once

#include <string>
#include <type_traits>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"

namespace vorlan {

class SModel;

// What every float view shares: the underlying variable's lazy list, no
// state of its own, no defining expression.
class SFloatViewBase : public SFloatVarProxy {
 public:
  SFloatViewBase(SModel& owner, SVar& viewed) noexcept : SFloatVarProxy(owner), viewed_(&viewed) {}

  void addLazyListener(SListener* listener) override { viewed_->addLazyListener(listener); }
  const SListenerList& lazyListeners() const override { return viewed_->lazyListeners(); }
  SVar* underlying() const override { return viewed_; }
  bool isNotifying() const override { return viewed_->isNotifying(); }

 private:
  SVar* viewed_;
};

// An integer variable x read as a double: the integer infinities become the
// IEEE infinities. Narrowings round inward to integers.
class SFloatVarProxyCastInteger final : public SFloatViewBase {
 public:
  SFloatVarProxyCastInteger(SModel& owner, SIntegerVar& x) noexcept : SFloatViewBase(owner, x), x_(&x) {}

  int proxyKind() const override { return 0; }
  std::string print(bool verbose) const override;
  bool isFixed() const override { return x_->isFixed(); }

  bool isPresent() const override { return x_->isPresent(); }
  bool isAbsent() const override { return x_->isAbsent(); }
  SFloatRange getRange() const override;
  double getMin() const override;
  double getMax() const override;
  bool isPresenceFixed() const override { return x_->isPresenceFixed(); }
  bool presenceChanged() const override { return x_->presenceChanged(); }
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  bool wasPresent() const override { return x_->wasPresent(); }
  bool wasAbsent() const override { return x_->wasAbsent(); }
  double getLastMin() const override;
  double getLastMax() const override;
  bool wasSavedPresent() const override { return x_->wasSavedPresent(); }
  bool wasSavedAbsent() const override { return x_->wasSavedAbsent(); }
  double getSavedMin() const override;
  double getSavedMax() const override;

  bool setPresent() override { return x_->setPresent(); }
  bool setAbsent() override { return x_->setAbsent(); }
  // [lo, hi] rounded inward with the tolerance 1e-6 (ceil(lo - 1e-6),
  // floor(hi + 1e-6)); an empty pair empties x.
  bool setRange(double lo, double hi) override;
  // Exact rounding (ceil, floor); beyond +-2^63 the integer infinities.
  bool setMin(double v) override;
  bool setMax(double v) override;

  void addPresenceListener(SListener* listener) override { x_->addPresenceListener(listener); }
  void addBoundsListener(SListener* listener) override { x_->addBoundsListener(listener); }
  void addFixedListener(SListener* listener) override { x_->addFixedListener(listener); }

  SIntegerVar* presenceVar() override { return x_->presenceVar(); }
  SLogNetNode* logNetNode() const override { return x_->logNetNode(); }

 private:
  SIntegerVar* x_;
};

// What the three arithmetic views over a float variable x share:
// presence, fixedness and subscriptions are x's.
class SFloatArithmeticView : public SFloatViewBase {
 public:
  SFloatArithmeticView(SModel& owner, SFloatVar& x) noexcept : SFloatViewBase(owner, x), x_(&x) {}

  bool isFixed() const override { return x_->isFixed(); }
  bool isPresent() const override { return x_->isPresent(); }
  bool isAbsent() const override { return x_->isAbsent(); }
  bool isPresenceFixed() const override { return x_->isPresenceFixed(); }
  bool presenceChanged() const override { return x_->presenceChanged(); }
  bool wasPresent() const override { return x_->wasPresent(); }
  bool wasAbsent() const override { return x_->wasAbsent(); }
  bool wasSavedPresent() const override { return x_->wasSavedPresent(); }
  bool wasSavedAbsent() const override { return x_->wasSavedAbsent(); }

  bool setPresent() override { return x_->setPresent(); }
  bool setAbsent() override { return x_->setAbsent(); }

  void addPresenceListener(SListener* listener) override { x_->addPresenceListener(listener); }
  void addBoundsListener(SListener* listener) override { x_->addBoundsListener(listener); }
  void addFixedListener(SListener* listener) override { x_->addFixedListener(listener); }

  SIntegerVar* presenceVar() override { return x_->presenceVar(); }
  SLogNetNode* logNetNode() const override { return x_->logNetNode(); }

 protected:
  SFloatVar* x_;
};

// x + c, c finite.
class SFloatVarProxyCstPlus final : public SFloatArithmeticView {
 public:
  SFloatVarProxyCstPlus(SModel& owner, SFloatVar& x, double c) noexcept : SFloatArithmeticView(owner, x), c_(c) {}

  int proxyKind() const override { return 1; }
  std::string print(bool verbose) const override;
  double constant() const noexcept { return c_; }

  SFloatRange getRange() const override;
  double getMin() const override { return lowerOf(x_->getMin()); }
  double getMax() const override { return upperOf(x_->getMax()); }
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  double getLastMin() const override { return lowerOf(x_->getLastMin()); }
  double getLastMax() const override { return upperOf(x_->getLastMax()); }
  double getSavedMin() const override { return lowerOf(x_->getSavedMin()); }
  double getSavedMax() const override { return upperOf(x_->getSavedMax()); }

  bool setRange(double lo, double hi) override;
  bool setMin(double v) override;
  bool setMax(double v) override;

 private:
  double lowerOf(double a) const noexcept;
  double upperOf(double b) const noexcept;

  double c_;
};

// -x.
class SFloatVarProxyMinus final : public SFloatArithmeticView {
 public:
  SFloatVarProxyMinus(SModel& owner, SFloatVar& x) noexcept : SFloatArithmeticView(owner, x) {}

  int proxyKind() const override { return 2; }
  std::string print(bool verbose) const override;

  SFloatRange getRange() const override;
  double getMin() const override { return -x_->getMax(); }
  double getMax() const override { return -x_->getMin(); }
  bool minChanged() const override { return x_->maxChanged(); }
  bool maxChanged() const override { return x_->minChanged(); }
  double getLastMin() const override { return -x_->getLastMax(); }
  double getLastMax() const override { return -x_->getLastMin(); }
  double getSavedMin() const override { return -x_->getSavedMax(); }
  double getSavedMax() const override { return -x_->getSavedMin(); }

  bool setRange(double lo, double hi) override { return x_->setRange(-hi, -lo); }
  bool setMin(double v) override { return x_->setMax(-v); }
  bool setMax(double v) override { return x_->setMin(-v); }
};

// c * x, c finite and positive.
class SFloatVarProxyPosCstTimes final : public SFloatArithmeticView {
 public:
  SFloatVarProxyPosCstTimes(SModel& owner, SFloatVar& x, double c) noexcept
      : SFloatArithmeticView(owner, x), c_(c) {}

  int proxyKind() const override { return 3; }
  std::string print(bool verbose) const override;
  double constant() const noexcept { return c_; }

  SFloatRange getRange() const override;
  double getMin() const override { return lowerOf(x_->getMin()); }
  double getMax() const override { return upperOf(x_->getMax()); }
  bool minChanged() const override { return x_->minChanged(); }
  bool maxChanged() const override { return x_->maxChanged(); }
  double getLastMin() const override { return lowerOf(x_->getLastMin()); }
  double getLastMax() const override { return upperOf(x_->getLastMax()); }
  double getSavedMin() const override { return lowerOf(x_->getSavedMin()); }
  double getSavedMax() const override { return upperOf(x_->getSavedMax()); }

  bool setRange(double lo, double hi) override;
  bool setMin(double v) override;
  bool setMax(double v) override;

 private:
  double lowerOf(double a) const noexcept;
  double upperOf(double b) const noexcept;

  double c_;
};

// The constant c, present exactly when y is (T is SIntegerVar or
// SFloatVar). A narrowing that excludes c makes y absent.
template <class T>
class SFloatVarProxyOptionalCst final : public SFloatViewBase {
 public:
  SFloatVarProxyOptionalCst(SModel& owner, T& y, double c) noexcept : SFloatViewBase(owner, y), y_(&y), c_(c) {}

  int proxyKind() const override { return std::is_same_v<T, SIntegerVar> ? 4 : 5; }
  std::string print(bool verbose) const override;
  double constant() const noexcept { return c_; }
  bool isFixed() const override { return y_->isPresenceFixed(); }

  bool isPresent() const override { return y_->isPresent(); }
  bool isAbsent() const override { return y_->isAbsent(); }
  SFloatRange getRange() const override;
  double getMin() const override { return c_; }
  double getMax() const override { return c_; }
  bool isPresenceFixed() const override { return y_->isPresenceFixed(); }
  bool presenceChanged() const override { return y_->presenceChanged(); }
  bool minChanged() const override { return false; }
  bool maxChanged() const override { return false; }
  bool wasPresent() const override { return y_->wasPresent(); }
  bool wasAbsent() const override { return y_->wasAbsent(); }
  double getLastMin() const override { return c_; }
  double getLastMax() const override { return c_; }
  bool wasSavedPresent() const override { return y_->wasSavedPresent(); }
  bool wasSavedAbsent() const override { return y_->wasSavedAbsent(); }
  double getSavedMin() const override { return c_; }
  double getSavedMax() const override { return c_; }

  bool setPresent() override { return y_->setPresent(); }
  bool setAbsent() override { return y_->setAbsent(); }
  bool setRange(double lo, double hi) override;
  bool setMin(double v) override;
  bool setMax(double v) override;

  void addPresenceListener(SListener* listener) override { y_->addPresenceListener(listener); }
  void addBoundsListener(SListener* /*listener*/) override {}
  void addFixedListener(SListener* listener) override { y_->addFixedListener(listener); }

  SIntegerVar* presenceVar() override { return y_->presenceVar(); }
  SLogNetNode* logNetNode() const override { return nullptr; }

 private:
  T* y_;
  double c_;
};

extern template class SFloatVarProxyOptionalCst<SIntegerVar>;
extern template class SFloatVarProxyOptionalCst<SFloatVar>;

// --- creation ----------------------------------------------------------------
// Each returns a variable of the model: x itself when the transformation is
// the identity, else a new view stored in the model's object list. A view
// that would be undefined somewhere is refused with SError.

// x read as a double.
SFloatVar* makeFloatCastView(SModel& model, SIntegerVar& x);
// x + c; x itself for c == 0; c NaN or infinite: SError.
SFloatVar* makeFloatPlusView(SModel& model, SFloatVar& x, double c);
// -x.
SFloatVar* makeFloatMinusView(SModel& model, SFloatVar& x);
// c * x; x itself for c == 1; c NaN, infinite or not positive: SError.
SFloatVar* makeFloatPosTimesView(SModel& model, SFloatVar& x, double c);
// The constant c present exactly when y is: the model's float constant c
// when y is present, its absent float variable when y is absent, else a view.
SFloatVar* makeOptionalFloatConstant(SModel& model, SIntegerVar& y, double c);
SFloatVar* makeOptionalFloatConstant(SModel& model, SFloatVar& y, double c);

}  // namespace vorlan
