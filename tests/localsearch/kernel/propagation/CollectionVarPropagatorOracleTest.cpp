// The propagators of set and list decisions against a full recomputation:
// random models of a few set and list decisions with many contains, count,
// at, index_of and constant-array intersection parents over constants
// (some repeated, some outside the domain), spread over random priority
// levels; random moves of several edits, evaluated partly then fully, then
// committed or rolled back. After every evaluation each node whose level
// was evaluated holds the value recomputed from plain sets and lists, after
// every commit and rollback every node's committed value does and
// isCorrectlyCommitted holds, and the values seen with every propagator
// switch on (and with random switches) are those seen with all of them
// off. A failure prints the round's seed, model and moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/propagation/PropagatorOracle.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace collection_var_propagator_oracle_test {

using namespace testing_collection_propagator;
using namespace testing_propagator_oracle;

// Draws a random model from a seed, drives it with random edits, and compares each value the
// engine reports with one recomputed from plain sets and lists. A round keeps two plain states:
// edits go to the engine and the tentative state together, a commit copies tentative over
// committed, and a rollback copies it back. The checks walk the nodes in index order and append
// each checked reading to a trace. The test builds rounds from one seed under different propagator
// switches and compares their traces entry by entry, so no random draw inside a round may depend
// on the switches.
constexpr std::uint32_t kSeed = 20261219;
constexpr int kRounds = 150;
constexpr int kMovesPerRound = 60;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The plain state of one decision: membership bits of a set, or the
// elements of a list.
struct Plain {
  // Selects which container holds the state: members for a set, elements for a list. The other one
  // is never read for its contents.
  bool isSet = false;
  std::uint32_t n = 0;
  std::vector<bool> members;
  std::vector<std::int64_t> elements;

  // v may lie outside the domain, since the model's constants include -1 and 10. The range test
  // must therefore come before the cast to an index.
  bool contains(std::int64_t v) const {
    if (isSet) return v >= 0 && v < n && members[static_cast<std::size_t>(v)];
    return std::find(elements.begin(), elements.end(), v) != elements.end();
  }
  double count() const {
    return isSet ? static_cast<double>(std::count(members.begin(), members.end(), true))
                 : static_cast<double>(elements.size());
  }
  // Gives the first position of v, or -1 when it is absent. edit() inserts only absent values, so
  // a value has at most one position.
  double indexOf(std::int64_t v) const {
    const auto it = std::find(elements.begin(), elements.end(), v);
    return it == elements.end() ? -1 : static_cast<double>(it - elements.begin());
  }
  // A position before the start or past the end reads as NaN: for the list [4, 2], at(1) is 2
  // while at(2) and at(-1) are NaN.
  double at(std::int64_t i) const {
    return i >= 0 && i < static_cast<std::int64_t>(elements.size()) ? static_cast<double>(elements[i]) : kNaN;
  }
};

// Truncates toward zero, so the constant 2.5 is read as 2. Query constants and array entries go
// through this same conversion.
std::int64_t integer(double x) { return static_cast<std::int64_t>(std::trunc(x)); }

class Round : public OracleRound<Round> {
public:
  // The settings are used only after build() has drawn the whole model, so two rounds with the
  // same seed get the same rows and objectives whatever the switches.
  Round(std::uint32_t seed, const PropagatorSettings& settings) : OracleRound(seed) {
    build();
    kernel_ = kernelOf(rows_, objectives_, settings);
    dag_ = contextOf(*kernel_);
  }

  // Runs the moves; "" or the first difference.
  std::string run() { return runMoves(kMovesPerRound, 3); }

private:
  // The hooks are private here, so the base template can reach them only as a friend.
  friend class OracleRound<Round>;
  // The whole vector is copied, which keeps both states parallel to decisions_.
  void onCommit() { committed_ = tentative_; }
  void onRollback() { tentative_ = committed_; }

