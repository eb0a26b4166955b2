// Restriction objects of the large-neighbourhood search. Between fixing the
// kept part of the incumbent and diving, an iteration may tighten more of
// the model around the incumbent: along the objective landscape, along the
// variables that make up one objective term, or by fixing kept intervals
// and integer decisions to their incumbent values. Each object owns the
// learners that decide whether and how strongly it acts; the search rewards
// them with the dive's outcome.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/search/strategies/SLearner.h"

namespace vorlan {
class SIntervalVar;
class SModel;
class SSolution;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SObjectiveLandscape;
class SPosNetwork;
class SPosNodeIntervalVar;
class SSearch;

// A uniform draw in [0, 1] from the generator (31 bits of its new state).
double restrictionDraw(RandomGenerator& rng) noexcept;
// floor(x + 1e-6) and ceil(x - 1e-6) as 64-bit integers; the smallest
// 64-bit value for a NaN or a result out of range.
std::int64_t restrictionRoundDown(double x) noexcept;
std::int64_t restrictionRoundUp(double x) noexcept;

class SLandscapeRestrict {
 public:
  SLandscapeRestrict(SPosNetwork* network, SModel* model, std::vector<SLearnerBase*>& learners, SSearch* search);

  // Narrows each landscape item's variable, with probability p per item, to
  // the aspect range whose level the incumbent's range reaches.
  void apply(const SSolution& solution, const SObjectiveLandscape& landscape, double p);

  SPosNetwork* network;
  SModel* model;
  RandomGenerator* rng;
  SSearch* search;
  SLearner<bool>* applyLearner = nullptr;
  SLearner<double>* probabilityLearner = nullptr;
};

class SObjectiveSumRestrict {
 public:
  // (improve share, relax share) of a term's variables.
  struct Proportions {
    double first = 0;
    double second = 0;
  };
  enum class Mode : std::uint8_t { improve = 0, keep = 1, relax = 2 };

  struct Term {
    std::vector<SVar*> vars;
    // Set when a smaller value of the variable improves the term.
    std::vector<bool> minimizeBits;
  };

  SObjectiveSumRestrict(SPosNetwork* network, SModel* model, std::vector<SLearnerBase*>& learners);

  // Forces a random part of term i's variables to improve on the solution,
  // lets another part worsen by a random step and keeps the rest.
  void apply(std::uint32_t i, const SSolution& solution, Proportions proportions);
  void adjust(SVar* x, const SSolution& solution, double step, Mode mode, bool minimize);
  // How many of n variables a draw u and a share ask for: ceil(u * n * share).
  static std::uint32_t sampleSize(double u, std::uint32_t n, double share) noexcept;

  SPosNetwork* network;
  SModel* model;
  RandomGenerator* rng;
  std::vector<Term> terms;
  std::vector<std::uint32_t> indices;
  SLearner<bool>* applyLearner = nullptr;
  SLearner<Proportions>* proportionsLearner = nullptr;
  SLearner<double>* stepLearner = nullptr;

 private:
  void collectTerms();
  bool canImprove(std::uint32_t index, const Term& term, const SSolution& solution) const;
  bool canWorsen(std::uint32_t index, const Term& term, const SSolution& solution) const;
  // Samples up to count entries of indices[from, to) into its front by a
  // partial shuffle.
  void sampleFront(std::uint32_t from, std::uint32_t to, std::uint32_t count);
};

std::string learnerItemText(const SObjectiveSumRestrict::Proportions& p);

class SIncumbentRestrict {
 public:
  SIncumbentRestrict(SPosNetwork* network, SModel* model, std::vector<SLearnerBase*>& learners);

  // Fixes each kept interval to its incumbent dates with probability p.
  void fixIntervals(const SSolution& solution, double p);
  // Fixes each integer decision variable to its incumbent value with
  // probability p, unless an interval it drives was released.
  void fixIntegers(const SSolution& solution, double p);
  // " fixitv" and " fixint" for the learners that chose true just once.
  std::string describe() const;

  SPosNetwork* network;
  SModel* model;
  RandomGenerator* rng;
  SLearner<bool>* intervalLearner = nullptr;
  SLearner<double>* intervalProbabilityLearner = nullptr;
  SLearner<bool>* integerLearner = nullptr;
  SLearner<double>* integerProbabilityLearner = nullptr;
  std::unordered_map<const SVar*, std::vector<SPosNodeIntervalVar*>> links;

  // Links a decision variable not fixed to the node of a registered
  // interval (nothing otherwise).
  void linkVar(SVar* var, const SIntervalVar* interval);

 private:
  void buildLinks();
};

}  // namespace vorlan::scheduling
