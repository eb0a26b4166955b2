// Random moves on every collection of the aggregate model, committed or
// rolled back: after every evaluation each aggregate's tentative value
// equals, bit for bit, a plain fold of the collection's current elements,
// and its compiled step gives the same; after every commit or rollback
// each aggregate's committed value equals its computeTValue bit for bit.
// The same holds over unions of set, list and array decisions (and of a
// union), under both evaluation strategies of the union, and over stores
// standing for any set operator's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/AggregateModel.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/collections/NodeUnion.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/collections/SetOperatorModel.h"
#include "localsearch/kernel/solution/SetValueRecord.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan::node_aggregate_oracle_test {

using namespace testing_aggregate;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A NaN bound, or a present range (start not above end) with an infinite
// bound.
bool rangeIsUndefined(const AggregateModel& m) {
  const double a = m.dag->tValue(kA);
  const double b = m.dag->tValue(kB);
  if (std::isnan(a) || std::isnan(b)) return true;
  // A start above the end means an absent range, which folds as empty even with an infinite bound:
  // a = inf, b = 3 is defined, while a = 3, b = inf is not.
  return a <= b && (std::isinf(a) || std::isinf(b));
}

// One draw in 40 is NaN and one in 40 is infinite; the others are integers from -4 to 8. The
// remainder is cast to int before the subtraction, since 0 - 4 in unsigned arithmetic would wrap
// to a huge value.
template <class Rng>
double rangeBound(Rng& rng) {
  const std::uint32_t r = rng() % 40;
  if (r == 0) return kNaN;
  if (r == 1) return rng() % 2 ? kInf : -kInf;
  return static_cast<double>(static_cast<int>(rng() % 13) - 4);
}

// NaN once in 25 draws, otherwise an integer from -2 to 2. So narrow a range makes zeros and equal
// elements frequent, which is where counting and removal are easiest to get wrong.
template <class Rng>
double integerElement(Rng& rng) {
  return rng() % 25 == 0 ? kNaN : static_cast<double>(static_cast<int>(rng() % 5) - 2);
}

// Zeros of both signs each come up in 3 draws of 30, so that the sign of a zero result matters.
// The other values are multiples of 0.5 from -4 to 4, which binary doubles hold exactly, so their
// small sums do not depend on the order of addition.
template <class Rng>
double floatElement(Rng& rng) {
  const std::uint32_t r = rng() % 30;
  if (r == 0) return kNaN;
  if (r < 4) return 0.0;
  if (r < 7) return -0.0;
  return 0.5 * static_cast<double>(static_cast<int>(rng() % 17) - 8);
}

// Applies one edit to the tentative state and appends it to the log printed on failure. Of seven
// equally likely draws, two flip a set element, one edits the list, one moves a range bound, two
// set an integer element and one sets a float element.
template <class Rng>
void randomEdit(AggregateModel& m, Rng& rng, std::ostringstream& log) {
  switch (rng() % 7) {
    case 0:
    case 1: {
      const double v = static_cast<double>(rng() % 8);
      // A flip is its own inverse, so two flips of the same value within one move cancel out and
      // leave a touched but unchanged element.
      m.dag->flipSetElement(kSet, v);
      log << "flip " << v << "; ";
      break;
    }
    case 2:
      randomListEdit(m, kList, 8, rng);
      log << "list " << text(m.listElements(kList)) << "; ";
      break;
    case 3: {
      const NodeIndex bound = rng() % 2 ? kA : kB;
      const double x = rangeBound(rng);
      // Each bound is set without looking at the other, so the range also passes through start
      // above end, where it is absent.
      m.dag->setScalarValue(bound, x);
      log << (bound == kA ? "a=" : "b=") << x << "; ";
      break;
    }
    case 4:
    case 5: {
      // Relies on the three integer elements having consecutive node indices from kX0.
      const NodeIndex x = kX0 + static_cast<NodeIndex>(rng() % 3);
      const double y = integerElement(rng);
      m.dag->setScalarValue(x, y);
      log << "x" << (x - kX0) << "=" << y << "; ";
      break;
    }
    default: {
      const NodeIndex f = rng() % 2 ? kF0 : kF1;
      const double y = floatElement(rng);
      m.dag->setScalarValue(f, y);
      log << (f == kF0 ? "f0=" : "f1=") << y << "; ";
      break;
    }
  }
}