  void build() {
    const std::uint32_t levels = 1 + below(3);
    // Without a set there are one or two lists, otherwise none to two, so a model has between one
    // and four decisions and edit() always finds one to change.
    const std::uint32_t nbSets = below(3);
    const std::uint32_t nbLists = nbSets == 0 ? 1 + below(2) : below(3);
    for (std::uint32_t d = 0; d < nbSets + nbLists; ++d) {
      Plain p;
      p.isSet = d < nbSets;
      p.n = 2 + below(8);
      p.members.assign(p.n, false);
      // The index is read before add() runs, because the row needs its own node number. As
      // decisions come first, decision d is node d.
      const auto node = static_cast<NodeIndex>(rows_.size());
      add(p.isSet ? setRow(node, p.n) : listRow(node, p.n),
          std::string(p.isSet ? "set" : "list") + " over [0, " + std::to_string(p.n) + ")");
      decisions_.push_back(node);
      tentative_.push_back(p);
    }
    // Both states start with empty sets and lists, the starting content the engine's decisions are
    // compared with.
    committed_ = tentative_;
    // Constants -1 .. 10, 2.5 as well.
    for (int v = -1; v <= 10; ++v) constants_.push_back(add(constantRow(v), std::to_string(v)));
    // A non-integral constant exercises the truncation: contains(S, 2.5) must answer as
    // contains(S, 2).
    const NodeIndex half = add(constantRow(2.5), "2.5");
    std::vector<NodeIndex> arrays;
    for (int a = 0; a < 2; ++a) {
      std::vector<double> values(1 + below(5));
      std::string text = "const_array [";
      for (double& w : values) {
        // Entries range from -2 to 11. The cast to int comes before the subtraction because
        // below() gives an unsigned number, and 0 - 2 would wrap.
        w = static_cast<double>(static_cast<int>(below(14)) - 2);
        text += " " + std::to_string(static_cast<int>(w));
      }
      arrays.push_back(add(constArrayRow(values), text + " ]"));
    }
    // One group of parents for each objective. Parents of one decision land in different groups,
    // so a single change may have to reach several priority levels.
    std::vector<std::vector<NodeIndex>> groups(levels);
    for (std::size_t d = 0; d < decisions_.size(); ++d) {
      const NodeIndex c = decisions_[d];
      const Plain& p = tentative_[d];
      const std::string name = "n" + std::to_string(c);
      const std::uint32_t nbParents = 3 + below(14);
      for (std::uint32_t k = 0; k < nbParents; ++k) {
        // Sets draw from the first three shapes only, as index_of and at need an order of
        // elements.
        const std::uint32_t shape = below(p.isSet ? 3 : 5);
        // A constant in [-1, n], sometimes 2.5.
        const NodeIndex constant = below(8) == 0 ? half : constants_[below(std::min<std::uint32_t>(p.n + 2, 12))];
        const std::string cname = "n" + std::to_string(constant);
        NodeIndex parent = 0;
        bool grouped = true;
        switch (shape) {
          case 0: parent = add(queryRow(kind::kContains, {c, constant}, below(4) == 0), "contains(" + name + ", " + cname + ")"); break;
          case 1: parent = add(queryRow(kind::kCount, {c}), "count(" + name + ")"); break;
          case 2: {
            const NodeIndex array = arrays[below(2)];
            // The decision may be either operand, so code that reads an intersection can't assume
            // it is child 0.
            const bool first = below(2) == 0;
            parent = add(queryRow(kind::kIntersection, first ? std::vector<NodeIndex>{c, array} : std::vector<NodeIndex>{array, c}),
                         "intersection(" + name + ", n" + std::to_string(array) + ")");
            grouped = false;  // a collection: read by no sum
            break;
          }
          case 3: parent = add(queryRow(kind::kIndexOf, {c, constant}), "index_of(" + name + ", " + cname + ")"); break;
          default: parent = add(queryRow(kind::kAt, {c, constant}), "at(" + name + ", " + cname + ")"); break;
        }
        parents_.push_back(parent);
        if (grouped && !rows_[parent].constraint) groups[below(levels)].push_back(parent);
      }
    }
    for (std::uint32_t o = 0; o < levels; ++o) {
      // The node of constant 0 adds nothing to the sum, so it gives a group that drew no parent a
      // child without changing any value.
      groups[o].push_back(constants_[1]);  // 0: no objective is empty
      std::string text = "objective " + std::to_string(o) + ": sum(";
      for (NodeIndex g : groups[o]) text += " n" + std::to_string(g);
      objectives_.push_back(add(sumRow(groups[o]), text + " )"));
    }
  }

