// The lexicographic-evaluation search: one constructive dive per run, each
// ranked by the next rule list of a fixed catalogue of priority rules. The
// catalogue starts with combinations of the bound, length and order rules
// that suit most models and grows with what the model holds: value
// decisions, optional intervals, couplings and sums of lengths. In lazy
// propagation mode the rules are frozen at the start of each dive, so the
// catalogue leans on the static rules (decision order and depth, random keys)
// instead.
#include "scheduling/search/strategies/SSearchLexEval.h"

#include <string>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan::scheduling {

namespace {

enum class LexRuleName : std::uint8_t {
  StartMin,
  StartMax,
  EndMin,
  EndMax,
  LengthMin,
  LengthMax,
  StartSlack,
  PresenceSlack,
  DecisionId,
  DecisionDepth,
  Random,
  IsValue,
  Rigidity,
  GuidedStart,
  GuidedEnd
};

struct LexRuleSpelling {
  const char* text;
  LexRuleName rule;
};

constexpr LexRuleSpelling kLexRuleSpellings[] = {
    {"smin", LexRuleName::StartMin},        {"smax", LexRuleName::StartMax},       {"emin", LexRuleName::EndMin},
    {"emax", LexRuleName::EndMax},          {"lmin", LexRuleName::LengthMin},      {"lmax", LexRuleName::LengthMax},
    {"sslk", LexRuleName::StartSlack},      {"pslk", LexRuleName::PresenceSlack},  {"did", LexRuleName::DecisionId},
    {"ddpth", LexRuleName::DecisionDepth},  {"rand", LexRuleName::Random},         {"isValue", LexRuleName::IsValue},
    {"rigidity", LexRuleName::Rigidity},    {"gs", LexRuleName::GuidedStart},      {"ge", LexRuleName::GuidedEnd},
};

std::size_t lexRuleSlot(std::string_view name) {
  for (const LexRuleSpelling& spelling : kLexRuleSpellings) {
    if (name == spelling.text) return static_cast<std::size_t>(spelling.rule);
  }
  throw SError("The scheduling search has no priority rule named '" + std::string(name) + "'.");
}

}  // namespace

SRuleKit::SRuleKit(bool frozen, SGuideTable* guide) {
  auto bound = [frozen](SEvaluatorPtr rule) { return frozen ? makeEvaluatorFreeze(std::move(rule)) : rule; };
  auto at = [this](LexRuleName name) -> SEvaluatorPtr& { return rules_[static_cast<std::size_t>(name)]; };
  at(LexRuleName::StartMin) = bound(makeEvaluatorStartMin());
  at(LexRuleName::StartMax) = bound(makeEvaluatorStartMax());
  at(LexRuleName::EndMin) = bound(makeEvaluatorEndMin());
  at(LexRuleName::EndMax) = bound(makeEvaluatorEndMax());
  at(LexRuleName::LengthMin) = bound(makeEvaluatorLengthMin());
  at(LexRuleName::LengthMax) = bound(makeEvaluatorLengthMax());
  at(LexRuleName::StartSlack) = bound(makeEvaluatorStartSlack());
  at(LexRuleName::PresenceSlack) = bound(makeEvaluatorPresenceSlack());
  at(LexRuleName::DecisionId) = makeEvaluatorDecisionId();
  at(LexRuleName::DecisionDepth) = makeEvaluatorDecisionDepth();
  at(LexRuleName::Random) = makeEvaluatorRandom();
  at(LexRuleName::IsValue) = makeEvaluatorIsValue();
  at(LexRuleName::Rigidity) = makeEvaluatorRigidity();
  if (guide != nullptr) {
    at(LexRuleName::GuidedStart) = makeGuidedEvaluatorStartMax(guide);
    at(LexRuleName::GuidedEnd) = makeGuidedEvaluatorEndMax(guide);
  }
}

std::vector<SEvaluatorPtr> SRuleKit::rules(std::string_view list) const {
  std::vector<SEvaluatorPtr> result;
  std::size_t position = 0;
  while (position < list.size()) {
    const std::size_t next = list.find(' ', position);
    std::string_view word = list.substr(position, next == std::string_view::npos ? std::string_view::npos
                                                                                   : next - position);
    position = next == std::string_view::npos ? list.size() : next + 1;
    if (word.empty()) continue;
    const bool reversed = word.front() == '-';
    if (reversed) word.remove_prefix(1);
    const SEvaluatorPtr& rule = rules_[lexRuleSlot(word)];
    if (rule == nullptr) {
      throw SError("The scheduling search has no guide for the priority rule '" + std::string(word) + "'.");
    }
    result.push_back(reversed ? makeEvaluatorOpp(rule) : rule);
  }
  return result;
}