// The handler's own fold from scratch.
double computeTValue(const AggregateModel& m, NodeIndex node, std::uint32_t c) {
  Node& h = m.dag->handler(node);
  // The casts are unchecked, so c has to be the class that node was built with: the integer sum is
  // a NodeValue<long long>, and all other classes, the logical ones included, are
  // NodeValue<double>.
  if (c == kIntSum) return static_cast<NodeValue<long long>&>(h).computeTValue(*m.dag, node);
  return static_cast<NodeValue<double>&>(h).computeTValue(*m.dag, node);
}

// Each step edits, evaluates, compares with the plain fold, then commits or rolls back and
// compares again. The incremental records live through all 1500 steps of a seed, so an error left
// behind by one step can still show up in a later one. The fixed seeds make a failure repeatable.
TEST(NodeAggregateOracleTest, RandomMovesMatchAPlainFoldBitForBit) {
  for (std::uint32_t seed : {7u, 20261219u, 424242u}) {
    std::mt19937 rng(seed);
    AggregateModel m;
    // Filled collection by collection, which is what makes k * kNbClasses + c the right index
    // below. The functions are built once, before any move, and then reused at every step.
    std::vector<CompiledSubDagFunction*> compiled;
    for (std::size_t k = 0; k < kCollections.size(); ++k) {
      for (std::uint32_t c = 0; c < kNbClasses; ++c) compiled.push_back(&m.compiled(aggregateNode(k, c)));
    }
    std::ostringstream history;
    for (int step = 0; step < 1500; ++step) {
      std::ostringstream move;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) randomEdit(m, rng, move);
      m.evaluate();
      for (std::size_t k = 0; k < kCollections.size(); ++k) {
        const NodeIndex collection = kCollections[k];
        const bool undefined = collection == kRange && rangeIsUndefined(m);
        // An undefined range is not enumerated, as it may have an infinite bound; every class is
        // then expected to give NaN.
        const std::vector<double> elements = undefined ? std::vector<double>{} : m.elements(collection);
        for (std::uint32_t c = 0; c < kNbClasses; ++c) {
          const NodeIndex node = aggregateNode(k, c);
          const double expected = undefined ? kNaN : plainFold(c, elements);
          const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " +
                                    className(c) + " over the " + collectionName(collection) + " " +
                                    (undefined ? "(undefined)" : numbersText(elements)) + " after " + move.str();
          // Compared through sameBits because the expected value can be NaN, which == would reject
          // even when the result is right.
          ASSERT_TRUE(sameBits(m.dag->tValue(node), expected))
              << where << " gives " << m.dag->tValue(node) << ", expected " << expected << "\n" << history.str();
          // No arguments are passed, so the result has to follow the current tentative values of
          // the model.
          ASSERT_TRUE(sameBits(compiled[k * kNbClasses + c]->evaluate(0, nullptr), expected))
              << "compiled " << where << "\n" << history.str();
        }
      }
      // Two moves in three are kept, so both paths run often and rollbacks start from varied
      // committed states.
      const bool keep = rng() % 3 != 0;
      // Recorded before the commit or rollback, so that the checks after it print the move that
      // led to them.
      history << move.str() << (keep ? "committed\n" : "rolled back\n");
      if (keep) {
        m.dag->commit();
      } else {
        m.dag->rollback();
      }
      for (std::size_t k = 0; k < kCollections.size(); ++k) {
        for (std::uint32_t c = 0; c < kNbClasses; ++c) {
          const NodeIndex node = aggregateNode(k, c);
          // Holds on both paths: a commit makes the tentative value the committed one, and a
          // rollback brings the tentative value back to it.
          ASSERT_TRUE(sameBits(m.dag->value(node), m.dag->tValue(node))) << history.str();
          // Refolds from the elements, so a committed value that drifted is caught even when the
          // tentative value drifted with it.
          ASSERT_TRUE(sameBits(computeTValue(m, node, c), m.dag->value(node)))
              << "seed " << seed << " step " << step << ": " << className(c) << " over the "
              << collectionName(kCollections[k]) << " committed " << m.dag->value(node) << "\n"
              << history.str();
          ASSERT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node)) << history.str();
        }
      }
    }
  }
}

