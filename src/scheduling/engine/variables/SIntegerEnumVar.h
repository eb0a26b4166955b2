// An integer variable whose domain is an arbitrary finite set of values.
//
// The value set is an SEnumDomain; the variable's range is the domain's
// [min, max], so bound narrowings land on present values (setMin onto a
// removed value moves the minimum to the next present one). Values can also
// be removed one by one, and domain listeners may ask which values
// disappeared since the last notification.
//
// Three states are kept, as for the range variable: current, last-notified
// (overwritten at the end of each notification) and saved (written by save,
// read by restore). An empty domain makes the variable absent; absent and
// present together raise a conflict on the variable.
//
// While the variable notifies, its narrowings act on the model's scratch
// domain (and the presence flags kept alongside it) and are applied by
// commitSelfUpdates, which queues the variable again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerVar.h"

namespace vorlan {

class SIntegerEnumVar : public SIntegerVar {
 public:
  // Every value of [min, max]; present unless optional. Throws SError when
  // the range is wider than SEnumDomain::kMaxWidth.
  SIntegerEnumVar(SModel& model, bool optional, std::int64_t min, std::int64_t max);
  // An optional variable over the given values.
  SIntegerEnumVar(SModel& model, const SEnumDomain& values);
  // A variable over the given values, optional or not (expression results).
  SIntegerEnumVar(SModel& model, bool optional, const SEnumDomain& values);

  // --- SObject / SVar ----------------------------------------------------------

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

  // --- SIntegerVar -------------------------------------------------------------

  SIntegerKind kind() const override { return SIntegerKind::Enumerated; }
  bool isPresent() const override { return current.present != 0; }
  bool isAbsent() const override { return current.absent != 0; }
  SIntRange getRange() const override { return current.domain.getRange(); }
  std::int64_t getMin() const override { return current.domain.min; }
  std::int64_t getMax() const override { return current.domain.max; }
  bool isPresenceFixed() const override { return current.present != 0 || current.absent != 0; }
  bool presenceChanged() const override;
  bool minChanged() const override { return current.domain.min > last.domain.min; }
  bool maxChanged() const override { return current.domain.max < last.domain.max; }
  bool wasPresent() const override { return last.present != 0; }
  bool wasAbsent() const override { return last.absent != 0; }
  bool wasFixed() const override;
  std::int64_t getLastMin() const override { return last.domain.min; }
  std::int64_t getLastMax() const override { return last.domain.max; }
  bool wasSavedPresent() const override { return saved.present != 0; }
  bool wasSavedAbsent() const override { return saved.absent != 0; }
  std::int64_t getSavedMin() const override { return saved.domain.min; }
  std::int64_t getSavedMax() const override { return saved.domain.max; }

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

  // --- value removal -----------------------------------------------------------

  bool removeValue(std::int64_t v);
  bool removeValueList(const std::vector<std::int64_t>& values);
  // Removes every value the domain holds.
  bool removeValues(const SEnumDomain& values);
  // Removes every value the domain does not hold.
  bool restrictValues(const SEnumDomain& values);
  // Appends to the domain listeners unless fixed; they run when values were
  // removed since the last notification.
  void addDomainListener(SListener* listener);
  // The values removed since the last notification (valid inside the
  // variable's listeners); computed once per notification.
  const SEnumDomain& removedValues();

  // The current value set.
  const SEnumDomain& domain() const noexcept { return current.domain; }
  const SEnumDomain& lastDomain() const noexcept { return last.domain; }
  const SEnumDomain& savedDomain() const noexcept { return saved.domain; }
  const SListenerList& presenceListeners() const noexcept { return presenceList; }
  const SListenerList& boundsListeners() const noexcept { return boundsList; }
  const SListenerList& domainListeners() const noexcept { return domainList; }
  const SListenerList& fixedListeners() const noexcept { return fixedList; }

  SEnumState current;
  SEnumState last;
  SEnumState saved;
  // Values were removed since the last commit.
  std::uint8_t domainChanged = 0;
  std::uint8_t removedValid = 0;
  SEnumDomain removedCache;
  // Presence flags of the self-updates of a notification (the model's
  // scratch domain holds the values).
  std::uint8_t scratchPresent = 0;
  std::uint8_t scratchAbsent = 0;
  SIntegerVar* presenceView = nullptr;
  SLogNetNode* logNode = nullptr;
  SExpr* definingExpr = nullptr;
  // Position in the model's list of enumerated variables.
  std::uint32_t enumIndex = UINT32_MAX;

 private:
  template <class Op>
  bool narrow(Op op);
  // Empty domain makes absent; absent and present together fail. True.
  bool settle();
  SEnumDomain& scratchDomain();
  void init(bool optional, const SEnumDomain& values);

  SListenerList presenceList;
  SListenerList boundsList;
  SListenerList domainList;
  SListenerList fixedList;
  SListenerList lazyList;
};

}  // namespace vorlan
