#include "localsearch/nary/NodeHullTemplate.h"

#include <array>
#include <ostream>
#include <vector>

#include "core/NumericConstants.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {

namespace interval_folds {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isUndefined(const IntervalCell& c) noexcept { return std::isnan(c.start) || std::isnan(c.end); }

IntervalCell resultOf(double start, double end) noexcept {
  return IntervalCell{start, end, NodeInterval::presenceOf(start, end)};
}

// The hull of the intervals the reader gives for positions 0 .. count - 1,
// with strict comparisons: between zeros of opposite signs the first met
// stays.
template <class Reader>
IntervalCell foldHull(std::uint32_t count, Reader&& read) noexcept {
  double start = kInf;
  double end = -kInf;
  for (std::uint32_t i = 0; i < count; ++i) {
    const IntervalCell c = read(i);
    if (isUndefined(c)) {
      start = end = kNaN;
      break;
    }
    if (!c.present) continue;
    if (c.start < start) start = c.start;
    if (c.end > end) end = c.end;
  }
  return resultOf(start, end);
}

// The intersection likewise; it also stops at the first absent interval.
template <class Reader>
IntervalCell foldIntersection(std::uint32_t count, Reader&& read) noexcept {
  double start = -kInf;
  double end = kInf;
  for (std::uint32_t i = 0; i < count; ++i) {
    const IntervalCell c = read(i);
    if (isUndefined(c)) {
      start = end = kNaN;
      break;
    }
    if (!c.present) {
      start = kInf;
      end = -kInf;
      break;
    }
    if (c.start > start) start = c.start;
    if (c.end < end) end = c.end;
  }
  return resultOf(start, end);
}

void registerIntervalFold(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler,
                          SubDagStepCallback step) {
  compiler.beginStep(node, step);
  for (NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

// The domain of an interval node's start (end) as the records see it: the
// model's descriptor, or every number without one.
DoubleInterval startRangeOf(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeIntervalStructure* d = intervalDomainOf(kernel, node);
  return d != nullptr ? d->start : DoubleInterval{-kInf, kInf};
}
DoubleInterval endRangeOf(const KernelDag& kernel, NodeIndex node) noexcept {
  const NodeIntervalStructure* d = intervalDomainOf(kernel, node);
  return d != nullptr ? d->end : DoubleInterval{-kInf, kInf};
}

}  // namespace interval_folds

IntervalCell plainHullOf(const IntervalCell* intervals, std::uint32_t count) noexcept {
  return interval_folds::foldHull(count, [&](std::uint32_t i) { return intervals[i]; });
}

IntervalCell plainIntersectionOf(const IntervalCell* intervals, std::uint32_t count) noexcept {
  return interval_folds::foldIntersection(count, [&](std::uint32_t i) { return intervals[i]; });
}

void hullStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  *static_cast<IntervalCell*>(slots[n].value) =
      interval_folds::foldHull(n, [&](std::uint32_t i) { return tentativeIntervalOf(slots[i].collection()); });
}

void intersectionStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  *static_cast<IntervalCell*>(slots[n].value) =
      interval_folds::foldIntersection(n, [&](std::uint32_t i) { return tentativeIntervalOf(slots[i].collection()); });
}

// ---- The family bases ----

void NodeHull::checkChildren(const Dag& dag, NodeIndex node) const { checkHullChildren(dag.kernel(), node); }
void NodeHull::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeHull::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  interval_folds::registerIntervalFold(kernel, node, compiler, hullStep);
}

void NodeIntervalIntersection::checkChildren(const Dag& dag, NodeIndex node) const {
  checkIntersectionTemplateChildren(dag.kernel(), node);
}
void NodeIntervalIntersection::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeIntervalIntersection::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                SubDagFunctionCompiler& compiler) {
  interval_folds::registerIntervalFold(kernel, node, compiler, intersectionStep);
}

// ---- Views ----

template <typename S, bool Hull>
template <bool Start>
NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::Views(const Dag& dag, NodeIndex node,
                                                           const std::vector<const CollectionDataBase*>& children)
    : kernel_(dag.kernel()), node_(node), children_(children) {}

template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::committedView(std::uint32_t p) const {
  const IntervalCell c = committedIntervalOf(children_[p]);
  return Start ? startViewOf(c) : endViewOf(c);
}

template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::tentativeView(std::uint32_t p) const {
  const IntervalCell c = tentativeIntervalOf(children_[p]);
  return Start ? startViewOf(c) : endViewOf(c);
}

template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::fullScan() const {
  constexpr SupportDirection D = Start ? kStartDirection : kEndDirection;
  double acc = neutralOf<D>();
  for (std::uint32_t p = 0; p < size(); ++p) {
    const double v = tentativeView(p);
    if (std::isnan(v)) return numeric_constants::kNaN;
    acc = betterOf<D>(acc, v);
  }
  return acc;
}

