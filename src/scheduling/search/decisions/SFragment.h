// Fragments of the large-neighbourhood search: each iteration one fragment
// picks the part of the incumbent schedule to release from the positional
// network; everything it leaves alone is re-imposed by SPosNetwork::fix.
//
// A fragment reads one structure of the engine model (the interval nodes,
// the interval variables, one list of constraints or expressions) and
// sizes its neighbourhood with learners that the search rewards after
// every iteration. The search owns the learners: a constructor appends
// each learner it creates to the search's list and to `learners`. A
// fragment that created no learner has nothing to release and is not
// offered by the search.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/search/strategies/SLearner.h"

namespace vorlan {
class RandomGenerator;
class SConstantMatrix;
class SConstraint;
class SDisjointBaseCt;
class SListTransitionCt;
class SListVar;
class SIntervalVar;
class SModel;
class SSolution;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SPosNetwork;
class SPosNodeIntervalVar;

// The search's learners, rewarded after every iteration.
using SLearnerList = std::vector<std::unique_ptr<SLearnerBase>>;

class SFragment {
 public:
  SFragment(SPosNetwork& net, SModel& engine);
  SFragment(const SFragment&) = delete;
  SFragment& operator=(const SFragment&) = delete;
  // Frees the fragment's own data, never the learners.
  virtual ~SFragment();

  // Picks the part of the incumbent to release this iteration and releases
  // it; consults each learner once.
  virtual void relax(const SSolution& incumbent) = 0;
  virtual std::string tag() const = 0;
  // The tag, then the pending choices of the learners: "window[0.3,0.05]".
  virtual std::string describe() const;

  // Whether the fragment created its learners (it can be offered).
  bool usable() const noexcept { return !learners.empty(); }

  SPosNetwork* network;
  SModel* model;
  RandomGenerator* rng;
  std::vector<SLearnerBase*> learners;

 protected:
  // A learner with the search's settings, registered in both lists.
  template <class T>
  SLearner<T>* createLearner(SLearnerList& owner, std::vector<T> values) {
    auto learner = std::make_unique<SLearner<T>>(rng, std::move(values), 0.03, 0.01, 1e-12, 1e-9, 5);
    SLearner<T>* raw = learner.get();
    owner.push_back(std::move(learner));
    learners.push_back(raw);
    return raw;
  }
  // The counts 1, 2, 3 that do not exceed units.
  SLearner<unsigned>* createCountLearner(SLearnerList& owner, std::size_t units);

  // Sets the node's released flag and lets the network follow; a node
  // released already is left alone.
  void releaseNode(SPosNodeIntervalVar* node);
  // Releases the interval's node when the interval is a model variable
  // with a node; nothing otherwise.
  void releaseInterval(const SIntervalVar* interval);
  // The interval a view of an interval (a length, a start...) looks at, or
  // null when var is no view of an interval variable.
  static const SIntervalVar* viewedInterval(SVar* var);
  // A uniform draw in [0, 1), and the same rounded to single precision.
  double drawUniform();
  double drawSingle();

  // The incumbent order of a sequence over the given intervals (one per
  // element): the ranked head of the list's value when the incumbent keeps
  // the list, else the present intervals by incumbent start (then end,
  // then element).
  static std::vector<std::uint32_t> incumbentSequence(const SListVar* list, const std::vector<SIntervalVar*>& intervals,
                                                      const SSolution& incumbent);
  // The block relaxation of an incumbent sequence of at least two
  // elements. measure(i) is the value of the pair (sequence[i - 1],
  // sequence[i]); the threshold is the value at a pair picked at random,
  // and a pair cuts when its value exceeds it (or reaches it, with
  // cutOnEqual). Consecutive elements of a block are tied on the list (and
  // first(e)'s end decision before second(f)'s start decision); then one
  // block, and each other one with probability x, is released: first(e)
  // of its elements, and second(e) too when releaseSecond.
  void relaxBlocks(SListVar* list, const std::vector<std::uint32_t>& sequence, double x,
                   const std::function<std::int64_t(std::uint32_t)>& measure, bool cutOnEqual,
                   const std::function<const SIntervalVar*(std::uint32_t)>& first,
                   const std::function<const SIntervalVar*(std::uint32_t)>& second, bool releaseSecond);
};

// Releases every interval node with the learned probability.
class SRandomFragment final : public SFragment {
 public:
  SRandomFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "random"; }

  SLearner<double>* proportion = nullptr;
};

