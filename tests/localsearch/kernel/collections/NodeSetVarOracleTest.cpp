// The set decision against a plain set: random moves (toggles, additions,
// removals, clears, values outside the domain) on random sets over domains
// of up to 80 values, and some of a few thousand values where commit and
// rollback clear the bitsets bit by bit, with random required and forbidden
// values (some both). After every evaluation, commit and rollback every
// reading of the node and of its collection view (membership in both
// states, size, counts, the touched list, the four visits, the member
// cursor, the violation counts) equals the one of the plain set, and the
// consistency check holds after every commit and rollback. A failure prints
// the seed, the round's domain and values, and the edits up to the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/CollectionModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan {
namespace node_set_var_oracle_test {

using testing_collection::SetModel;
using testing_collection::violationDifference;

constexpr NodeIndex kSet = SetModel::kSet;
constexpr std::uint32_t kSeed = 20261219;

using Plain = std::set<std::int64_t>;
using Values = std::vector<std::int64_t>;

std::string text(const Values& values) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i > 0 ? ", " : "") << values[i];
  os << "}";
  return os.str();
}

Values ascending(const Plain& set) { return Values(set.begin(), set.end()); }

// Values of `from` that `to` lacks, ascending.
Values missingFrom(const Plain& from, const Plain& to) {
  Values out;
  std::set_difference(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(out));
  return out;
}

struct Instance {
  std::uint32_t n = 0;
  Values required;
  Values forbidden;

  std::int64_t violation(const Plain& set) const {
    std::int64_t count = 0;
    for (std::int64_t v : required) count += set.count(v) == 0 ? 1 : 0;
    for (std::int64_t v : forbidden) count += set.count(v);
    return count;
  }
};

template <class Visit>
Values collected(Visit&& visit) {
  Values out;
  visit([&out](double x) { out.push_back(static_cast<std::int64_t>(x)); });
  return out;
}

Values sorted(Values values) {
  std::sort(values.begin(), values.end());
  return values;
}

// The first reading of the node that differs from the plain sets, or "".
std::string firstDifference(const NodeSetVar& set, const Instance& instance, const Plain& tentative,
                            const Plain& committed, bool evaluated) {
  std::ostringstream os;
  if (set.tentativeCount() != static_cast<std::int64_t>(tentative.size()) ||
      set.committedCount() != static_cast<std::int64_t>(committed.size())) {
    os << "counts " << set.committedCount() << " -> " << set.tentativeCount();
    return os.str();
  }
  for (std::uint32_t v = 0; v < instance.n; ++v) {
    if (set.isTentativeMember(v) != (tentative.count(v) == 1) || set.isCommittedMember(v) != (committed.count(v) == 1)) {
      os << "membership of " << v;
      return os.str();
    }
  }
  // Every value whose membership differs is touched; none twice.
  const std::vector<std::uint64_t>& touched = set.touchedValues();
  const std::set<std::uint64_t> distinct(touched.begin(), touched.end());
  if (distinct.size() != touched.size()) return "a value is touched twice";
  for (std::int64_t v : missingFrom(tentative, committed)) {
    if (distinct.count(static_cast<std::uint64_t>(v)) == 0) return "added value " + std::to_string(v) + " not touched";
  }
  for (std::int64_t v : missingFrom(committed, tentative)) {
    if (distinct.count(static_cast<std::uint64_t>(v)) == 0) return "removed value " + std::to_string(v) + " not touched";
  }
  return violationDifference(set, instance, tentative, committed, evaluated);
}

