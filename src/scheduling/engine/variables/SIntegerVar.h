// The interface of every integer-valued variable of the engine: range,
// boolean, enumerated, constant and absent variables, and the integer views
// over other variables. Expressions, constraints and the search use it
// without knowing the concrete class.
//
// State: present, absent, [min, max]. Present and not absent: the variable
// takes a value in [min, max]. Absent: it does not exist. Neither: its
// presence is still open. A variable is fixed when absent, or present with
// min == max. Narrowings return true when they changed the variable or
// raised a conflict, false when there was nothing to do.
#pragma once

#include <cstdint>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SLogNetNode;
class SPrecNetNode;

enum class SIntegerKind : std::uint8_t { View = 0, Range = 1, Bool = 2, Enumerated = 3, Constant = 4, Absent = 5 };

class SIntegerVar : public SVar {
 public:
  using SVar::SVar;

  SVarType type() const override { return SVarType::Integer; }

  virtual SIntegerKind kind() const = 0;
  virtual bool isPresent() const = 0;
  virtual bool isAbsent() const = 0;
  virtual SIntRange getRange() const = 0;
  virtual std::int64_t getMin() const = 0;
  virtual std::int64_t getMax() const = 0;
  virtual bool isPresenceFixed() const = 0;
  // Presence decided now and undecided in the last-notified state.
  virtual bool presenceChanged() const = 0;
  virtual bool minChanged() const = 0;
  virtual bool maxChanged() const = 0;
  // The same queries on the last-notified state.
  virtual bool wasPresent() const = 0;
  virtual bool wasAbsent() const = 0;
  virtual bool wasFixed() const = 0;
  virtual std::int64_t getLastMin() const = 0;
  virtual std::int64_t getLastMax() const = 0;
  // The same queries on the saved state.
  virtual bool wasSavedPresent() const = 0;
  virtual bool wasSavedAbsent() const = 0;
  virtual std::int64_t getSavedMin() const = 0;
  virtual std::int64_t getSavedMax() const = 0;

  virtual bool setPresent() = 0;
  virtual bool setAbsent() = 0;
  virtual bool setRange(std::int64_t lo, std::int64_t hi) = 0;
  virtual bool setMin(std::int64_t v) = 0;
  virtual bool setMax(std::int64_t v) = 0;

  // Skipped when the presence is decided.
  virtual void addPresenceListener(SListener* listener) = 0;
  // Both skipped when the variable is fixed.
  virtual void addBoundsListener(SListener* listener) = 0;
  virtual void addFixedListener(SListener* listener) = 0;

  // The 0/1 variable equal to the presence.
  virtual SIntegerVar* presenceVar() = 0;
  // The presence node of the logical network.
  virtual SLogNetNode* logNetNode() const = 0;
  // The precedence-network node, null for classes without one.
  virtual SPrecNetNode* precNetNode() const { return nullptr; }
};

// Integer views (proxyKind): 0 presence of an integer variable, 1 of a float
// variable, 2 to 5 presence, start, end and length of an interval, 6 not,
// 7 x + c, 8 c - x, 9 c * x with c > 0, 10 to 12 a constant present exactly
// when an integer, float or interval variable is.
class SIntegerVarProxy : public SIntegerVar {
 public:
  using SIntegerVar::SIntegerVar;

  SIntegerKind kind() const override { return SIntegerKind::View; }
  virtual int proxyKind() const = 0;
  // The variable viewed.
  virtual SVar* underlying() const = 0;
};

// Throws SError "Variable <verbose print> is not boolean whereas it should
// be." unless the variable is a boolean or its range lies in [0, 1].
bool requireBooleanVar(const SIntegerVar& var);

}  // namespace vorlan
