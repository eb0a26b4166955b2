#include "presolve/actions/rewriters/DuplicatesRemover.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <span>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/PDataSet.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/datasets/WordHasher.h"

#if defined(__SANITIZE_THREAD__)
#define VORLAN_DUPLICATES_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORLAN_DUPLICATES_TSAN 1
#endif
#endif
#ifdef VORLAN_DUPLICATES_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace vorlan {

namespace {

// The task library is not compiled for the race detector, which therefore
// misses the order its scheduler sets between the calling thread's writes,
// the tasks of a parallel loop and the caller's reads after the loop. The
// caller hands over before the loop and takes over after it; each task
// takes over when it starts and hands over when it ends. Nothing in other
// builds.
void duplicatesHandOver([[maybe_unused]] void* token) noexcept {
#ifdef VORLAN_DUPLICATES_TSAN
  __tsan_release(token);
#endif
}
void duplicatesTakeOver([[maybe_unused]] void* token) noexcept {
#ifdef VORLAN_DUPLICATES_TSAN
  __tsan_acquire(token);
#endif
}

// Decisions and lambda arguments: each stands for itself, whatever its
// twin looks like.
bool isUnmergeableKind(NodeKind k) noexcept {
  switch (k) {
    case kind::kBoolean:
    case kind::kInteger:
    case kind::kFloat:
    case kind::kList:
    case kind::kSet:
    case kind::kInterval:
    case kind::kFunArg:
    case kind::kArrayFunArg:
      return true;
    default:
      return false;
  }
}

bool isDuplicateLambdaKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// A node that may fail is a candidate only inside a lambda body, where it
// reads an argument of the lambda: an argument has no value outside its
// lambda, so every node over it stays flagged failable, a plain sum
// included. Two such nodes over the same operands compute the same value
// (or fail alike) at every argument value, as one node bound once would.
// Elsewhere a node flagged failable, and any node with empty bounds or an
// empty domain, is never a candidate.
bool duplicateCandidateExcluded(PNode n, bool readsArgument) {
  if (n.isInconsistent()) return true;
  return n.isFailable() && !readsArgument;
}


std::uint64_t duplicateHashBits(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }

// Equal numbers of the same sign: +0 and -0 stay apart, as 1 / x tells them
// apart (-inf against +inf); a NaN equals nothing.
bool sameDuplicateNumber(double a, double b) noexcept { return a == b && std::signbit(a) == std::signbit(b); }

constexpr std::uint64_t kDuplicateHashMultiplier = 0x9e3779b1ULL;

}  // namespace

// The operands of n through their representatives, each with its
// coefficient when every operand has one (0 otherwise), sorted for the
// kinds whose operand order does not matter.
std::vector<std::pair<std::uint32_t, double>> DuplicatesRemover::operandKeys(PNode n) const {
  const std::span<const std::uint32_t> operands = n.dag->operands(n.index).view();
  const std::span<const double> coefficients = n.coefficients();
  const bool paired = coefficients.size() == operands.size();
  std::vector<std::pair<std::uint32_t, double>> keys;
  keys.reserve(operands.size());
  for (std::size_t i = 0; i < operands.size(); ++i) {
    keys.emplace_back(representativeOf(operands[i]), paired ? coefficients[i] : 0.0);
  }
  if (isUnorderedOperandsKind(n.type())) {
    // Coefficients order by their bits: a NaN sorts too, and equal keys
    // compare equal below only when their numbers do.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : duplicateHashBits(a.second) < duplicateHashBits(b.second);
    });
  }
  return keys;
}

