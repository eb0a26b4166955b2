// The decisions of a dive: each names one open aspect of one engine
// variable (presence, value, start, end, list head) or, last of all, the
// completion of the remaining list and set variables.
//
// A decision does not branch by itself: it tells what it is about, whether
// it is settled already, and how it prints. The executors settle it. The
// decision graph owns the decisions once the builder has handed them over.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {
class SFloatVar;
class SIntegerVar;
class SIntervalCouplingExpr;
class SIntervalVar;
class SListVar;
class SModel;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

struct SDecNode;

enum class SDecKind : std::uint8_t {
  IntegerPresence,
  IntegerValue,
  FloatPresence,
  FloatValue,
  IntervalPresence,
  IntervalStart,
  IntervalEnd,
  IntervalCoupling,
  ListHead,
  FixSoft,
};

class SDec {
 public:
  static constexpr std::uint8_t kDone = 0x01;

  virtual ~SDec() = default;
  SDec(const SDec&) = delete;
  SDec& operator=(const SDec&) = delete;

  // Clears done (and the fix-soft decision's completed flag).
  virtual void reset() { flags = static_cast<std::uint8_t>(flags & ~kDone); }
  // The decided aspect is settled in the model's current state.
  virtual bool isFixed() const = 0;
  // Runs the lazy propagation still pending on the variable.
  virtual void refresh(SModel& model);
  // "d<index>"; with detail, spaces aligning every index up to maxIndex and
  // the kind's text ("S_v12", "SE_v12", "E_v12", "P_v3", "V_v3", "H_v7=2",
  // "FS").
  std::string toString(bool detail, std::uint32_t maxIndex) const;

  SDecKind kind() const noexcept { return kind_; }
  bool isPresence() const noexcept {
    return kind_ == SDecKind::IntegerPresence || kind_ == SDecKind::FloatPresence ||
           kind_ == SDecKind::IntervalPresence;
  }
  bool isValue() const noexcept { return kind_ == SDecKind::IntegerValue || kind_ == SDecKind::FloatValue; }
  bool isInteger() const noexcept { return kind_ == SDecKind::IntegerPresence || kind_ == SDecKind::IntegerValue; }
  bool isIntegerPresence() const noexcept { return kind_ == SDecKind::IntegerPresence; }
  bool isIntegerValue() const noexcept { return kind_ == SDecKind::IntegerValue; }
  bool isFloat() const noexcept { return kind_ == SDecKind::FloatPresence || kind_ == SDecKind::FloatValue; }
  bool isFloatPresence() const noexcept { return kind_ == SDecKind::FloatPresence; }
  bool isFloatValue() const noexcept { return kind_ == SDecKind::FloatValue; }
  bool isInterval() const noexcept {
    return kind_ == SDecKind::IntervalPresence || kind_ == SDecKind::IntervalStart || kind_ == SDecKind::IntervalEnd ||
           kind_ == SDecKind::IntervalCoupling;
  }
  bool isIntervalPresence() const noexcept { return kind_ == SDecKind::IntervalPresence; }
  // Plain start decisions and coupling decisions (which decide the start of
  // a coupled slot's result together with its candidate).
  bool isStart() const noexcept { return kind_ == SDecKind::IntervalStart || kind_ == SDecKind::IntervalCoupling; }
  bool isEnd() const noexcept { return kind_ == SDecKind::IntervalEnd; }
  // A start decision that settles the whole interval.
  bool isStartEnd() const noexcept { return isStart() && fixesEnd != 0; }
  bool isCoupling() const noexcept { return kind_ == SDecKind::IntervalCoupling; }
  bool isCouplingStartEnd() const noexcept { return isCoupling() && fixesEnd != 0; }
  bool isCouplingStart() const noexcept { return isCoupling(); }
  bool isList() const noexcept { return kind_ == SDecKind::ListHead; }
  bool isListHead() const noexcept { return kind_ == SDecKind::ListHead; }
  bool isFixSoft() const noexcept { return kind_ == SDecKind::FixSoft; }

  SIntegerVar* integerVar() const noexcept;
  SFloatVar* floatVar() const noexcept;
  SIntervalVar* intervalVar() const noexcept;
  SListVar* listVar() const noexcept;

  bool isDone() const noexcept { return (flags & kDone) != 0; }
  void setDone() noexcept { flags = static_cast<std::uint8_t>(flags | kDone); }

  SDecNode* node = nullptr;
  // Position in the list that owns the decision.
  std::uint32_t index = 0;
  std::uint8_t flags = 0;
  // Start decisions: the decision also fixes the end (set by contraction).
  std::uint8_t fixesEnd = 0;
  // Fix-soft decision: the executor has completed the lists and sets.
  std::uint8_t completed = 0;
  // List-head decisions: the element ranked next.
  std::uint32_t element = 0;
  SVar* variable = nullptr;

 protected:
  SDec(SDecKind kind, SVar* var) noexcept : variable(var), kind_(kind) {}

 private:
  SDecKind kind_;
};

class SIntegerPDec final : public SDec {
 public:
  explicit SIntegerPDec(SIntegerVar* var) noexcept;
  bool isFixed() const override;
};

class SIntegerVDec final : public SDec {
 public:
  explicit SIntegerVDec(SIntegerVar* var) noexcept;
  bool isFixed() const override;
};

class SFloatPDec final : public SDec {
 public:
  explicit SFloatPDec(SFloatVar* var) noexcept;
  bool isFixed() const override;
};

class SFloatVDec final : public SDec {
 public:
  explicit SFloatVDec(SFloatVar* var) noexcept;
  bool isFixed() const override;
};

class SIntervalPDec final : public SDec {
 public:
  explicit SIntervalPDec(SIntervalVar* var) noexcept;
  bool isFixed() const override;
};

class SIntervalSDec final : public SDec {
 public:
  explicit SIntervalSDec(SIntervalVar* var) noexcept;
  bool isFixed() const override;
};

class SIntervalEDec final : public SDec {
 public:
  explicit SIntervalEDec(SIntervalVar* var) noexcept;
  bool isFixed() const override;
};

// The start of the result interval of one slot of a coupling, and which
// candidate takes the slot: settled once the slot is no longer open and the
// start rule of SIntervalSDec holds for the result. The contraction may hand
// it a plain start decision's interval as its variable.
class SIntervalCouplingDec final : public SDec {
 public:
  SIntervalCouplingDec(SIntervalCouplingExpr* coupling, std::uint32_t position) noexcept;
  bool isFixed() const override;
  // The slot's open-candidate count is positive.
  bool isSlotOpen() const;

  SIntervalCouplingExpr* coupling;
  std::uint32_t position;
};

class SListHDec final : public SDec {
 public:
  SListHDec(SListVar* var, std::uint32_t element) noexcept;
  bool isFixed() const override;
};

class SFixSoftDec final : public SDec {
 public:
  SFixSoftDec() noexcept : SDec(SDecKind::FixSoft, nullptr) {}
  void reset() override {
    SDec::reset();
    completed = 0;
  }
  bool isFixed() const override { return completed != 0; }
  void refresh(SModel&) override {}
};

}  // namespace vorlan::scheduling
