// Random moves on every collection (unions of sets and of a set and an
// array among them) and every lambda of the fold model,
// committed or rolled back: after every evaluation each fold's tentative
// value equals, bit for bit, a plain fold of the lambda written out over
// the collection's current elements (for the lambdas with inexact float
// results: its own fold from scratch), and its compiled step gives the
// same; after every commit or rollback each fold's committed value equals
// its computeTValue bit for bit, and the position index of every array
// lookup equals the one built from the committed collection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/FunNaryModel.h"

namespace vorlan::node_fun_nary_oracle_test {

using namespace testing_fun_nary;

// Out of 40 draws one gives NaN and one an infinity, with either sign; the others give an integer
// from -3 to 11. Two such bounds often cross, which adds empty ranges to the moves.
template <class Rng>
double rangeBound(Rng& rng) {
  const std::uint32_t r = rng() % 40;
  if (r == 0) return kNaN;
  if (r == 1) return rng() % 2 ? kInf : -kInf;
  return static_cast<double>(static_cast<int>(rng() % 15) - 3);
}

// Appends, replaces or drops one element while keeping the list free of duplicates. From {2, 5}
// the candidates to add are 0, 1, 3, 4, 6 and 7; a list holding all eight values can just shrink,
// and an empty one that draws 2 stays as it is.
template <class Rng>
void randomListEdit(FunNaryModel& m, Rng& rng) {
  std::vector<double> elements = m.elements(kList);
  std::vector<double> absent;
  for (double v = 0; v < 8; ++v) {
    bool found = false;
    for (double e : elements) found = found || e == v;
    if (!found) absent.push_back(v);
  }
  const auto length = static_cast<std::uint32_t>(elements.size());
  const std::uint32_t what = static_cast<std::uint32_t>(rng() % 3);
  if (!absent.empty() && what < 2) {
    const double x = absent[rng() % absent.size()];
    // Replacing needs an element to replace, so an empty list appends here even when the draw
    // asked for a replacement.
    if (what == 0 || length == 0) {
      // The length is raised first, so that position length exists when the next call writes to
      // it.
      m.dag->truncateList(kList, length + 1);
      m.dag->setListElement(kList, length, x);
    } else {
      m.dag->setListElement(kList, static_cast<std::uint32_t>(rng() % length), x);
    }
  } else if (length > 0) {
    // Reached when the draw is 2 or when no value is left to add.
    m.dag->truncateList(kList, length - 1);
  }
}

// Makes one edit to the inputs and writes it to the log, so that a failing step can be replayed by
// hand. Repeated case labels act as weights: of 13 draws, three change an entry of A, two an entry
// of B, two flip in each set, and the list, a range bound, an array decision and c get one each.
template <class Rng>
void randomEdit(FunNaryModel& m, Rng& rng, std::ostringstream& log) {
  switch (rng() % 13) {
    case 0:
    case 1: {
      const double v = static_cast<double>(rng() % 8);
      m.dag->flipSetElement(kSet, v);
      log << "flip " << v << "; ";
      break;
    }
    case 11:
    case 12: {
      const double v = static_cast<double>(rng() % 8);
      m.dag->flipSetElement(kSet2, v);
      log << "flip2 " << v << "; ";
      break;
    }
    case 2:
      randomListEdit(m, rng);
      // Logs the list after the edit, because randomListEdit does not report which of its edits it
      // made.
      log << "list " << numbersText(m.elements(kList)) << "; ";
      break;
    case 3: {
      const NodeIndex bound = rng() % 2 ? kA : kB;
      const double x = rangeBound(rng);
      m.dag->setScalarValue(bound, x);
      log << (bound == kA ? "a=" : "b=") << x << "; ";
      break;
    }
    case 4: {
      const NodeIndex x = kX0 + static_cast<NodeIndex>(rng() % 3);
      const double y = static_cast<double>(static_cast<int>(rng() % 14) - 3);
      m.dag->setScalarValue(x, y);
      log << "x" << (x - kX0) << "=" << y << "; ";
      break;
    }
    case 5:
    case 6:
    case 7: {
      const NodeIndex j = static_cast<NodeIndex>(rng() % kArrayLength);
      // Entries run from -2 to 3, so zeros, which decide products and logical folds, are frequent.
      const double y = static_cast<double>(static_cast<int>(rng() % 6) - 2);
      m.dag->setScalarValue(kY0 + j, y);
      log << "A[" << j << "]=" << y << "; ";
      break;
    }
    case 8:
    case 9: {
      const NodeIndex j = static_cast<NodeIndex>(rng() % kArrayLength);
      // Multiples of 0.1 between -1 and 1 mostly have no exact double, so sums and products over B
      // round and depend on the order of the terms.
      const double z = 0.1 * static_cast<double>(static_cast<int>(rng() % 21) - 10);
      m.dag->setScalarValue(kZ0 + j, z);
      log << "B[" << j << "]=" << z << "; ";
      break;
    }
    default: {
      const double c = static_cast<double>(rng() % 3);
      m.dag->setScalarValue(kC, c);
      log << "c=" << c << "; ";
      break;
    }
  }
}

// Reads the tentative state: during a move it shows the move's inputs, and after a commit or
// rollback the settled ones.
std::string stateText(const FunNaryModel& m) {
  std::ostringstream os;
  os << "set " << numbersText(m.elements(kSet)) << ", set2 " << numbersText(m.elements(kSet2)) << ", list "
     << numbersText(m.elements(kList)) << ", a "
     << m.dag->tValue(kA) << ", b " << m.dag->tValue(kB) << ", array {" << m.dag->tValue(kX0) << ", "
     << m.dag->tValue(kX1) << ", " << m.dag->tValue(kX2) << "}, A {";
  for (NodeIndex j = 0; j < kArrayLength; ++j) os << (j ? ", " : "") << m.dag->tValue(kY0 + j);
  os << "}, B {";
  for (NodeIndex j = 0; j < kArrayLength; ++j) os << (j ? ", " : "") << m.dag->tValue(kZ0 + j);
  os << "}, c " << m.dag->tValue(kC);
  return os.str();
}

// Each step makes one to three edits, evaluates, checks all folds, then commits or rolls back and
// checks them again. Counters gathered on the way are tested at the end, so the test also fails if
// the incremental paths were hardly used.
TEST(NodeFunNaryOracleTest, RandomMovesMatchAPlainFoldBitForBit) {
  // Evaluations by path and class, over every seed: each path is taken.
  std::uint32_t paths[3][kNbClasses] = {};
  // Per union: the moves that changed it, and the evaluations of its folds
  // by path.
  std::uint32_t unionMoves[2] = {};
  // First index: 0 for the union of the two sets, 1 for the union of set and array. Second index:
  // the path, as in the counters above.
  std::uint32_t unionPaths[2][3] = {};
  for (std::uint32_t seed : {11u, 20261219u, 777u}) {
    std::mt19937 rng(seed);
    FunNaryModel m;
    std::vector<CompiledSubDagFunction*> compiled;
    for (std::size_t k = 0; k < kCollections.size(); ++k) {
      for (std::size_t l = 0; l < kFunctions.size(); ++l) {
        // Pushed in the order collection, lambda, class; the index f computed below relies on this
        // nesting.
        for (std::uint32_t c = 0; c < kNbClasses; ++c) compiled.push_back(&m.compiled(foldNode(k, l, c)));
      }
    }
    // Contents of both unions at the last settled state, kept to tell whether a move changed them.
    std::vector<double> committedUnions[2] = {m.elements(kUnionSets), m.elements(kUnionSetArray)};
    std::ostringstream history;
    for (int step = 0; step < 300; ++step) {
      std::ostringstream move;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) randomEdit(m, rng, move);
      m.evaluate();
      for (int u = 0; u < 2; ++u) {
        if (m.elements(u == 0 ? kUnionSets : kUnionSetArray) != committedUnions[u]) ++unionMoves[u];
      }
      for (std::size_t k = 0; k < kCollections.size(); ++k) {
        const NodeIndex collection = kCollections[k];
        const bool undefined = m.undefinedNow(collection);
        // The elements of an undefined collection are not read; the empty list stands in, and the
        // expected value is set to NaN below.
        const std::vector<double> elements = undefined ? std::vector<double>{} : m.elements(collection);
        for (std::size_t l = 0; l < kFunctions.size(); ++l) {
          std::vector<double> terms;
          // Terms are recomputed for all elements from the current inputs, so the reference owes
          // nothing to what the folds remember.
          for (double x : elements) terms.push_back(m.apply(kFunctions[l], x));
          for (std::uint32_t c = 0; c < kNbClasses; ++c) {
            const NodeIndex node = foldNode(k, l, c);
            // The handler is reached through h, the class handlerClass gives for this lambda,
            // while paths are counted under c.
            const std::uint32_t h = handlerClass(kFunctions[l], c);
            // A node the move did not touch still reports the path of an earlier evaluation, which
            // would then be counted twice.
            if (m.dag->isDirty(node)) {
              const int path = lastPathOf(m, node, h);
              ++paths[path][c];
              if (isUnion(collection)) ++unionPaths[collection == kUnionSets ? 0 : 1][path];
            }
            // For inexact lambdas the plain fold could differ in the last bits through rounding,
            // so the node's own fold from scratch is the reference there.
            const double expected = undefined                         ? kNaN
                                    : isInexact(kFunctions[l]) ? computeTValue(m, node, h)
                                                               : plainFold(c, terms);
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + className(h) + " of " +
                functionName(kFunctions[l]) + " over the " + collectionName(collection) + " " +
                (undefined ? "(undefined)" : numbersText(elements)) + ", terms " + numbersText(terms) + " after " +
                move.str() + "\nstate: " + stateText(m);
            // Comparing bits lets an expected NaN match and tells -0 from +0, neither of which ==
            // does.
            ASSERT_TRUE(sameBits(m.dag->tValue(node), expected))
                << where << " gives " << m.dag->tValue(node) << ", expected " << expected << "\n" << history.str();
            const std::size_t f = (k * kFunctions.size() + l) * kNbClasses + c;
            // The compiled step runs while the move is still tentative, so it has to see the
            // uncommitted inputs.
            ASSERT_TRUE(sameBits(compiled[f]->evaluate(0, nullptr), expected))
                << "compiled " << where << " gives " << compiled[f]->evaluate(0, nullptr) << "\n"
                << history.str();
          }
        }
      }
      const bool keep = rng() % 3 != 0;
      // Added after the checks above, so their messages show earlier moves as history and the
      // current one apart.
      history << move.str() << (keep ? "committed\n" : "rolled back\n");
      if (keep) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      // Taken again after either outcome; after a rollback this should yield the former contents.
      committedUnions[0] = m.elements(kUnionSets);
      committedUnions[1] = m.elements(kUnionSetArray);
      for (std::size_t k = 0; k < kCollections.size(); ++k) {
        const NodeIndex collection = kCollections[k];
        // Asked again, because a rollback can make a collection defined that was undefined during
        // the move, or the reverse.
        const bool undefined = m.undefinedNow(collection);
        const std::vector<double> elements = undefined ? std::vector<double>{} : m.elements(collection);
        for (std::size_t l = 0; l < kFunctions.size(); ++l) {
          const NodeIndex function = kFunctions[l];
          for (std::uint32_t c = 0; c < kNbClasses; ++c) {
            const NodeIndex node = foldNode(k, l, c);
            const std::uint32_t h = handlerClass(function, c);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " +
                                      className(h) + " of " + functionName(function) + " over the " +
                                      collectionName(collection) + "\nstate: " + stateText(m) + "\n" +
                                      history.str();
            ASSERT_TRUE(sameBits(m.dag->value(node), m.dag->tValue(node))) << where;
            ASSERT_TRUE(sameBits(computeTValue(m, node, h), m.dag->value(node)))
                << where << " committed " << m.dag->value(node);
            ASSERT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node)) << where;
            if (isLookup(function)) {
              // The index has to match one built from scratch. For an undefined collection the
              // elements are empty, so the index of no element is expected.
              ASSERT_EQ(heldIndex(m, node, h), FunNaryModel::indexOf(function, elements)) << where;
            } else {
              // A lambda that is not an array lookup must hold no positions at all.
              ASSERT_TRUE(heldIndex(m, node, h).empty()) << where;
            }
          }
        }
      }
    }
  }
  // The bit comparisons say little about a path that is seldom taken, so each class needs more
  // than 100 evaluations on each of the three.
  for (std::uint32_t c = 0; c < kNbClasses; ++c) {
    EXPECT_GT(paths[0][c], 100u) << className(c) << " refolded";
    EXPECT_GT(paths[1][c], 100u) << className(c) << " followed the collection's changes";
    EXPECT_GT(paths[2][c], 100u) << className(c) << " followed the array lookups";
  }
  // The union of two sets lists its changes, so its folds take every
  // path; the array of decisions lists none, so the folds over its union
  // with the set refold.
  for (int u = 0; u < 2; ++u) {
    const char* name = collectionName(u == 0 ? kUnionSets : kUnionSetArray);
    EXPECT_GT(unionMoves[u], 200u) << "moves changing the " << name;
    // The second union is counted on path 0, the refold, alone.
    for (int path = 0; path < (u == 0 ? 3 : 1); ++path) {
      EXPECT_GT(unionPaths[u][path], 100u) << "folds over the " << name << " by path " << path;
    }
  }
}

}  // namespace vorlan::node_fun_nary_oracle_test
