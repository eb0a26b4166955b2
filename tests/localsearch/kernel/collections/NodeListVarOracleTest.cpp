// The list decision against a plain list: random moves (writes, moves of a
// value, swaps, length changes) on random lists over domains of up to 80
// values with random needed and forbidden values (some both). After every
// evaluation, commit and rollback every reading of the node equals the one
// of the plain list, and the consistency check holds after every commit and
// rollback. A failure prints the seed, the round's domain and values, and
// the edits up to the failure. The node's own reads and every read of its
// collection view (elements, positions, membership, size, the four visits)
// are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/CollectionModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan {
namespace node_list_var_oracle_test {

using testing_collection::ListModel;
using testing_collection::violationDifference;

// Marks a hole or a position outside the list. Domain values run from 0 to n - 1, so the marker
// cannot be mistaken for one.
constexpr std::int64_t kU = std::numeric_limits<std::int64_t>::min();
constexpr NodeIndex kList = ListModel::kList;
constexpr std::uint32_t kSeed = 20261219;

// The plain list: elements by position, kU for a hole.
using Plain = std::vector<std::int64_t>;

// Gives -1 for an absent value and also for kU, so a hole is never found as if it were a value.
// The edits keep values distinct, hence the first match is the only one.
std::int64_t positionIn(const Plain& list, std::int64_t v) {
  if (v == kU) return -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == v) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// The node reads a hole as NaN, which equals nothing; turning it into kU lets readings be compared
// with ==.
std::int64_t asInteger(double x) { return std::isnan(x) ? kU : static_cast<std::int64_t>(x); }

// Writes a hole as an underscore: the elements 3, kU, 0 become [3, _, 0].
std::string text(const Plain& list) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    os << (i > 0 ? ", " : "");
    if (list[i] == kU) {
      os << "_";
    } else {
      os << list[i];
    }
  }
  os << "]";
  return os.str();
}

struct Instance {
  std::uint32_t n = 0;
  std::vector<std::int64_t> needed;
  std::vector<std::int64_t> forbidden;

  // Counts one for each needed value that is absent and one for each forbidden value that is
  // present. A value that is both counts one either way. With needed 2 and 5, forbidden 5 and the
  // list [5, _], 2 is missing and 5 is present, so the result is 2.
  std::int64_t violation(const Plain& list) const {
    std::int64_t count = 0;
    for (std::int64_t v : needed) count += positionIn(list, v) < 0 ? 1 : 0;
    for (std::int64_t v : forbidden) count += positionIn(list, v) >= 0 ? 1 : 0;
    return count;
  }
};

// Values of `from` that `to` lacks, ascending.
std::vector<std::int64_t> missingFrom(const Plain& from, const Plain& to, std::uint32_t n) {
  // Positions play no part, so a swap gives an empty result, and holes are left out because the
  // loop visits domain values only. From [4, _, 1] to [1] the result is 4.
  std::vector<std::int64_t> out;
  for (std::int64_t v = 0; v < n; ++v) {
    if (positionIn(from, v) >= 0 && positionIn(to, v) < 0) out.push_back(v);
  }
  return out;
}

