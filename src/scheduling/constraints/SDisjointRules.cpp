// The propagation rules of the disjunctive constraints.
#include "scheduling/constraints/SDisjointBaseCt.h"

#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SListVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

// The outcome depends on x alone, not on how far its bounds have moved, because both previous
// values are dropped and the work is left to refreshStored.
void SDisjointBaseCt::propagatePairs(std::uint32_t x, std::int64_t previousStartMax, std::int64_t previousEndMin) {
  (void)previousStartMax;
  (void)previousEndMin;
  refreshStored(x);
}

// Passes on the answer of rankZeroLengthFirst unchanged, so whatever that method returns reaches
// the callers of detectNext directly.
bool SDisjointBaseCt::detectNext() { return rankZeroLengthFirst(); }
bool SDisjointBaseCt::rankZeroLengthFirst() { return false; }
void SDisjointBaseCt::pruneCandidatesBehindFirst() {}
// The cast to void evaluates nothing; it keeps the parameter in the signature without an
// unused-parameter warning, as do the other casts in these methods.
void SDisjointBaseCt::pruneCandidate(std::uint32_t i) { (void)i; }
void SDisjointBaseCt::boundCandidates() {}
void SDisjointBaseCt::shortestPathBound(std::uint32_t last, std::uint32_t c) {
  (void)last;
  (void)c;
}
void SDisjointBaseCt::rankNewHead(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  (void)ranked;
  (void)previous;
}
void SDisjointBaseCt::rankNewHeadLazy(const std::vector<std::uint32_t>& ranked, std::uint32_t previous) {
  (void)ranked;
  (void)previous;
}
void SDisjointBaseCt::checkEnergy() {}
void SDisjointBaseCt::checkAllFixed() {}
void SDisjointBaseCt::propagateListHead() {}
void SDisjointBaseCt::propagateListHeadLazy() {}
void SDisjointBaseCt::propagateListNext() {}
void SDisjointBaseCt::propagateListNextLazy() {}
void SDisjointBaseCt::propagateListPresence() {}
void SDisjointBaseCt::propagateListPresenceLazy() {}
void SDisjointBaseCt::propagateListUnranked() {}
void SDisjointBaseCt::propagatePres(SIntervalVar* interval, std::uint32_t i) {
  (void)interval;
  (void)i;
}
void SDisjointBaseCt::propagateRange(SIntervalVar* interval, std::uint32_t i) {
  (void)interval;
  (void)i;
}
void SDisjointBaseCt::push(SIntervalVar* interval, std::uint32_t i) {
  (void)interval;
  (void)i;
}
// Neither argument is read, so the interval pointer is not dereferenced and the answer is false
// for any index.
bool SDisjointBaseCt::pull(SIntervalVar* interval, std::uint32_t i) {
  (void)interval;
  (void)i;
  return false;
}
void SDisjointBaseCt::walkHeadBackward(std::uint32_t e) { (void)e; }
bool SDisjointBaseCt::walkHeadForward(std::uint32_t e) {
  (void)e;
  return false;
}
void SDisjointBaseCt::walkChainBackward(std::uint32_t i) { (void)i; }
void SDisjointBaseCt::walkChainForward(std::uint32_t i) { (void)i; }
// Gives the same answer for (a, b), (b, a) and a == b, and records no order between the two.
bool SDisjointBaseCt::orderAdjacent(std::uint32_t a, std::uint32_t b) {
  (void)a;
  (void)b;
  return false;
}

}  // namespace vorlan
