// Lexicographic selectors: the next decision is the best by a list of
// evaluators compared one after another. Static evaluators (whose scores do
// not move during a dive) are scored once per decision and kept in an
// ordered structure; the rest are recomputed at each comparison. The
// factory picks the variant by the leading run of static evaluators.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {

namespace {

// Ranks decisions by score vectors compared position by position, the smaller first. The three
// lexicographic selectors share one cycle: init() prepares the evaluators and seeds a pool with
// the graph's initial decisions, then select() removes one decision, reports it through
// markTaken() and adds what the graph releases to the pool. They differ in the pool: a heap, a
// multiset whose front class is compared again on each call, or a plain vector scanned in full.
// Plan replay stands apart and only walks stored lists. init() must run before select(), since it
// sets up the evaluators and resets the cursors.
SModel* lexicoModel(const SSelector& selector) {
  return selector.context != nullptr ? selector.context->model : nullptr;
}

SDecGraph* lexicoGraph(const SSelector& selector) {
  SModel* model = lexicoModel(selector);
  return model != nullptr ? model->decGraph : nullptr;
}

// False when there is no model, so the select methods may dereference the model whenever this
// returns true.
bool lexicoLazy(const SSelector& selector) {
  const SModel* model = lexicoModel(selector);
  return model != nullptr && model->isLazyMode();
}

void lexicoInitAll(const std::vector<SEvaluatorPtr>& evaluators, SDecGraph* graph) {
  if (graph == nullptr) return;
  for (const SEvaluatorPtr& e : evaluators) e->init(*graph);
}

void lexicoAppendNames(std::string& text, const std::vector<SEvaluatorPtr>& evaluators, bool leadingComma) {
  for (std::size_t k = 0; k < evaluators.size(); ++k) {
    if (k > 0 || leadingComma) text += ", ";
    text += evaluators[k]->toString();
  }
}

// -1 when x ranks before y, 1 after, 0 when they tie (NaN after numbers).
int lexicoCompareScores(double x, double y) {
  const bool nx = std::isnan(x);
  const bool ny = std::isnan(y);
  // Two NaNs tie and a single NaN goes last, which keeps the order strict and weak as the heap and
  // the multiset require. With a bare <, NaN would tie with every number.
  if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

// Heap order of the full static selector: lexLess, then the smaller index
// (the top is the smallest entry).
bool lexicoHeapLater(const LexicoEntry& a, const LexicoEntry& b) {
  // The standard heap functions keep the greatest element in front, so the order is reversed here
  // to bring the smallest there. The index settles equal scores, so the result does not depend on
  // insertion order.
  if (lexLess(b, a)) return true;
  if (lexLess(a, b)) return false;
  return a.decision->index > b.decision->index;
}

}  // namespace

// --- LexicoEntry -------------------------------------------------------------

LexicoEntry::LexicoEntry(SDec* d, const std::vector<SEvaluatorPtr>& evaluators)
    : decision(d), size_(evaluators.size()) {
  // Scores live either all inline or all in spill_, never split: three evaluators put all three
  // values in spill_. score() makes the same choice from size_.
  if (size_ > kInline) spill_.resize(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    const double v = evaluators[i]->evaluate(*d);
    if (size_ <= kInline) {
      inline_[i] = v;
    } else {
      spill_[i] = v;
    }
  }
}

LexicoEntry::LexicoEntry(SDec* d, const std::vector<double>& scores) : decision(d), size_(scores.size()) {
  if (size_ > kInline) {
    spill_ = scores;
  } else {
    std::copy(scores.begin(), scores.end(), inline_.begin());
  }
}

bool lexLess(const LexicoEntry& a, const LexicoEntry& b) {
  // Only the common prefix counts. For example, {3, NaN} against {3, 7} ties on 3, then ranks the
  // second entry first.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int c = lexicoCompareScores(a.score(i), b.score(i));
    if (c != 0) return c < 0;
  }
  // A complete tie must answer false, or an entry would rank before itself and break the multiset.
  return false;
}

// Scores both decisions afresh on each call and stops at the first evaluator that separates them,
// so later evaluators may not run at all.
bool dynamicallyBetter(const std::vector<SEvaluatorPtr>& evaluators, const SDec& a, const SDec& b) {
  for (const SEvaluatorPtr& e : evaluators) {
    const int c = lexicoCompareScores(e->evaluate(a), e->evaluate(b));
    if (c != 0) return c < 0;
  }
  return false;
}

