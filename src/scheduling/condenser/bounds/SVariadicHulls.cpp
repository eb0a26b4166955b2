// Hulls over collection decisions: hull(S, i => T[a * i + b]), each element
// of the list or set S selecting an interval of the array T through an
// affine index, becomes the engine hull over one interval per possible
// element value: the element's interval when its presence is equivalent to
// the element being in S, or the copy of that interval present exactly when
// S holds the element.
#include "scheduling/condenser/bounds/SVariadicHulls.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternServices.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace variadic_hulls {

// The parts of a hull root: the collection, the function's argument, the
// element read and its index operand, which is coef * x + offset.
struct HullShape {
  PNode collection;
  PNode argument;
  PNode element;
  PNode index;
  std::int64_t coef = 1;
  std::int64_t offset = 0;
};

std::optional<HullShape> readHull(PNode root) {
  if (root.type() != kind::kFunHull || root.operandCount() != 2) return std::nullopt;
  HullShape h;
  h.collection = root.operand(0);
  if (h.collection.type() != kind::kList && h.collection.type() != kind::kSet) return std::nullopt;
  const PNode f = root.operand(1);
  if (f.type() != kind::kIntervalFunction || f.operandCount() != 2) return std::nullopt;
  h.argument = f.operand(0);
  h.element = f.operand(1);
  if (h.argument.type() != kind::kFunArg) return std::nullopt;
  const SubValueType sub = h.argument.subValueType();
  if (sub != subvalue::kInt && sub != subvalue::kBool) return std::nullopt;
  // An element of an interval array literal (nested for several indices).
  if (h.element.type() != kind::kAtInterval || h.element.operandCount() < 2) return std::nullopt;
  const NodeKind array = h.element.operand(0).type();
  if (array != kind::kIntervalArray && array != kind::kArrayOfArrays) return std::nullopt;
  // Exactly one index reads the argument, affinely; the others are constants.
  for (std::uint32_t j = 1; j < h.element.operandCount(); ++j) {
    const PNode operand = h.element.operand(j);
    std::int64_t a = 1;
    std::int64_t b = 0;
    if (affineOf(operand, h.argument, a, b)) {
      if (!h.index.isEmpty()) return std::nullopt;
      h.index = operand;
      h.coef = a;
      h.offset = b;
    } else if (intConstantValueOf(operand) < 0) {
      return std::nullopt;
    }
  }
  if (h.index.isEmpty() || h.coef == 0) return std::nullopt;
  return h;
}

// The array positions the element values 0 .. n - 1 read, as the half-open
// range to collect and the position of value 0 in it. A positive
// coefficient runs upward from the offset; a negative one runs downward, so
// the range starts at the lowest index, offset + coef * (n - 1), and value i
// sits at position (coef * i + offset) - low. Nothing when an index is
// negative or the arithmetic leaves the finite range.
struct IndexRangeOf {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

std::optional<IndexRangeOf> indexRange(std::int64_t coef, std::int64_t offset, std::int64_t n) {
  const auto special = [](std::int64_t v) {
    return v == kIntUndefined || v == kIntPlusInfinity || v == kIntMinusInfinity;
  };
  if (special(coef) || special(offset) || offset < 0) return std::nullopt;
  if (n == 0) return IndexRangeOf{offset, offset};
  if (coef > 0) {
    // Upward: from the offset to offset + coef * n, excluded.
    const std::int64_t last = addIntValues(offset, multiplyInt64Saturated(coef, n));
    if (special(last) || last < 0) return std::nullopt;
    return IndexRangeOf{offset, last};
  }
  // Downward: the lowest index read is offset + coef * (n - 1).
  const std::int64_t low = addIntValues(offset, multiplyInt64Saturated(coef, n - 1));
  if (special(low) || low < 0) return std::nullopt;
  return IndexRangeOf{low, offset + 1};
}

}  // namespace variadic_hulls

void SCondenser::detectVariadicHulls() {
  using namespace variadic_hulls;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kFunHull}),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return readHull(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const PNode root = context.root;
    const auto h = readHull(root);
    if (!h) return;
    const auto* size = dynamic_cast<const DomainSizeDataSet*>(h->collection.dataSet());
    if (size == nullptr || size->domainSize < 0) return;
    const std::int64_t n = size->domainSize;
    if (n > std::int64_t{INT32_MAX}) return;
    const auto range = indexRange(h->coef, h->offset, n);
    if (!range) return;
    std::vector<PNode> elements;
    if (n > 0) {
      const OrderedChildrenMatch reader(h->element, {h->index}, [](PNode x) { return intConstantValueOf(x); });
      const IndexRange ranges[] = {{h->index, range->lo, range->hi}};
      auto collected = reader.collect(ranges);
      if (!collected) return;
      elements = std::move(*collected);
    }
    std::vector<std::uint32_t> intervals;
    intervals.reserve(static_cast<std::size_t>(n));
    bool elementsHold = true;
    InterruptPoller poller;
    for (std::int64_t i = 0; i < n; ++i) {
      poller.tick();
      const std::int64_t j = h->coef * i + h->offset;
      const std::size_t position = static_cast<std::size_t>(j - range->lo);
      if (position >= elements.size()) return;
      const PNode interval = elements[position];
      if (nodeValueTypeOf(interval.type()) != NodeValueType::Interval) return;
      if (interval.isFailable()) elementsHold = false;
      const auto item = static_cast<std::int32_t>(i);
      const std::uint32_t plain = intervalVarOf(VarKey(interval));
      if (presenceEquivalentToContains(h->collection, item, plain)) {
        intervals.push_back(plain);
      } else if (containsImpliesPresence(h->collection, item, plain)) {
        intervals.push_back(intervalVarOf(VarKey(interval, h->collection, item)));
      } else {
        return;
      }
    }
    auto node = std::make_unique<CPNodeVariadicHullExpr>(std::move(intervals));
    node->defined.push_back(root);
    for (const std::uint32_t v : node->intervals) {
      const PNode read = intervalVars[v].key.node;
      if (!read.isEmpty()) node->read.push_back(read);
    }
    node->read.shrink_to_fit();
    cpNodes.push_back(std::move(node));
    // Every element value reads an array position that exists: the hull is
    // undefined only when one of the intervals it reads is. When none can
    // be, the hull holds, and its readers' failability is inferred again.
    if (elementsHold && root.setFailable(false)) {
      std::vector<PNode> readers;
      for (const PNode parent : root.parents()) readers.push_back(parent);
      for (const PNode reader : readers) {
        if (reader.isFailable()) reader.setFailable(reader.inferFailability());
      }
    }
  });
  matcher.matchAll();
}

bool CPNodeVariadicHullExpr::build(SchedulingTranslator& translator) {
  if (defined.empty()) return false;
  SModel& m = translator.model();
  std::vector<SIntervalVar*> members;
  members.reserve(intervals.size());
  for (const std::uint32_t v : intervals) {
    SIntervalVar* a = translator.intervalVarOf(v);
    if (a == nullptr) return false;
    members.push_back(a);
  }
  SIntervalVar* h = m.createHull(members);
  // The model's shared absent interval is never narrowed.
  translator.recordTranslation(defined.front(), h, !members.empty(), false);
  return true;
}

}  // namespace vorlan
