// The local solver's statistics: the move and iteration counters of the
// current or last solve, values computed when read (running time, move
// percentages), the statistics of the close-time warnings pass, and every
// statistic the tasks of the solve publish, all reached by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solver/attributes/BAttributes.h"
#include "solver/attributes/BFunctionalAttributes.h"
#include "solver/attributes/BMapAttributes.h"

namespace vorlan {

// What the statistics read from the solver that owns them; implemented by
// the local solver, which holds the tasks and the task group.
class StatisticsSource {
public:
  virtual ~StatisticsSource() = default;
  // Replaces `containers` with the statistics of the tasks of the solver's
  // task list that publish statistics, in list order.
  virtual void taskStatistics(std::vector<BAttributes*>& containers) const = 0;
  // Whole seconds of the current or last run of the solver's task group;
  // 0 when there is no task group.
  virtual std::int32_t runningTime() const = 0;
};

class StatisticCounters;

// A name is answered by the first part that defines it: the counters, the
// computed values, the warnings-pass statistics, then each task's
// statistics in task order (the counters when none does).
//
// The counters are atomic: the monitors of a solve raise them from worker
// threads while a callback or a display reads them from another.
//
// Invariants: owner_ outlives this object; source_, when not null, too.
class BStatistics : public BAttributes {
public:
  // `source` may be null: no tasks and a running time of 0.
  BStatistics(BSolver& owner, const StatisticsSource* source);
  ~BStatistics() override;

  AttributeType getType(const std::string& name) const override { return holder(name).getType(name); }
  bool isDefined(const std::string& name) const override { return holder(name).isDefined(name); }
  bool isReadOnly(const std::string& name) const override { return holder(name).isReadOnly(name); }
  bool isSet(const std::string& name) const override { return holder(name).isSet(name); }
  std::string getCategory(const std::string& name) const override { return holder(name).getCategory(name); }
  // The counters, then the computed values in byte order; when the owner is
  // Stopped and "advancedStatsEnabled" is true, then also the warnings-pass
  // statistics and each task's statistics.
  void getNames(std::vector<std::string>& names) const override;

  bool getBool(const std::string& name) const override { return holder(name).getBool(name); }
  std::int32_t getInt(const std::string& name) const override { return holder(name).getInt(name); }
  std::int64_t getLlong(const std::string& name) const override { return holder(name).getLlong(name); }
  double getDouble(const std::string& name) const override { return holder(name).getDouble(name); }
  std::string getString(const std::string& name) const override { return holder(name).getString(name); }
  std::vector<bool> getBoolArray(const std::string& name) const override { return holder(name).getBoolArray(name); }
  std::vector<std::int32_t> getIntArray(const std::string& name) const override {
    return holder(name).getIntArray(name);
  }
  std::vector<std::int64_t> getLlongArray(const std::string& name) const override {
    return holder(name).getLlongArray(name);
  }
  std::vector<double> getDoubleArray(const std::string& name) const override {
    return holder(name).getDoubleArray(name);
  }
  std::vector<std::string> getStringArray(const std::string& name) const override {
    return holder(name).getStringArray(name);
  }

  void setBool(const std::string& name, bool value) override { holder(name).setBool(name, value); }
  void setInt(const std::string& name, std::int32_t value) override { holder(name).setInt(name, value); }
  void setLlong(const std::string& name, std::int64_t value) override { holder(name).setLlong(name, value); }
  void setDouble(const std::string& name, double value) override { holder(name).setDouble(name, value); }
  void setString(const std::string& name, const std::string& value) override {
    holder(name).setString(name, value);
  }
  void setBoolArray(const std::string& name, const std::vector<bool>& value) override {
    holder(name).setBoolArray(name, value);
  }
  void setIntArray(const std::string& name, const std::vector<std::int32_t>& value) override {
    holder(name).setIntArray(name, value);
  }
  void setLlongArray(const std::string& name, const std::vector<std::int64_t>& value) override {
    holder(name).setLlongArray(name, value);
  }
  void setDoubleArray(const std::string& name, const std::vector<double>& value) override {
    holder(name).setDoubleArray(name, value);
  }
  void setStringArray(const std::string& name, const std::vector<std::string>& value) override {
    holder(name).setStringArray(name, value);
  }

  // Every counter back to 0 and not set, at the start of a solve.
  void resetCounters() noexcept;
  // Stores `value` into the counter `name` only when it exceeds the current
  // value, as one atomic step, so that monitors aggregating at the same time
  // never make a counter go down. True when it stored. Precondition: `name`
  // is a counter.
  bool raiseCounter(const std::string& name, std::int64_t value);
  // Folds the statistics of the tasks of a solve into the counters:
  // "nbIterations" takes the largest value among the tasks that define it,
  // every other counter the sum over the tasks that define it. A counter
  // that no task defines is left alone, and a counter is only ever raised.
  void aggregate(const std::vector<const BAttributes*>& taskStatistics);

private:
  const BAttributes& holder(const std::string& name) const;
  BAttributes& holder(const std::string& name) {
    return const_cast<BAttributes&>(static_cast<const BStatistics*>(this)->holder(name));
  }
  void defineComputed();

  BSolver& owner_;
  const StatisticsSource* source_;
  std::unique_ptr<StatisticCounters> counters_;
  BMapAttributes advanced_;
  BFunctionalAttributes computed_;
};

}  // namespace vorlan