// The first reading of the node that differs from the plain lists, or "".
std::string firstDifference(const NodeListVar& list, const Instance& instance, const Plain& tentative,
                            const Plain& committed, bool evaluated) {
  std::ostringstream os;
  const std::int64_t n = instance.n;
  // Lengths are compared first, since the position loops below take their bounds from the plain
  // lists.
  if (list.tentativeLength() != tentative.size()) {
    os << "tentative length " << list.tentativeLength() << ", expected " << tentative.size();
    return os.str();
  }
  if (list.committedLength() != committed.size()) {
    os << "committed length " << list.committedLength() << ", expected " << committed.size();
    return os.str();
  }
  // Runs from one position before the list to two past its last element; those outside must read
  // as a hole rather than fail.
  for (std::int64_t p = -1; p <= static_cast<std::int64_t>(tentative.size()) + 1; ++p) {
    const bool inside = p >= 0 && p < static_cast<std::int64_t>(tentative.size());
    const std::int64_t expected = inside ? tentative[static_cast<std::size_t>(p)] : kU;
    const std::int64_t got = asInteger(list.tentativeElementAt(p));
    if (got != expected) {
      os << "tentative element at " << p << " is " << got << ", expected " << expected;
      return os.str();
    }
  }
  for (std::int64_t p = -1; p <= static_cast<std::int64_t>(committed.size()) + 1; ++p) {
    const bool inside = p >= 0 && p < static_cast<std::int64_t>(committed.size());
    const std::int64_t expected = inside ? committed[static_cast<std::size_t>(p)] : kU;
    const std::int64_t got = asInteger(list.committedElementAt(p));
    if (got != expected) {
      os << "committed element at " << p << " is " << got << ", expected " << expected;
      return os.str();
    }
  }
  // Includes two values on either side of the domain, which must be reported as absent with -1.
  for (std::int64_t v = -2; v < n + 2; ++v) {
    if (list.tentativePositionOf(v) != positionIn(tentative, v)) {
      os << "tentative position of " << v << " is " << list.tentativePositionOf(v) << ", expected "
         << positionIn(tentative, v);
      return os.str();
    }
    if (list.committedPositionOf(v) != positionIn(committed, v)) {
      os << "committed position of " << v << " is " << list.committedPositionOf(v) << ", expected "
         << positionIn(committed, v);
      return os.str();
    }
  }
  // The values the move added and removed, as the touched values show them.
  std::vector<std::int64_t> added;
  std::vector<std::int64_t> removed;
  // A touched value need not have changed membership: a swap moves values that stay in the list.
  // Comparing the committed with the tentative position keeps the real changes. A value listed
  // twice would be pushed twice and fail the comparison below.
  for (std::uint32_t v : list.touchedValues()) {
    const bool was = list.committedPositionOf(v) >= 0;
    const bool is = list.tentativePositionOf(v) >= 0;
    if (!was && is) added.push_back(v);
    if (was && !is) removed.push_back(v);
  }
  // The order of the touched values is not part of the check, whereas missingFrom returns
  // ascending values.
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  if (added != missingFrom(tentative, committed, instance.n)) return "added values differ";
  if (removed != missingFrom(committed, tentative, instance.n)) return "removed values differ";
  // The evaluated flag matters to this last comparison alone; the readings above must hold before
  // an evaluation as well.
  return violationDifference(list, instance, tentative, committed, evaluated);
}

