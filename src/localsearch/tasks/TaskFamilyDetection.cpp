/*
 * Turns chain rules and chain constraints into task families and at-factories into batch families,
 * then indexes both for lookup. A reader either rejects a chain or fills a ChainTaskShape with it;
 * an accepted shape joins a factory over the same tasks or starts a new one, and the factories
 * build their families once every chain has been read. The SchedulingFixedFields constructor runs
 * detection, then filing, then the log, in that order. The indexes hold raw pointers to objects
 * owned by families_ and batchFamilies_, so those objects must live as long as the indexes are
 * used.
 */
#include "localsearch/tasks/TaskFamilyDetection.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <utility>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/scalar/RuleTerChain.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/tasks/TaskFamilyFactory.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// A family pattern: `read` accepts a rule and reads it as one resource,
// `create` starts a factory from the first resource over its tasks.
struct FamilyPattern {
  std::string_view name;
  // On false the shape may be left half written, so its content counts only after a true result.
  bool (*read)(const RulesNetworkFixedFields& rules, const Rule& rule, ChainTaskShape& shape);
  // Called only when no factory already started by this pattern merges the shape.
  std::unique_ptr<TaskFamilyFactory> (*create)(const ChainTaskShape& shape);
};

// The two positions of every link, earlier task first, when the link
// coefficients are (1, -1) or (-1, 1): (1, -1) keeps x[prev] before
// y[next], (-1, 1) the other way round.
bool orderLinks(double c0, double c1, const std::vector<std::uint32_t>& prev, const std::vector<std::uint32_t>& next,
                const std::vector<std::uint32_t>*& earlier, const std::vector<std::uint32_t>*& later) {
  // The rule bounds c0 * x[prev] + c1 * x[next] from above. With (1, -1) that is x[prev] - x[next]
  // <= rhs, so `prev` holds the earlier task; opposite signs swap the roles. The outputs point
  // into the caller's vectors, which must outlive them, and stay unset on false. Scaled pairs such
  // as (2, -2) are refused.
  if (c0 == 1 && c1 == -1) {
    earlier = &prev;
    later = &next;
    return true;
  }
  if (c0 == -1 && c1 == 1) {
    earlier = &next;
    later = &prev;
    return true;
  }
  return false;
}

// The links read (0, 1), (1, 2), ..., (m - 1, m) with m at most n - 1.
bool linksConsecutive(const std::vector<std::uint32_t>& earlier, const std::vector<std::uint32_t>& later,
                      std::uint32_t nbElements) {
  if (earlier.size() != later.size()) return false;
  // m links touch m + 1 positions, so 4 elements allow at most 3 links. The emptiness test lets a
  // chain without links pass even when there are no elements.
  if (!earlier.empty() && earlier.size() + 1 > nbElements) return false;
  for (std::size_t t = 0; t < earlier.size(); ++t) {
    // Links (0, 1), (2, 3) fail here at t = 1: the gap would leave tasks 1 and 2 unordered.
    if (earlier[t] != t || later[t] != t + 1) return false;
  }
  return true;
}

// What both integer chains share: the tasks (one start decision per
// element value), the list, the offset and the matrix.
void readChainResource(const RuleChainBase& chain, const std::vector<NodeIndex>& decisions, double rightHandSide,
                       ChainTaskShape& shape) {
  // Callers must have checked that there are at least domainSize() decisions, or the end iterator
  // would run past the vector.
  shape.tasks.assign(decisions.begin(), decisions.begin() + chain.domainSize());
  shape.listNode = chain.listId();
  // The bound moves to the other side of the inequality: s[i] - s[j] <= -5 becomes s[i] + 5 <=
  // s[j], an offset of 5. A positive bound gives a negative offset, which
  // hasOverlappingResources() reads as allowed overlap.
  shape.offset = -rightHandSide;
  // -1 stands for no transition matrix, so a matrix id is kept as it is.
  shape.transition =
      chain.matrixId() == RuleChainBase::kNoMatrix ? -1 : static_cast<std::int32_t>(chain.matrixId());
}