// The first reading of the node's collection view (and its member cursor)
// that differs from the plain sets, or "".
std::string firstViewDifference(const NodeSetVar& set, const Instance& instance, const Plain& tentative,
                                const Plain& committed) {
  const CollectionData<double>& view = set.view();
  std::ostringstream os;
  const auto size = static_cast<std::int64_t>(tentative.size());
  if (view.size() != size || ValueSource::size(view) != size) {
    os << "view size " << view.size() << ", expected " << size;
    return os.str();
  }
  const std::int64_t n = instance.n;
  for (std::int64_t v = -2; v < n + 2; ++v) {
    const bool member = tentative.count(v) == 1;
    const bool committedMember = committed.count(v) == 1;
    const double x = static_cast<double>(v);
    if (view.contains(x) != member || (v >= 0 && view.contains(x + 0.5) != member) || view.containsValue(v) != member ||
        (v >= 0 && view.containsIndex(static_cast<std::uint32_t>(v)) != member)) {
      os << "view membership of " << v << ", expected " << member;
      return os.str();
    }
    if (view.containsCommitted(x) != committedMember ||
        (v >= 0 && view.hasMemberIndex(static_cast<std::uint32_t>(v)) != committedMember)) {
      os << "view committed membership of " << v << ", expected " << committedMember;
      return os.str();
    }
  }
  // Each walk lists each element once: the tentative ones in some order,
  // the committed ones ascending (through the member cursor).
  const Values walkedTentative = collected([&view](auto f) { view.forEachTentative(f); });
  if (sorted(walkedTentative) != ascending(tentative)) return "forEachTentative gives " + text(walkedTentative);
  const Values elements = collected([&view](auto f) { view.forEachElement(f); });
  if (sorted(elements) != ascending(tentative)) return "forEachElement gives " + text(elements);
  Values all;
  ValueSource::collectAll(view, all);
  if (sorted(all) != ascending(tentative)) return "collectAll gives " + text(all);
  const Values walkedCommitted = collected([&view](auto f) { view.forEachCommitted(f); });
  if (walkedCommitted != ascending(committed)) return "forEachCommitted gives " + text(walkedCommitted);
  const BitsetCollectionCursor& cursor = set.memberCursor();
  if (cursor.scannedBits() != n || cursor.positions() != ascending(committed)) {
    return "the member cursor holds " + text(cursor.positions());
  }
  Values addedValues;
  Values removedValues;
  view.forEachAddedValue([&addedValues](std::int64_t v) { addedValues.push_back(v); });
  view.forEachRemovedValue([&removedValues](std::int64_t v) { removedValues.push_back(v); });
  const Values added = collected([&view](auto f) { view.forEachAdded(f); });
  const Values removed = collected([&view](auto f) { view.forEachRemoved(f); });
  const Values expectedAdded = missingFrom(tentative, committed);
  const Values expectedRemoved = missingFrom(committed, tentative);
  if (sorted(added) != expectedAdded || sorted(addedValues) != expectedAdded) return "added walk gives " + text(added);
  if (sorted(removed) != expectedRemoved || sorted(removedValues) != expectedRemoved) {
    return "removed walk gives " + text(removed);
  }
  return "";
}

class Round {
public:
  Round(std::mt19937& rng, std::uint32_t round)
      : rng_(rng), instance_(makeInstance(rng, round)), model_(instance_.n, instance_.required, instance_.forbidden) {
    log_ << "seed " << kSeed << ", round " << round << ": n = " << instance_.n << ", required "
         << text(instance_.required) << ", forbidden " << text(instance_.forbidden) << "\n";
  }

  // Runs `moves` random moves; false with the reason on the first failure.
  bool run(std::uint32_t moves, std::string& failure) {
    for (std::uint32_t m = 0; m < moves; ++m) {
      const std::uint32_t edits = below(instance_.n > 100 ? 3 : 7);
      for (std::uint32_t e = 0; e < edits; ++e) edit();
      const std::uint32_t end = below(4);
      if (end == 0 || end == 2) {
        log_ << "  evaluate\n";
        dag().evaluateUpToLevel({1, false});
        if (!check(true, false, failure)) return false;
      }
      if (end <= 1) {
        log_ << "  rollback\n";
        dag().rollback();
        tentative_ = committed_;
      } else {
        log_ << "  commit\n";
        dag().commit();
        committed_ = tentative_;
      }
      if (model_.set().lastClearWasPerBit()) ++perBitClears_;
      if (!check(false, true, failure)) return false;
    }
    return true;
  }

  std::string log() const { return log_.str(); }
  std::uint32_t perBitClears() const noexcept { return perBitClears_; }

private:
  // Mostly small domains; every eighth round a large one, for the per-bit
  // clearing of commit and rollback.
  static Instance makeInstance(std::mt19937& rng, std::uint32_t round) {
    Instance instance;
    instance.n = round % 8 == 7 ? 1025 + static_cast<std::uint32_t>(rng() % 4000) : static_cast<std::uint32_t>(rng() % 81);
    for (std::int64_t v = 0; v < instance.n; ++v) {
      const std::uint32_t draw = rng() % (instance.n > 100 ? 400 : 10);
      if (draw == 0 || draw == 2) instance.required.push_back(v);
      if (draw == 1 || draw == 2) instance.forbidden.push_back(v);
    }
    return instance;
  }