  // One edit of a random decision, applied to the plain state too.
  void edit() {
    // Each branch must make the same change to the engine and to p. An edit that finds nothing to
    // do, such as a swap in a list of one element, leaves both alone.
    const std::size_t d = below(static_cast<std::uint32_t>(decisions_.size()));
    const NodeIndex c = decisions_[d];
    Plain& p = tentative_[d];
    if (p.isSet) {
      if (below(12) == 0) {
        log_ << " clear n" << c;
        dag_->clearSet(c);
        p.members.assign(p.n, false);
        return;
      }
      const std::uint32_t v = below(p.n);
      log_ << " flip n" << c << " " << v;
      dag_->flipSetElement(c, v);
      p.members[v] = !p.members[v];
      return;
    }
    std::vector<std::int64_t>& e = p.elements;
    // Writes and appends pick from the values not in the list, which keeps its elements distinct.
    std::vector<std::int64_t> absent;
    for (std::int64_t v = 0; v < p.n; ++v) {
      if (!p.contains(v)) absent.push_back(v);
    }
    const auto len = static_cast<std::uint32_t>(e.size());
    // Append owns two of the six cases, so it is drawn twice as often as a swap, a write or an
    // erase.
    switch (below(6)) {
      case 0:
        if (len >= 2) {
          // a and b may be equal, which makes the swap a change of nothing; both sides must accept
          // it.
          const std::uint32_t a = below(len), b = below(len);
          log_ << " swap n" << c << " " << a << " " << b;
          dag_->swapListElements(c, a, b);
          std::swap(e[a], e[b]);
        }
        return;
      case 1:
        if (len > 0 && !absent.empty()) {
          const std::uint32_t a = below(len);
          const std::int64_t x = absent[below(static_cast<std::uint32_t>(absent.size()))];
          log_ << " write n" << c << " " << a << " " << x;
          dag_->setListElement(c, a, static_cast<double>(x));
          e[a] = x;
        }
        return;
      case 2:
      case 3:
        if (!absent.empty()) {
          const std::int64_t x = absent[below(static_cast<std::uint32_t>(absent.size()))];
          log_ << " append n" << c << " " << x;
          // truncateList() also lengthens. The new last position must exist before
          // setListElement() can fill it, so the order of these two calls matters.
          dag_->truncateList(c, len + 1);
          dag_->setListElement(c, len, static_cast<double>(x));
          e.push_back(x);
        }
        return;
      case 4:
        if (len > 0) {
          // Erase position a: each later element moves one place down.
          const std::uint32_t a = below(len);
          log_ << " erase n" << c << " " << a;
          // Reads the old elements from e, which therefore is shortened only afterwards. Erasing
          // position 0 of [4, 1, 7] writes 1 at 0 and 7 at 1, then cuts to length 2. The engine's
          // list holds repeated values on the way, and for the last position the loop writes
          // nothing.
          for (std::uint32_t i = a; i + 1 < len; ++i) dag_->setListElement(c, i, static_cast<double>(e[i + 1]));
          dag_->truncateList(c, len - 1);
          e.erase(e.begin() + a);
        }
        return;
      default:
        if (below(3) == 0) {
          log_ << " clear n" << c;
          dag_->clearList(c);
          e.clear();
        } else if (len > 0) {
          log_ << " cut n" << c << " " << len - 1;
          dag_->truncateList(c, len - 1);
          e.pop_back();
        }
        return;
    }
  }