// The first reading of the node's collection view that differs from the
// plain lists, or "".
std::string firstViewDifference(const CollectionData<double>& view, const Instance& instance, const Plain& tentative,
                                const Plain& committed) {
  std::ostringstream os;
  const std::int64_t n = instance.n;
  const auto length = static_cast<std::int64_t>(tentative.size());
  if (view.size() != length || ValueSource::size(view) != length) {
    os << "view size " << view.size() << ", expected " << length;
    return os.str();
  }
  for (std::int64_t p = -2; p <= length + 1; ++p) {
    const std::int64_t expected = p >= 0 && p < length ? tentative[static_cast<std::size_t>(p)] : kU;
    const ListDecisionFields& fields = view.listFields();
    // Five ways to read one tentative element must agree. The integer read has to return kU itself
    // for a hole, while the others return a double that asInteger converts. The last one takes an
    // unsigned position, so negative positions are not passed to it.
    const std::int64_t got[] = {asInteger(view.valueAt(p)), asInteger(view.valueAtB(static_cast<std::int32_t>(p))),
                                ValueSource::intAt(fields, p), asInteger(ValueSource::doubleAtInt(fields, p)),
                                p >= 0 ? asInteger(ValueSource::doubleAt(view, static_cast<std::uint32_t>(p))) : kU};
    for (std::int64_t g : got) {
      if (g != expected) {
        os << "view element at " << p << " is " << g << ", expected " << expected;
        return os.str();
      }
    }
    // Unlike the reads above, intValueAt answers from the committed list even while a move is
    // open. The loop ends by the tentative length, so a longer committed list is compared in full
    // by forEachCommitted further down.
    const std::int64_t stored = p >= 0 && p < static_cast<std::int64_t>(committed.size())
                                    ? committed[static_cast<std::size_t>(p)]
                                    : kU;
    if (view.intValueAt(p) != stored) {
      os << "view committed integer at " << p << " is " << view.intValueAt(p) << ", expected " << stored;
      return os.str();
    }
  }
  for (std::int64_t v = -2; v < n + 2; ++v) {
    const std::int64_t position = positionIn(tentative, v);
    const bool member = position >= 0;
    const bool committedMember = positionIn(committed, v) >= 0;
    const double x = static_cast<double>(v);
    // The position and membership reads follow the tentative list, before an evaluation too.
    if (view.positionOf(v) != position || view.listPositionOf(v) != position) {
      os << "view position of " << v << " is " << view.positionOf(v) << ", expected " << position;
      return os.str();
    }
    if (view.containsValue(v) != member || view.contains(x) != member ||
        (v >= 0 && view.containsIndex(static_cast<std::uint32_t>(v)) != member)) {
      os << "view membership of " << v << ", expected " << member;
      return os.str();
    }
    // Both of these answer for the committed list, although hasMemberIndex does not say so in its
    // name. The unsigned variant is skipped for negative values.
    if (view.containsCommitted(x) != committedMember ||
        (v >= 0 && view.hasMemberIndex(static_cast<std::uint32_t>(v)) != committedMember)) {
      os << "view committed membership of " << v << ", expected " << committedMember;
      return os.str();
    }
  }
  std::vector<std::int64_t> elements;
  // The visit goes in position order and includes holes: [3, _, 0] must yield three elements, the
  // second of them NaN.
  view.forEachElement([&](double x) { elements.push_back(asInteger(x)); });
  if (elements != tentative) return "forEachElement gives " + text(elements);
  elements.clear();
  ValueSource::collectAll(view, elements);
  if (elements != tentative) return "collectAll gives " + text(elements);
  elements.clear();
  view.forEachCommitted([&](double x) { elements.push_back(asInteger(x)); });
  if (elements != committed) return "forEachCommitted gives " + text(elements);
  std::vector<std::int64_t> added;
  std::vector<std::int64_t> removed;
  std::vector<std::int64_t> addedValues;
  std::vector<std::int64_t> removedValues;
  view.forEachAdded([&](double x) { added.push_back(asInteger(x)); });
  view.forEachRemoved([&](double x) { removed.push_back(asInteger(x)); });
  view.forEachAddedValue([&](std::int64_t v) { addedValues.push_back(v); });
  view.forEachRemovedValue([&](std::int64_t v) { removedValues.push_back(v); });
  // The four walks may come in any order, so they are sorted. Each must then list every changed
  // value exactly once.
  for (std::vector<std::int64_t>* walk : {&added, &removed, &addedValues, &removedValues}) {
    std::sort(walk->begin(), walk->end());
  }
  const std::vector<std::int64_t> expectedAdded = missingFrom(tentative, committed, instance.n);
  const std::vector<std::int64_t> expectedRemoved = missingFrom(committed, tentative, instance.n);
  if (added != expectedAdded || addedValues != expectedAdded) return "view added walk gives " + text(added);
  if (removed != expectedRemoved || removedValues != expectedRemoved) {
    return "view removed walk gives " + text(removed);
  }
  return "";
}

// One random instance with the node under test and the plain lists that mirror it. Each edit is
// applied to both and logged, and check compares them.
class Round {
public:
  Round(std::mt19937& rng, std::uint32_t round)
      : rng_(rng), instance_(makeInstance(rng)), model_(instance_.n, instance_.needed, instance_.forbidden) {
    log_ << "seed " << kSeed << ", round " << round << ": n = " << instance_.n << ", needed " << text(instance_.needed)
         << ", forbidden " << text(instance_.forbidden) << "\n";
  }