// s[L[t]] - s[L[t + 1]] <= rhs + c[L[t]]: the durations are the negated
// element constants, which must not be positive.
bool readFixedIntegerChain(const RulesNetworkFixedFields&, const Rule& rule, ChainTaskShape& shape) {
  if (rule.type() != RuleType::LeqChainInt) return false;
  const auto* chain = dynamic_cast<const RuleLeqChain<long long>*>(&rule);
  if (chain == nullptr) return false;
  const std::vector<std::uint32_t>* earlier = nullptr;
  const std::vector<std::uint32_t>* later = nullptr;
  if (!orderLinks(chain->coefficient()[0], chain->coefficient()[1], chain->indicesPrev(), chain->indicesNext(),
                  earlier, later)) {
    return false;
  }
  const std::uint32_t n = chain->domainSize();
  // The size test also covers the copy of the first n decisions in readChainResource.
  if (!linksConsecutive(*earlier, *later, n) || chain->decisions().size() < n) return false;
  const std::vector<double>& constants = chain->elementData();
  // Without element constants every duration stays 0. The vector still has n entries, which marks
  // the durations as known rather than variable.
  shape.durations.assign(n, 0.0);
  if (!constants.empty()) {
    if (constants.size() < n) return false;
    const std::vector<std::uint32_t>& positions = chain->dataPositions();
    // The constant of term t must be taken at position t, the earlier task of the link; read at
    // another position it would not be that task's duration.
    for (std::size_t t = 0; t < positions.size(); ++t) {
      if (positions[t] != t) return false;
    }
    for (std::uint32_t e = 0; e < n; ++e) {
      // With constant -10 and rhs -5 the link reads s[i] + 10 + 5 <= s[j]: duration 10, offset 5.
      // A positive constant would mean a negative duration, so the whole chain is refused.
      if (constants[e] > 0) return false;
      shape.durations[e] = -constants[e];
    }
  }
  readChainResource(*chain, chain->decisions(), chain->rightHandSide(), shape);
  // The shape is reused from rule to rule, so duration decisions left by an earlier reader must
  // go.
  shape.durationNodes.clear();
  return true;
}

// s[L[t]] - s[L[t + 1]] + d[L[t]] <= rhs: one duration decision per task,
// never negative, and no element constant.
bool readVariableIntegerChain(const RulesNetworkFixedFields& rules, const Rule& rule, ChainTaskShape& shape) {
  const KernelDag& kernel = rules.kernel();
  if (rule.type() != RuleType::TerChainInt) return false;
  const auto* chain = dynamic_cast<const RuleTerChain<long long>*>(&rule);
  // The third term must enter with coefficient exactly 1, since the decision is used unscaled as
  // the duration.
  if (chain == nullptr || chain->c() != 1) return false;
  const std::vector<std::uint32_t>* earlier = nullptr;
  const std::vector<std::uint32_t>* later = nullptr;
  if (!orderLinks(chain->a(), chain->b(), chain->indicesPrev(), chain->indicesNext(), earlier, later)) return false;
  const std::uint32_t n = chain->domainSize();
  // The third term must be indexed by the earlier task of each link. Indexed by the later one, it
  // would add the next task's duration to the separation.
  if (!linksConsecutive(*earlier, *later, n) || chain->indicesThird() != *earlier) return false;
  if (chain->decisions().size() < n || chain->thirdDecisions().size() < n) return false;
  // Constants may be present as long as they are all zero; another value would add a fixed part to
  // the duration that the shape has no place for here.
  for (const double constant : chain->elementData()) {
    if (constant != 0) return false;
  }
  shape.durationNodes.assign(chain->thirdDecisions().begin(), chain->thirdDecisions().begin() + n);
  for (const NodeIndex d : shape.durationNodes) {
    // Written as a negated comparison so that a NaN bound is refused too.
    if (!(kernel.minBound[d] >= 0)) return false;
  }
  readChainResource(*chain, chain->decisions(), chain->k(), shape);
  // Empty durations together with filled durationNodes mark the shape as variable.
  shape.durations.clear();
  return true;
}

// --- Batch chains: end(A[L[t]]) - start(A[L[t + 1]]) <= setup, or both
// intervals placed identically (one batch), over consecutive positions.
// The separation is the setup negated, sequence-dependent through the
// rule's matrix; per-element constants are no separation a resource
// holds, so a chain with a non-zero one is no family.

enum class BatchLengths { Fixed, Variable };

// Scans the rules watching the interval for one of type Length. Both callers ask it only about
// intervals whose length is not pinned.
bool hasLengthRule(const RulesNetworkFixedFields& rules, NodeIndex interval) {
  for (const Rule* watcher : rules.watchersOf(interval)) {
    if (watcher->type() == RuleType::Length) return true;
  }
  return false;
}