std::uint64_t DuplicatesRemover::hashNode(PNode n) const {
  const std::uint64_t k = (std::uint64_t{n.type()} * kDuplicateHashMultiplier) & 0xFFFFFFFFULL;
  std::uint64_t o = 0;
  std::uint64_t v = kindHasValueAttribute(n.type()) ? duplicateHashBits(n.value()) : 0;
  if (isUnorderedOperandsKind(n.type())) {
    for (const auto& [operand, c] : operandKeys(n)) {
      o = combineHashWord(o, (std::uint64_t{operand} * kDuplicateHashMultiplier) & 0xFFFFFFFFULL);
      v = combineHashWord(v, duplicateHashBits(c));
    }
  } else {
    for (const std::uint32_t operand : dag_->operands(n.index).view()) {
      o = combineHashWord(o, (std::uint64_t{representativeOf(operand)} * kDuplicateHashMultiplier) & 0xFFFFFFFFULL);
    }
    for (const double c : n.coefficients()) v = combineHashWord(v, duplicateHashBits(c));
  }
  const PDataSet* data = n.dataSet();
  const std::uint64_t d = data == nullptr ? 0 : data->hash();
  return combineHashWord(combineHashWord(combineHashWord(combineHashWord(0, k), o), v), d);
}

bool DuplicatesRemover::areDuplicates(PNode a, PNode b) const {
  const NodeKind kind = a.type();
  if (isUnmergeableKind(kind) || isUnmergeableKind(b.type())) return false;
  if (kind != b.type() || a.subValueType() != b.subValueType()) return false;
  const std::span<const std::uint32_t> ao = a.dag->operands(a.index).view();
  const std::span<const std::uint32_t> bo = b.dag->operands(b.index).view();
  if (ao.size() != bo.size()) return false;
  if (nodeValueTypeOf(kind) == NodeValueType::Scalar && kindHasValueAttribute(kind) &&
      !sameDuplicateNumber(a.value(), b.value())) {
    return false;
  }
  // Integer constants past 2^53 share a double with their neighbours: a
  // constant whose bounds are the doubles either side of its value stands
  // for some integer between them, which the graph does not record, so it
  // is no duplicate even of a constant of the same value and bounds (9 *
  // 10^16 + 3 and + 4 both read so); one whose bounds are its value is.
  if (kind == kind::kConstant && a.subValueType() != subvalue::kFloat &&
      !(a.getBounds() == b.getBounds() && a.getBounds().isPoint())) {
    return false;
  }
  const std::span<const double> ac = a.coefficients();
  const std::span<const double> bc = b.coefficients();
  if (ac.size() != bc.size()) return false;
  if (isUnorderedOperandsKind(kind)) {
    const auto ak = operandKeys(a);
    const auto bk = operandKeys(b);
    for (std::size_t i = 0; i < ak.size(); ++i) {
      if (ak[i].first != bk[i].first || !sameDuplicateNumber(ak[i].second, bk[i].second)) return false;
    }
    if (ac.size() != ao.size()) {
      for (std::size_t i = 0; i < ac.size(); ++i) {
        if (!sameDuplicateNumber(ac[i], bc[i])) return false;
      }
    }
  } else {
    for (std::size_t i = 0; i < ao.size(); ++i) {
      if (representativeOf(ao[i]) != representativeOf(bo[i])) return false;
    }
    for (std::size_t i = 0; i < ac.size(); ++i) {
      if (!sameDuplicateNumber(ac[i], bc[i])) return false;
    }
  }
  const PDataSet* ad = a.dataSet();
  const PDataSet* bd = b.dataSet();
  if (ad == bd) return true;
  if (ad == nullptr || bd == nullptr) return false;
  return ad->equals(*bd);
}

void DuplicatesRemover::mergeRun(const std::vector<PNode>& sorted, std::uint32_t start, std::uint32_t end) {
  std::vector<PNode> distinct;
  for (std::uint32_t p = start; p < end; ++p) {
    const PNode candidate = sorted[p];
    for (const PNode representative : distinct) {
      if (areDuplicates(candidate, representative)) {
        representatives_[candidate.index] = representative;
        break;
      }
    }
    if (representatives_[candidate.index] == candidate) distinct.push_back(candidate);
  }
}