// A set-valued node standing for a set operator's result: its value is a
// SetValueRecord the test edits directly.
class StoreCollection final : public NodeIndexable<double> {
public:
  explicit StoreCollection(SetValueRecord record) : record_(std::move(record)) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  // Nothing to compute: the test has already put the tentative state into record_ before
  // evaluation starts.
  void evaluate(Dag&, NodeIndex) override {}
  // Commit and rollback only forward to the record, which keeps its store in step with the
  // aggregates above it.
  void commit(Dag&, NodeIndex) override { record_.commit(); }
  void rollback(Dag&, NodeIndex) override { record_.rollback(); }
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // Sets the view to the record's store, so that edits made through record() are what readers of
  // this node get to see.
  void init(Dag&, NodeIndex) override { view_.copyFrom(CollectionData<double>(record_.store())); }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }
  // Editing through this reference does not tell the dag anything; the caller has to mark the node
  // modified afterwards.
  SetValueRecord& record() noexcept { return record_; }

private:
  SetValueRecord record_;
};

// The stores: integers of [-3, 6] as bitsets, doubles in hash maps, each
// with and without change tracking.
struct StoreKind {
  const char* name;
  bool hash;
  bool track;
};
constexpr StoreKind kStores[] = {
    {"tracked bitset", false, true},
    {"untracked bitset", false, false},
    {"tracked hash", true, true},
    {"untracked hash", true, false},
};
// Has to match the length of kStores. The stores are nodes 0 to 3, so a node index below this is
// also an index into kStores.
constexpr NodeIndex kNbStores = 4;

// The stores come first, then the aggregates store by store, so class c over store s is node
// kNbStores + s * kNbClasses + c. The test computes node indices with that formula, so the order
// of the rows must not change. The store rows only reserve their nodes: the callback given to the
// model installs a StoreCollection there.
std::vector<Row> storeRows() {
  std::vector<Row> rows(kNbStores, Row{kind::kUnion, kInt, 0, 0});
  for (NodeIndex s = 0; s < kNbStores; ++s) {
    for (std::uint32_t c = 0; c < kNbClasses; ++c) rows.push_back(aggregateRow(c, s));
  }
  return rows;
}

// The tentative multiset of a store, and its undefined elements.
struct PlainStore {
  // Occurrences by value. An entry stays at 0 after its last removal, hence the filter in
  // elements().
  std::map<double, int> counts;
  // Counted apart because NaN compares false with everything and would break the ordering of the
  // map's keys.
  int undefined = 0;

  std::vector<double> elements() const {
    std::vector<double> out;
    for (const auto& [v, n] : counts) {
      // Lists a value once however often it was added: 1.5 added twice and removed once is still
      // one element.
      if (n > 0) out.push_back(v);
    }
    return out;
  }
};