// Common reader of the two batch patterns; `lengths` selects which lengths are acceptable. Fixed
// wants every length pinned and records it, Variable wants none pinned and none watched by a
// length rule. A chain mixing the two kinds therefore fails both. Every condition tested here is
// also explained by batchChainStop, so the two must change together.
bool readBatchChain(const RulesNetworkFixedFields& rules, const Rule& rule, ChainTaskShape& shape,
                    BatchLengths lengths) {
  if (rule.type() != RuleType::IntervalLeqOrEqChain) return false;
  const auto* chain = dynamic_cast<const RuleIntervalLeqOrEqChain*>(&rule);
  if (chain == nullptr || chain->prevType() != kind::kEnd || chain->nextType() != kind::kStart) return false;
  const std::uint32_t n = chain->domainSize();
  // An empty list is refused because it would leave `durations` empty even for Fixed, and the
  // factory takes empty durations to mean variable lengths.
  if (n == 0 || chain->decisions().size() < n) return false;
  // No orderLinks step is needed: the end and start types tested above already fix prev as the
  // earlier interval.
  if (!linksConsecutive(chain->indicesPrev(), chain->indicesNext(), n)) return false;
  for (const double constant : chain->elementData()) {
    if (constant != 0) return false;
  }
  if (!std::isfinite(chain->setup())) return false;
  const KernelDag& kernel = rules.kernel();
  shape.durations.clear();
  for (std::uint32_t e = 0; e < n; ++e) {
    const NodeIndex task = chain->decisions()[e];
    const auto* interval = dynamic_cast<const NodeIntervalStructure*>(kernel.structure(task));
    if (kernel.kind[task] != kind::kInterval || interval == nullptr) return false;
    // A point range at infinity does not count as pinned, since a duration must be a usable
    // number.
    const bool pinned = interval->length.isPoint() && std::isfinite(interval->length.lo);
    if (lengths == BatchLengths::Fixed) {
      if (!pinned) return false;
      shape.durations.push_back(interval->length.lo);
    } else if (pinned || hasLengthRule(rules, task)) {
      return false;
    }
  }
  shape.tasks.assign(chain->decisions().begin(), chain->decisions().begin() + n);
  shape.listNode = chain->listId();
  // A setup of -15 reads end - start <= -15, so the next interval starts at least 15 after the
  // end, and the offset is 15.
  shape.offset = -chain->setup();
  shape.transition =
      chain->matrixId() == RuleChainBase::kNoMatrix ? -1 : static_cast<std::int32_t>(chain->matrixId());
  shape.durationNodes.clear();
  return true;
}

// Why a batch chain gives no family, for the verbose log: the first
// condition of the two batch patterns it breaks.
std::string batchChainStop(const RulesNetworkFixedFields& rules, const RuleIntervalLeqOrEqChain& chain) {
  std::ostringstream os;
  const KernelDag& kernel = rules.kernel();
  const std::uint32_t n = chain.domainSize();
  // The branches follow the order of the tests in readBatchChain, so the message names the first
  // condition that failed there.
  if (chain.prevType() != kind::kEnd || chain.nextType() != kind::kStart) {
    os << "its terms bound the " << kernelKindName(chain.prevType()) << " of an element by the "
       << kernelKindName(chain.nextType()) << " of the next, not the end by the start";
  } else if (n == 0 || chain.decisions().size() < n) {
    os << "its list holds no interval";
  } else if (!linksConsecutive(chain.indicesPrev(), chain.indicesNext(), n)) {
    os << "its terms are not over consecutive positions of the list";
  } else if (std::any_of(chain.elementData().begin(), chain.elementData().end(), [](double c) { return c != 0; })) {
    os << "its terms add a constant per element";
  } else if (!std::isfinite(chain.setup())) {
    os << "its setup " << chain.setup() << " is not finite";
  } else {
    // Remember the last interval seen of each sort, to name one example of each in the final
    // message.
    NodeIndex pinned = Rule::kNoNode;
    NodeIndex free = Rule::kNoNode;
    for (std::uint32_t e = 0; e < n; ++e) {
      const NodeIndex task = chain.decisions()[e];
      const auto* interval = dynamic_cast<const NodeIntervalStructure*>(kernel.structure(task));
      if (kernel.kind[task] != kind::kInterval || interval == nullptr) {
        os << "its element node " << task << " (" << kernelKindName(kernel.kind[task]) << ") is no interval decision";
        return os.str();
      }
      const bool isPinned = interval->length.isPoint() && std::isfinite(interval->length.lo);
      if (!isPinned && hasLengthRule(rules, task)) {
        os << "the length of its interval node " << task << " is free and bound by a length rule";
        return os.str();
      }
      (isPinned ? pinned : free) = task;
    }
    // Reached when no single interval is at fault. All pinned would have been read as Fixed and
    // all free as Variable, so a refused chain arriving here holds both sorts and both nodes are
    // set.
    os << "its interval node " << pinned << " has a pinned length and its interval node " << free
       << " a free one";
  }
  return os.str();
}

