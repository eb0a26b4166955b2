// Integer views of an interval variable: its start, its end, its length and
// its presence as a 0/1 value.
//
// A view holds no domain: queries read the interval's current,
// last-notified or saved domain, narrowings are passed to the interval's
// own operations (so they queue and notify the interval), and subscriptions
// go into the interval's listener lists (so the interval's notification
// calls them). A part (start, end or length) is fixed when the interval is
// absent, or present with that part's min equal to its max. Each interval
// has at most one view of each kind, cached in the interval.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan {

enum class SIntervalPart : std::uint8_t { Start = 0, End = 1, Length = 2 };

// The shared body of the start, end and length views.
template <SIntervalPart P>
class SIntegerVarProxyIntervalPart : public SIntegerViewBase {
 public:
  SIntegerVarProxyIntervalPart(SModel& model, SIntervalVar& x) noexcept : SIntegerViewBase(model, x), x_(&x) {}

  SIntervalVar& interval() const noexcept { return *x_; }

  bool isFixed() const final;
  bool isPresent() const final { return x_->isPresent(); }
  bool isAbsent() const final { return x_->isAbsent(); }
  SIntRange getRange() const final;
  std::int64_t getMin() const final { return lo(x_->domain); }
  std::int64_t getMax() const final { return hi(x_->domain); }
  bool isPresenceFixed() const final { return x_->isPresenceFixed(); }
  bool presenceChanged() const final { return x_->presenceChanged(); }
  bool minChanged() const final { return lo(x_->lastDomain) < lo(x_->domain); }
  bool maxChanged() const final { return hi(x_->domain) < hi(x_->lastDomain); }
  bool wasPresent() const final { return x_->wasPresent(); }
  bool wasAbsent() const final { return x_->wasAbsent(); }
  bool wasFixed() const final;
  std::int64_t getLastMin() const final { return lo(x_->lastDomain); }
  std::int64_t getLastMax() const final { return hi(x_->lastDomain); }
  bool wasSavedPresent() const final { return x_->wasSavedPresent(); }
  bool wasSavedAbsent() const final { return x_->wasSavedAbsent(); }
  std::int64_t getSavedMin() const final { return lo(x_->savedDomain); }
  std::int64_t getSavedMax() const final { return hi(x_->savedDomain); }

  bool setPresent() final { return x_->setPresent(); }
  bool setAbsent() final { return x_->setAbsent(); }
  bool setRange(std::int64_t lo, std::int64_t hi) final;
  bool setMin(std::int64_t v) final;
  bool setMax(std::int64_t v) final;

  // The interval's presence listeners, skipped when the presence is decided.
  void addPresenceListener(SListener* listener) final { x_->addPresenceListener(listener); }
  // The interval's list of this part, skipped when the part is fixed.
  void addBoundsListener(SListener* listener) final;
  // The interval's fixed listeners, skipped when the interval is fixed.
  void addFixedListener(SListener* listener) final { x_->addFixedListener(listener); }
  SIntegerVar* presenceVar() final { return x_->presenceVar(); }
  SLogNetNode* logNetNode() const final { return x_->logNode; }
  // verbose: "v" + id, the padding, then "start(", "end(" or "length(", the
  // interval's name and ")"; short: "s_", "e_" or "l_" and the interval's name.
  std::string print(bool verbose) const final;

 protected:
  static std::int64_t lo(const SIntervalDomain& d) noexcept;
  static std::int64_t hi(const SIntervalDomain& d) noexcept;

  SIntervalVar* x_;
};

extern template class SIntegerVarProxyIntervalPart<SIntervalPart::Start>;
extern template class SIntegerVarProxyIntervalPart<SIntervalPart::End>;
extern template class SIntegerVarProxyIntervalPart<SIntervalPart::Length>;

// The create functions return the interval's cached view, making and
// registering it on first use; when the interval is present and the part is
// fixed they return the model's integer constant of that value instead.
class SIntegerVarProxyIntervalStart final : public SIntegerVarProxyIntervalPart<SIntervalPart::Start> {
 public:
  using SIntegerVarProxyIntervalPart::SIntegerVarProxyIntervalPart;
  int proxyKind() const override { return 3; }
  SPrecNetNode* precNetNode() const override;
  static SIntegerVar* create(SModel& model, SIntervalVar& x);
};

class SIntegerVarProxyIntervalEnd final : public SIntegerVarProxyIntervalPart<SIntervalPart::End> {
 public:
  using SIntegerVarProxyIntervalPart::SIntegerVarProxyIntervalPart;
  int proxyKind() const override { return 4; }
  SPrecNetNode* precNetNode() const override;
  static SIntegerVar* create(SModel& model, SIntervalVar& x);
};

class SIntegerVarProxyIntervalLength final : public SIntegerVarProxyIntervalPart<SIntervalPart::Length> {
 public:
  using SIntegerVarProxyIntervalPart::SIntegerVarProxyIntervalPart;
  int proxyKind() const override { return 5; }
  static SIntegerVar* create(SModel& model, SIntervalVar& x);
};

extern template class SIntegerVarProxyPresenceOf<SIntervalVar>;

// 1 when the interval is present, 0 when absent; [1, -1] when the interval is
// inconsistent (both flags). Made by SIntervalVar::makePresenceVar.
class SIntegerVarProxyIntervalPresence final : public SIntegerVarProxyPresenceOf<SIntervalVar> {
 public:
  SIntegerVarProxyIntervalPresence(SModel& model, SIntervalVar& x) noexcept : SIntegerVarProxyPresenceOf(model, x) {}

  SIntervalVar& interval() const noexcept { return viewed(); }

  int proxyKind() const override { return 2; }
};

// The constant c, present exactly when the interval is.
extern template class SIntegerVarProxyOptionalCst<SIntervalVar>;

}  // namespace vorlan