void SRuleKit::addLists(std::vector<std::unique_ptr<SSelector>>& selectors,
                        const std::vector<const char*>& lists) const {
  for (const char* list : lists) selectors.push_back(createLexicoSelector(rules(list)));
}

SSearchLexEval::SSearchLexEval(const SSearchArgs& args) : SSearch(args), executor(createExecutor(*args.model)) {
  diveContext.model = model;
  diveContext.search = this;
}

void SSearchLexEval::buildNormalCatalogue() {
  const SRuleKit kit(false, nullptr);
  kit.addLists(selectors, {"smin emax lmin", "smin emax did", "smin rand", "smin ddpth", "smin -smax lmin",
                           "emin smin", "smin smax rand", "smin smax did", "smin -lmin smax", "smin ddpth emin",
                           "smin smax", "-ddpth -emax smin", "smax smin", "lmin smax", "lmin emax"});
  if (model->decGraph != nullptr && model->decGraph->hasValueDecisions()) {
    kit.addLists(selectors, {"-isValue smin emax lmin", "-isValue smin did", "-isValue emax rand",
                             "isValue smin emax", "isValue smin smax", "isValue emax smin"});
  }
  const bool optional = (model->rootFlags & SModel::kHasOptionalIntervals) != 0;
  if (!optional) {
    kit.addLists(selectors, {"smin emax", "smin lmin", "smin lmin rand"});
  } else {
    kit.addLists(selectors, {"smin pslk emax", "smin pslk lmin", "smin pslk lmin rand", "smin pslk emin",
                             "-pslk smin -did", "lmin", "smin pslk ddpth", "emin smax did", "rigidity smax",
                             "ddpth smin pslk"});
    if (!model->couplings.empty()) {
      kit.addLists(selectors, {"-pslk smax emax", "-pslk rigidity smax", "-pslk -smin smax", "rigidity -smin smax",
                               "rigidity lmax rand", "rigidity -pslk -ddpth"});
    }
  }
  if (!model->lengthSums.empty()) {
    kit.addLists(selectors, {"emax lmax smin", "emin rigidity", "-lmin smin lmax", "smin -emin lmin",
                             "emin emax -rigidity", "-sslk -rigidity lmax", "-sslk -smax smax", "-sslk did",
                             "emin -rigidity -smin", "ddpth emin rigidity", "-pslk smin ddpth", "-rigidity -sslk",
                             "emax emin -lmax", "smin ddpth pslk"});
  }
}

void SSearchLexEval::buildLazyCatalogue() {
  const SRuleKit kit(true, nullptr);
  kit.addLists(selectors, {"did", "-did", "ddpth did", "-ddpth did", "-emax -sslk rand", "-smax ddpth rand",
                           "-sslk emax rand", "emin lmin rand", "lmin smax rand", "ddpth -lmin rand", "ddpth sslk",
                           "smin emax lmin", "smin rand", "smin ddpth", "smin -smax lmin", "emin smin",
                           "smin smax rand", "-smin rand", "smax smin"});
  if (model->decGraph != nullptr && model->decGraph->hasValueDecisions()) {
    kit.addLists(selectors, {"-isValue smin emax lmin", "-isValue smin did", "-isValue emax rand",
                             "-isValue sslk rand", "isValue smin emax"});
  }
  if ((model->rootFlags & SModel::kHasOptionalIntervals) == 0) {
    kit.addLists(selectors, {"smin emax", "smin lmin"});
  } else {
    kit.addLists(selectors,
                 {"smin pslk emax", "smin pslk lmin", "pslk emax smax", "emax pslk lmin", "-pslk rand"});
  }
  if (!model->lengthSums.empty()) {
    kit.addLists(selectors, {"-lmax sslk", "lmax did", "-emin lmax rand", "ddpth lmax rand", "pslk lmax rand"});
  }
  kit.addLists(selectors, {"-ddpth -did", "ddpth -did", "-ddpth lmin", "ddpth lmin", "ddpth -smin", "ddpth -emin",
                           "ddpth -sslk", "ddpth rand", "rand"});
}

bool SSearchLexEval::run() {
  if (selectors.empty()) {
    if (hasOption(SSearchArgs::kLazyPropagation)) {
      buildLazyCatalogue();
    } else {
      buildNormalCatalogue();
    }
  }
  if (nextSelector >= selectors.size()) return false;
  noteDiveResult(*this, runDive(diveContext, *selectors[nextSelector], *executor, solutionStore, true));
  ++nextSelector;
  return nextSelector < selectors.size();
}

}  // namespace vorlan::scheduling