  const Plain& plainOf(const std::vector<Plain>& state, NodeIndex decision) const {
    // The decision must be one of decisions_: a miss would index one past the end of the state.
    const auto it = std::find(decisions_.begin(), decisions_.end(), decision);
    return state[static_cast<std::size_t>(it - decisions_.begin())];
  }

  // The value of node `node` recomputed from the plain state; false for
  // nodes not checked (decisions, constants, arrays).
  bool expected(const std::vector<Plain>& state, NodeIndex node, double& out) const {
    const KernelDag& k = *kernel_;
    switch (k.kind[node]) {
      case kind::kSum: {
        out = 0;
        for (NodeIndex c : k.childrenOf(node)) {
          double x = 0;
          // For a constant child the call returns false, and the constant's own number is used
          // instead. The recursion is what lets a sum be checked without trusting its children's
          // engine values.
          if (!expected(state, c, x)) x = k.extraAsDouble(c);
          out += x;
        }
        // One at() past the end of its list turns the whole sum into NaN; it is stored as the one
        // NaN used throughout.
        if (std::isnan(out)) out = kNaN;
        return true;
      }
      case kind::kContains: case kind::kCount: case kind::kIndexOf: case kind::kAt: case kind::kIntersection: break;
      default: return false;
    }
    const NodeIndex c = decisionChild(k, node);
    const Plain& p = plainOf(state, c);
    // A lambda, so that the second child is read only where there is one: count has a single
    // child.
    const auto constant = [&] { return integer(k.extraAsDouble(k.child(node, 1))); };
    switch (k.kind[node]) {
      case kind::kContains: out = p.contains(constant()) ? 1 : 0; return true;
      case kind::kCount: out = p.count(); return true;
      case kind::kIndexOf: out = p.indexOf(constant()); return true;
      case kind::kAt: out = p.at(constant()); return true;
      default: {
        const NodeIndex array = k.child(node, 0) == c ? k.child(node, 1) : k.child(node, 0);
        std::vector<std::int64_t> seen;
        for (double w : k.coefficientsOf(array)) {
          const std::int64_t v = integer(w);
          // Counts distinct values, not entries: the array [3, 3, 11] against a set {3, 5} gives
          // 1.
          if (std::find(seen.begin(), seen.end(), v) == seen.end() && p.contains(v)) seen.push_back(v);
        }
        out = static_cast<double>(seen.size());
        return true;
      }
    }
  }

  std::string checkTentative(const std::string&, std::uint32_t level) {
    for (NodeIndex n = 0; n < kernel_->nbNodes; ++n) {
      // Nodes above the evaluated level may still hold old values, so they are neither compared
      // nor put in the trace.
      if (kernel_->priority[n] > level) continue;
      double want = 0;
      if (!expected(tentative_, n, want)) continue;
      const double got = dag_->tValue(n);
      trace_.push_back(got);
      if (!same(got, want)) {
        std::ostringstream os;
        os << "evaluated to level " << level << ": n" << n << " holds " << got << ", expected " << want;
        return os.str();
      }
    }
    return "";
  }

  std::string checkCommitted(const std::string& when) {
    for (NodeIndex n = 0; n < kernel_->nbNodes; ++n) {
      // These two checks cover every node, decisions and constants included. Only the comparison
      // with the plain state below skips nodes that expected() does not handle.
      if (!dag_->handler(n).isCorrectlyCommitted(*dag_, n)) return when + ": n" + std::to_string(n) + " not correctly committed";
      if (!same(dag_->value(n), dag_->tValue(n))) return when + ": n" + std::to_string(n) + " tentative differs";
      double want = 0;
      // Uses committed_, so after a commit onCommit() must have run before this check.
      if (!expected(committed_, n, want)) continue;
      const double got = dag_->value(n);
      trace_.push_back(got);
      if (!same(got, want)) {
        std::ostringstream os;
        os << when << ": n" << n << " holds " << got << ", expected " << want;
        return os.str();
      }
    }
    return "";
  }