// Releases a window of consecutive intervals in incumbent start order: the
// learned start fraction (with a jitter) and width fraction of the list.
class STimeWindowFragment final : public SFragment {
 public:
  STimeWindowFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "window"; }

  SLearner<double>* startLearner = nullptr;
  SLearner<double>* widthLearner = nullptr;
  double jitter = 0.1;
  std::vector<SIntervalVar*> intervals;
};

// Releases the intervals with the least slack in the fully fixed incumbent
// (those most tightly forced by their neighbours), ties broken at random.
class SSlackFragment final : public SFragment {
 public:
  SSlackFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "slack"; }

  SLearner<double>* proportion = nullptr;
  std::vector<std::pair<SIntervalVar*, double>> candidates;
};

// Releases the intervals of a learned number of elements of one model list
// (constraints sharing a resource); the kinds differ in the list.
class SGroupFragment : public SFragment {
 public:
  void relax(const SSolution& incumbent) override;

  SLearner<unsigned>* countLearner = nullptr;
  std::vector<std::uint32_t> chosen;

 protected:
  SGroupFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner, const std::vector<SConstraint*>& list);
  // Releases the intervals of one element, in the element's order.
  virtual void releaseElement(SConstraint* element) = 0;

  const std::vector<SConstraint*>* elements;
};

class SDisjointFragment final : public SGroupFragment {
 public:
  SDisjointFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "disj"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

class SDisjointGroupFragment final : public SGroupFragment {
 public:
  SDisjointGroupFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "disjgp"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

// The intervals of the pulses of one cumul function over intervals.
class SIntervalCumulFragment final : public SGroupFragment {
 public:
  SIntervalCumulFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "itvcml"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

// The intervals whose start, end, length or presence place the steps of
// one integer cumul function (a reservoir); steps at positions that are no
// view of an interval release nothing.
class SIntegerCumulFragment final : public SGroupFragment {
 public:
  SIntegerCumulFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "intcml"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

// The intervals of one interval coupling: its candidates and the results
// of its slots, so that the slots can change hands.
class SCouplingFragment final : public SGroupFragment {
 public:
  SCouplingFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "cpling"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

// The intervals of the entries of one state constraint.
class SStateFragment final : public SGroupFragment {
 public:
  SStateFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  std::string tag() const override { return "state"; }

 protected:
  void releaseElement(SConstraint* element) override;
};

// Releases the intervals behind the terms of interval-length sums.
class SPseudoPreemtiveFragment final : public SFragment {
 public:
  SPseudoPreemtiveFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "preemt"; }

  SLearner<double>* proportion = nullptr;

 private:
  void releaseSum(SConstraint* sum);
};

// Releases whole components of the precedence network (by the component
// of each node's start point).
class SComponentFragment final : public SFragment {
 public:
  SComponentFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "compnt"; }

  std::vector<std::vector<SPosNodeIntervalVar*>> components;
  std::vector<std::uint32_t> chosen;
  SLearner<unsigned>* countLearner = nullptr;
};

// Releases blocks of the incumbent sequences of disjunctive constraints
// whose list carries a transition cost (a matrix sum over the same list):
// a sequence is cut where a transition costs more than one picked at
// random, each block keeps its internal order (an order requirement on the
// list and a decision edge for every consecutive pair), and one block, plus
// each other block with the learned probability, is released.
class SDisjointBlockFragment final : public SFragment {
 public:
  SDisjointBlockFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "disjbk"; }

  // The incumbent order of the constraint's elements: the ranked head of
  // its list when the incumbent keeps the list, else its present intervals
  // by incumbent start (then end, then element).
  static std::vector<std::uint32_t> incumbentSequence(const SDisjointBaseCt& d, const SSolution& incumbent);

  SLearner<unsigned>* countLearner = nullptr;
  SLearner<double>* proportion = nullptr;
  std::vector<SDisjointBaseCt*> disjoints;
  std::vector<const SConstantMatrix*> matrices;
  std::vector<std::uint32_t> chosen;
};

// Releases blocks of the incumbent sequences of list-transition
// constraints: a sequence is cut where the gap between an element's end
// and the next element's start is at least the gap at a pair picked at
// random; blocks keep their order as for the disjoint blocks.
class SListTransitionFragment final : public SFragment {
 public:
  SListTransitionFragment(SPosNetwork& net, SModel& engine, SLearnerList& owner);
  void relax(const SSolution& incumbent) override;
  std::string tag() const override { return "lstran"; }

  SLearner<unsigned>* countLearner = nullptr;
  SLearner<double>* proportion = nullptr;
  std::vector<std::uint32_t> chosen;
};

}  // namespace vorlan::scheduling