// Drives the records directly and mirrors each edit in a PlainStore, which supplies the expected
// elements. Every add and remove has to reach both sides, or the comparison loses its meaning.
TEST(NodeAggregateOracleTest, SetOperatorStoresMatchAPlainFoldBitForBit) {
  for (std::uint32_t seed : {3u, 99u, 2026u}) {
    std::mt19937 rng(seed);
    std::vector<StoreCollection*> stores(kNbStores, nullptr);
    // Runs while the model is being built, so stores is filled before the first move. It returns
    // true just for the nodes it gave a handler.
    Model m(storeRows(), [&stores](Dag& dag, NodeIndex node) {
      if (node >= kNbStores) return false;
      const StoreKind& k = kStores[node];
      stores[node] = &dag.emplaceHandler<StoreCollection>(
          node, k.hash ? SetValueRecord::hash(k.track) : SetValueRecord::bitset(-3, 6, k.track));
      return true;
    });
    std::vector<PlainStore> tentative(kNbStores), committed(kNbStores);
    std::ostringstream history;
    for (int step = 0; step < 1500; ++step) {
      std::ostringstream move;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const NodeIndex s = static_cast<NodeIndex>(rng() % kNbStores);
        PlainStore& plain = tentative[s];
        SetValueRecord& record = stores[s]->record();
        const std::vector<double> present = plain.elements();
        const std::uint32_t what = rng() % 10;
        if (what == 0) {
          record.add(kNaN);
          ++plain.undefined;
          // A draw of 1 with no undefined element present falls through to the addition branch, so
          // a NaN is removed only if one was added before.
          move << s << ":+NaN ";
        } else if (what == 1 && plain.undefined > 0) {
          record.remove(kNaN);
          --plain.undefined;
          move << s << ":-NaN ";
        } else if (what < 6 || present.empty()) {
          // Hash stores get multiples of 0.5 from -1.5 to 2.5, bitset stores integers from -3 to
          // 6.
          const double x = kStores[s].hash ? 0.5 * static_cast<double>(static_cast<int>(rng() % 9) - 3)
                                           : static_cast<double>(static_cast<int>(rng() % 10) - 3);
          const bool fresh = plain.counts[x] == 0;
          // A bitset store is not given a value it already holds, so its counts stay at 0 or 1.
          // Hash stores do take repeated additions, and then need as many removals before the
          // value leaves.
          if (kStores[s].hash || fresh) {
            record.add(x);
            ++plain.counts[x];
            move << s << ":+" << x << " ";
          }
        } else {
          // Drawn from the values present at the start of this edit, so no count drops below 0.
          const double x = present[rng() % present.size()];
          record.remove(x);
          --plain.counts[x];
          move << s << ":-" << x << " ";
        }
        // The record was changed behind the dag's back, so this mark is what makes the evaluation
        // look at the store. It is also set when a repeated bitset value was skipped, which gives
        // modified nodes without any change.
        m.dag->commitEngine().markModified(*m.dag, s);
      }
      m.dag->evaluateUpToLevel({m.kernel->nbPriorities, false});
      for (NodeIndex s = 0; s < kNbStores; ++s) {
        const std::vector<double> elements = tentative[s].elements();
        for (std::uint32_t c = 0; c < kNbClasses; ++c) {
          const NodeIndex node = kNbStores + s * kNbClasses + c;
          // A single undefined element makes every class NaN, whatever the other elements are.
          const double expected = tentative[s].undefined > 0 ? kNaN : plainFold(c, elements);
          ASSERT_TRUE(sameBits(m.dag->tValue(node), expected))
              << "seed " << seed << " step " << step << ": " << className(c) << " over the " << kStores[s].name
              << " " << numbersText(elements) << " (" << tentative[s].undefined << " undefined) after "
              << move.str() << "gives " << m.dag->tValue(node) << "\n" << history.str();
        }
      }
      const bool keep = rng() % 3 != 0;
      history << move.str() << (keep ? "committed\n" : "rolled back\n");
      if (keep) {
        m.dag->commit();
        // The plain copies follow the same commit or rollback as the records; otherwise the next
        // step would start from different elements.
        committed = tentative;
      } else {
        m.dag->rollback();
        tentative = committed;
      }
      // Covers exactly the aggregates, since they fill all nodes from kNbStores on.
      for (NodeIndex node = kNbStores; node < m.kernel->nbNodes; ++node) {
        ASSERT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node))
            << "node " << node << "\n" << history.str();
      }
    }
  }
}

// The union model: three set decisions and a list over 0 .. 7, an array
// of three integer decisions in [-3, 3], and unions of them; every class
// of aggregate over each union.
namespace unions = testing_set_operators;

// The values are row positions in unionRows(), so both have to change together. The order also
// carries meaning: sets and array elements are reached by adding an offset to kUSet0 and kUX0,
// node <= kUSet2 recognizes a set, and kNbUnionInputs is the index of the first aggregate.
enum : NodeIndex {
  kUSet0, kUSet1, kUSet2, kUList, kUX0, kUX1, kUX2, kUArray,
  kUnion01, kUnion012, kUnionSetList, kUnionSetArray, kUnionOfUnion, kNbUnionInputs
};
constexpr NodeIndex kUnions[] = {kUnion01, kUnion012, kUnionSetList, kUnionSetArray, kUnionOfUnion};
constexpr std::size_t kNbUnions = std::size(kUnions);

