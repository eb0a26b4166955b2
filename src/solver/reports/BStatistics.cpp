/*
 * Keeps six solve counters as atomics and sends each request for a named statistic to the
 * container that defines it. Task values reach the counters through `aggregate`, which combines
 * them per counter and then raises the stored value with a compare-and-exchange loop. Percentages
 * are never stored: their functions read the counters back through the owning object at each
 * request. Task containers are asked for again from the source at each lookup that gets past the
 * object's own parts.
 */
#include "solver/reports/BStatistics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <utility>

#include "solver/parameters/BParameters.h"
#include "solver/BSolver.h"

namespace vorlan {

namespace {

// The counters, in listing order. "nbIterations" is the largest count of a
// task; the move counters are sums over the tasks.
constexpr std::array<std::string_view, 6> kCounterNames = {
    "nbIterations", "nbMoves", "nbAcceptedMoves", "nbImprovingMoves", "nbInfeasibleMoves", "nbRejectedMoves",
};

// Percentages of a move counter over "nbMoves", computed when read.
struct Percentage {
  const char* name;
  // Must be a counter name: it is looked up by name only when the percentage is read, so a
  // misspelling would surface then and not at construction.
  const char* counter;
};
constexpr std::array<Percentage, 4> kPercentages = {{
    {"percentAcceptedMoves", "nbAcceptedMoves"},
    {"percentImprovingMoves", "nbImprovingMoves"},
    {"percentInfeasibleMoves", "nbInfeasibleMoves"},
    {"percentRejectedMoves", "nbRejectedMoves"},
}};

constexpr const char* kRunningTime = "runningTime";
constexpr const char* kMoves = "nbMoves";
constexpr const char* kNbFailable = "nbFailableConstraintsAndObjectives";
constexpr const char* kIncompleteInference = "incompleteFailabilityInference";

}  // namespace

// The six counters as read-only llong attributes with atomic values and set
// flags.
class StatisticCounters final : public TypedAttributes {
public:
  explicit StatisticCounters(BSolver* owner) noexcept : TypedAttributes(owner) {}

  AttributeType getType(const std::string& name) const override {
    // Called only for its check: an unknown name throws here instead of being reported as an
    // Llong.
    counter(name);
    return AttributeType::Llong;
  }
  bool isDefined(const std::string& name) const override { return find(name) != nullptr; }
  bool isReadOnly(const std::string& name) const override {
    counter(name);
    return true;
  }
  bool isSet(const std::string& name) const override { return counter(name).set.load(); }
  void getNames(std::vector<std::string>& names) const override {
    names.assign(kCounterNames.begin(), kCounterNames.end());
  }
  std::string getCategory(const std::string& name) const override {
    counter(name);
    return std::string();
  }

  void reset() noexcept {
    for (Counter& c : counters_) {
      c.value.store(0);
      c.set.store(false);
    }
  }

  // A value equal to or below the current one changes nothing, not even the flag, so raising a
  // freshly reset counter to 0 leaves it not set.
  bool raise(const std::string& name, std::int64_t value) {
    Counter& c = counter(name);
    std::int64_t current = c.value.load();
    while (value > current) {
      // On failure the exchange reloads `current`, and the loop condition is tested again. Raising
      // 10 to 15 while another thread stores 20 fails, sees 20 and returns false, so the larger
      // value stays.
      if (c.value.compare_exchange_weak(current, value)) {
        c.set.store(true);
        return true;
      }
    }
    return false;
  }

protected:
  AttributeValue readValue(const std::string& name) const override {
    return AttributeValue(std::in_place_type<std::int64_t>, counter(name).value.load());
  }
  void writeValue(const std::string& name, AttributeValue value) override {
    Counter& c = counter(name);
    const std::int64_t* v = std::get_if<std::int64_t>(&value);
    if (v == nullptr) throwTypeMismatch(name, AttributeType::Llong, typeOf(value));
    // Unlike `raise`, this stores unconditionally and can lower the counter.
    c.value.store(*v);
    c.set.store(true);
  }

private:
  struct Counter {
    std::atomic<std::int64_t> value{0};
    std::atomic<bool> set{false};
  };