// Order between this and the variable reader does not matter for the outcome: the list is not
// empty, and one interval cannot be both pinned and free.
bool readFixedBatchChain(const RulesNetworkFixedFields& rules, const Rule& rule, ChainTaskShape& shape) {
  return readBatchChain(rules, rule, shape, BatchLengths::Fixed);
}

// Leaves `durations` empty, which makes createBatchFactory build tasks that keep their own
// lengths.
bool readVariableBatchChain(const RulesNetworkFixedFields& rules, const Rule& rule, ChainTaskShape& shape) {
  return readBatchChain(rules, rule, shape, BatchLengths::Variable);
}

// --- Sequence chains over interval decisions, read from the kernel
// model: the constraint is recognised in its own shape,
//   fun_and(range(lo, hi), function(i, body))
// whose body keeps A[L[i + c]] before A[L[i + c + 1]], as before(x, y) or
// as end(x) + separation <= start(y), A an array of interval decisions.

// `node` as fun_arg + c, c an integer.
bool readArgumentOffset(const KernelDag& kernel, NodeIndex node, NodeIndex argument, double& c) {
  if (node == argument) {
    c = 0;
    return true;
  }
  // An offset such as i + 1 is a sum with the argument as its single child and the 1 held as the
  // node's extra value. Sums with more children are refused, even if they would simplify to this
  // form.
  if (kernel.kind[node] != kind::kSum || kernel.nbChildren(node) != 1 || kernel.childrenOf(node)[0] != argument) {
    return false;
  }
  c = kernel.extraAsDouble(node);
  // Positions are whole numbers, so a fractional offset, or a NaN, is no valid index.
  return c == std::trunc(c);
}

// x = A[L[i + c]]: the array, the list and c.
bool readListElement(const KernelDag& kernel, NodeIndex x, NodeIndex argument, NodeIndex& array, NodeIndex& list,
                     double& c) {
  // Child 0 is the array and child 1 the element value, itself read from the list at i + c. The
  // outputs may be partly set on false.
  if (kernel.kind[x] != kind::kAtInterval || kernel.nbChildren(x) != 2) return false;
  const NodeIndex index = kernel.childrenOf(x)[1];
  if (kernel.kind[index] != kind::kAt || kernel.nbChildren(index) != 2) return false;
  array = kernel.childrenOf(x)[0];
  list = kernel.childrenOf(index)[0];
  return kernel.kind[array] == kind::kIntervalArray && kernel.kind[list] == kind::kList &&
         readArgumentOffset(kernel, kernel.childrenOf(index)[1], argument, c);
}

// end(x) + separation: `x` and the separation.
bool readEndPlusConstant(const KernelDag& kernel, NodeIndex node, NodeIndex& x, double& separation) {
  // Peels off an optional one-child sum. A bare end(x) leaves the separation at 0; end(x) + 10
  // gives 10 and continues with the sum's child.
  separation = 0;
  if (kernel.kind[node] == kind::kSum && kernel.nbChildren(node) == 1) {
    separation = kernel.extraAsDouble(node);
    node = kernel.childrenOf(node)[0];
  }
  if (kernel.kind[node] != kind::kEnd || kernel.nbChildren(node) != 1) return false;
  x = kernel.childrenOf(node)[0];
  return std::isfinite(separation);
}

// The last argument value of the range minus what it must reach so that
// the last pair read is (size - 2, size - 1): hi is count(L) + h, or a
// constant when presolve fixed the count.
bool rangeCoversList(const KernelDag& kernel, NodeIndex hi, NodeIndex list, double nextOffset,
                     const NodeCollectionStructure& structure) {
  // The range stops before hi, so the last pair's later position is hi - 1 + nextOffset. It must
  // equal size - 1, hence hi + nextOffset = size.
  double h = 0;
  NodeIndex node = hi;
  if (kernel.kind[node] == kind::kSum && kernel.nbChildren(node) == 1) {
    h = kernel.extraAsDouble(node);
    node = kernel.childrenOf(node)[0];
  }
  if (kernel.kind[node] == kind::kCount && kernel.nbChildren(node) == 1 && kernel.childrenOf(node)[0] == list) {
    // With hi = count(L) + h the size cancels out. For L[i] before L[i + 1], nextOffset is 1 and
    // hi must be count(L) - 1; for L[i - 1] before L[i] it is 0 and hi must be count(L).
    return h + nextOffset == 0;
  }
  // `node == hi` admits only a bare constant, not one found under a sum.
  if (node == hi && kernel.kind[node] == kind::kConstant) {
    // A negative maxSize means no explicit limit, so the domain size bounds the list. With a limit
    // of 6 and nextOffset 1, a constant hi of 5 or more covers every pair; 4 would leave the last
    // one unordered.
    const double maxSize =
        structure.maxSize < 0 ? static_cast<double>(structure.domainSize) : static_cast<double>(structure.maxSize);
    return kernel.extraAsDouble(node) + nextOffset >= maxSize;
  }
  return false;
}

