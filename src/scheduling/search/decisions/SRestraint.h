// Restraints: literals on one variable of the engine model, the branching
// choices, decisions and nogood literals of the nogood search.
//
// A restraint says that an interval or integer variable is present (or
// absent), that a bound of an interval lies in a closed range, that an
// integer variable lies in a closed range, or that an enumerated variable
// takes one of a set of values (or none of them). In any state of the model
// it is true (entailed by the current domain), false (excluded by it) or
// undecided. apply posts it on its variable, refute posts its negation; both
// go through the variable's own narrowings, so a contradiction shows up as
// the model's conflict and a false result.
//
// Ranges are closed, the empty range is stored as [1, -1], and bounds follow
// the engine's conventions for infinities (kSPlusInf, kSMinusInf).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SObject.h"

namespace vorlan::scheduling {

class SWatch;

// The range text of a restraint: " == v" for a single finite value,
// " in lo..hi" for a finite range, " >= lo" or " <= hi" when one bound is
// infinite, and " in lo..hi" in plain numbers when both are.
std::string formatRestraintRange(std::int64_t lo, std::int64_t hi);

class SRestraint {
 public:
  static constexpr std::uint8_t kEntailed = 0x01;
  // The nogood propagation records such a literal without posting its
  // negation.
  static constexpr std::uint8_t kNoApply = 0x02;

  explicit SRestraint(SVar* variable) noexcept : var_(variable) {}
  virtual ~SRestraint() = default;
  SRestraint(const SRestraint&) = delete;
  SRestraint& operator=(const SRestraint&) = delete;

  // Narrows the restraint to the variable's current domain and marks it
  // entailed when the domain already lies inside it.
  virtual void update() {}
  // Posts the restraint; false when the model is (or becomes) in conflict.
  virtual bool apply() = 0;
  // Posts the negation; false when the model is (or becomes) in conflict.
  virtual bool refute() = 0;
  virtual std::string toString() const = 0;
  virtual SVar* var() const { return var_; }
  virtual std::uint32_t width() const = 0;
  // Which variable kind and aspect the restraint concerns (a small code
  // used to sort nogood literals and to file per-variable records).
  virtual std::uint8_t category() const = 0;
  virtual bool isTrue() const = 0;
  virtual bool isFalse() const = 0;
  virtual std::unique_ptr<SRestraint> clone() const = 0;
  // Registers the watch in the variable's listener lists that can change
  // the truth of the restraint.
  virtual void subscribe(SWatch& watch) const = 0;
  virtual bool canMerge(const SRestraint& other) const = 0;
  // Replaces the restraint by its disjunction with other when canMerge
  // allows it; returns what canMerge answered.
  virtual bool merge(const SRestraint& other) = 0;
  virtual bool equals(const SRestraint& other) const = 0;
  // A strict order: by the variable's model index, then per kind.
  virtual bool less(const SRestraint& other) const = 0;
  // True when other implies this restraint.
  virtual bool includes(const SRestraint& other) const = 0;
  // The restraint's class (0 presence, 1 interval range, 2 integer range,
  // 3 enumerated integer): orders restraints of unlike classes on one
  // variable, and answers type tests without a dynamic cast.
  virtual int kindRank() const noexcept = 0;

  bool isEntailed() const noexcept { return (flags & kEntailed) != 0; }
  bool isNoApply() const noexcept { return (flags & kNoApply) != 0; }
  void setNoApply(bool on) noexcept {
    flags = static_cast<std::uint8_t>(on ? (flags | kNoApply) : (flags & ~kNoApply));
  }

  std::uint8_t flags = 0;

 protected:
  void markEntailed() noexcept { flags = static_cast<std::uint8_t>(flags | kEntailed); }
  // Whether the model of the variable is in conflict.
  bool inConflict() const noexcept;

  SVar* var_;
};

class SPresenceRestraint final : public SRestraint {
 public:
  static constexpr int kRank = 0;
  int kindRank() const noexcept override { return kRank; }
  SPresenceRestraint(SVar* variable, bool isPresent) noexcept
      : SRestraint(variable), present(isPresent ? 1 : 0) {}