const char* unionName(NodeIndex u) {
  switch (u) {
    case kUnion01: return "union of two sets";
    case kUnion012: return "union of three sets";
    case kUnionSetList: return "union of a set and a list";
    case kUnionSetArray: return "union of a set and an array";
    default: return "union of a union and a set";
  }
}

// Aggregates follow the inputs union by union: class 2 over the second union is node 13 +
// kNbClasses + 2.
NodeIndex unionAggregate(std::size_t u, std::uint32_t c) {
  return kNbUnionInputs + static_cast<NodeIndex>(u) * kNbClasses + c;
}

std::vector<unions::Row> unionRows() {
  using unions::Row;
  std::vector<Row> rows;
  for (int s = 0; s < 3; ++s) rows.push_back(Row{kind::kSet, unions::kInt, 0, 7, {}, {}, 0, 8});
  rows.push_back(Row{kind::kList, unions::kInt, 0, 7, {}, {}, 0, 8});
  for (int x = 0; x < 3; ++x) rows.push_back(Row{kind::kInteger, unions::kInt, -3, 3});
  rows.push_back(Row{kind::kArray, unions::kInt, -3, 3, {kUX0, kUX1, kUX2}});
  rows.push_back(Row{kind::kUnion, unions::kInt, 0, 7, {kUSet0, kUSet1}});
  rows.push_back(Row{kind::kUnion, unions::kInt, 0, 7, {kUSet0, kUSet1, kUSet2}});
  rows.push_back(Row{kind::kUnion, unions::kInt, 0, 7, {kUSet1, kUList}});
  // The lower bound goes down to -3 because the array contributes negative values.
  rows.push_back(Row{kind::kUnion, unions::kInt, -3, 7, {kUSet0, kUArray}});
  // Has the same elements as kUnion012 but gets two of the sets through another union, so changes
  // have to pass through two levels.
  rows.push_back(Row{kind::kUnion, unions::kInt, 0, 7, {kUnion01, kUSet2}});
  for (std::size_t u = 0; u < kNbUnions; ++u) {
    for (std::uint32_t c = 0; c < kNbClasses; ++c) {
      // Relies on the logical classes being numbered from kAnd on, after all the numeric ones.
      const std::uint8_t type = c >= kAnd ? unions::kBool : c == kIntSum ? unions::kInt : unions::kFloat;
      rows.push_back(Row{kindOf(c), type, c >= kAnd ? 0 : -1e18, c >= kAnd ? 1 : 1e18, {kUnions[u]}});
    }
  }
  return rows;
}

// The current values of a decision collection, and of a union (ascending,
// each once).
std::vector<double> unionInputElements(const unions::SetOperatorModel& m, NodeIndex node) {
  std::vector<double> out;
  // A list gives its elements in position order and the array may repeat values; only the union
  // branch sorts and removes duplicates.
  if (node == kUList) {
    const auto& list = m.handler<NodeListVar>(node);
    for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) out.push_back(list.tentativeElementAt(p));
  } else if (node == kUArray) {
    for (NodeIndex x : {kUX0, kUX1, kUX2}) out.push_back(m.dag->tValue(x));
  } else if (node <= kUSet2) {
    const auto& set = m.handler<NodeSetVar>(node);
    for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
      if (set.isTentativeMember(v)) out.push_back(v);
    }
  } else {
    // Goes down to the decisions instead of asking the union node, so the result is independent of
    // the union's own bookkeeping. The set gives ascending order and keeps a value shared by
    // several children once.
    std::set<double> values;
    for (std::uint32_t p = 0; p < m.kernel->nbChildren(node); ++p) {
      for (double x : unionInputElements(m, m.kernel->child(node, p))) values.insert(x);
    }
    out.assign(values.begin(), values.end());
  }
  return out;
}

