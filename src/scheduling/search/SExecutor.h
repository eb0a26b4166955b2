// Executors apply a decision to the engine model: presence, values, starts
// and ends, list heads, and the completion of lists and sets. The model
// propagates every change at once; execute reports false as soon as the
// model is in conflict.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlan {
class SModel;
}

namespace vorlan::scheduling {

class SDec;
struct SDiveContext;

class SExecutor {
 public:
  SExecutor() = default;
  virtual ~SExecutor() = default;
  SExecutor(const SExecutor&) = delete;
  SExecutor& operator=(const SExecutor&) = delete;

  // Once at the start of every dive, after the selector's init.
  virtual void init() {}
  // True when the decision was applied and the model is not in conflict.
  virtual bool execute(SDec& decision) = 0;

  // Set by runDive for the duration of a dive.
  SDiveContext* context = nullptr;
};

// Fixes every interval at its earliest start and its earliest end.
class SSimpleExecutor final : public SExecutor {
 public:
  // model serves while no dive context is set.
  explicit SSimpleExecutor(SModel& model) noexcept : model_(&model) {}
  bool execute(SDec& decision) override;

 private:
  SModel* model_;
};

// For models with length sums (sums over the lengths of the pieces of a
// pseudo-preemptive task): the pieces of every sum that still falls short of
// its result get a non-zero length and a late or random end; every other
// decision is executed as by SSimpleExecutor.
class SSumLengthExecutor final : public SExecutor {
 public:
  // Marks the interval decisions of the model's decision graph whose
  // interval is a piece of an unreached length sum.
  explicit SSumLengthExecutor(SModel& model);
  bool execute(SDec& decision) override;

  bool isMarked(std::uint32_t decisionIndex) const noexcept {
    return decisionIndex < lengthSumBitCount &&
           ((lengthSumMarks[decisionIndex / 32] >> (decisionIndex % 32)) & 1U) != 0;
  }

  // Bit i: decision i is an interval decision on a marked piece.
  std::vector<std::uint32_t> lengthSumMarks;
  std::uint32_t lengthSumBitCount = 0;

 private:
  SModel* model_;
};

// The sum-of-lengths executor when the model holds length sums, else the
// simple one.
std::unique_ptr<SExecutor> createExecutor(SModel& model);

}  // namespace vorlan::scheduling