// --- full static ---------------------------------------------------------------

SLexicoSelectorFullStatic::SLexicoSelectorFullStatic(std::vector<SEvaluatorPtr> list) : evaluators(std::move(list)) {}

// The scores are fixed at this moment; a value that changes afterwards does not move the entry.
void SLexicoSelectorFullStatic::push(SDec* decision) {
  heap.emplace_back(decision, evaluators);
  std::push_heap(heap.begin(), heap.end(), lexicoHeapLater);
}

void SLexicoSelectorFullStatic::init() {
  SDecGraph* graph = lexicoGraph(*this);
  // The evaluators are initialised before the first push, because push() already calls them.
  lexicoInitAll(evaluators, graph);
  heap.clear();
  scratch.clear();
  if (graph == nullptr) return;
  graph->collectInitial(scratch);
  for (SDec* d : scratch) push(d);
  scratch.clear();
}

SDec* SLexicoSelectorFullStatic::select() {
  if (heap.empty()) return nullptr;
  // pop_heap moves the top entry to the back, where it can be read and removed without breaking
  // the heap.
  std::pop_heap(heap.begin(), heap.end(), lexicoHeapLater);
  SDec* chosen = heap.back().decision;
  heap.pop_back();
  scratch.clear();
  if (SDecGraph* graph = lexicoGraph(*this)) graph->markTaken(scratch, chosen);
  for (SDec* d : scratch) push(d);
  scratch.clear();
  return chosen;
}

std::string SLexicoSelectorFullStatic::toString() const {
  std::string text = "full_static{ ";
  lexicoAppendNames(text, evaluators, false);
  return text + " }";
}

// --- partial static ------------------------------------------------------------

SLexicoSelectorPartialStatic::SLexicoSelectorPartialStatic(std::vector<SEvaluatorPtr> staticList,
                                                           std::vector<SEvaluatorPtr> dynamicList)
    : staticEvaluators(std::move(staticList)), dynamicEvaluators(std::move(dynamicList)) {}

void SLexicoSelectorPartialStatic::insertScratch() {
  for (SDec* d : scratch) entries.insert(LexicoEntry(d, staticEvaluators));
  scratch.clear();
}

void SLexicoSelectorPartialStatic::init() {
  SDecGraph* graph = lexicoGraph(*this);
  lexicoInitAll(staticEvaluators, graph);
  lexicoInitAll(dynamicEvaluators, graph);
  entries.clear();
  scratch.clear();
  if (graph == nullptr) return;
  graph->collectInitial(scratch);
  insertScratch();
}

SDec* SLexicoSelectorPartialStatic::select() {
  SModel* model = lexicoModel(*this);
  SDecGraph* graph = lexicoGraph(*this);
  const bool lazy = lexicoLazy(*this);
  // Each pass scans the front class and settles the fixed decisions in it. A decision is handed
  // out only from a pass that removed nothing.
  while (true) {
    if (entries.empty()) return nullptr;
    // The first class: the entries whose static scores equal the first's.
    auto candidate = entries.end();
    bool collected = false;
    // A copy, because the loop may erase the very entry it was taken from while still comparing
    // against it.
    const LexicoEntry first = *entries.begin();
    auto it = entries.begin();
    // The set is sorted, so the entries tied with the first are contiguous: with static scores 2,
    // 2, 5 the scan visits both 2s and stops at 5.
    while (it != entries.end() && !lexLess(first, *it)) {
      SDec* d = it->decision;
      if (lazy) d->refresh(*model);
      if (d->isFixed()) {
        // A fixed decision needs no branching, yet the graph must still hear of it to release what
        // waits behind it. Those wait in scratch until the scan ends.
        if (graph != nullptr) graph->markTaken(scratch, d);
        d->setDone();
        it = entries.erase(it);
        collected = true;
        continue;
      }
      // The first open decision is taken without any evaluation, and a later one must be strictly
      // better, so ties keep the entry inserted earlier.
      if (candidate == entries.end() || dynamicallyBetter(dynamicEvaluators, *d, *candidate->decision)) {
        candidate = it;
      }
      ++it;
    }
    // Released decisions may have lower static scores than the class just scanned, so the choice
    // starts over from the new front.
    if (collected || !scratch.empty()) {
      insertScratch();
      continue;
    }
    if (candidate == entries.end()) continue;
    // Read before the erase, which invalidates the iterator.
    SDec* chosen = candidate->decision;
    entries.erase(candidate);
    if (graph != nullptr) graph->markTaken(scratch, chosen);
    insertScratch();
    return chosen;
  }
}