// Reads the chain constraint `node`: the tasks by element value of the
// list, with their durations when every length is pinned (none when some
// length may vary).
bool readIntervalChain(const KernelDag& kernel, NodeIndex node, ChainTaskShape& shape) {
  if (kernel.kind[node] != kind::kFunAnd || kernel.nbChildren(node) != 2) return false;
  const NodeIndex range = kernel.childrenOf(node)[0];
  const NodeIndex function = kernel.childrenOf(node)[1];
  if (kernel.kind[range] != kind::kRange || kernel.nbChildren(range) != 2) return false;
  if (kernel.kind[function] != kind::kFunction || kernel.nbChildren(function) != 2) return false;
  const NodeIndex argument = kernel.childrenOf(function)[0];
  const NodeIndex body = kernel.childrenOf(function)[1];
  if (kernel.kind[argument] != kind::kFunArg) return false;
  NodeIndex x = 0;
  NodeIndex y = 0;
  double separation = 0;
  // before(x, y) carries no separation, so the initial 0 stands. The leq form must have a bare
  // start(y) on its right, as only the left side is searched for a constant.
  if (kernel.kind[body] == kind::kBefore && kernel.nbChildren(body) == 2) {
    x = kernel.childrenOf(body)[0];
    y = kernel.childrenOf(body)[1];
  } else if (kernel.kind[body] == kind::kLeq && kernel.nbChildren(body) == 2) {
    const NodeIndex right = kernel.childrenOf(body)[1];
    if (kernel.kind[right] != kind::kStart || kernel.nbChildren(right) != 1) return false;
    if (!readEndPlusConstant(kernel, kernel.childrenOf(body)[0], x, separation)) return false;
    y = kernel.childrenOf(right)[0];
  } else {
    return false;
  }
  NodeIndex arrayX = 0;
  NodeIndex arrayY = 0;
  NodeIndex list = 0;
  NodeIndex listY = 0;
  double cx = 0;
  double cy = 0;
  if (!readListElement(kernel, x, argument, arrayX, list, cx) || !readListElement(kernel, y, argument, arrayY, listY, cy)) {
    return false;
  }
  // Both ends must read the same array through the same list, one position apart, or the body does
  // not order neighbours of one sequence.
  if (arrayX != arrayY || list != listY || cy != cx + 1) return false;
  const NodeIndex lo = kernel.childrenOf(range)[0];
  // The first position read is lo + cx and must be 0. For L[i - 1] before L[i], cx is -1, so lo
  // must be 1; a higher start would leave the first tasks unordered.
  if (kernel.kind[lo] != kind::kConstant || kernel.extraAsDouble(lo) + cx != 0) return false;
  const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(list));
  // An empty domain would give no tasks and no durations, which could not be told from variable
  // lengths.
  if (structure == nullptr || structure->domainSize == 0) return false;
  if (!rangeCoversList(kernel, kernel.childrenOf(range)[1], list, cy, *structure)) return false;
  const auto elements = kernel.childrenOf(arrayX);
  const std::uint32_t n = structure->domainSize;
  if (elements.size() < n) return false;
  shape.tasks.assign(elements.begin(), elements.begin() + n);
  shape.durations.clear();
  bool fixed = true;
  for (const NodeIndex task : shape.tasks) {
    const auto* interval = dynamic_cast<const NodeIntervalStructure*>(kernel.structure(task));
    if (kernel.kind[task] != kind::kInterval || interval == nullptr) return false;
    fixed = fixed && interval->length.isPoint() && std::isfinite(interval->length.lo);
    // The lower end is recorded even for a free length; a single free one makes the whole vector
    // be dropped after the loop, so no partial durations survive.
    shape.durations.push_back(interval->length.lo);
  }
  if (!fixed) shape.durations.clear();
  shape.listNode = list;
  // Kept with its sign, unlike in the rule readers: the separation already stands on the side of
  // the earlier task, so end(x) + 10 <= start(y) gives offset 10.
  shape.offset = separation;
  shape.transition = -1;
  shape.durationNodes.clear();
  return true;
}