  // The position in kCounterNames is also the position in `counters_`, so reordering the names
  // needs no other change here.
  const Counter* find(const std::string& name) const {
    for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
      if (kCounterNames[i] == name) return &counters_[i];
    }
    return nullptr;
  }
  const Counter& counter(const std::string& name) const {
    const Counter* c = find(name);
    if (c == nullptr) throwUndefined(name);
    return *c;
  }
  // `as_const` selects the const overload; without it this function would call itself forever. The
  // cast is valid because the object is not const here.
  Counter& counter(const std::string& name) { return const_cast<Counter&>(std::as_const(*this).counter(name)); }

  std::array<Counter, kCounterNames.size()> counters_;
};

BStatistics::BStatistics(BSolver& owner, const StatisticsSource* source)
    : BAttributes(&owner),
      owner_(owner),
      source_(source),
      counters_(std::make_unique<StatisticCounters>(&owner)),
      advanced_(&owner),
      computed_(&owner) {
  advanced_.addStatistic(kNbFailable);
  advanced_.define(kIncompleteInference,
                   ParameterEntry::make(AttributeValue(std::in_place_type<bool>, false), {}, true));
  defineComputed();
}

// Defined here, where StatisticCounters is complete, because the header only declares it and the
// unique_ptr needs the full type to delete it.
BStatistics::~BStatistics() = default;

void BStatistics::defineComputed() {
  computed_.define<std::int32_t>(kRunningTime, [this] { return source_ != nullptr ? source_->runningTime() : 0; });
  for (const Percentage& p : kPercentages) {
    const std::string counter = p.counter;
    computed_.define<double>(p.name, [this, counter] {
      // With 200 moves and 50 accepted, percentAcceptedMoves gives 25.0. The two counters are read
      // separately, so during a solve they may come from slightly different moments.
      const std::int64_t moves = getLlong(kMoves);
      if (moves == 0) return 0.0;  // no moves yet: 0, not a NaN
      return 100.0 * static_cast<double>(getLlong(counter)) / static_cast<double>(moves);
    });
  }
}

// A counter name that tasks define too gets the combined value, since the counters are asked
// first; for other names shared by tasks, the first task in the list answers.
const BAttributes& BStatistics::holder(const std::string& name) const {
  if (counters_->isDefined(name)) return *counters_;
  if (computed_.isDefined(name)) return computed_;
  if (advanced_.isDefined(name)) return advanced_;
  if (source_ != nullptr) {
    std::vector<BAttributes*> tasks;
    source_->taskStatistics(tasks);
    for (const BAttributes* task : tasks) {
      if (task->isDefined(name)) return *task;
    }
  }
  // For a name nobody defines, the counters answer false to `isDefined` and throw on the other
  // queries.
  return *counters_;
}

void BStatistics::getNames(std::vector<std::string>& names) const {
  counters_->getNames(names);
  std::vector<std::string> part;
  computed_.getNames(part);
  names.insert(names.end(), part.begin(), part.end());
  // This limits the listing only: `holder` has no such condition, so an unlisted statistic can
  // still be read by name.
  if (owner_.state() != VnState::Stopped || !owner_.parameters().get(param::advancedStatsEnabled)) return;
  advanced_.getNames(part);
  names.insert(names.end(), part.begin(), part.end());
  if (source_ == nullptr) return;
  std::vector<BAttributes*> tasks;
  source_->taskStatistics(tasks);
  for (const BAttributes* task : tasks) {
    task->getNames(part);
    names.insert(names.end(), part.begin(), part.end());
  }
}

void BStatistics::resetCounters() noexcept { counters_->reset(); }

bool BStatistics::raiseCounter(const std::string& name, std::int64_t value) { return counters_->raise(name, value); }

void BStatistics::aggregate(const std::vector<const BAttributes*>& taskStatistics) {
  for (const std::string_view counter : kCounterNames) {
    const std::string name(counter);
    const bool largest = counter == kCounterNames[0];  // "nbIterations"
    // Each call combines the tasks' values from zero and raises the counter to the result instead
    // of adding to it, so repeated calls do not count moves twice. Two tasks reporting 30 and 50
    // give 50 for nbIterations and 80 for nbMoves.
    std::int64_t combined = 0;
    bool reported = false;
    for (const BAttributes* task : taskStatistics) {
      if (!task->isDefined(name)) continue;
      const std::int64_t value = task->getLlong(name);
      combined = largest ? std::max(combined, value) : combined + value;
      reported = true;
    }
    if (reported) raiseCounter(name, combined);
  }
}

}  // namespace vorlan
