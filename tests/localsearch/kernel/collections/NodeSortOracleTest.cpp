// The sort node against a recomputation: random sources (set decisions of
// up to 150 values, list decisions, arrays of integer decisions and arrays
// of square roots of integer decisions, which turn NaN below 0; small
// arrays and arrays of more than 40 children), with no key or a random key
// function (-x, x mod 3, a constant, sqrt(x - 5), which is NaN below 5, and
// |x - c| for a decision c), then random moves, evaluated, then committed
// or rolled back. After every evaluation the current value equals the
// stable sort of the plain elements by value or by key, equal keys by value
// over a set, undefined at a NaN element without key or at a NaN key; the
// compiled step over the same state gives the same vector; after every
// commit and rollback the committed value equals the sort of the committed
// state and the consistency check holds. The set patch and the large-array
// patch must both run many times. A failure prints the seed, the round's
// instance and the moves up to the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/SortModel.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace node_sort_oracle_test {

using testing_sort::kFloat;
using testing_sort::kInf;
using testing_sort::kInt;
using testing_sort::kNaN;
using testing_sort::Row;
using testing_sort::SortModel;
using Evaluation = NodeSort::Evaluation;

constexpr std::uint32_t kSeed = 20261219;

enum class Source { Set, List, IntArray, FloatArray };
enum class Key { None, Negate, Mod3, Constant, SqrtMinus5, DistanceToC };

const char* sourceName(Source s) {
  switch (s) {
    case Source::Set: return "set";
    case Source::List: return "list";
    case Source::IntArray: return "array of integers";
    case Source::FloatArray: return "array of square roots";
  }
  return "";
}

const char* keyName(Key k) {
  switch (k) {
    case Key::None: return "none";
    case Key::Negate: return "-x";
    case Key::Mod3: return "x mod 3";
    case Key::Constant: return "7";
    case Key::SqrtMinus5: return "sqrt(x - 5)";
    case Key::DistanceToC: return "|x - c|";
  }
  return "";
}

bool sameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool sameVector(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameNumber(a[i], b[i])) return false;
  }
  return true;
}

std::string text(const std::vector<double>& v, bool undefined) {
  if (undefined) return "undefined";
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i == 0 ? "" : " ") << v[i];
  os << "]";
  return os.str();
}

struct Instance {
  Source source = Source::Set;
  Key key = Key::None;
  std::uint32_t size = 0;  // the domain of a set or list, the children of an array

  std::string describe() const {
    std::ostringstream os;
    os << sourceName(source) << " of " << size << ", key " << keyName(key);
    return os.str();
  }
};

// Rows: the source (node 0, or the array after its decisions and roots),
// c, the key function, the sort.
struct Layout {
  std::vector<Row> rows;
  std::vector<NodeIndex> decisions;  // the array's integer decisions
  NodeIndex source = 0;
  NodeIndex c = 0;
  NodeIndex sort = 0;
};