  // Runs `moves` random moves; false with the reason on the first failure.
  bool run(std::uint32_t moves, std::string& failure) {
    for (std::uint32_t m = 0; m < moves; ++m) {
      // Zero edits are allowed, so an evaluation, commit or rollback of an empty move is covered
      // as well.
      const std::uint32_t edits = below(6);
      for (std::uint32_t e = 0; e < edits; ++e) edit();
      // Picks one of four endings: 0 evaluates and rolls back, 1 rolls back unevaluated, 2
      // evaluates and commits, 3 commits without a separate evaluation.
      const std::uint32_t end = below(4);
      if (end == 0) {
        log_ << "  evaluate\n";
        dag().evaluateUpToLevel({1, false});
        // The move is still open, so settled is false and isCorrectlyCommitted is not asked.
        if (!check(true, false, failure)) return false;
        rollback();
      } else if (end == 1) {
        rollback();
      } else {
        // A move is evaluated once: its last edits come first.
        fillHoles();
        if (end == 2) {
          log_ << "  evaluate\n";
          dag().evaluateUpToLevel({1, false});
          if (!check(true, false, failure)) return false;
        }
        log_ << "  commit\n";
        dag().commit();
        // The mirror follows the commit before the check below, which compares the node's
        // committed state with it.
        committed_ = tentative_;
      }
      if (!check(false, true, failure)) return false;
    }
    return true;
  }

  std::string log() const { return log_.str(); }

private:
  static Instance makeInstance(std::mt19937& rng) {
    Instance instance;
    // The domain size is 0 to 80. With 0 the list can only stay empty, and the edits come down to
    // truncations to length 0.
    instance.n = static_cast<std::uint32_t>(rng() % 81);
    for (std::int64_t v = 0; v < instance.n; ++v) {
      // Out of ten draws, 0 makes the value needed, 1 forbidden and 2 both; the other seven leave
      // it free.
      const std::uint32_t draw = rng() % 10;
      if (draw == 0 || draw == 2) instance.needed.push_back(v);
      if (draw == 1 || draw == 2) instance.forbidden.push_back(v);
    }
    return instance;
  }

  Dag& dag() { return *model_.dag; }
  // Returns 0 for k = 0, where the remainder would be undefined.
  std::uint32_t below(std::uint32_t k) { return k == 0 ? 0 : static_cast<std::uint32_t>(rng_() % k); }
  std::int64_t length() const { return static_cast<std::int64_t>(tentative_.size()); }

  void edit() {
    const std::uint32_t n = instance_.n;
    const std::uint32_t kind = below(5);
    // The other edits need an existing position and a domain value, so an empty list or domain
    // always gets a length change.
    if (tentative_.empty() || n == 0 || kind == 4) {
      // Draws a length from 0 to n. A longer list could not be filled with distinct values when
      // the move commits.
      const auto to = below(n + 1);
      log_ << "  truncate " << to << "\n";
      const bool changed = dag().truncateList(kList, to);
      // Must run before the resize, because it compares the new length with the old one. Shrinking
      // drops the tail and growing adds holes, as resize does with kU.
      expectResult(changed, to != tentative_.size());
      tentative_.resize(to, kU);
      return;
    }
    if (kind == 3) {
      const auto a = below(static_cast<std::uint32_t>(length()));
      const auto b = below(static_cast<std::uint32_t>(length()));
      log_ << "  swap " << a << " " << b << "\n";
      // The swap reports a change whenever the positions differ, even if both hold holes.
      expectResult(dag().swapListElements(kList, a, b), a != b);
      std::swap(tentative_[a], tentative_[b]);
      return;
    }
    const auto p = below(static_cast<std::uint32_t>(length()));
    const auto x = static_cast<std::int64_t>(below(n));
    const std::int64_t from = positionIn(tentative_, x);
    // A write changes nothing only if x already stands at p. A value found elsewhere is moved.
    const bool changed = from != static_cast<std::int64_t>(p);
    if (kind == 0) {
      log_ << "  set " << p << " " << x << "\n";
      expectResult(dag().setListElement(kList, p, static_cast<double>(x)), changed);
    } else {
      // Here the caller supplies the value's present position, -1 if it is absent; setListElement
      // above is not given it.
      log_ << "  place " << p << " " << x << " from " << from << "\n";
      expectResult(dag().placeListElement(kList, p, static_cast<double>(x), from), changed);
    }
    if (!changed) return;
    // The old position becomes a hole before p is written, which keeps values distinct. Writing 7
    // at position 0 of [4, 7] gives [7, _], and 4 leaves the list.
    if (from >= 0) tentative_[static_cast<std::size_t>(from)] = kU;
    tentative_[p] = x;
  }