  void update() override;
  bool apply() override;
  bool refute() override;
  std::string toString() const override;
  std::uint32_t width() const override { return 1; }
  std::uint8_t category() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  std::unique_ptr<SRestraint> clone() const override;
  void subscribe(SWatch& watch) const override;
  bool canMerge(const SRestraint& /*other*/) const override { return false; }
  bool merge(const SRestraint& /*other*/) override { return false; }
  bool equals(const SRestraint& other) const override;
  bool less(const SRestraint& other) const override;
  bool includes(const SRestraint& /*other*/) const override { return false; }

  std::uint8_t present;

 private:
  // Posts presence (true) or absence (false) on the variable.
  bool post(bool makePresent);
};

// Which bound of an interval an SIntervalRangeRestraint concerns.
enum class SIntervalBound : std::uint8_t { Start = 2, End = 3, Length = 4 };

class SIntervalRangeRestraint final : public SRestraint {
 public:
  static constexpr int kRank = 1;
  int kindRank() const noexcept override { return kRank; }
  SIntervalRangeRestraint(SVar* variable, SIntervalBound which, std::int64_t low, std::int64_t high) noexcept;

  void update() override;
  bool apply() override;
  bool refute() override;
  std::string toString() const override;
  std::uint32_t width() const override { return static_cast<std::uint32_t>(hi - lo); }
  std::uint8_t category() const override { return bound == SIntervalBound::Start ? 9 : 10; }
  bool isTrue() const override;
  bool isFalse() const override;
  std::unique_ptr<SRestraint> clone() const override;
  void subscribe(SWatch& watch) const override;
  bool canMerge(const SRestraint& other) const override;
  bool merge(const SRestraint& other) override;
  bool equals(const SRestraint& other) const override;
  bool less(const SRestraint& other) const override;
  bool includes(const SRestraint& other) const override;

  SIntervalBound bound;
  std::int64_t lo;
  std::int64_t hi;

 private:
  // The current range of the bound; false when the variable is not an
  // interval.
  bool domainRange(std::int64_t& min, std::int64_t& max) const;
};

class SIntegerRangeRestraint final : public SRestraint {
 public:
  static constexpr int kRank = 2;
  int kindRank() const noexcept override { return kRank; }
  SIntegerRangeRestraint(SVar* variable, std::int64_t low, std::int64_t high) noexcept;

  void update() override;
  bool apply() override;
  bool refute() override;
  std::string toString() const override;
  std::uint32_t width() const override { return static_cast<std::uint32_t>(hi - lo); }
  std::uint8_t category() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  std::unique_ptr<SRestraint> clone() const override;
  void subscribe(SWatch& watch) const override;
  bool canMerge(const SRestraint& other) const override;
  bool merge(const SRestraint& other) override;
  bool equals(const SRestraint& other) const override;
  bool less(const SRestraint& other) const override;
  bool includes(const SRestraint& other) const override;

  std::int64_t lo;
  std::int64_t hi;
};

class SIntegerEnumRestraint final : public SRestraint {
 public:
  static constexpr int kRank = 3;
  int kindRank() const noexcept override { return kRank; }
  // Every value of [low, high] within the variable's current [min, max]; an
  // empty [low, high] is kept as the set's range.
  SIntegerEnumRestraint(SVar* variable, std::int64_t low, std::int64_t high, bool isNegated);

  void update() override;
  bool apply() override;
  bool refute() override;
  std::string toString() const override;
  std::uint32_t width() const override;
  std::uint8_t category() const override { return 8; }
  bool isTrue() const override;
  bool isFalse() const override;
  std::unique_ptr<SRestraint> clone() const override;
  void subscribe(SWatch& watch) const override;
  // Mergeable with an enumerated restraint on the same variable, and with an
  // integer range restraint on it whose range an enumerated set can hold.
  bool canMerge(const SRestraint& other) const override;
  // The exact disjunction: x in S or x in T is x in S u T; x in S or x not
  // in T is x not in T \ S; x not in S or x not in T is x not in S n T.
  bool merge(const SRestraint& other) override;
  bool equals(const SRestraint& other) const override;
  bool less(const SRestraint& other) const override;
  bool includes(const SRestraint& other) const override;

  // True when the restraint holds for the variable taking value v.
  bool holdsFor(std::int64_t v) const noexcept { return values.contains(v) != (negated != 0); }

  SEnumDomain values;
  std::uint8_t negated;
};

}  // namespace vorlan::scheduling