Layout layoutOf(const Instance& in) {
  Layout l;
  std::uint8_t elementType = kInt;
  switch (in.source) {
    case Source::Set:
    case Source::List:
      l.rows.push_back({in.source == Source::Set ? kind::kSet : kind::kList, kInt, 0, 0, {}, {}, 0, in.size});
      l.source = 0;
      break;
    case Source::IntArray:
    case Source::FloatArray: {
      std::vector<NodeIndex> children;
      for (std::uint32_t i = 0; i < in.size; ++i) {
        l.decisions.push_back(static_cast<NodeIndex>(l.rows.size()));
        l.rows.push_back({kind::kInteger, kInt, -20, 20});
        if (in.source == Source::FloatArray) {
          l.rows.push_back({kind::kDoubleSqrt, kFloat, -kInf, kInf, {l.decisions.back()}});
        }
        children.push_back(static_cast<NodeIndex>(l.rows.size() - 1));
      }
      elementType = in.source == Source::FloatArray ? kFloat : kInt;
      l.source = static_cast<NodeIndex>(l.rows.size());
      l.rows.push_back({kind::kArray, elementType, -kInf, kInf, children});
      break;
    }
  }
  l.c = static_cast<NodeIndex>(l.rows.size());
  l.rows.push_back({kind::kInteger, kInt, 0, 20});
  NodeIndex function = ~NodeIndex{0};
  if (in.key != Key::None) {
    const auto x = static_cast<NodeIndex>(l.rows.size());
    l.rows.push_back({kind::kFunArg, elementType});
    const auto first = static_cast<NodeIndex>(l.rows.size());
    std::uint8_t keyType = elementType;
    switch (in.key) {
      case Key::Negate: l.rows.push_back({kind::kScalarSum, elementType, -kInf, kInf, {x}, {-1}}); break;
      case Key::Mod3:
        l.rows.push_back({kind::kConstant, kInt, 3, 3, {}, {}, 3});
        l.rows.push_back({kind::kModulo, kInt, 0, 2, {x, first}});
        keyType = kInt;
        break;
      case Key::Constant:
        l.rows.push_back({kind::kConstant, kInt, 7, 7, {}, {}, 7});
        keyType = kInt;
        break;
      case Key::SqrtMinus5:
        l.rows.push_back({kind::kScalarSum, elementType, -kInf, kInf, {x}, {1}, -5});
        l.rows.push_back({kind::kDoubleSqrt, kFloat, -kInf, kInf, {first}});
        keyType = kFloat;
        break;
      case Key::DistanceToC: l.rows.push_back({kind::kDistance, elementType, 0, kInf, {x, l.c}}); break;
      case Key::None: break;
    }
    function = static_cast<NodeIndex>(l.rows.size());
    l.rows.push_back({kind::kFunction, keyType, -kInf, kInf, {x, static_cast<NodeIndex>(l.rows.size() - 1)}});
  }
  l.sort = static_cast<NodeIndex>(l.rows.size());
  l.rows.push_back({kind::kSort, elementType, -kInf, kInf,
                    function == ~NodeIndex{0} ? std::vector<NodeIndex>{l.source}
                                              : std::vector<NodeIndex>{l.source, function}});
  return l;
}

double keyOf(Key key, double x, double c) {
  switch (key) {
    case Key::Negate: return -x;
    case Key::Mod3: return std::fmod(x, 3);  // set and list elements are never negative
    case Key::Constant: return 7;
    case Key::SqrtMinus5: return std::sqrt(x - 5);
    case Key::DistanceToC: return std::fabs(x - c);
    case Key::None: break;
  }
  return x;
}

// The sorted elements; false when the value is undefined.
bool referenceSort(std::vector<double>& values, Key key, double c, bool tiesByValue) {
  if (key == Key::None) {
    if (std::any_of(values.begin(), values.end(), [](double x) { return std::isnan(x); })) return false;
    std::stable_sort(values.begin(), values.end());
    return true;
  }
  std::vector<std::pair<double, double>> keyed;
  for (double x : values) {
    const double k = keyOf(key, x, c);
    if (std::isnan(k)) return false;
    keyed.emplace_back(k, x);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return a.first < b.first || (tiesByValue && a.first == b.first && a.second < b.second);
  });
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = keyed[i].second;
  return true;
}

struct Round {
  Round(std::mt19937& random, const Instance& in)
      : instance(in), layout(layoutOf(in)), model(layout.rows), rng(random) {
    SubDagFunctionBuilderFromParams builder(*model.kernel);
    builder.reset();
    builder.markDecisions();
    builder.addRoot(layout.sort);
    definition = builder.makeDefinition();
    compiled = model.dag->subDagContext().getOrCompileSubDagFunction(*definition);
  }

  NodeSort& sort() const { return model.sort(layout.sort); }
  NodeSetVar& set() const { return static_cast<NodeSetVar&>(model.dag->handler(layout.source)); }
  NodeListVar& list() const { return static_cast<NodeListVar&>(model.dag->handler(layout.source)); }
  std::uint32_t draw(std::uint32_t below) { return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(rng); }

  // The plain elements of the source in its order, tentative or committed.
  std::vector<double> elements(bool tentative) const {
    std::vector<double> out;
    const Dag& dag = *model.dag;
    switch (instance.source) {
      case Source::Set:
        for (std::uint32_t v = 0; v < instance.size; ++v) {
          if (tentative ? set().isTentativeMember(v) : set().isCommittedMember(v)) out.push_back(v);
        }
        break;
      case Source::List: {
        const std::uint32_t length = tentative ? list().tentativeLength() : list().committedLength();
        for (std::uint32_t p = 0; p < length; ++p) {
          out.push_back(tentative ? list().tentativeElementAt(p) : list().committedElementAt(p));
        }
        break;
      }
      case Source::IntArray:
      case Source::FloatArray:
        for (NodeIndex x : layout.decisions) {
          const double v = tentative ? dag.tValue(x) : dag.value(x);
          out.push_back(instance.source == Source::FloatArray ? std::sqrt(v) : v);
        }
        break;
    }
    return out;
  }