  // Holds the nodes of -1 to 10 in order: the node of value v is at position v + 1.
  std::vector<NodeIndex> constants_;
  std::vector<NodeIndex> parents_;
  // Entry d is the state of decisions_[d], edits since the last commit included.
  std::vector<Plain> tentative_;
  std::vector<Plain> committed_;
};

// Walks pointers to members, so a switch absent from the list keeps its default and would not
// differ between the all-off and all-on variants.
PropagatorSettings allSwitches(bool on) {
  PropagatorSettings s;
  for (bool PropagatorSettings::*f :
       {&PropagatorSettings::setVar, &PropagatorSettings::listVar, &PropagatorSettings::collectionContainsConstant,
        &PropagatorSettings::collectionCount, &PropagatorSettings::collectionIntersectionConstArray,
        &PropagatorSettings::listIndexOfConstant, &PropagatorSettings::listAtConstant, &PropagatorSettings::interval,
        &PropagatorSettings::intervalContainsConstant, &PropagatorSettings::intervalIntersectionConstantRange,
        &PropagatorSettings::collectionFamily, &PropagatorSettings::collectionFamilyFindConstant,
        &PropagatorSettings::eq}) {
    s.*f = on;
  }
  return s;
}

// Draws only the switches for set and list decisions; the others keep their defaults. Each switch
// takes one number from the caller's generator, so a longer list would shift the seeds of all
// later rounds.
PropagatorSettings randomSwitches(std::mt19937& rng) {
  PropagatorSettings s;
  for (bool PropagatorSettings::*f :
       {&PropagatorSettings::setVar, &PropagatorSettings::listVar, &PropagatorSettings::collectionContainsConstant,
        &PropagatorSettings::collectionCount, &PropagatorSettings::collectionIntersectionConstArray,
        &PropagatorSettings::listIndexOfConstant, &PropagatorSettings::listAtConstant}) {
    s.*f = rng() % 2 == 0;
  }
  return s;
}

TEST(CollectionVarPropagatorOracleTest, MarkedParentsHoldTheRecomputedValuesWhateverTheSwitches) {
  std::mt19937 seeds(kSeed);
  std::size_t checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::uint32_t seed = seeds();
    // The variant with everything off comes first because its trace is the reference for the other
    // two.
    const PropagatorSettings variants[] = {allSwitches(false), allSwitches(true), randomSwitches(seeds)};
    std::vector<double> reference;
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      // A new round from the same seed replays the same model and moves, which makes reading i of
      // one variant comparable with reading i of another.
      Round r(seed, variants[v]);
      const std::string failure = r.run();
      ASSERT_EQ(failure, "") << "round " << round << " seed " << seed << " variant " << v << "\nmodel:\n"
                             << r.model() << "moves:\n"
                             << r.log();
      if (v == 0) {
        reference = r.trace();
        checked += reference.size();
        continue;
      }
      // The sizes must agree before the loop below indexes both traces.
      ASSERT_EQ(r.trace().size(), reference.size()) << "round " << round << " variant " << v << "\n" << r.model();
      for (std::size_t i = 0; i < reference.size(); ++i) {
        ASSERT_TRUE(same(r.trace()[i], reference[i]))
            << "round " << round << " variant " << v << " reading " << i << "\nmodel:\n" << r.model() << r.log();
      }
    }
  }
  // Guards against a test that passes by checking almost nothing. Only reference readings count:
  // 150 rounds of 60 moves are 9000 moves, so the bound asks for about 11 readings a move.
  EXPECT_GT(checked, 100000u);
}

}  // namespace collection_var_propagator_oracle_test
}  // namespace vorlan
