// Constructive dives with a fixed catalogue of lexicographic priority
// rules, one rule list per run: the lexicographic evaluation over the basic
// rules and the landscape-guided dives over guide table 2.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

// The rules of one catalogue, each made once and shared by its lists. A rule
// list is written as rule names separated by spaces ("smin emax lmin"); a
// leading "-" reverses a rule (a new reversal at each occurrence). The names
// are those of the basic evaluators, plus "gs" and "ge" for the guided start
// and end maximum over the guide given at construction. In a frozen kit the
// bound, length and slack rules are frozen at the start of each dive; the
// decision order, depth, random, value-first, rigidity and guided rules never
// are.
class SRuleKit {
 public:
  SRuleKit(bool frozen, SGuideTable* guide);
  // The evaluators of a rule list in order; an unknown name is an internal
  // error.
  std::vector<SEvaluatorPtr> rules(std::string_view list) const;
  // Appends one lexicographic selector per rule list, in order.
  void addLists(std::vector<std::unique_ptr<SSelector>>& selectors,
                const std::vector<const char*>& lists) const;

 private:
  static constexpr std::size_t kRuleCount = 15;
  std::array<SEvaluatorPtr, kRuleCount> rules_;
};

class SSearchLexEval final : public SSearch {
 public:
  explicit SSearchLexEval(const SSearchArgs& args);
  bool run() override;
  const char* tag() const override { return "lexeval"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;

 private:
  void buildNormalCatalogue();
  void buildLazyCatalogue();
};

class SSearchLandscapeGuided final : public SSearch {
 public:
  explicit SSearchLandscapeGuided(const SSearchArgs& args);
  // True while the master has no landscape.
  bool isCanceled() override;
  bool run() override;
  const char* tag() const override { return "olguide"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;

 private:
  void buildCatalogue();
  // The table the catalogue's guided rules read: the master's third guide
  // table, or ownGuide_ when there was none.
  SGuideTable* builtGuide_ = nullptr;
  // The empty guide of a search whose master holds no third table.
  std::unique_ptr<SGuideTable> ownGuide_;
};

}  // namespace vorlan::scheduling