  // The sort of the tentative (committed) state; `undefined` tells.
  std::vector<double> expected(bool tentative, bool& undefined) const {
    std::vector<double> values = elements(tentative);
    const double c = tentative ? model.dag->tValue(layout.c) : model.dag->value(layout.c);
    undefined = !referenceSort(values, instance.key, c, instance.source == Source::Set);
    if (undefined) values.clear();
    return values;
  }

  // One random edit, logged.
  void edit() {
    Dag& dag = *model.dag;
    if (instance.key == Key::DistanceToC && draw(6) == 0) {
      const double c = draw(21);
      log << " c=" << c;
      dag.setScalarValue(layout.c, c);
      return;
    }
    switch (instance.source) {
      case Source::Set: {
        const std::uint32_t mode = draw(20);
        if (mode == 0) {
          log << " clear";
          dag.clearSet(layout.source);
          return;
        }
        // Mostly a few flips; now and then a burst beyond the patch limit.
        const std::uint32_t flips = mode == 1 ? 10 + draw(40) : 1 + draw(3);
        for (std::uint32_t i = 0; i < flips; ++i) {
          const std::uint32_t v = draw(instance.size);
          log << " flip(" << v << ")";
          dag.flipSetElement(layout.source, v);
        }
        return;
      }
      case Source::List: {
        const std::uint32_t length = list().tentativeLength();
        switch (draw(5)) {
          case 0:
            if (length >= 2) {
              const std::uint32_t a = draw(length), b = draw(length);
              log << " swap(" << a << "," << b << ")";
              dag.swapListElements(layout.source, a, b);
            }
            return;
          case 1: {
            const std::uint32_t to = length == 0 ? 0 : draw(length);
            log << " truncate(" << to << ")";
            dag.truncateList(layout.source, to);
            return;
          }
          default: {
            const std::int64_t v = unusedValue();
            if (v < 0) return;
            if (length < instance.size && draw(2) == 0) {
              log << " append(" << v << ")";
              dag.truncateList(layout.source, length + 1);
              dag.setListElement(layout.source, length, static_cast<double>(v));
            } else if (length > 0) {
              const std::uint32_t p = draw(length);
              log << " set(" << p << "," << v << ")";
              dag.setListElement(layout.source, p, static_cast<double>(v));
            }
            return;
          }
        }
      }
      case Source::IntArray:
      case Source::FloatArray: {
        const std::uint32_t changes = draw(15) == 0 ? 5 + draw(instance.size) : 1 + draw(3);
        for (std::uint32_t i = 0; i < changes; ++i) {
          const std::uint32_t p = draw(instance.size);
          // Square roots turn NaN rarely: negatives are drawn one time in 30.
          const double v = instance.source == Source::FloatArray && draw(30) != 0 ? draw(21) : draw(41) - 20.0;
          log << " x" << p << "=" << v;
          dag.setScalarValue(layout.decisions[p], v);
        }
        return;
      }
    }
  }

  // A value of the list's domain not in the tentative list, or -1.
  std::int64_t unusedValue() {
    std::vector<std::int64_t> free;
    for (std::int64_t v = 0; v < instance.size; ++v) {
      if (list().tentativePositionOf(v) < 0) free.push_back(v);
    }
    return free.empty() ? -1 : free[draw(static_cast<std::uint32_t>(free.size()))];
  }

  // A first state: about half the set's values, a shuffled list, the
  // array's decisions drawn.
  void start() {
    Dag& dag = *model.dag;
    log << " start:";
    switch (instance.source) {
      case Source::Set:
        for (std::uint32_t v = 0; v < instance.size; ++v) {
          if (draw(2) == 0) {
            dag.addSetElement(layout.source, v);
            log << " " << v;
          }
        }
        break;
      case Source::List: {
        std::vector<std::int64_t> values;
        for (std::int64_t v = 0; v < instance.size; ++v) {
          if (draw(3) != 0) values.push_back(v);
        }
        std::shuffle(values.begin(), values.end(), rng);
        for (std::int64_t v : values) log << " " << v;
        model.placeList(layout.source, values);
        break;
      }
      case Source::IntArray:
      case Source::FloatArray:
        for (NodeIndex x : layout.decisions) {
          const double v = instance.source == Source::FloatArray ? draw(21) : draw(41) - 20.0;
          log << " " << v;
          dag.setScalarValue(x, v);
        }
        break;
    }
    model.evaluate();
    dag.commit();
    log << "\nmoves:";
  }