void DuplicatesRemover::run() {
  PDag& dag = *dag_;
  const std::uint32_t n = dag.nodeCount();
  PDagLevels levels(dag);
  levels.computeLevels();
  levels.buildLevelIndex();

  struct ReleaseRepresentatives {
    std::vector<PNode>& entries;
    ~ReleaseRepresentatives() { std::vector<PNode>().swap(entries); }
  } release{representatives_};
  std::vector<std::uint64_t> hashes(n, 0);
  std::vector<PNode> candidates;
  candidates.reserve(n);
  representatives_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) representatives_[i] = dag.node(i);

  // Built on first use only: a graph without candidates starts no thread.
  std::optional<tbb::task_arena> arena;
  const auto inArena = [&](auto&& work) {
    if (!arena) {
      // More threads than the machine runs gain nothing and make the task
      // library print a warning; the result is the same either way.
      const int concurrency = nbThreads_ == 0 ? tbb::task_arena::automatic
                                              : std::min(static_cast<int>(std::min<std::uint32_t>(nbThreads_, 1u << 16)),
                                                         tbb::info::default_concurrency());
      arena.emplace(concurrency, 1, tbb::task_arena::priority::normal);
    }
    arena->execute(work);
  };

  const std::vector<std::uint32_t>& order = levels.order();
  const std::vector<std::uint32_t>& offsets = levels.offsets();

  // Per node, whether it reads a lambda argument that no lambda between
  // binds. A lambda node itself counts as reading none, so a nested
  // lambda's parents stay out of the admission (never merged while they
  // may fail, as before).
  std::vector<char> readsArgument(n, 0);
  for (const std::uint32_t i : order) {
    const NodeKind k = dag.node(i).type();
    if (k == kind::kFunArg || k == kind::kArrayFunArg) {
      readsArgument[i] = 1;
    } else if (!isDuplicateLambdaKind(k)) {
      for (const std::uint32_t operand : dag.operands(i).view()) {
        if (operand < n && readsArgument[operand] != 0) {
          readsArgument[i] = 1;
          break;
        }
      }
    }
  }
  for (std::uint64_t level = 0; level < levels.levelCount(); ++level) {
    candidates.clear();
    for (std::uint32_t p = offsets[level]; p < offsets[level + 1]; ++p) {
      const PNode node = dag.node(order[p]);
      if (isUnmergeableKind(node.type()) || duplicateCandidateExcluded(node, readsArgument[node.index] != 0)) {
        continue;
      }
      candidates.push_back(node);
      hashes[node.index] = hashNode(node);
    }
    if (candidates.size() < 2) continue;

    inArena([&] {
      tbb::parallel_sort(candidates.begin(), candidates.end(), [&hashes](PNode a, PNode b) {
        const std::uint64_t ha = hashes[a.index];
        const std::uint64_t hb = hashes[b.index];
        return ha != hb ? ha < hb : a.index < b.index;
      });
    });

    std::vector<std::uint32_t> runStarts;
    std::vector<std::uint32_t> runEnds;
    const auto count = static_cast<std::uint32_t>(candidates.size());
    for (std::uint32_t start = 0; start < count;) {
      std::uint32_t end = start + 1;
      while (end < count && hashes[candidates[end].index] == hashes[candidates[start].index]) ++end;
      if (end - start >= 2) {
        runStarts.push_back(start);
        runEnds.push_back(end);
      }
      start = end;
    }
    if (runStarts.empty()) continue;

    duplicatesHandOver(&hashes);
    inArena([&] {
      tbb::parallel_for(
          tbb::blocked_range<std::uint32_t>(0, static_cast<std::uint32_t>(runStarts.size()), 1),
          [&](const tbb::blocked_range<std::uint32_t>& runs) {
            duplicatesTakeOver(&hashes);
            for (std::uint32_t r = runs.begin(); r != runs.end(); ++r) mergeRun(candidates, runStarts[r], runEnds[r]);
            duplicatesHandOver(&hashes);
          });
    });
    duplicatesTakeOver(&hashes);
  }

  BatchReplacerUtils batch;
  batch.attach(dag);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (representatives_[i].index != i) batch.record(dag.node(i), representatives_[i]);
  }
  if (batch.pending()) {
    RoundingModeGuard rounding(RoundingModeGuard::kDownward);
    batch.replaceBatch(kReplaceMergeAndDrop);
  }
  batch.detach();
  if (arena) arena->terminate();
}

}  // namespace vorlan
