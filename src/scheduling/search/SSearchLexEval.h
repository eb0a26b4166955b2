// Constructive dives with a fixed catalogue of lexicographic priority
// rules, one rule list per run: the lexicographic evaluation over the basic
// rules and the landscape-guided dives over guide table 2.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSelector.h"

namespace vorlan::scheduling {

class SSearchLexEval final : public SSearch {
 public:
  explicit SSearchLexEval(const SSearchArgs& args);
  bool run() override;
  const char* tag() const override { return "lexeval"; }

  std::unique_ptr<SExecutor> executor;
  SDiveContext diveContext;
  std::vector<std::unique_ptr<SSelector>> selectors;
  std::uint32_t nextSelector = 0;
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
};

}  // namespace vorlan::scheduling