// Half of the draws flip an element of one of the three sets, one in six edits the list and one in
// three sets an array element to an integer from -3 to 3.
template <class Rng>
void randomUnionEdit(unions::SetOperatorModel& m, Rng& rng, std::ostringstream& log) {
  const std::uint32_t what = rng() % 6;
  if (what < 3) {
    const double v = static_cast<double>(rng() % 8);
    // what is 0, 1 or 2 here and selects the set directly.
    m.dag->flipSetElement(kUSet0 + what, v);
    log << "flip" << what << " " << v << "; ";
  } else if (what == 3) {
    std::vector<double> elements = unionInputElements(m, kUList);
    // New list elements are taken from the values not in the list, which keeps its elements
    // distinct.
    std::vector<double> absent;
    for (double v = 0; v < 8; ++v) {
      if (std::find(elements.begin(), elements.end(), v) == elements.end()) absent.push_back(v);
    }
    const auto length = static_cast<std::uint32_t>(elements.size());
    const std::uint32_t how = rng() % 3;
    // With length 3, how = 0 writes position 3, how = 1 overwrites one of positions 0 to 2, and
    // how = 2 drops the last element. An empty list appends for how = 1 and stays as it is for how
    // = 2; a full list of 8 always shrinks.
    if (!absent.empty() && how < 2) {
      const double x = absent[rng() % absent.size()];
      if (how == 0 || length == 0) {
        // Lengthens the list by one here despite its name, and has to come first so that position
        // length exists when it is written.
        m.dag->truncateList(kUList, length + 1);
        m.dag->setListElement(kUList, length, x);
      } else {
        m.dag->setListElement(kUList, static_cast<std::uint32_t>(rng() % length), x);
      }
    } else if (length > 0) {
      m.dag->truncateList(kUList, length - 1);
    }
    log << "list " << numbersText(unionInputElements(m, kUList)) << "; ";
  } else {
    const NodeIndex x = kUX0 + static_cast<NodeIndex>(rng() % 3);
    const double y = static_cast<double>(static_cast<int>(rng() % 7) - 3);
    m.dag->setScalarValue(x, y);
    log << "x" << (x - kUX0) << "=" << y << "; ";
  }
}

// The definition is freed on return, while the compiled function is reached through the dag's
// context; callers keep a plain reference and must not use it after the model is gone.
CompiledSubDagFunction& compiledOver(const unions::SetOperatorModel& m, NodeIndex root) {
  SubDagFunctionBuilderFromParams builder(*m.kernel);
  builder.reset();
  builder.markDecisions();
  builder.addRoot(root);
  const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  return *m.dag->subDagContext().getOrCompileSubDagFunction(*definition);
}

double unionComputeTValue(const unions::SetOperatorModel& m, NodeIndex node, std::uint32_t c) {
  Node& h = m.dag->handler(node);
  // As in computeTValue above, c has to match the class of the node, since the casts are
  // unchecked.
  if (c == kIntSum) return static_cast<NodeValue<long long>&>(h).computeTValue(*m.dag, node);
  return static_cast<NodeValue<double>&>(h).computeTValue(*m.dag, node);
}

