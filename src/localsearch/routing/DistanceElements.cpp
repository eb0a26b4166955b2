#include "localsearch/routing/DistanceElements.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

constexpr double kNoArrayValue = std::numeric_limits<double>::quiet_NaN();

// Position p of the value of a one-level array node; NaN outside the array.
// Constant arrays are read from the model's rows, arrays of scalars from
// their children's values, any other array from its handler's view.
double arrayElement(const Dag& dag, NodeIndex array, std::int64_t p) {
  if (p < 0) return kNoArrayValue;
  const KernelDag& k = dag.kernel();
  switch (k.kind[array]) {
    case kind::kConstArray: {
      const std::span<const double> row = k.coefficientsOf(array);
      return p < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(p)] : kNoArrayValue;
    }
    case kind::kArray: {
      if (p >= static_cast<std::int64_t>(k.nbChildren(array))) return kNoArrayValue;
      const NodeIndex c = k.child(array, static_cast<std::uint32_t>(p));
      return k.kind[c] == kind::kConstant ? k.extraAsDouble(c) : dag.value(c);
    }
    default: {
      if (dag.handlerOrNull(array) == nullptr) return kNoArrayValue;
      const CollectionData<double>* view = collectionDataOf<double>(dag, array);
      return view != nullptr ? view->valueAt(p) : kNoArrayValue;
    }
  }
}

// M[r][c]: position c of the r-th row of an array of arrays.
double matrixElement(const Dag& dag, NodeIndex matrix, std::int64_t r, std::int64_t c) {
  const KernelDag& k = dag.kernel();
  if (r < 0 || r >= static_cast<std::int64_t>(k.nbChildren(matrix))) return kNoArrayValue;
  return arrayElement(dag, k.child(matrix, static_cast<std::uint32_t>(r)), c);
}

// loc(i) truncated toward zero; false when it is NaN, infinite or too large
// to be a position.
bool locationOf(const Dag& dag, NodeIndex locations, std::int64_t item, std::int64_t& out) {
  const double x = arrayElement(dag, locations, item);
  if (!std::isfinite(x) || std::fabs(x) > 9.0e15) return false;
  out = static_cast<std::int64_t>(std::trunc(x));
  return true;
}

bool isFunctionValuedKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

}  // namespace

// --- MatrixDistanceElement ---

MatrixDistanceElement::MatrixDistanceElement(std::uint32_t size, std::uint32_t mode, NodeIndex array,
                                             std::int32_t rowOffset, std::int32_t columnOffset,
                                             std::int32_t endOffset)
    : DistanceElement(size, mode),
      array_(array),
      rowOffset_(rowOffset),
      columnOffset_(columnOffset),
      endOffset_(endOffset) {}

bool MatrixDistanceElement::equals(const KernelDag&, const DistanceElement& other) const {
  const auto* o = dynamic_cast<const MatrixDistanceElement*>(&other);
  return o != nullptr && o->mode() == mode() && o->size() == size() && o->array_ == array_ &&
         o->rowOffset_ == rowOffset_ && o->columnOffset_ == columnOffset_ && o->endOffset_ == endOffset_;
}

double MatrixDistanceElement::computeEndValue(Dag& dag, std::int64_t item) const {
  return arrayElement(dag, array_, item + endOffset_);
}

double MatrixDistanceElement::computeValue(Dag& dag, std::int64_t from, std::int64_t to) const {
  return matrixElement(dag, array_, from + rowOffset_, to + columnOffset_);
}

// --- ColocatedDistanceElement ---

ColocatedDistanceElement::ColocatedDistanceElement(std::uint32_t size, std::uint32_t mode, NodeIndex array,
                                                   NodeIndex locations, std::int32_t rowOffset,
                                                   std::int32_t columnOffset, std::int32_t endOffset)
    : DistanceElement(size, mode),
      array_(array),
      locations_(locations),
      rowOffset_(rowOffset),
      columnOffset_(columnOffset),
      endOffset_(endOffset) {}

bool ColocatedDistanceElement::equals(const KernelDag&, const DistanceElement& other) const {
  const auto* o = dynamic_cast<const ColocatedDistanceElement*>(&other);
  return o != nullptr && o->mode() == mode() && o->size() == size() && o->array_ == array_ &&
         o->locations_ == locations_ && o->rowOffset_ == rowOffset_ && o->columnOffset_ == columnOffset_ &&
         o->endOffset_ == endOffset_;
}

double ColocatedDistanceElement::computeEndValue(Dag& dag, std::int64_t item) const {
  std::int64_t at = 0;
  if (!locationOf(dag, locations_, item, at)) return kNoArrayValue;
  return arrayElement(dag, array_, at + endOffset_);
}