// The bound of x's range the record tends to. Hull: the lowest start, the
// highest end; intersection: the highest start, the lowest end.
template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::rangeBound(const KernelDag& kernel, NodeIndex x) {
  if constexpr (Start) {
    const DoubleInterval r = interval_folds::startRangeOf(kernel, x);
    return Hull ? r.lo : r.hi;
  } else {
    const DoubleInterval r = interval_folds::endRangeOf(kernel, x);
    return Hull ? r.hi : r.lo;
  }
}

template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::nodeBound() const {
  return rangeBound(kernel_, node_);
}

template <typename S, bool Hull>
template <bool Start>
double NodeIntervalExtremumTemplate<S, Hull>::Views<Start>::childBound(std::uint32_t p) const {
  return rangeBound(kernel_, kernel_.child(node_, p));
}

// ---- Handler ----

template <typename S, bool Hull>
NodeIntervalExtremumTemplate<S, Hull>::NodeIntervalExtremumTemplate(std::uint32_t n) {
  children_.reserve(n);
  startSupport_.template allocate<kStartDirection>(n);
  endSupport_.template allocate<kEndDirection>(n);
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::evaluate(Dag& dag, NodeIndex node) {
  const double start = startSupport_.template tentativeValue<kStartDirection>(startViews(dag, node));
  const double end = endSupport_.template tentativeValue<kEndDirection>(endViews(dag, node));
  this->setTentative(start, end, NodeInterval::presenceOf(start, end));
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::childModified(Dag& dag, NodeIndex node, std::uint32_t position,
                                                          NodeIndex) {
  startSupport_.template childModified<kStartDirection>(startViews(dag, node), position);
  endSupport_.template childModified<kEndDirection>(endViews(dag, node), position);
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::commit(Dag& dag, NodeIndex node) {
  startSupport_.template commit<kStartDirection>(startViews(dag, node));
  endSupport_.template commit<kEndDirection>(endViews(dag, node));
  NodeInterval::commit(dag, node);
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::childCommitted(Dag& dag, NodeIndex node, std::uint32_t position,
                                                           NodeIndex) {
  startSupport_.template refreshSupport<kStartDirection>(startViews(dag, node), position);
  endSupport_.template refreshSupport<kEndDirection>(endViews(dag, node), position);
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::rollback(Dag& dag, NodeIndex node) {
  startSupport_.template rollback<kStartDirection>();
  endSupport_.template rollback<kEndDirection>();
  NodeInterval::rollback(dag, node);
}

template <typename S, bool Hull>
bool NodeIntervalExtremumTemplate<S, Hull>::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  return startSupport_.template isCorrectlyCommitted<kStartDirection>(startViews(dag, node)) &&
         endSupport_.template isCorrectlyCommitted<kEndDirection>(endViews(dag, node));
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  startSupport_.template writeDump<kStartDirection>(startViews(dag, node), dag.kernel(), node, os);
  endSupport_.template writeDump<kEndDirection>(endViews(dag, node), dag.kernel(), node, os);
}

template <typename S, bool Hull>
void NodeIntervalExtremumTemplate<S, Hull>::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  children_.clear();
  for (NodeIndex child : k.childrenOf(node)) children_.push_back(collectionViewOf(dag, child));
  const Views<true> starts = startViews(dag, node);
  const Views<false> ends = endViews(dag, node);
  const double start = starts.fullScan();
  const double end = ends.fullScan();
  this->setTentative(start, end, NodeInterval::presenceOf(start, end));
  startSupport_.template init<kStartDirection>(starts);
  endSupport_.template init<kEndDirection>(ends);
  commit(dag, node);
  this->bindView();
}

template <typename S, bool Hull>
std::uint32_t NodeIntervalExtremumTemplate<S, Hull>::randomStartSupport(std::uint32_t& randomState,
                                                                        std::uint32_t n) const {
  return drawCandidate(startSupport_.supports, randomState, n);
}

template <typename S, bool Hull>
std::uint32_t NodeIntervalExtremumTemplate<S, Hull>::randomEndSupport(std::uint32_t& randomState,
                                                                      std::uint32_t n) const {
  return drawCandidate(endSupport_.supports, randomState, n);
}

#define VORLAN_INTERVAL_EXTREMUM_INSTANCES(S) VORLAN_INTERVAL_EXTREMUM_TEMPLATES(, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_INTERVAL_EXTREMUM_INSTANCES)
#undef VORLAN_INTERVAL_EXTREMUM_INSTANCES
#undef VORLAN_INTERVAL_EXTREMUM_TEMPLATES

Node& createHullTemplate(Dag& dag, NodeIndex node) { return emplaceOverSubset<NodeHullTemplate>(dag, node); }
Node& createIntervalIntersectionTemplate(Dag& dag, NodeIndex node) {
  return emplaceOverSubset<NodeIntervalIntersectionTemplate>(dag, node);
}

}  // namespace vorlan