  Instance instance;
  Layout layout;
  SortModel model;
  std::mt19937& rng;
  std::unique_ptr<SubDagFunctionDefinition> definition;
  CompiledSubDagFunction* compiled = nullptr;
  std::ostringstream log;
};

Instance drawInstance(std::mt19937& random) {
  Instance in;
  in.source = static_cast<Source>(random() % 4);
  const bool large = random() % 2 == 0;
  switch (in.source) {
    case Source::Set: in.size = large ? 80 + random() % 70 : 5 + random() % 30; break;
    case Source::List: in.size = 3 + random() % 25; break;
    case Source::IntArray:
    case Source::FloatArray: in.size = large ? 41 + random() % 30 : 2 + random() % 12; break;
  }
  // Arrays without key half the time, so that the large-array patch runs.
  std::vector<Key> keys = {Key::None, Key::Negate, Key::Constant, Key::SqrtMinus5, Key::DistanceToC};
  if (in.source == Source::Set || in.source == Source::List) keys.push_back(Key::Mod3);
  const bool isArray = in.source == Source::IntArray || in.source == Source::FloatArray;
  in.key = isArray && random() % 2 == 0 ? Key::None : keys[random() % keys.size()];
  return in;
}

TEST(NodeSortOracleTest, EveryEvaluationEqualsTheSortOfARecomputationAndTheCompiledStep) {
  std::mt19937 random(kSeed);
  std::uint32_t setPatches = 0;
  std::uint32_t arrayPatches = 0;
  std::uint32_t undefinedValues = 0;
  for (int r = 0; r < 160; ++r) {
    const Instance in = drawInstance(random);
    Round round(random, in);
    round.log << "seed " << kSeed << " round " << r << ": " << in.describe();
    round.start();
    bool undefined = false;
    std::vector<double> expected = round.expected(false, undefined);
    ASSERT_EQ(round.sort().committedUndefined(), undefined) << round.log.str();
    ASSERT_TRUE(sameVector(round.sort().committedValues(), expected)) << round.log.str();
    for (int move = 0; move < 50; ++move) {
      const std::uint32_t edits = 1 + round.draw(2);
      for (std::uint32_t i = 0; i < edits; ++i) round.edit();
      round.model.evaluate();
      const Evaluation how = round.sort().lastEvaluation();
      setPatches += how == Evaluation::SetPatch ? 1 : 0;
      arrayPatches += how == Evaluation::ArrayPatch ? 1 : 0;
      expected = round.expected(true, undefined);
      undefinedValues += undefined ? 1 : 0;
      const std::vector<double> current = round.model.current(round.layout.sort);
      const bool currentUndefined = round.model.currentUndefined(round.layout.sort);
      ASSERT_TRUE(currentUndefined == undefined && sameVector(current, expected))
          << round.log.str() << "\ncurrent " << text(current, currentUndefined) << ", expected "
          << text(expected, undefined);
      ASSERT_EQ(round.sort().isViolatedTentative(*round.model.dag, round.layout.sort), undefined) << round.log.str();
      UndefinableVector<double> compiled;
      round.compiled->evaluateArray(compiled, nullptr);
      ASSERT_TRUE(compiled.undefined == undefined && sameVector(compiled.values, expected))
          << round.log.str() << "\ncompiled " << text(compiled.values, compiled.undefined) << ", expected "
          << text(expected, undefined);
      if (round.draw(2) == 0) {
        round.log << " commit\n";
        round.model.dag->commit();
      } else {
        round.log << " rollback\n";
        round.model.dag->rollback();
      }
      expected = round.expected(false, undefined);
      ASSERT_EQ(round.sort().committedUndefined(), undefined) << round.log.str();
      ASSERT_TRUE(sameVector(round.sort().committedValues(), expected))
          << round.log.str() << "\ncommitted " << text(round.sort().committedValues(), false) << ", expected "
          << text(expected, undefined);
      ASSERT_TRUE(sameVector(round.model.current(round.layout.sort), expected)) << round.log.str();
      ASSERT_TRUE(round.sort().isCorrectlyCommitted(*round.model.dag, round.layout.sort)) << round.log.str();
    }
  }
  // Both patches and the undefined value are met often.
  EXPECT_GT(setPatches, 300u);
  EXPECT_GT(arrayPatches, 300u);
  EXPECT_GT(undefinedValues, 100u);
}

}  // namespace node_sort_oracle_test
}  // namespace vorlan
