// Kernel watches of the search: watches that follow the engine's fix-point
// itself rather than one variable.
//
// The reduction watch measures how much one decision narrows the model: it
// sits in the model's pop list for the length of the decision, notes each
// variable the fix-point takes from its queue together with the size that
// variable had before the decision touched it, and afterwards sums, over
// those variables, the logarithm of how much each one shrank.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/search/SWatch.h"

namespace vorlan {
class SModel;
class SNogoodStore;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SKernelWatch : public SWatch {
 public:
  explicit SKernelWatch(SModel& model) noexcept : model(&model) {}
  bool call() override = 0;
  std::string print() const override { return "kernel watch"; }

  SModel* model;
};

class SReductionKernelWatch final : public SKernelWatch {
 public:
  // Every size starts unknown (minus infinity).
  explicit SReductionKernelWatch(SModel& model);
  // Leaves the pop list when still in it.
  ~SReductionKernelWatch() override;

  // The number of values of the closed range [lo, hi]: -1 when it is
  // empty, 2^63 when it spans (almost) all 64-bit values.
  static double rangeSize(std::int64_t lo, std::int64_t hi) noexcept;

  // Enters the model's pop list and forgets the variables noted before.
  void start();
  // The model's current popped variable: noted once, with its size as of
  // its last notification.
  bool call() override;
  // Sum over the noted variables of ln(size before) - ln(size now), each
  // term only when positive.
  double score() const;
  // Forgets the noted variables and their sizes.
  void clear();
  // Leaves the pop list (and any listener list).
  void detach();
  bool isInPopList() const noexcept { return inPopList_; }

  // The variables noted since start, each once; they carry the search's
  // scratch mark while they are here.
  std::unique_ptr<std::vector<SVar*>> changed;
  // Sizes before the decision, by index of the variable in its list of the
  // model; minus infinity while unknown.
  std::vector<double> integerSizes;
  std::vector<double> boolSizes;
  std::vector<double> enumSizes;
  std::vector<double> floatSizes;
  std::vector<double> intervalSizes;

 private:
  // The entry of v in the size vectors; null for variables not measured.
  double* entryOf(const SVar* v);
  void releaseChanged() noexcept;

  bool inPopList_ = false;
};

// The nogood pass: at the end of each fix-point, the nogoods queued by their
// watches move those watches or propagate, then the fix-point runs again so
// that what they posted is propagated too; this repeats until a pass
// changes nothing.
class SNogoodKernelWatch final : public SKernelWatch {
 public:
  SNogoodKernelWatch(SModel& model, SNogoodStore& store) noexcept : SKernelWatch(model), store(&store) {}
  // Leaves the end-of-fix-point list when still in it.
  ~SNogoodKernelWatch() override;

  // Enters the model's end-of-fix-point list (once).
  void start();
  // One pass; nothing while the store's pass flag is clear. Always false.
  bool call() override;
  // Leaves the end-of-fix-point list (and any listener list).
  void detach();
  bool isInFixpointList() const noexcept { return inFixpointList_; }
  std::string print() const override { return "nogood kernel watch"; }

  SNogoodStore* store;

 private:
  bool inFixpointList_ = false;
};

}  // namespace vorlan::scheduling