  Dag& dag() { return *model_.dag; }
  std::uint32_t below(std::uint32_t k) { return k == 0 ? 0 : static_cast<std::uint32_t>(rng_() % k); }

  void edit() {
    const std::uint32_t n = instance_.n;
    const std::uint32_t kind = below(12);
    if (kind == 0) {
      log_ << "  clear\n";
      expectResult(dag().clearSet(kSet), !tentative_.empty());
      tentative_.clear();
      return;
    }
    if (kind == 1 || n == 0) {
      // A value outside the domain is refused by every edit.
      const std::int64_t v = below(2) == 0 ? -1 - static_cast<std::int64_t>(below(3)) : n + below(3);
      log_ << "  outside " << v << "\n";
      const double x = static_cast<double>(v);
      expectResult(dag().flipSetElement(kSet, x) || dag().addSetElement(kSet, x) || dag().removeSetElement(kSet, x),
                   false);
      return;
    }
    // Values of the tentative set come up often, so that removals happen.
    std::int64_t v = below(n);
    if (!tentative_.empty() && below(2) == 0) {
      auto it = tentative_.begin();
      std::advance(it, below(static_cast<std::uint32_t>(tentative_.size())));
      v = *it;
    }
    const bool member = tentative_.count(v) == 1;
    const double x = static_cast<double>(v) + (below(2) == 0 ? 0.25 : 0.0);  // truncated
    if (kind <= 5) {
      log_ << "  flip " << x << "\n";
      expectResult(dag().flipSetElement(kSet, x), true);
    } else if (kind <= 8) {
      log_ << "  add " << x << "\n";
      expectResult(dag().addSetElement(kSet, x), !member);
      if (member) return;
    } else {
      log_ << "  remove " << x << "\n";
      expectResult(dag().removeSetElement(kSet, x), member);
      if (!member) return;
    }
    if (member) {
      tentative_.erase(v);
    } else {
      tentative_.insert(v);
    }
  }

  void expectResult(bool got, bool expected) {
    if (got != expected) resultMismatch_ = true;
  }

  bool check(bool evaluated, bool settled, std::string& failure) {
    if (resultMismatch_) {
      failure = "an edit returned the wrong result";
      return false;
    }
    failure = firstDifference(model_.set(), instance_, tentative_, committed_, evaluated);
    if (failure.empty()) failure = firstViewDifference(model_.set(), instance_, tentative_, committed_);
    if (failure.empty() && settled && !model_.set().isCorrectlyCommitted(dag(), kSet)) {
      failure = "isCorrectlyCommitted is false";
    }
    if (failure.empty() && !settled && model_.set().isCorrectlyCommitted(dag(), kSet) && tentative_ != committed_) {
      failure = "isCorrectlyCommitted holds during a move that changed the set";
    }
    if (failure.empty()) return true;
    failure += " (tentative " + text(ascending(tentative_)) + ", committed " + text(ascending(committed_)) + ")";
    return false;
  }

  std::mt19937& rng_;
  Instance instance_;
  SetModel model_;
  Plain tentative_;
  Plain committed_;
  bool resultMismatch_ = false;
  std::uint32_t perBitClears_ = 0;
  std::ostringstream log_;
};

TEST(NodeSetVarOracleTest, EveryReadingFollowsAPlainSetThroughMovesCommitsAndRollbacks) {
  std::mt19937 rng(kSeed);
  std::uint32_t perBitClears = 0;
  for (std::uint32_t round = 0; round < 400; ++round) {
    Round r(rng, round);
    std::string failure;
    if (!r.run(40, failure)) {
      ADD_FAILURE() << failure << "\n" << r.log();
      return;
    }
    perBitClears += r.perBitClears();
  }
  // The large domains took the per-bit path.
  EXPECT_GT(perBitClears, 100u);
}

}  // namespace node_set_var_oracle_test
}  // namespace vorlan