  // Fills every hole with a value not in the list, so that the move commits
  // a well-formed list (the lengths never exceed n).
  void fillHoles() {
    // The candidate never has to go back, since values below it are already in the list and none
    // is removed here. With n = 5, [3, _, 0, _] becomes [3, 1, 0, 2]. A list of at most n
    // positions with a hole holds fewer than n values, so a free one below n exists.
    std::int64_t next = 0;
    for (std::size_t p = 0; p < tentative_.size(); ++p) {
      if (tentative_[p] != kU) continue;
      while (positionIn(tentative_, next) >= 0) ++next;
      log_ << "  set " << p << " " << next << "\n";
      dag().setListElement(kList, static_cast<std::uint32_t>(p), static_cast<double>(next));
      tentative_[p] = next;
    }
  }

  void rollback() {
    log_ << "  rollback\n";
    dag().rollback();
    tentative_ = committed_;
  }

  // Remembers a wrong return value instead of stopping the edit. The flag is never cleared, so the
  // next check reports it.
  void expectResult(bool got, bool expected) {
    if (got != expected) resultMismatch_ = true;
  }

  bool check(bool evaluated, bool settled, std::string& failure) {
    if (resultMismatch_) {
      failure = "an edit returned the wrong result";
      return false;
    }
    // The node's own reads come first and the view is compared only if they agree, so the message
    // names the first difference found.
    failure = firstDifference(model_.list(), instance_, tentative_, committed_, evaluated);
    if (failure.empty()) failure = firstViewDifference(model_.list().view(), instance_, tentative_, committed_);
    // Asked only after a commit or rollback, when no move is open.
    if (failure.empty() && settled && !model_.list().isCorrectlyCommitted(dag(), kList)) {
      failure = "isCorrectlyCommitted is false";
    }
    if (failure.empty()) return true;
    failure += " (tentative " + text(tentative_) + ", committed " + text(committed_) + ")";
    return false;
  }

  // A reference, so all rounds draw from one stream: a round's moves depend on the rounds before
  // it, and repeating it means running from the seed.
  std::mt19937& rng_;
  // Has to precede model_, whose constructor arguments are read from it.
  Instance instance_;
  ListModel model_;
  // Both mirrors start empty, so the first comparison also requires a new node to hold an empty
  // list.
  Plain tentative_;
  Plain committed_;
  bool resultMismatch_ = false;
  std::ostringstream log_;
};

TEST(NodeListVarOracleTest, EveryReadingFollowsAPlainListThroughMovesCommitsAndRollbacks) {
  std::mt19937 rng(kSeed);
  for (std::uint32_t round = 0; round < 400; ++round) {
    Round r(rng, round);
    std::string failure;
    // Stops at the first failing round and prints its log, as later rounds would add nothing to
    // the report.
    if (!r.run(40, failure)) {
      ADD_FAILURE() << failure << "\n" << r.log();
      return;
    }
  }
}

}  // namespace node_list_var_oracle_test
}  // namespace vorlan
