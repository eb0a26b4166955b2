// Selectors pick the next decision of a dive among those the decision graph
// has made available, scored by evaluators (lower is better), and tell the
// graph about each decision they hand out.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>

#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"

namespace vorlan {
class RandomGenerator;
class SIntervalVar;
class SModel;
}  // namespace vorlan

namespace vorlan::scheduling {

class SDec;
struct SDiveContext;

class SSelector {
 public:
  SSelector() = default;
  virtual ~SSelector() = default;
  SSelector(const SSelector&) = delete;
  SSelector& operator=(const SSelector&) = delete;

  // Prepares a dive; called once before the first select.
  virtual void init() = 0;
  // The next decision, or null when none is left.
  virtual SDec* select() = 0;
  // The decision was applied successfully.
  virtual void notify(SDec*) {}
  virtual std::string toString() const = 0;

  // Set by runDive for the duration of a dive.
  SDiveContext* context = nullptr;
};

// The schedule-generation simulation. Every no-overlap resource keeps a
// clock; the resource with the earliest clock (ties broken by a key drawn
// anew at each dive) offers its best ready decision by the evaluator. A
// start decision waits on each resource of its interval until the clock
// reaches the interval's start minimum. Decisions outside every resource
// go through the immediate stack, last in first out, before any resource.
class SSelectorSimu final : public SSelector {
 public:
  static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kMinusInfTime = std::numeric_limits<std::int64_t>::min() + 1;

  struct Group;
  struct GroupLater {
    bool operator()(const Group* a, const Group* b) const noexcept;
  };
  using Queue = boost::heap::fibonacci_heap<Group*, boost::heap::compare<GroupLater>>;

  // A decision with its score (ready) or its start-minimum key (waiting).
  struct Scored {
    SDec* decision = nullptr;
    double value = 0.0;
  };
  // Heap order of both heaps: the larger value, then the larger index,
  // sinks (the top is the smallest pair).
  struct ScoredLater {
    bool operator()(const Scored& a, const Scored& b) const noexcept;
  };

  struct Group {
    std::uint32_t index = 0;
    double randomKey = 0.0;
    std::int64_t time = kNoTime;
    SEvaluatorPtr evaluator;
    std::vector<Scored> ready;    // binary min-heap by ScoredLater
    std::vector<Scored> waiting;  // binary min-heap by ScoredLater

    // Drops done decisions from the top of ready, then moves the waiting
    // decisions whose interval may start by the clock into ready. True when
    // the clock changed.
    bool refresh();
  };

  SSelectorSimu(SModel& model, SEvaluatorPtr evaluator);

  void init() override;
  SDec* select() override;
  void notify(SDec* decision) override;
  std::string toString() const override;

  SModel* model = nullptr;
  RandomGenerator* rng = nullptr;
  SEvaluatorPtr evaluator;
  std::vector<SDec*> immediate;
  // Stable addresses: the queue and groupsOfInterval point into it.
  std::vector<std::unique_ptr<Group>> groups;
  std::vector<std::vector<Group*>> groupsOfInterval;
  Queue queue;
  std::vector<Queue::handle_type> handles;
  SDec* current = nullptr;

 private:
  // Never touches scratch_, which may be the list it distributes.
  void distribute(const std::vector<SDec*>& decisions);
  void markTaken(SDec* decision);
  const std::vector<Group*>* groupsOf(const SIntervalVar* interval) const;
  std::vector<SDec*> scratch_;
};

// A decision with the scores of the static evaluators, computed once.
// Up to two scores are stored inline.
class LexicoEntry {
 public:
  LexicoEntry() = default;
  LexicoEntry(SDec* d, const std::vector<SEvaluatorPtr>& evaluators);
  LexicoEntry(SDec* d, const std::vector<double>& scores);

  std::size_t size() const noexcept { return size_; }
  double score(std::size_t i) const noexcept { return size_ <= kInline ? inline_[i] : spill_[i]; }

  SDec* decision = nullptr;

 private:
  static constexpr std::size_t kInline = 2;
  std::array<double, kInline> inline_{};
  std::vector<double> spill_;
  std::size_t size_ = 0;
};

// Lexicographic order of score vectors over a's length: a number is less
// than NaN, two NaNs or equal numbers pass to the next score.
bool lexLess(const LexicoEntry& a, const LexicoEntry& b);

// Every evaluator static: the entries sit in a heap scored once per dive.
class SLexicoSelectorFullStatic final : public SSelector {
 public:
  explicit SLexicoSelectorFullStatic(std::vector<SEvaluatorPtr> evaluators);

  void init() override;
  SDec* select() override;
  std::string toString() const override;

  std::vector<SEvaluatorPtr> evaluators;
  // Binary min-heap by lexLess, then the smaller decision index.
  std::vector<LexicoEntry> heap;
  std::vector<SDec*> scratch;

 private:
  void push(SDec* decision);
};

// A leading run of static evaluators orders the entries; the dynamic
// evaluators pick among the first class of equal static scores.
class SLexicoSelectorPartialStatic final : public SSelector {
 public:
  struct EntryLess {
    bool operator()(const LexicoEntry& a, const LexicoEntry& b) const { return lexLess(a, b); }
  };

  SLexicoSelectorPartialStatic(std::vector<SEvaluatorPtr> staticList, std::vector<SEvaluatorPtr> dynamicList);

  void init() override;
  SDec* select() override;
  std::string toString() const override;

  std::vector<SEvaluatorPtr> staticEvaluators;
  std::multiset<LexicoEntry, EntryLess> entries;
  std::vector<SEvaluatorPtr> dynamicEvaluators;
  std::vector<SDec*> scratch;

 private:
  void insertScratch();
};

// Every score recomputed at each choice over an unordered ready list.
class SLexicoSelector final : public SSelector {
 public:
  explicit SLexicoSelector(std::vector<SEvaluatorPtr> evaluators);

  void init() override;
  SDec* select() override;
  std::string toString() const override;

  std::vector<SEvaluatorPtr> evaluators;
  std::vector<SDec*> ready;
};

// Hands out the decisions of a plan's entries in order; the plan already
// respects the graph's order, so neither the graph nor any evaluator is
// consulted.
class SSelectorLS final : public SSelector {
 public:
  explicit SSelectorLS(const SSearchLS::Plan* p) noexcept : plan(p) {}

  void init() override;
  SDec* select() override;
  std::string toString() const override { return "ls{ ... }"; }

  const SSearchLS::Plan* plan = nullptr;
  std::uint32_t listIndex = 0;
  std::int32_t position = -1;
  std::int32_t selections = -1;
};

// True when the dynamic evaluators rank a strictly before b: evaluator by
// evaluator, a number beats NaN and the smaller number wins.
bool dynamicallyBetter(const std::vector<SEvaluatorPtr>& evaluators, const SDec& a, const SDec& b);

// The schedule-generation simulation over the model's resources.
std::unique_ptr<SSelector> createSimuSelector(SModel& model, SEvaluatorPtr evaluator);
// The lexicographic selector suited to the list: full static, partial
// static or dynamic, by the leading run of static evaluators.
std::unique_ptr<SSelector> createLexicoSelector(std::vector<SEvaluatorPtr> evaluators);
// Replays a plan of the local-search move search.
std::unique_ptr<SSelector> createPlanSelector(const SSearchLS::Plan* plan);

}  // namespace vorlan::scheduling