// Interval tasks: fixed lengths (TaskFixedTimeInterval, the durations
// being the pinned lengths) or their own lengths (TaskVariableTimeInterval).
class TaskFamilyFactoryInterval final : public TaskFamilyFactory {
public:
  // `batch`: consecutive tasks may also run as one batch (chain kind 2).
  explicit TaskFamilyFactoryInterval(const ChainTaskShape& shape, bool batch = false)
      : TaskFamilyFactory(shape.tasks), fixed_(!shape.durations.empty()), batch_(batch) {
    // The first shape decides between fixed and variable for the whole factory; merge() then holds
    // later shapes to that choice.
    if (fixed_) {
      addResourceWithDurations(shape);
    } else {
      addResource(shape);
    }
  }

  // Adds a further chain as a resource when it has the same tasks in the same order and the same
  // sort of durations; otherwise returns false and leaves the factory unchanged. With variable
  // lengths, a chain over a list already held adds no second resource but still returns true, so
  // no new factory is started for it.
  bool merge(const ChainTaskShape& shape) override {
    if (shape.tasks != tasks() || shape.durations.empty() == fixed_) return false;
    if (fixed_) {
      addResourceWithDurations(shape);
    } else if (std::find(resourceLists().begin(), resourceLists().end(), shape.listNode) == resourceLists().end()) {
      addResource(shape);
    }
    return true;
  }

  // Makes one family with a view per task, then its resources, then its movable tasks. Call it
  // after the last merge, because the number of lists gathered decides between one and several
  // resources. The family is created first since each view is given a reference to it; it lives on
  // the heap, so returning the pointer does not move it.
  std::unique_ptr<TaskFamily> build(const RulesNetworkFixedFields& rules) const override {
    auto family = std::make_unique<TaskFamily>(fixed_ ? kFixedDurations : kVariableDurations,
                                               resourceLists().size() == 1 ? kOneResource : kSeveralResources,
                                               batch_ ? kBatchChain : kSequenceChain);
    for (std::size_t i = 0; i < tasks().size(); ++i) {
      const NodeIndex interval = tasks()[i];
      const auto index = static_cast<std::uint32_t>(i);
      std::unique_ptr<TaskVar> view;
      if (fixed_) {
        view = std::make_unique<TaskFixedTimeInterval>(index, *family, durationsOfTask(i), interval);
      } else {
        view = std::make_unique<TaskVariableTimeInterval>(index, *family, interval);
      }
      family->addTask(std::move(view), std::span<const NodeIndex>(&interval, 1));
    }
    addResourcesTo(*family, rules);
    family->collectMovableTasks(rules.kernel());
    return family;
  }

private:
  // Set when the first shape brought durations; build() then makes fixed-length views.
  bool fixed_;
  bool batch_;
};

// Gives a factory constructor the plain function signature that the `create` pointer of the
// pattern table needs.
template <class Factory>
std::unique_ptr<TaskFamilyFactory> createFactory(const ChainTaskShape& shape) {
  return std::make_unique<Factory>(shape);
}

// Same role as createFactory, but passes the batch flag, which gives the family chain kind
// kBatchChain.
std::unique_ptr<TaskFamilyFactory> createBatchFactory(const ChainTaskShape& shape) {
  return std::make_unique<TaskFamilyFactoryInterval>(shape, true);
}

// In priority order: a rule goes to the first pattern that reads it.
constexpr FamilyPattern kFamilyPatterns[] = {
    {SchedulingFixedFields::kFixedDurationBatchFamily, readFixedBatchChain, createBatchFactory},
    {SchedulingFixedFields::kVariableDurationBatchFamily, readVariableBatchChain, createBatchFactory},
    {SchedulingFixedFields::kFixedDurationTaskFamily, readFixedIntegerChain,
     createFactory<TaskFamilyFactoryInteger<double>>},
    {SchedulingFixedFields::kVariableDurationTaskFamily, readVariableIntegerChain,
     createFactory<TaskFamilyFactoryInteger<NodeIndex>>},
};

// Where the interval chains read from the constraints are counted.
constexpr std::size_t kFixedTaskPattern = 2;
// An index into kFamilyPatterns, so it depends on the order of that table.
constexpr std::size_t kVariableTaskPattern = 3;
// Stops the build if the table is reordered without updating the two indexes; interval chains
// would otherwise be counted under the wrong pattern.
static_assert(kFamilyPatterns[kFixedTaskPattern].name == SchedulingFixedFields::kFixedDurationTaskFamily &&
              kFamilyPatterns[kVariableTaskPattern].name == SchedulingFixedFields::kVariableDurationTaskFamily);

// Indexed by batch kind in report(), so the order must follow the kind values and every kind needs
// a name.
constexpr std::string_view kBatchKindNames[] = {"length", "max_release", "all"};

}  // namespace

