/*
 * Chooses the next decision by comparing score vectors, one score per evaluator in list order.
 * init prepares the evaluators and refills available_ from the decision graph; select then
 * collects newly ready decisions, scores the open ones afresh, removes the winner and reports it
 * through markTaken. available_ carries over between calls, so init has to come first.
 */
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SModel.h"
#include "scheduling/search/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/SSelector.h"

namespace vorlan::scheduling {

namespace {

// Picks, among the decisions the graph has made available, the one with the
// lexicographically smallest scores, the smaller index on ties.
class SLexicoFallbackSelector final : public SSelector {
 public:
  explicit SLexicoFallbackSelector(std::vector<SEvaluatorPtr> evaluators) : evaluators_(std::move(evaluators)) {}

  void init() override {
    available_.clear();
    SDecGraph* graph = context != nullptr && context->model != nullptr ? context->model->decGraph : nullptr;
    if (graph == nullptr) return;
    for (const SEvaluatorPtr& e : evaluators_) e->init(*graph);
    graph->collectInitial(available_);
  }

  SDec* select() override {
    SDecGraph* graph = context != nullptr && context->model != nullptr ? context->model->decGraph : nullptr;
    if (graph == nullptr) return nullptr;
    graph->collectReady(available_);
    while (!available_.empty()) {
      // The list size stands for "no candidate yet"; testing it first also keeps better from
      // reading bestScores while that is still empty.
      std::size_t best = available_.size();
      std::vector<double> bestScores;
      std::vector<double> scores(evaluators_.size());
      for (std::size_t i = 0; i < available_.size(); ++i) {
        SDec* d = available_[i];
        if (d->isDone()) continue;
        for (std::size_t k = 0; k < evaluators_.size(); ++k) scores[k] = evaluators_[k]->evaluate(*d);
        if (best == available_.size() || better(scores, d->index, bestScores, available_[best]->index)) {
          best = i;
          bestScores = scores;
        }
      }
      // Done decisions are skipped but stay listed; once nothing else is left they are dropped
      // together and the answer is null.
      if (best == available_.size()) {
        available_.clear();
        break;
      }
      SDec* chosen = available_[best];
      available_.erase(available_.begin() + static_cast<std::ptrdiff_t>(best));
      graph->markTaken(available_, chosen);
      return chosen;
    }
    return nullptr;
  }

  std::string toString() const override {
    std::string s = "lexico(";
    for (std::size_t k = 0; k < evaluators_.size(); ++k) {
      if (k > 0) s += ", ";
      s += evaluators_[k]->toString();
    }
    return s + ")";
  }

 private:
  // The first differing position decides, with NaN ranked behind every number. For a = (3, NaN)
  // and b = (3, 7) position 1 makes b the better one.
  static bool better(const std::vector<double>& a, std::uint32_t ia, const std::vector<double>& b, std::uint32_t ib) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      const bool na = std::isnan(a[k]);
      const bool nb = std::isnan(b[k]);
      if (na != nb) return nb;
      if (!na && a[k] != b[k]) return a[k] < b[k];
    }
    return ia < ib;
  }

  std::vector<SEvaluatorPtr> evaluators_;
  std::vector<SDec*> available_;
};

}  // namespace

std::unique_ptr<SSelector> createLexicoSelector(std::vector<SEvaluatorPtr> evaluators) {
  return std::make_unique<SLexicoFallbackSelector>(std::move(evaluators));
}

// Without evaluators the score vectors are empty, so the open decision with the lowest index wins.
std::unique_ptr<SSelector> createPlanSelector(const SSearchLS::Plan* /*plan*/) {
  return std::make_unique<SLexicoFallbackSelector>(std::vector<SEvaluatorPtr>{});
}

}  // namespace vorlan::scheduling
