// The interface of every float-valued variable of the engine: range,
// constant and absent variables and the float views. Bounds are doubles with
// the IEEE infinities; a variable is fixed when absent, or present with a
// range narrower than its tolerance.
#pragma once

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SIntegerVar;
class SLogNetNode;

enum class SFloatKind : std::uint8_t { View = 0, Range = 1, Constant = 2, Absent = 3 };

class SFloatVar : public SVar {
 public:
  using SVar::SVar;

  SVarType type() const override { return SVarType::Float; }

  virtual SFloatKind kind() const = 0;
  virtual bool isPresent() const = 0;
  virtual bool isAbsent() const = 0;
  virtual SFloatRange getRange() const = 0;
  virtual double getMin() const = 0;
  virtual double getMax() const = 0;
  virtual bool isPresenceFixed() const = 0;
  virtual bool presenceChanged() const = 0;
  virtual bool minChanged() const = 0;
  virtual bool maxChanged() const = 0;
  virtual bool wasPresent() const = 0;
  virtual bool wasAbsent() const = 0;
  virtual double getLastMin() const = 0;
  virtual double getLastMax() const = 0;
  virtual bool wasSavedPresent() const = 0;
  virtual bool wasSavedAbsent() const = 0;
  virtual double getSavedMin() const = 0;
  virtual double getSavedMax() const = 0;

  virtual bool setPresent() = 0;
  virtual bool setAbsent() = 0;
  virtual bool setRange(double lo, double hi) = 0;
  virtual bool setMin(double v) = 0;
  virtual bool setMax(double v) = 0;

  virtual void addPresenceListener(SListener* listener) = 0;
  virtual void addBoundsListener(SListener* listener) = 0;
  virtual void addFixedListener(SListener* listener) = 0;

  virtual SIntegerVar* presenceVar() = 0;
  virtual SLogNetNode* logNetNode() const = 0;
};

// Float views (proxyKind): 0 cast of an integer variable, 1 x + c, 2 -x,
// 3 c * x with c > 0, 4 and 5 a constant present exactly when an integer or
// a float variable is.
class SFloatVarProxy : public SFloatVar {
 public:
  using SFloatVar::SFloatVar;

  SFloatKind kind() const override { return SFloatKind::View; }
  virtual int proxyKind() const = 0;
  virtual SVar* underlying() const = 0;
};

}  // namespace vorlan