// Looks at the first resource's list and climbs to its parents. For one list over 8 elements, a
// count with lower bound 8 forces every task in, while 7 leaves room for one outside. For several
// lists it goes through the collection family to a partition or cover with lower bound 1. A family
// without resources, or a single list without collection structure, gives true.
bool allowsUnassignedTasks(const KernelDag& kernel, const TaskFamily& family) {
  if (family.nbResources() == 0) return true;
  const NodeIndex list = family.resource(0).listNode();
  if (family.nbResources() == 1) {
    const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(list));
    if (structure == nullptr) return true;
    for (const NodeIndex parent : kernel.parentsOf(list)) {
      if (kernel.kind[parent] == kind::kCount && kernel.minBound[parent] == static_cast<double>(structure->domainSize)) {
        return false;
      }
    }
    return true;
  }
  for (const NodeIndex parent : kernel.parentsOf(list)) {
    if (kernel.kind[parent] != kind::kCollectionFamily) continue;
    for (const NodeIndex grand : kernel.parentsOf(parent)) {
      const NodeKind k = kernel.kind[grand];
      if ((k == kind::kPartition || k == kind::kCover) && kernel.minBound[grand] == 1) return false;
    }
  }
  return true;
}

// Detects first and files afterwards, so the indexes are filled from finished families in build
// order. The unassigned flag needs just one family that allows it, hence the early break. The log
// comes last because the report reads the counts and the kind index.
SchedulingFixedFields::SchedulingFixedFields(const KernelDag& kernel, const RulesNetworkFixedFields& rules)
    : kernel_(&kernel) {
  detectFamilies(rules);
  detectBatchFamilies(rules);
  for (const auto& family : families_) fileFamily(*family);
  for (const auto& family : families_) {
    if (vorlan::allowsUnassignedTasks(kernel, *family)) {
      allowsUnassigned_ = true;
      break;
    }
  }
  for (const auto& batch : batchFamilies_) {
    batchFamiliesByKind_[static_cast<std::size_t>(batch->kind())].push_back(batch.get());
    for (const auto& entry : batch->membersBySet()) batchFamiliesBySet_[entry.first].push_back(batch.get());
  }
  log();
}

SchedulingFixedFields::~SchedulingFixedFields() = default;

// Files and tests the family before moving the pointer away; the indexed address stays valid
// because only ownership moves. patternCounts_ is untouched, so a later report() includes the
// family in the total but under no pattern.
void SchedulingFixedFields::addFamily(std::unique_ptr<TaskFamily> family) {
  fileFamily(*family);
  if (vorlan::allowsUnassignedTasks(*kernel_, *family)) allowsUnassigned_ = true;
  families_.push_back(std::move(family));
}

// Sorts rules, then constraints, into factories and builds all families at the end. Counts are of
// factories, not chains: three chains over the same tasks on three lists give one factory, one
// count and one family with several resources.
void SchedulingFixedFields::detectFamilies(const RulesNetworkFixedFields& rules) {
  constexpr std::size_t kNbPatterns = std::size(kFamilyPatterns);
  patternCounts_.clear();
  for (const FamilyPattern& pattern : kFamilyPatterns) patternCounts_.push_back({pattern.name, 0});
  std::vector<std::vector<std::unique_ptr<TaskFamilyFactory>>> buckets(kNbPatterns);
  // One scratch shape serves every reader. This works because each reader, when it succeeds, sets
  // the tasks, list, offset, matrix, durations and duration nodes anew.
  ChainTaskShape shape;
  for (const auto& rule : rules.rules()) {
    bool accepted = false;
    for (std::size_t p = 0; p < kNbPatterns; ++p) {
      if (!kFamilyPatterns[p].read(rules, *rule, shape)) continue;
      accepted = true;
      bool merged = false;
      // Merging is tried only among factories of the same pattern, in the order they were started.
      for (const auto& factory : buckets[p]) {
        if (factory->merge(shape)) {
          merged = true;
          break;
        }
      }
      if (!merged) {
        buckets[p].push_back(kFamilyPatterns[p].create(shape));
        ++patternCounts_[p].count;
      }
      break;
    }
    const auto* batchChain = dynamic_cast<const RuleIntervalLeqOrEqChain*>(rule.get());
    if (!accepted && batchChain != nullptr) {
      // The reason is worked out only when the trace channel is open, as it walks the chain again.
      if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
        *os << "No batch family from the batch chain over list node " << batchChain->listId() << ": "
            << batchChainStop(rules, *batchChain) << '\n';
      }
    }
  }
  // The interval chains count under the pattern of their durations.
  std::vector<std::unique_ptr<TaskFamilyFactory>> intervalFactories[kNbPatterns];
  for (const NodeIndex constraint : kernel_->constraints) {
    if (!readIntervalChain(*kernel_, constraint, shape)) continue;
    // The reader leaves durations empty as soon as one length may vary, so emptiness tells the two
    // patterns apart.
    const std::size_t p = shape.durations.empty() ? kVariableTaskPattern : kFixedTaskPattern;
    bool merged = false;
    for (const auto& factory : intervalFactories[p]) {
      if (factory->merge(shape)) {
        merged = true;
        break;
      }
    }
    if (!merged) {
      intervalFactories[p].push_back(std::make_unique<TaskFamilyFactoryInterval>(shape));
      ++patternCounts_[p].count;
    }
  }
  // Within a pattern, families from rules come before those from constraints. The two sets of
  // factories are kept apart, so a rule and a constraint over the same tasks give two families.
  for (std::size_t p = 0; p < kNbPatterns; ++p) {
    for (const auto& factory : buckets[p]) families_.push_back(factory->build(rules));
    for (const auto& factory : intervalFactories[p]) families_.push_back(factory->build(rules));
  }
}