std::string SLexicoSelectorPartialStatic::toString() const {
  std::string text = "partial_static{ ";
  lexicoAppendNames(text, staticEvaluators, false);
  lexicoAppendNames(text, dynamicEvaluators, true);
  return text + " }";
}

// --- dynamic -------------------------------------------------------------------

SLexicoSelector::SLexicoSelector(std::vector<SEvaluatorPtr> list) : evaluators(std::move(list)) {}

void SLexicoSelector::init() {
  SDecGraph* graph = lexicoGraph(*this);
  lexicoInitAll(evaluators, graph);
  ready.clear();
  if (graph != nullptr) graph->collectInitial(ready);
}

SDec* SLexicoSelector::select() {
  SModel* model = lexicoModel(*this);
  SDecGraph* graph = lexicoGraph(*this);
  const bool lazy = lexicoLazy(*this);
  // The graph appends what it releases straight to ready.
  for (std::size_t i = 0; i < ready.size();) {
    SDec* d = ready[i];
    if (lazy) d->refresh(*model);
    if (!d->isFixed()) {
      ++i;
      continue;
    }
    // Fills the hole with the last element and leaves i in place, so that element is examined
    // next: [A, B, C] with A fixed becomes [C, B]. Decisions appended by markTaken() are reached
    // by the same loop, as the size is read again each time.
    ready[i] = ready.back();
    ready.pop_back();
    if (graph != nullptr) graph->markTaken(ready, d);
    d->setDone();
  }
  if (ready.empty()) return nullptr;
  std::size_t best = 0;
  for (std::size_t i = 1; i < ready.size(); ++i) {
    // Ties keep the lower position in ready, which depends on earlier removals and not on the
    // decision index.
    if (dynamicallyBetter(evaluators, *ready[i], *ready[best])) best = i;
  }
  SDec* chosen = ready[best];
  ready[best] = ready.back();
  ready.pop_back();
  if (graph != nullptr) graph->markTaken(ready, chosen);
  return chosen;
}

std::string SLexicoSelector::toString() const {
  std::string text = "{ ";
  lexicoAppendNames(text, evaluators, false);
  return text + " }";
}

// --- plan replay ---------------------------------------------------------------

void SSelectorLS::init() {
  listIndex = 0;
  // One before the start, because select() advances the position before reading.
  position = -1;
  selections = -1;
}

SDec* SSelectorLS::select() {
  ++selections;
  ++position;
  if (plan == nullptr) return nullptr;
  // Steps over exhausted and empty lists. Sizes 2, 0, 1 give list 0 twice, then list 2 once, then
  // null.
  while (listIndex < plan->positionCount &&
         static_cast<std::size_t>(position) >= plan->planEntries[listIndex].decisions.size()) {
    ++listIndex;
    position = 0;
  }
  if (listIndex >= plan->positionCount) return nullptr;
  return plan->planEntries[listIndex].decisions[static_cast<std::size_t>(position)];
}

// --- factories -----------------------------------------------------------------

std::unique_ptr<SSelector> createLexicoSelector(std::vector<SEvaluatorPtr> evaluators) {
  // Only the leading run counts: static, dynamic, static gives 1, and the last evaluator is then
  // treated as dynamic.
  std::size_t leading = 0;
  while (leading < evaluators.size() && evaluators[leading]->isStatic()) ++leading;
  // Tested before the zero case, so an empty list gives the full static selector, which then
  // orders by decision index alone.
  if (leading == evaluators.size()) return std::make_unique<SLexicoSelectorFullStatic>(std::move(evaluators));
  if (leading == 0) return std::make_unique<SLexicoSelector>(std::move(evaluators));
  std::vector<SEvaluatorPtr> staticList(evaluators.begin(), evaluators.begin() + static_cast<std::ptrdiff_t>(leading));
  std::vector<SEvaluatorPtr> dynamicList(evaluators.begin() + static_cast<std::ptrdiff_t>(leading), evaluators.end());
  return std::make_unique<SLexicoSelectorPartialStatic>(std::move(staticList), std::move(dynamicList));
}

std::unique_ptr<SSelector> createPlanSelector(const SSearchLS::Plan* plan) {
  return std::make_unique<SSelectorLS>(plan);
}

}  // namespace vorlan::scheduling