double ColocatedDistanceElement::computeValue(Dag& dag, std::int64_t from, std::int64_t to) const {
  std::int64_t a = 0;
  std::int64_t b = 0;
  if (!locationOf(dag, locations_, from, a) || !locationOf(dag, locations_, to, b)) return kNoArrayValue;
  return matrixElement(dag, array_, a + rowOffset_, b + columnOffset_);
}

// --- SubDagDistanceElement ---

SubDagDistanceElement::SubDagDistanceElement(std::uint32_t size, std::uint32_t mode,
                                             const SubDagFunctionDefinition* function,
                                             std::vector<SubDagBinding> bindings)
    : DistanceElement(size, mode), function_(function), bindings_(std::move(bindings)) {}

const std::vector<std::uint64_t>& SubDagDistanceElement::signature(const KernelDag& kernel) const {
  if (signatureReady_) return signature_;
  // The parameter and root counts, then one structural hash per root. The
  // definition may be shared read-only (a model lambda's), so the hashes
  // are computed on a copy when it has none yet.
  signature_.clear();
  if (function_ != nullptr) {
    signature_.push_back(function_->parameters.size());
    signature_.push_back(function_->roots.size());
    if (!function_->rootHashes.empty()) {
      signature_.insert(signature_.end(), function_->rootHashes.begin(), function_->rootHashes.end());
    } else {
      SubDagFunctionDefinition copy = *function_;
      copy.computeRootHashes(kernel);
      signature_.insert(signature_.end(), copy.rootHashes.begin(), copy.rootHashes.end());
    }
  }
  signatureReady_ = true;
  return signature_;
}

bool SubDagDistanceElement::equals(const KernelDag& kernel, const DistanceElement& other) const {
  const auto* o = dynamic_cast<const SubDagDistanceElement*>(&other);
  if (o == nullptr || o->mode() != mode() || o->size() != size()) return false;
  if ((function_ == nullptr) != (o->function_ == nullptr)) return false;
  if (function_ != o->function_ && signature(kernel) != o->signature(kernel)) return false;
  return bindings_ == o->bindings_;
}

bool SubDagDistanceElement::involvesExternalFunctions(const KernelDag& kernel) const {
  if (function_ == nullptr) return false;
  // The collected nodes, and the bodies of the functions they call (a
  // function node is read from outside, not collected).
  std::vector<const SubDagFunctionDefinition*> pending{function_};
  std::vector<const SubDagFunctionDefinition*> seen;
  while (!pending.empty()) {
    const SubDagFunctionDefinition* d = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
    seen.push_back(d);
    for (NodeIndex n : d->order) {
      const NodeKind k = kernel.kind[n];
      if (k == kind::kExternalEval || k == kind::kArrayExternalEval) return true;
      for (NodeIndex c : kernel.childrenOf(n)) {
        if (!isFunctionValuedKind(kernel.kind[c])) continue;
        if (const SubDagFunctionDefinition* body = kernel.functionDefinition(c)) pending.push_back(body);
      }
    }
  }
  return false;
}

std::uint32_t SubDagDistanceElement::evaluationCost() const {
  return function_ != nullptr ? static_cast<std::uint32_t>(function_->order.size()) : 0;
}

double SubDagDistanceElement::computeEndValue(Dag& dag, std::int64_t item) const {
  return mode() == kToEnd ? computeValue(dag, item, kRouteEnd) : computeValue(dag, kRouteEnd, item);
}

double SubDagDistanceElement::computeValue(Dag& dag, std::int64_t from, std::int64_t to) const {
  if (from == to) return 0.0;
  if (function_ == nullptr) return kNoArrayValue;
  CompiledSubDagFunction* f = dag.subDagContext().getOrCompileSubDagFunction(*function_);
  if (f == nullptr || f->outputCount() == 0) return kNoArrayValue;
  // By selector: from, to, the constant 1, alive while the function runs.
  // Every parameter is bound again at each call, those without a binding to
  // an undefined value: the compiled function is shared, and an earlier
  // caller's binding would point into a finished call.
  const double arguments[4] = {static_cast<double>(from), static_cast<double>(to), 1.0, kNoArrayValue};
  for (std::uint32_t i = 0; i < f->parameterCount(); ++i) f->bindArgument(i, &arguments[3]);
  for (const SubDagBinding& b : bindings_) {
    if (b.parameter >= f->parameterCount()) continue;
    f->bindArgument(b.parameter, &arguments[b.selector <= SubDagBinding::kOne ? b.selector : SubDagBinding::kOne]);
  }
  return f->evaluate(0, nullptr);
}

}  // namespace vorlan