// Enters the family under each of its shape indices and under every task and list decision it
// uses. Node entries are created only together with a family, which is what lets containsNode()
// test mere presence of the key.
void SchedulingFixedFields::fileFamily(const TaskFamily& family) {
  for (const std::size_t shape : family.shapeIndices()) familiesByShape_[shape].push_back(&family);
  const auto fileNode = [&](NodeIndex node) {
    auto& list = familiesByNode_[node];
    // A family is filed in one go, so a repeat of it can only be the last entry; comparing with
    // back() is enough to avoid duplicates.
    if (list.empty() || list.back() != &family) list.push_back(&family);
  };
  for (const auto& entry : family.tasksByNode()) fileNode(entry.first);
  for (const auto& entry : family.resourcesByNode()) fileNode(entry.first);
}

// Offers every at-factory first and builds the batch families only once all descriptions are
// gathered. A refused factory is logged when it has a reason to give; an empty reason is passed
// over.
void SchedulingFixedFields::detectBatchFamilies(const RulesNetworkFixedFields& rules) {
  std::vector<BatchDescription> descriptions;
  for (const auto& factory : rules.factories()) {
    if (addBatchDescription(*factory, descriptions)) continue;
    const std::string stop = batchFactoryStop(*factory);
    if (stop.empty()) continue;
    if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << stop << '\n';
  }
  for (const BatchDescription& description : descriptions) {
    batchFamilies_.push_back(std::make_unique<BatchFamily>(description, *kernel_));
  }
}

const BatchMember* SchedulingFixedFields::randomBatchMemberOf(NodeIndex set, RandomGenerator& random) const {
  const auto it = batchFamiliesBySet_.find(set);
  if (it == batchFamiliesBySet_.end() || it->second.empty()) return nullptr;
  const auto& holders = it->second;
  // The draw is among families, not members, so a family with more members over the set is no more
  // likely to be chosen.
  const BatchFamily* family = holders[random.below(static_cast<std::uint32_t>(holders.size()))];
  for (const auto& member : family->members()) {
    if (member->setNode() == set) return member.get();
  }
  return nullptr;
}

bool SchedulingFixedFields::hasTaskFamiliesOfResourceKind(std::int32_t kind) const noexcept {
  return kind == 1 ? hasMultiResourceFamilies() : hasTaskFamilies();
}

// Looks at the constant offset alone, not at transition matrices. A batch chain with setup 3 has
// offset -3: the next interval may start up to 3 before the previous end.
bool SchedulingFixedFields::hasOverlappingResources() const noexcept {
  for (const auto& family : families_) {
    for (const auto& resource : family->resources()) {
      if (resource->offset() < 0) return true;
    }
  }
  return false;
}

// Formats the current state on each call; patterns and batch kinds with nothing to count get no
// line.
std::string SchedulingFixedFields::report() const {
  std::ostringstream os;
  os << "[SchedulingFixedFields]\n- Nb taskFamilies detected: " << families_.size() << '\n';
  for (const PatternCount& pattern : patternCounts_) {
    if (pattern.count != 0) os << " * " << pattern.name << " = " << pattern.count << '\n';
  }
  os << "- Nb batchFamilies detected: " << nbBatchFamilies() << '\n';
  for (std::size_t k = 0; k < batchFamiliesByKind_.size(); ++k) {
    if (!batchFamiliesByKind_[k].empty()) {
      os << " * batch_family_" << kBatchKindNames[k] << " = " << batchFamiliesByKind_[k].size() << '\n';
    }
  }
  return os.str();
}

void SchedulingFixedFields::log() const {
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) *os << report() << std::flush;
}

}  // namespace vorlan