TEST(NodeAggregateOracleTest, UnionsOfDecisionsMatchAPlainFoldBitForBit) {
  // The search's limits choose membership tests (but for the array, which
  // offers no cheap membership test); zero limits the merge of counted
  // occurrences everywhere.
  struct Setting {
    const char* name;
    CollectionEvalThresholds thresholds;
    NodeUnion::Strategy strategy;
  };
  const Setting settings[] = {{"default limits", unions::defaultThresholds(), NodeUnion::Strategy::Contains},
                              {"zero limits", CollectionEvalThresholds{}, NodeUnion::Strategy::Classic}};
  for (const Setting& setting : settings) {
    // Per union: the moves that changed it.
    std::uint32_t changed[kNbUnions] = {};
    for (std::uint32_t seed : {5u, 1219u, 31337u}) {
      std::mt19937 rng(seed);
      unions::SetOperatorModel m(unionRows(), kUSet0, setting.thresholds);
      for (NodeIndex u : kUnions) {
        const NodeUnion::Strategy expected = u == kUnionSetArray ? NodeUnion::Strategy::Classic : setting.strategy;
        // Checks that each setting really selects the intended strategy; otherwise both settings
        // could run the same path and still pass.
        ASSERT_EQ(m.handler<NodeUnion>(u).strategy(), expected) << setting.name << ": " << unionName(u);
      }
      std::vector<CompiledSubDagFunction*> compiled;
      for (std::size_t u = 0; u < kNbUnions; ++u) {
        for (std::uint32_t c = 0; c < kNbClasses; ++c) compiled.push_back(&compiledOver(m, unionAggregate(u, c)));
      }
      std::vector<std::vector<double>> committed;
      for (NodeIndex u : kUnions) committed.push_back(unionInputElements(m, u));
      std::ostringstream history;
      for (int step = 0; step < 600; ++step) {
        std::ostringstream move;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) randomUnionEdit(m, rng, move);
        m.evaluate();
        for (std::size_t u = 0; u < kNbUnions; ++u) {
          const std::vector<double> elements = unionInputElements(m, kUnions[u]);
          // Not every move changes every union: removing 4 from one set has no effect while
          // another child still holds 4.
          if (elements != committed[u]) ++changed[u];
          // Checks the union itself before its aggregates, so a wrong union is reported as such
          // and not as a wrong sum.
          ASSERT_EQ(unions::tentativeElements(m.view(kUnions[u])), elements)
              << setting.name << " seed " << seed << " step " << step << ": " << unionName(kUnions[u]) << "\n"
              << history.str() << move.str();
          for (std::uint32_t c = 0; c < kNbClasses; ++c) {
            const NodeIndex node = unionAggregate(u, c);
            // No undefined case is needed, as the edits of this model draw only finite integers.
            const double expected = plainFold(c, elements);
            const std::string where = std::string(setting.name) + " seed " + std::to_string(seed) + " step " +
                                      std::to_string(step) + ": " + className(c) + " over the " +
                                      unionName(kUnions[u]) + " " + numbersText(elements) + " after " + move.str();
            ASSERT_TRUE(sameBits(m.dag->tValue(node), expected))
                << where << " gives " << m.dag->tValue(node) << ", expected " << expected << "\n" << history.str();
            ASSERT_TRUE(sameBits(compiled[u * kNbClasses + c]->evaluate(0, nullptr), expected))
                << "compiled " << where << "\n" << history.str();
          }
        }
        const bool keep = rng() % 3 != 0;
        history << move.str() << (keep ? "committed\n" : "rolled back\n");
        if (keep) {
          m.dag->commit();
        } else {
          m.dag->rollback();
        }
        for (std::size_t u = 0; u < kNbUnions; ++u) {
          // After a commit or rollback the tentative state is the committed one, so reading
          // tentative elements gives the new baseline.
          committed[u] = unionInputElements(m, kUnions[u]);
          ASSERT_TRUE(m.dag->handler(kUnions[u]).isCorrectlyCommitted(*m.dag, kUnions[u])) << history.str();
          for (std::uint32_t c = 0; c < kNbClasses; ++c) {
            const NodeIndex node = unionAggregate(u, c);
            ASSERT_TRUE(sameBits(m.dag->value(node), m.dag->tValue(node))) << history.str();
            ASSERT_TRUE(sameBits(unionComputeTValue(m, node, c), m.dag->value(node)))
                << setting.name << " seed " << seed << " step " << step << ": " << className(c) << " over the "
                << unionName(kUnions[u]) << " committed " << m.dag->value(node) << "\n" << history.str();
            ASSERT_TRUE(m.dag->handler(node).isCorrectlyCommitted(*m.dag, node)) << history.str();
          }
        }
      }
    }
    for (std::size_t u = 0; u < kNbUnions; ++u) {
      // Each setting makes 3 * 600 = 1800 moves. Requiring more than 400 of them to change each
      // union keeps the comparisons above from passing on collections that hardly move.
      EXPECT_GT(changed[u], 400u) << setting.name << ": moves changing the " << unionName(kUnions[u]);
    }
  }
}

}  // namespace vorlan::node_aggregate_oracle_test
