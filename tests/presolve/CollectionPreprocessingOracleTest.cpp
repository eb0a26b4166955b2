// The common preprocessing against brute force, on models with lists and
// sets. Random small models (1 to 3 list or set decisions over a universe of
// 2 to 4 values, up to 2 small integer decisions) constrain and optimise
// the shapes the collection rewrites look for: counts, memberships,
// index_of, find over families, list reads, sums, minima, maxima,
// conjunctions and disjunctions of a function over a collection or over
// the positions range(0, count(L)) of a list, with functions reading a
// constant table at the element; folds of a table over a range of
// integers; disjunctions of memberships of one value; comparisons of these
// with constants and with each other; partition, disjoint and cover of
// families (with sums of counts of a partition's members); members of a
// family at an index; intersections and unions with constant sets. They
// are converted and run through the whole common preprocessing plan, with
// the default parameters or with one switch off (see Variant). The model's
// own evaluator gives, at every point of the decision space (every subset
// for a set, every sequence of distinct values for a list, times the
// integer values), which points are feasible and their objective values;
// the presolved graph is evaluated by a plain test evaluator:
//  - at every feasible point, every remaining constraint holds, the
//    objective node gives the model's objective value, every scalar node
//    lies within its bounds, every surviving collection holds the values
//    its domain says are certainly in, none it says are certainly out, and
//    a count its domain allows, and merged decisions take the same value;
//  - a graph found inconsistent leaves no feasible point;
//  - at every point that a solution read back from the graph could be
//    (removed scalar decisions at their fixed values, removed collections
//    empty, merged decisions equal, surviving decisions within their bounds
//    and domains, none from an empty domain), a graph that holds what an
//    engine checks (every constraint, the objective defined, every marked
//    scalar node within its bounds, every collection, family and range
//    node within its domain) means a model feasible there with the same
//    objective value.
//    and domains, none from an empty domain), a graph that holds every
//    constraint and defines the objective means a model feasible there
//    with the same objective value.
// A second family of models adds constant-matrix reads along one list
// (explicit chains at constant positions, sums over ranges of positions)
// and runs the local-search list after the common one, so that the
// adjacency-sum rewrites meet the same checks.
// A model whose graph holds a kind the test evaluator does not know is
// skipped; the skip rate is checked to stay low. Fixed seed; a failure
// prints the model and the presolved graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ActionProgress.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/EvaluationTestModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDagText.h"
#include "presolve/support/PDagCollectionEvaluator.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace collection_preprocessing_oracle_test {

using pdag_collection_evaluator::CValue;
using pdag_collection_evaluator::PDagCollectionEvaluator;
using pdag_collection_evaluator::UnknownKind;

constexpr std::uint32_t kSeed = 20261219;
#if defined(__SANITIZE_ADDRESS__) || defined(VORLAN_SANITIZED)
constexpr int kModels = 150;
#else
constexpr int kModels = 1500;
#endif
// Models whose decision space is larger are drawn with a smaller universe.
constexpr std::size_t kMaxPoints = 1500;

struct Decision {
  std::uint32_t expr;
  bool collection;
  bool list;
  std::int64_t lo;  // integer decisions
  std::int64_t hi;
};

// One random model: its builder, decisions, constraints, objective and text.
class RandomModel {
public:
  // `tours`: a model of adjacency sums over one list (see buildTours).
  explicit RandomModel(std::uint32_t seed, bool tours = false) : random_(seed) { tours ? buildTours() : build(); }

  EvaluationTestModel t;
  std::int64_t n = 0;  // the universe of every collection
  std::vector<Decision> decisions;
  std::vector<std::uint32_t> constraints;
  std::uint32_t objective = 0;
  std::string text;

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return draw(0, 99) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(draw(0, static_cast<int>(v.size()) - 1))];
  }

  struct Expr {
    std::uint32_t expr;
    std::string text;
  };

  std::string name(std::size_t decision) const { return "x" + std::to_string(decision); }

  Expr constant(std::int64_t v) { return {t.integer(v), std::to_string(v)}; }

  Expr array(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
    return {t.intArray(values), s + "]"};
  }

  // A constant table over the universe.
  Expr table(int lo, int hi) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < n; ++i) values.push_back(draw(lo, hi));
    return array(values);
  }

  // A non-empty constant set of universe values, ascending.
  Expr constantSet() {
    std::vector<std::int64_t> values;
    for (std::int64_t v = 0; v < n; ++v) {
      if (chance(45)) values.push_back(v);
    }
    if (values.empty()) values.push_back(draw(0, static_cast<int>(n) - 1));
    return array(values);
  }

  Expr collectionDecision() {
    const std::size_t at = pick(collections_);
    return {decisions[at].expr, name(at)};
  }

  Expr collection() {
    const Expr c = collectionDecision();
    const int r = draw(0, 99);
    if (r < 12) {
      const Expr s = constantSet();
      return {t.node(op::kIntersection, {c.expr, s.expr}), "intersection(" + c.text + ", " + s.text + ")"};
    }
    if (r < 24) {
      const Expr s = constantSet();
      return {t.node(op::kUnion, {c.expr, s.expr}), "union(" + c.text + ", " + s.text + ")"};
    }
    if (r < 34 && family_) {
      const Expr v = value();
      return {t.node(op::kAt, {family_->expr, v.expr}), family_->text + "[" + v.text + "]"};
    }
    return c;
  }

  Expr list() {
    const std::size_t at = pick(lists_);
    return {decisions[at].expr, name(at)};
  }

  // An integer decision or a constant near the universe.
  Expr value() {
    if (!ints_.empty() && chance(55)) {
      const std::size_t at = pick(ints_);
      return {decisions[at].expr, name(at)};
    }
    return constant(draw(-1, static_cast<int>(n)));
  }

  // x -> a numeric body.
  Expr numericLambda() {
    std::string body;
    const int shape = draw(0, 3);
    const Expr c = shape == 0 ? table(-2, 5) : Expr{};
    const std::int64_t k = draw(1, 3);
    const std::uint32_t f = t.lambda([&](std::uint32_t x) {
      switch (shape) {
        case 0: body = "at(" + c.text + ", a)"; return t.node(op::kAt, {c.expr, x});
        case 1: body = "a"; return x;
        case 2: body = "a + " + std::to_string(k); return t.node(op::kSum, {x, t.integer(k)});
        default: body = std::to_string(k + 1) + " * a"; return t.node(op::kProd, {t.integer(k + 1), x});
      }
    });
    return {f, "a => " + body};
  }

  // x -> a boolean body.
  Expr booleanLambda() {
    std::string body;
    const int shape = draw(0, 2);
    const Expr c = shape == 0 ? table(0, 1) : Expr{};
    const std::int64_t k = draw(0, static_cast<int>(n) - 1);
    const std::uint32_t f = t.lambda([&](std::uint32_t x) {
      switch (shape) {
        case 0: body = "at(" + c.text + ", a)"; return t.node(op::kAt, {c.expr, x});
        case 1: body = "a >= " + std::to_string(k); return t.node(op::kGeq, {x, t.integer(k)});
        default: body = "a != " + std::to_string(k); return t.node(op::kNeq, {x, t.integer(k)});
      }
    });
    return {f, "a => " + body};
  }

  // range(a, b) with a a small value and b a value or a count.
  Expr span() {
    const Expr a = chance(50) ? constant(draw(0, 1)) : value();
    Expr b = value();
    if (chance(40)) {
      const Expr c = collectionDecision();
      b = {t.node(op::kCount, {c.expr}), "count(" + c.text + ")"};
    }
    return {t.node(op::kRange, {a.expr, b.expr}), "range(" + a.text + ", " + b.text + ")"};
  }

  // i -> c[i] for a constant table c a little longer than the universe.
  Expr tableLambda(bool booleanTable) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < n + 2; ++i) values.push_back(booleanTable ? draw(0, 1) : draw(-2, 5));
    const Expr c = array(values);
    const std::uint32_t f = t.lambda([&](std::uint32_t i) { return t.node(op::kAt, {c.expr, i}); });
    return {f, "i => " + c.text + "[i]"};
  }

  // i -> a numeric body reading the list at position i.
  Expr positionLambda(const Expr& l) {
    std::string body;
    const int shape = draw(0, 2);
    const Expr c = shape == 2 ? table(-2, 5) : Expr{};
    const std::uint32_t f = t.lambda([&](std::uint32_t i) {
      const std::uint32_t read = t.node(op::kAt, {l.expr, i});
      switch (shape) {
        case 0: body = l.text + "[i]"; return read;
        case 1: body = "2 * " + l.text + "[i]"; return t.node(op::kProd, {t.integer(2), read});
        default: body = "at(" + c.text + ", " + l.text + "[i])"; return t.node(op::kAt, {c.expr, read});
      }
    });
    return {f, "i => " + body};
  }

  Expr fold(std::uint8_t code, const char* opName, const Expr& over, const Expr& f) {
    return {t.node(code, {over.expr, f.expr}), std::string(opName) + "(" + over.text + ", " + f.text + ")"};
  }

  Expr integer(int depth) {
    switch (draw(0, 12)) {
      case 0: case 1: {
        const Expr c = collection();
        return {t.node(op::kCount, {c.expr}), "count(" + c.text + ")"};
      }
      case 2:
        if (!lists_.empty()) {
          const Expr l = list();
          const Expr v = value();
          return {t.node(op::kIndexOf, {l.expr, v.expr}), "index_of(" + l.text + ", " + v.text + ")"};
        }
        break;
      case 3:
        if (family_) {
          const Expr v = value();
          return {t.node(op::kFind, {family_->expr, v.expr}), "find(" + family_->text + ", " + v.text + ")"};
        }
        break;
      case 4:
        if (!lists_.empty()) {
          const Expr l = list();
          const Expr v = value();
          return {t.node(op::kAt, {l.expr, v.expr}), l.text + "[" + v.text + "]"};
        }
        break;
      case 5: case 6: {
        static const std::pair<std::uint8_t, const char*> kFolds[] = {
            {op::kSum, "sum"}, {op::kSum, "sum"}, {op::kMin, "min"}, {op::kMax, "max"}};
        const auto& [code, opName] = kFolds[draw(0, 3)];
        const Expr c = collection();
        return fold(code, opName, c, numericLambda());
      }
      case 7:
        if (!lists_.empty()) {
          const Expr l = list();
          const std::uint32_t r = t.node(op::kRange, {t.integer(0), t.node(op::kCount, {l.expr})});
          const Expr positions{r, "range(0, count(" + l.text + "))"};
          return fold(op::kSum, "sum", positions, positionLambda(l));
        }
        break;
      case 9: {
        // A fold of a table over a range of integers.
        static const std::pair<std::uint8_t, const char*> kFolds[] = {
            {op::kSum, "sum"}, {op::kMin, "min"}, {op::kMax, "max"}};
        const auto& [code, opName] = kFolds[draw(0, 2)];
        return fold(code, opName, span(), tableLambda(false));
      }
      case 8:
        if (depth > 0) {
          const Expr a = integer(depth - 1);
          const Expr b = integer(depth - 1);
          return {t.node(op::kSum, {a.expr, b.expr}), "(" + a.text + " + " + b.text + ")"};
        }
        break;
      default:
        break;
    }
    return value();
  }

  // or(contains(c1, v), contains(c2, v), ...) for one value v, the
  // family's membership among the terms now and then.
  Expr memberships() {
    const Expr v = value();
    std::vector<std::uint32_t> terms;
    std::string s = "or(";
    const int count = draw(2, 3);
    for (int i = 0; i < count; ++i) {
      const Expr c = family_ && chance(25) ? *family_ : collectionDecision();
      terms.push_back(t.node(op::kContains, {c.expr, v.expr}));
      s += (i ? ", " : "") + std::string("contains(") + c.text + ", " + v.text + ")";
    }
    return {t.node(op::kOr, terms), s + ")"};
  }

  Expr comparison(int depth) {
    static const std::pair<std::uint8_t, const char*> kComparisons[] = {
        {op::kEq, "=="}, {op::kNeq, "!="}, {op::kLeq, "<="}, {op::kLt, "<"}, {op::kGeq, ">="}, {op::kGt, ">"}};
    const auto& [code, opName] = kComparisons[draw(0, 5)];
    Expr a = integer(depth);
    Expr b = chance(65) ? constant(chance(70) ? draw(-1, static_cast<int>(n) + 2) : draw(-2, 12)) : integer(depth);
    if (chance(50)) std::swap(a, b);
    return {t.node(code, {a.expr, b.expr}), "(" + a.text + " " + opName + " " + b.text + ")"};
  }

  Expr boolean(int depth) {
    switch (draw(0, 11)) {
      case 0: case 1: case 2: case 3:
        return comparison(depth);
      case 4: {
        const Expr c = collection();
        const Expr v = value();
        return {t.node(op::kContains, {c.expr, v.expr}), "contains(" + c.text + ", " + v.text + ")"};
      }
      case 5:
        if (family_) {
          const Expr v = value();
          return {t.node(op::kContains, {family_->expr, v.expr}),
                  "contains(" + family_->text + ", " + v.text + ")"};
        }
        break;
      case 6: {
        const bool isAnd = chance(50);
        const Expr c = collection();
        return fold(isAnd ? op::kAnd : op::kOr, isAnd ? "and" : "or", c, booleanLambda());
      }
      case 7:
        if (family_) {
          static const std::pair<std::uint8_t, const char*> kCovers[] = {
              {op::kPartition, "partition"}, {op::kDisjoint, "disjoint"}, {op::kCover, "cover"}};
          const auto& [code, opName] = kCovers[draw(0, 2)];
          return {t.node(code, {family_->expr}), std::string(opName) + "(" + family_->text + ")"};
        }
        break;
      case 8:
        if (depth > 0) {
          const Expr a = boolean(depth - 1);
          return {t.node(op::kNot, {a.expr}), "!" + a.text};
        }
        break;
      case 9:
        return chance(50) ? memberships() : fold(chance(50) ? op::kAnd : op::kOr, "and/or", span(), tableLambda(true));
      case 10:
        if (depth > 0) {
          const bool isAnd = chance(40);
          const Expr a = boolean(depth - 1);
          const Expr b = boolean(depth - 1);
          return {t.node(isAnd ? op::kAnd : op::kOr, {a.expr, b.expr}),
                  std::string(isAnd ? "and(" : "or(") + a.text + ", " + b.text + ")"};
        }
        break;
      default:
        break;
    }
    return comparison(depth);
  }

  // count of two of the three collections plus a value, compared with a
  // constant when `compared`.
  Expr countSum(bool compared) {
    const int skip = draw(0, 2);
    std::vector<std::uint32_t> terms;
    std::string s = "(";
    for (int i = 0; i < 3; ++i) {
      if (i == skip) continue;
      const std::size_t c = collections_[static_cast<std::size_t>(i)];
      terms.push_back(t.node(op::kCount, {decisions[c].expr}));
      s += "count(" + name(c) + ") + ";
    }
    const Expr v = value();
    terms.push_back(v.expr);
    Expr sum{t.node(op::kSum, terms), s + v.text + ")"};
    if (!compared) return sum;
    const Expr k = constant(draw(0, static_cast<int>(n) + 1));
    return {t.node(op::kLeq, {sum.expr, k.expr}), "(" + sum.text + " <= " + k.text + ")"};
  }

  static std::size_t listPoints(std::int64_t n) {
    std::size_t total = 0, sequences = 1;
    for (std::int64_t k = 0; k <= n; ++k) {
      total += sequences;
      sequences *= static_cast<std::size_t>(n - k);
    }
    return total;
  }

  void build() {
    std::ostringstream out;
    // Now and then three collections of one kind that partition the
    // universe, with a sum of counts to rewrite.
    const bool partitioned = chance(15);
    const int nbCollections = partitioned ? 3 : draw(1, 3);
    std::vector<bool> isList;
    const bool allLists = chance(50);
    for (int i = 0; i < nbCollections; ++i) isList.push_back(partitioned ? allLists : chance(50));
    const int nbInts = draw(0, 2);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (int i = 0; i < nbInts; ++i) {
      const std::int64_t lo = draw(-1, 1);
      ranges.emplace_back(lo, lo + draw(0, 3));
    }
    n = draw(2, 4);
    for (;; --n) {
      std::size_t points = 1;
      for (bool l : isList) points *= l ? listPoints(n) : (std::size_t{1} << n);
      for (const auto& [lo, hi] : ranges) points *= static_cast<std::size_t>(hi - lo + 1);
      if (points <= kMaxPoints || n == 1) break;
    }
    for (int i = 0; i < nbCollections; ++i) {
      collections_.push_back(decisions.size());
      if (isList[static_cast<std::size_t>(i)]) lists_.push_back(decisions.size());
      decisions.push_back({isList[static_cast<std::size_t>(i)] ? t.list(n) : t.set(n), true,
                           isList[static_cast<std::size_t>(i)], 0, 0});
      out << name(decisions.size() - 1) << (isList[static_cast<std::size_t>(i)] ? " list(" : " set(") << n << ")\n";
    }
    for (const auto& [lo, hi] : ranges) {
      ints_.push_back(decisions.size());
      decisions.push_back({t.intDecision(lo, hi), false, false, lo, hi});
      out << name(decisions.size() - 1) << " int [" << lo << ", " << hi << "]\n";
    }
    // A family of the collections of the first one's kind, most of the time.
    if (partitioned || chance(70)) {
      std::vector<std::uint32_t> members;
      std::string s = "{";
      for (std::size_t c : collections_) {
        if (decisions[c].list != decisions[collections_[0]].list) continue;
        if (!partitioned && !members.empty() && chance(20)) continue;
        s += (members.empty() ? "" : ", ") + name(c);
        members.push_back(decisions[c].expr);
      }
      family_ = Expr{t.node(op::kArray, members), s + "}"};
    }
    if (partitioned) {
      const std::uint32_t c = t.node(op::kPartition, {family_->expr});
      t.model.addConstraint(c);
      constraints.push_back(c);
      out << "constraint partition(" << family_->text << ")\n";
    }
    const int nbConstraints = draw(0, partitioned ? 2 : 3);
    for (int i = 0; i < nbConstraints; ++i) {
      const Expr c = partitioned && i == 0 ? countSum(true) : boolean(draw(0, 2));
      t.model.addConstraint(c.expr);
      constraints.push_back(c.expr);
      out << "constraint " << c.text << "\n";
    }
    const Expr o = partitioned && chance(60) ? countSum(false) : chance(20) ? boolean(1) : integer(draw(0, 1));
    const bool maximize = chance(50);
    t.model.addObjective(o.expr, maximize ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
    objective = o.expr;
    out << (maximize ? "maximize " : "minimize ") << o.text << "\n";
    text = out.str();
  }

  // matrix[l[a]][l[c]] for positions given as expressions.
  Expr edge(const Expr& matrix, const Expr& l, const Expr& a, const Expr& c) {
    return {t.node(op::kAt, {matrix.expr, t.node(op::kAt, {l.expr, a.expr}), t.node(op::kAt, {l.expr, c.expr})}),
            matrix.text + "[" + l.text + "[" + a.text + "]][" + l.text + "[" + c.text + "]]"};
  }

  // i + k as an expression and a text.
  Expr shifted(const Expr& i, std::int64_t k) {
    if (k == 0) return i;
    return {t.node(op::kSum, {i.expr, t.integer(k)}), i.text + (k > 0 ? " + " : " - ") + std::to_string(std::abs(k))};
  }

  // One list x0 over a universe of 2 to 4 values, now and then an integer
  // decision, a constant matrix M and a table w over the universe; the
  // objective (and now and then a constraint) adds matrix reads along the
  // list: explicit sums of M[x0[k]][x0[k + 1]] at constant positions
  // (whole chains in any order, with the closing read, a constant, a
  // missing or repeated link), or sums over a range of positions reading
  // the list at one or two offsets.
  void buildTours() {
    std::ostringstream out;
    n = draw(2, 4);
    lists_.push_back(decisions.size());
    collections_.push_back(decisions.size());
    decisions.push_back({t.list(n), true, true, 0, 0});
    out << "x0 list(" << n << ")\n";
    if (chance(40)) {
      const std::int64_t lo = draw(-1, 1);
      ints_.push_back(decisions.size());
      decisions.push_back({t.intDecision(lo, lo + 3), false, false, lo, lo + 3});
      out << "x1 int [" << lo << ", " << lo + 3 << "]\n";
    }
    std::vector<std::uint32_t> rows;
    std::string matrixText = "[";
    for (std::int64_t r = 0; r < n; ++r) {
      const Expr row = table(0, 9);
      rows.push_back(row.expr);
      matrixText += (r ? ", " : "") + row.text;
    }
    const Expr matrix{t.node(op::kArray, rows), "M"};
    out << "M = " << matrixText << "]\n";
    const Expr w = table(-2, 5);
    out << "w = " << w.text << "\n";
    const Expr l = list();
    const auto tour = [&]() -> Expr {
      if (chance(50)) {
        std::vector<Expr> terms;
        for (std::int64_t k = 0; k + 1 < n; ++k) {
          if (!chance(10)) terms.push_back(edge(matrix, l, constant(k), constant(k + 1)));
        }
        if (chance(40)) terms.push_back(edge(matrix, l, constant(n - 1), constant(0)));
        if (chance(15)) terms.push_back(terms.empty() ? edge(matrix, l, constant(0), constant(1)) : pick(terms));
        if (chance(10)) terms.push_back(edge(matrix, l, constant(draw(0, 2)), constant(draw(0, 3))));
        if (chance(20)) terms.push_back(constant(draw(-3, 3)));
        if (terms.empty()) terms.push_back(edge(matrix, l, constant(0), constant(1)));
        std::shuffle(terms.begin(), terms.end(), random_);
        std::vector<std::uint32_t> operands;
        std::string s;
        for (const Expr& e : terms) {
          operands.push_back(e.expr);
          s += (s.empty() ? "" : " + ") + e.text;
        }
        return {operands.size() == 1 ? operands[0] : t.node(op::kSum, operands), s};
      }
      const Expr counted{t.node(op::kCount, {l.expr}), "count(" + l.text + ")"};
      const Expr lo = chance(70) ? constant(draw(0, 1)) : value();
      Expr hi = constant(draw(0, static_cast<int>(n)));
      if (chance(50)) hi = chance(50) ? counted : Expr{t.node(op::kSub, {counted.expr, t.integer(1)}), counted.text + " - 1"};
      const Expr span{t.node(op::kRange, {lo.expr, hi.expr}), "range(" + lo.text + ", " + hi.text + ")"};
      const std::int64_t first = draw(-1, 0);
      const std::int64_t second = first + (chance(15) ? 2 : draw(0, 1));
      const int shape = draw(0, 3);
      std::string body;
      const std::uint32_t f = t.lambda([&](std::uint32_t i) {
        const Expr index{i, "i"};
        const Expr x{t.node(op::kAt, {l.expr, shifted(index, first).expr}), l.text + "[" + shifted(index, first).text + "]"};
        switch (shape) {
          case 0: case 1: {
            const Expr e = edge(matrix, l, shifted(index, first), shifted(index, second));
            body = e.text;
            return e.expr;
          }
          case 2:
            body = "w[" + x.text + "]";
            return t.node(op::kAt, {w.expr, x.expr});
          default: {
            const Expr y{t.node(op::kAt, {l.expr, shifted(index, second).expr}), l.text + "[" + shifted(index, second).text + "]"};
            body = x.text + " + 2 * " + y.text;
            return t.node(op::kSum, {x.expr, t.node(op::kProd, {t.integer(2), y.expr})});
          }
        }
      });
      return {t.node(op::kSum, {span.expr, f}), "sum(" + span.text + ", i => " + body + ")"};
    };
    if (chance(30)) {
      const Expr c = tour();
      const std::int64_t bound = draw(0, 12);
      const std::uint32_t e = t.node(op::kLeq, {c.expr, t.integer(bound)});
      t.model.addConstraint(e);
      constraints.push_back(e);
      out << "constraint " << c.text << " <= " << bound << "\n";
    }
    if (chance(30)) {
      const std::int64_t least = draw(0, static_cast<int>(n));
      const std::uint32_t e = t.node(op::kGeq, {t.node(op::kCount, {l.expr}), t.integer(least)});
      t.model.addConstraint(e);
      constraints.push_back(e);
      out << "constraint count(" << l.text << ") >= " << least << "\n";
    }
    const Expr o = tour();
    const bool maximize = chance(50);
    t.model.addObjective(o.expr, maximize ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
    objective = o.expr;
    out << (maximize ? "maximize " : "minimize ") << o.text << "\n";
    text = out.str();
  }

  std::mt19937 random_;
  std::vector<std::size_t> collections_;
  std::vector<std::size_t> lists_;
  std::vector<std::size_t> ints_;
  std::optional<Expr> family_;
};

// One point of the decision space: a value per decision, a single number
// for an integer decision.
using Point = std::vector<std::vector<std::int64_t>>;

std::string pointText(const RandomModel& m, const Point& p) {
  std::string s = "(";
  for (std::size_t i = 0; i < p.size(); ++i) {
    s += i ? ", " : "";
    if (!m.decisions[i].collection) {
      s += std::to_string(p[i][0]);
      continue;
    }
    s += m.decisions[i].list ? "[" : "{";
    for (std::size_t k = 0; k < p[i].size(); ++k) s += (k ? " " : "") + std::to_string(p[i][k]);
    s += m.decisions[i].list ? "]" : "}";
  }
  return s + ")";
}

// Every value of one decision.
std::vector<std::vector<std::int64_t>> valuesOf(const Decision& d, std::int64_t n) {
  std::vector<std::vector<std::int64_t>> out;
  if (!d.collection) {
    for (std::int64_t v = d.lo; v <= d.hi; ++v) out.push_back({v});
  } else if (!d.list) {
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      std::vector<std::int64_t> s;
      for (std::int64_t v = 0; v < n; ++v) {
        if ((mask >> v) & 1u) s.push_back(v);
      }
      out.push_back(std::move(s));
    }
  } else {
    std::vector<std::int64_t> current;
    const std::function<void()> extend = [&]() {
      out.push_back(current);
      for (std::int64_t v = 0; v < n; ++v) {
        if (std::find(current.begin(), current.end(), v) != current.end()) continue;
        current.push_back(v);
        extend();
        current.pop_back();
      }
    };
    extend();
  }
  return out;
}

std::vector<Point> pointsOf(const RandomModel& m) {
  std::vector<Point> out{{}};
  for (const Decision& d : m.decisions) {
    const auto values = valuesOf(d, m.n);
    std::vector<Point> next;
    for (const Point& p : out) {
      for (const auto& v : values) {
        next.push_back(p);
        next.back().push_back(v);
      }
    }
    out = std::move(next);
  }
  return out;
}

// The model's verdict at one point.
struct Reference {
  bool feasible = false;
  double objective = 0;
};

Reference referenceAt(RandomModel& m, BSolution& s, const Point& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (m.decisions[i].collection) {
      s.setCollectionChecked(m.decisions[i].expr, std::make_unique<BDynamicCollection>(p[i]));
    } else {
      s.setIntChecked(m.decisions[i].expr, p[i][0]);
    }
  }
  Reference r;
  r.feasible = true;
  for (std::uint32_t c : m.constraints) r.feasible = r.feasible && s.intValue(c) == 1;
  const std::int64_t o = s.intValue(m.objective);
  if (o == kIntUndefined) r.feasible = false;
  r.objective = static_cast<double>(o);
  return r;
}

// The parameters a model is presolved with, by its seed: the defaults for
// half of the models, the others with one switch turned off, so that the
// rewrites also meet graphs whose bounds were not computed, or whose
// membership constraints were not turned into domain facts first.
// After the common plan, the domain converter may state the domain facts
// as nodes (with the skip lists of the local search, or none), which the
// constraintifier then turns into constraints.
enum class Facts { Kept, LocalSearchLists, AllStated };
struct Variant {
  const char* name;
  std::vector<const char*> switchedOff;
  bool convertOnly = false;  // no action runs: the converted graph itself
  Facts facts = Facts::Kept;
  // Adjacency-sum models, run through the common list and then the
  // local-search list.
  bool tours = false;
};
const std::vector<Variant>& variants() {
  static const std::vector<Variant> kVariants = {
      {"default parameters", {}},
      {"default parameters", {}},
      {"bound calculators off", {"refineBoundsEnabled", "inferBoundsEnabled"}},
      {"in/out value finder off", {"inOutValueFinderEnabled"}},
      {"bound inference off", {"inferBoundsEnabled"}},
  };
  return kVariants;
}
const Variant& variantOf(std::uint32_t seed) { return variants()[seed % variants().size()]; }
const Variant kConvertOnly{"no action", {}, true};

// The closed model converted and run through the common plan of its
// variant's parameters, then through its domain conversion; `stated`, when
// given, receives the number of nodes the conversion added.
std::unique_ptr<Preprocessor> presolve(RandomModel& m, const Variant& variant, std::uint32_t* stated = nullptr) {
  BParameters parameters(nullptr);
  parameters.registerParameters();
  for (const char* name : variant.switchedOff) parameters.setBool(name, false);
  auto preprocessor = std::make_unique<Preprocessor>(m.t.model);
  preprocessor->convert(ConversionRequest{});
  if (!variant.convertOnly) preprocessor->appendActions(commonPreprocessingPlan(parameters));
  ActionProgress progress;
  preprocessor->run(progress);
  if (variant.facts != Facts::Kept) {
    DomainConverterSettings skipped;
    if (variant.facts == Facts::LocalSearchLists) {
      skipped.contains = {kind::kSet, kind::kList};
      skipped.intervalStart = skipped.intervalEnd = skipped.intervalLength = skipped.intervalPresence = {
          kind::kInterval};
    }
    const std::uint32_t before = preprocessor->pdag().nodeCount();
    preprocessor->actions().clear();
    preprocessor->appendActions({PlannedAction{PreprocessingAction::DomainConverter, skipped, {}}});
    preprocessor->run(progress);
    if (stated != nullptr) *stated = preprocessor->pdag().nodeCount() - before;
    preprocessor->actions().clear();
    preprocessor->appendActions({PlannedAction{PreprocessingAction::Constraintifier, std::monostate{}, {}}});
    preprocessor->run(progress);
  }
  if (variant.tours) {
    preprocessor->actions().clear();
    preprocessor->appendActions(localSearchPreprocessingPlan(parameters, false));
    preprocessor->run(progress);
  }
  return preprocessor;
}

// What the draw reached, so that the oracle is seen to check something.
struct Reach {
  int feasible = 0;      // models with a feasible point
  int infeasible = 0;    // models without one
  int inconsistent = 0;  // graphs found inconsistent
  int skipped = 0;       // graphs with a kind the test evaluator does not know
  int domains = 0;       // graphs with a collection whose domain knows values in or out
  int stated = 0;        // graphs whose domain facts the converter stated as nodes
  int adjacencySums = 0;  // graphs holding a list_adj_sum node
};

// Why the values of a collection family's members are refused by the
// occurrence counts its domain states (every value's number of holders,
// their total, the number of values held), or "".
std::string familyFault(const PDag& dag, std::uint32_t node, const std::vector<CValue>& v) {
  if (dag.type(node) != kind::kCollectionFamily) return "";
  const auto* d = dynamic_cast<const CollectionFamilyDomain*>(dag.domain(node));
  if (d == nullptr) return "";
  if (d->isEmpty()) return "has an empty domain";
  const std::int64_t n = d->domainSize();
  std::vector<std::int64_t> holders(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0);
  double total = 0;
  for (const std::uint32_t member : dag.operands(node)) {
    if (!v[member].defined || !v[member].collection) return "";  // not read here
    total += static_cast<double>(v[member].items.size());
    for (const std::int64_t x : v[member].items) {
      if (x >= 0 && x < n) ++holders[static_cast<std::size_t>(x)];
    }
  }
  const auto within = [](double x, DoubleInterval r) { return r.lo <= x && x <= r.hi; };
  double held = 0;
  for (std::size_t x = 0; x < holders.size(); ++x) {
    if (!within(static_cast<double>(holders[x]), d->globalOccurrence())) {
      return "value " + std::to_string(x) + " held " + std::to_string(holders[x]) + " times";
    }
    held += holders[x] > 0 ? 1 : 0;
  }
  if (!within(total, d->totalOccurrence())) return "total occurrence " + std::to_string(total);
  if (!within(held, d->nbInValues())) return "values held " + std::to_string(held);
  return "";
}

// Why a range's value is refused by its interval domain (an empty range
// where the domain says it is never void, ends outside their ranges), or
// "".
std::string rangeFault(const PDag& dag, std::uint32_t node, const std::vector<CValue>& v) {
  if (dag.type(node) != kind::kRange || dag.operands(node).size() != 2) return "";
  const auto* d = dynamic_cast<const IntervalDomain*>(dag.domain(node));
  if (d == nullptr) return "";
  const CValue& start = v[dag.operands(node)[0]];
  const CValue& end = v[dag.operands(node)[1]];
  if (!start.isScalar() || !end.isScalar()) return "";
  const IntervalBounds& b = d->bounds();
  if (b.isEmpty()) return "has an empty domain";
  if (end.scalar <= start.scalar) return b.void_.hi >= 1 ? "" : "is empty, which its domain excludes";
  if (!(b.start.lo <= start.scalar && start.scalar <= b.start.hi)) return "starts outside its domain";
  if (!(b.end.lo <= end.scalar && end.scalar <= b.end.hi)) return "ends outside its domain";
  return "";
}

// Why a collection value is refused by the domain of its node, or "".
std::string domainFault(const PDag& dag, std::uint32_t node, const std::vector<std::int64_t>& value) {
  const auto* d = dynamic_cast<const CollectionDomain*>(dag.domain(node));
  if (d == nullptr) return "";
  if (d->isEmpty()) return "has an empty domain";  // a contradiction: no value reads back
  std::vector<std::int64_t> in, out;
  d->inOutValues(&in, &out);
  const auto holds = [&value](std::int64_t v) { return std::find(value.begin(), value.end(), v) != value.end(); };
  for (std::int64_t v : in) {
    if (!holds(v)) return "lacks " + std::to_string(v) + ", certainly in";
  }
  for (std::int64_t v : out) {
    if (holds(v)) return "holds " + std::to_string(v) + ", certainly out";
  }
  if (!d->count().contains(static_cast<double>(value.size()))) {
    return "has " + std::to_string(value.size()) + " elements, its count is [" + std::to_string(d->count().lo) +
           ", " + std::to_string(d->count().hi) + "]";
  }
  if (dag.type(node) == kind::kList) {
    std::vector<ValuePosition> positions;
    d->positionedValues(positions);
    for (const ValuePosition& vp : positions) {
      if (vp.position < 0 || vp.position >= static_cast<std::int64_t>(value.size()) ||
          value[static_cast<std::size_t>(vp.position)] != vp.value) {
        return "does not hold " + std::to_string(vp.value) + " at position " + std::to_string(vp.position);
      }
    }
  }
  return "";
}

bool hasValueFacts(const PDag& dag, std::uint32_t node) {
  const auto* d = dynamic_cast<const CollectionDomain*>(dag.domain(node));
  return d != nullptr && d->hasValueStatuses();
}

// Checks one model; returns the faults found (empty when sound).
std::vector<std::string> checkModel(std::uint32_t seed, const Variant& variant, Reach& reach) {
  RandomModel m(seed, variant.tours);
  BSolution& solution = m.t.close();
  const std::vector<Point> points = pointsOf(m);
  std::vector<Reference> refs;
  for (const Point& p : points) refs.push_back(referenceAt(m, solution, p));

  std::uint32_t stated = 0;
  const std::unique_ptr<Preprocessor> presolved = presolve(m, variant, &stated);
  if (stated > 0) ++reach.stated;
  const Preprocessor& preprocessor = *presolved;
  const PDag& dag = preprocessor.pdag();

  std::vector<std::string> faults;
  const auto fault = [&faults](std::string text) {
    if (faults.size() < 4) faults.push_back(std::move(text));
  };
  bool anyFeasible = false;
  for (const Reference& r : refs) anyFeasible = anyFeasible || r.feasible;
  if (preprocessor.isInconsistent()) {
    ++(anyFeasible ? reach.feasible : reach.infeasible);
    ++reach.inconsistent;
    if (anyFeasible) fault("the graph is inconsistent but the model has a feasible point");
    return faults;
  }

  // Where each model decision went: its node, its fixed value, or removed.
  const auto ordinalOfExpr = [&m](std::uint32_t expr) {
    for (std::uint32_t i = 0; i < m.decisions.size(); ++i) {
      if (m.decisions[i].expr == expr) return i;
    }
    return kNoNode;
  };
  std::unordered_map<std::uint32_t, std::uint32_t> decisionNode;  // decision -> node
  bool facts = false;
  bool adjacencySum = false;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    adjacencySum = adjacencySum || dag.type(i) == kind::kListAdjSum;
    if (PDagCollectionEvaluator::isDecisionKind(dag.type(i)) && dag.modelIndex(i) != kNoNode) {
      const std::uint32_t d = ordinalOfExpr(dag.modelIndex(i));
      if (d != kNoNode) decisionNode[d] = i;
      facts = facts || hasValueFacts(dag, i);
    }
  }
  const auto& modelDecisions = m.t.model.decisions();
  const auto decisionOfOrdinal = [&](std::uint32_t ordinal) {
    return ordinal < modelDecisions.size() ? ordinalOfExpr(modelDecisions[ordinal]) : kNoNode;
  };
  std::unordered_map<std::uint32_t, std::int64_t> fixed;  // decision -> value
  for (const FixedScalarValue& f : preprocessor.fixedScalarValues()) {
    const std::uint32_t d = decisionOfOrdinal(f.ordinal);
    if (d != kNoNode) fixed[d] = f.intValue();
  }
  std::vector<std::uint32_t> emptied;  // removed collections, read back empty
  for (const std::uint32_t ordinal : preprocessor.removedCollectionDecisions()) {
    const std::uint32_t d = decisionOfOrdinal(ordinal);
    if (d != kNoNode) emptied.push_back(d);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
  for (const DecisionEquality& e : preprocessor.decisionEqualities()) {
    const std::uint32_t a = ordinalOfExpr(e.replaced), b = ordinalOfExpr(e.replacement);
    if (a != kNoNode && b != kNoNode) merged.emplace_back(a, b);
  }

  const auto evaluateAt = [&](const Point& p) {
    PDagCollectionEvaluator::Scalars scalars;
    PDagCollectionEvaluator::Collections collections;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (m.decisions[i].collection) {
        collections[m.decisions[i].expr] = p[i];
      } else {
        scalars[m.decisions[i].expr] = static_cast<double>(p[i][0]);
      }
    }
    return PDagCollectionEvaluator(dag, scalars, collections).evaluate();
  };
  // What an engine checks: the constraints, the objective's definedness,
  // every scalar node whose bounds or definedness presolve made a
  // requirement of its own (restriction or keep marks), what the domain of
  // every collection node says of its value, the ends a non-empty range's
  // domain allows, and the occurrence counts a collection family's domain
  // states.
  const auto holds = [&](const std::vector<CValue>& v) {
    for (std::uint32_t c : dag.constraints()) {
      if (!v[c].isScalar() || v[c].scalar != 1) return false;
    }
    for (std::uint32_t o : dag.objectives()) {
      if (!v[o].isScalar()) return false;
    }
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (dag.restrictionMarks(i) == 0 && dag.keepMarks(i) == 0) continue;
      if (v[i].collection) continue;
      if (!v[i].defined) {
        if (!dag.testFlag(i, PNodeFlag::Failable)) return false;
      } else if (v[i].scalar < dag.lower(i) || v[i].scalar > dag.upper(i)) {
        return false;
      }
    }
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      if (!familyFault(dag, i, v).empty()) return false;
      if (v[i].collection && !domainFault(dag, i, v[i].items).empty()) return false;
      if (!rangeFault(dag, i, v).empty()) return false;
    }
    return true;
  };

  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    const std::vector<CValue> v = evaluateAt(p);
    // Could a solution read back from the graph be this point?
    bool reachable = true;
    for (std::uint32_t i = 0; i < m.decisions.size(); ++i) {
      const auto node = decisionNode.find(i);
      if (node != decisionNode.end()) {
        if (m.decisions[i].collection) {
          reachable = reachable && domainFault(dag, node->second, p[i]).empty();
        } else {
          const double x = static_cast<double>(p[i][0]);
          reachable = reachable && dag.lower(node->second) <= x && x <= dag.upper(node->second);
        }
      } else if (const auto f = fixed.find(i); f != fixed.end()) {
        reachable = reachable && p[i][0] == f->second;
      } else if (std::find(emptied.begin(), emptied.end(), i) != emptied.end()) {
        reachable = reachable && p[i].empty();
      }
    }
    for (const auto& [a, b] : merged) reachable = reachable && p[a] == p[b];
    if (refs[k].feasible) {
      const std::string at = "feasible point " + pointText(m, p);
      for (std::uint32_t c : dag.constraints()) {
        if (!v[c].isScalar() || v[c].scalar != 1) {
          fault(at + " breaks constraint node " + std::to_string(c) + " (" + text(v[c]) + ")");
        }
      }
      if (dag.objectives().size() == 1) {
        const CValue& o = v[dag.objectives()[0]];
        if (!o.isScalar() || o.scalar != refs[k].objective) {
          fault("at " + at + " the objective node gives " + text(o) + ", the model " +
                std::to_string(refs[k].objective));
        }
      } else {
        fault("the graph has " + std::to_string(dag.objectives().size()) + " objectives for one");
      }
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
        if (v[i].isScalar() && (v[i].scalar < dag.lower(i) || v[i].scalar > dag.upper(i))) {
          fault("at " + at + " node " + std::to_string(i) + " takes " + text(v[i]) + " outside its bounds [" +
                std::to_string(dag.lower(i)) + ", " + std::to_string(dag.upper(i)) + "]");
        }
      }
      for (const auto& [d, node] : decisionNode) {
        if (!m.decisions[d].collection) continue;
        const std::string why = domainFault(dag, node, p[d]);
        if (!why.empty()) fault("at " + at + " collection node " + std::to_string(node) + " " + why);
      }
      for (const auto& [a, b] : merged) {
        if (p[a] != p[b]) {
          fault("at " + at + " merged decisions x" + std::to_string(a) + " and x" + std::to_string(b) + " differ");
        }
      }
    }
    if (reachable && holds(v)) {
      const CValue& o = v[dag.objectives()[0]];
      if (!refs[k].feasible) {
        fault("the graph accepts point " + pointText(m, p) + ", which the model refutes");
      } else if (o.scalar != refs[k].objective) {
        fault("at point " + pointText(m, p) + " the graph's objective is " + text(o) + ", the model's " +
              std::to_string(refs[k].objective));
      }
    }
    if (!faults.empty()) break;
  }
  ++(anyFeasible ? reach.feasible : reach.infeasible);
  if (facts) ++reach.domains;
  if (adjacencySum) ++reach.adjacencySums;
  return faults;
}

std::string graphOf(std::uint32_t seed, const Variant& variant) {
  RandomModel m(seed, variant.tours);
  m.t.close();
  std::ostringstream out;
  out << toString(presolve(m, variant)->pdag());
  const char* facts = variant.facts == Facts::AllStated          ? ", every domain fact stated"
                      : variant.facts == Facts::LocalSearchLists ? ", domain facts stated as for the local search"
                                                                 : "";
  return m.text + "presolved with " + variant.name + facts + ":\n" + out.str();
}

// Checks the model of `seed`, reporting the first failures in full.
void checkAndReport(std::uint32_t seed, const Variant& variant, Reach& reach, int& failing) {
  std::vector<std::string> faults;
  try {
    faults = checkModel(seed, variant, reach);
  } catch (const UnknownKind&) {
    ++reach.skipped;
    return;
  } catch (const std::exception& e) {
    faults.push_back(std::string("exception: ") + e.what());
  }
  if (faults.empty()) return;
  if (++failing <= 3) {
    std::string text;
    for (const std::string& f : faults) text += "  " + f + "\n";
    std::string graph;
    try {
      graph = graphOf(seed, variant);
    } catch (const std::exception& e) {
      RandomModel m(seed, variant.tours);
      graph = m.text + "(graph not printable: " + e.what() + ")";
    }
    ADD_FAILURE() << "model seed " << seed << ":\n" << text << graph;
  }
}

TEST(CollectionPreprocessingOracleTest, PresolvedGraphAgreesWithTheModelAtEveryPoint) {
  std::mt19937 seeds(kSeed);
  int failing = 0;
  Reach reach;
  for (int k = 0; k < kModels; ++k) {
    const std::uint32_t seed = seeds();
    checkAndReport(seed, variantOf(seed), reach, failing);
  }
  EXPECT_EQ(failing, 0) << "of " << kModels << " models";
  EXPECT_LT(reach.skipped, kModels / 5) << "models skipped";
  EXPECT_GT(reach.feasible, kModels / 4);
  EXPECT_GT(reach.infeasible, kModels / 20);
  EXPECT_GT(reach.domains, kModels / 50);
}

// Adjacency sums over a list, explicit or over a range of positions, after
// the local-search list has turned them into list_adj_sum nodes.
TEST(CollectionPreprocessingOracleTest, AdjacencySumsAgreeWithTheModelAtEveryPoint) {
  std::mt19937 seeds(kSeed + 2);
  int failing = 0;
  Reach reach;
  const Variant tours{"default parameters, then the local-search list", {}, false, Facts::Kept, true};
  for (int k = 0; k < kModels / 3; ++k) checkAndReport(seeds(), tours, reach, failing);
  EXPECT_EQ(failing, 0) << "of " << kModels / 3 << " models";
  EXPECT_EQ(reach.skipped, 0);
  EXPECT_GT(reach.feasible, kModels / 6);
  EXPECT_GT(reach.adjacencySums, kModels / 12);
}

// Models a longer run found, with the parameters they failed under:
//  - a boolean maximum of a table over range(1, x) became a disjunction
//    because the range's domain said it was non-empty, but only the
//    requirement that the maximum have a value had narrowed it (bound
//    inference off, x kept its whole range), and the disjunction over the
//    empty range took 0;
//  - a list holding all of its universe {0, 1, 2} was said to contain 3
//    (its bounds were still the whole line), which made the graph
//    inconsistent; or to contain x in [-1, 2], which gave contains(s, x)
//    the bounds [1, 1];
//  - a table sum over a list's positions had to be at least 3 and a
//    conjunction over the list excluded a value the sum required: the
//    list's domain held the contradiction, but turning the list into a set
//    lost it, and the set took the values that fail the sum.
TEST(CollectionPreprocessingOracleTest, KnownModels) {
  struct Known {
    std::uint32_t seed;
    Variant variant;
  };
  const Known models[] = {
      {3127715996u, {"bound inference off", {"inferBoundsEnabled"}}},
      {1027082516u, {"list setifier off", {"listSetifierEnabled"}}},
      {3498653260u, {"bound inference off", {"inferBoundsEnabled"}}},
      {3435643402u, {"bound inference off", {"inferBoundsEnabled"}}},
  };
  for (const Known& k : models) {
    int failing = 0;
    Reach reach;
    checkAndReport(k.seed, k.variant, reach, failing);
    EXPECT_EQ(failing, 0) << "model seed " << k.seed;
    EXPECT_EQ(reach.skipped, 0) << "model seed " << k.seed;
  }
}

// The domain facts of the presolved graph stated as nodes: every node the
// converter adds (a bounded count, a fixed membership or position, a
// covering constraint, a sum of memberships or counts) holds at every
// feasible point, as a bound and, through the constraintifier, as a
// constraint.
TEST(CollectionPreprocessingOracleTest, StatedDomainFactsHoldAtEveryFeasiblePoint) {
  std::mt19937 seeds(kSeed + 2);
  int failing = 0;
  Reach reach;
  for (int k = 0; k < kModels; ++k) {
    const std::uint32_t seed = seeds();
    Variant variant = variantOf(seed);
    variant.facts = k % 2 == 0 ? Facts::AllStated : Facts::LocalSearchLists;
    checkAndReport(seed, variant, reach, failing);
  }
  EXPECT_EQ(failing, 0) << "of " << kModels << " models";
  EXPECT_LT(reach.skipped, kModels / 5) << "models skipped";
  EXPECT_GT(reach.feasible, kModels / 4);
  EXPECT_GT(reach.stated, kModels / 20) << "graphs with stated facts";
}

// The converted graph, before any action, must already agree with the
// model: this holds the test evaluator and the oracle's reading of the
// graph to the model's meaning.
TEST(CollectionPreprocessingOracleTest, ConvertedGraphAgreesWithTheModelAtEveryPoint) {
  std::mt19937 seeds(kSeed + 1);
  int failing = 0;
  Reach reach;
  for (int k = 0; k < kModels / 4; ++k) checkAndReport(seeds(), kConvertOnly, reach, failing);
  EXPECT_EQ(failing, 0) << "of " << kModels / 4 << " models";
  EXPECT_EQ(reach.skipped, 0);
  EXPECT_GT(reach.feasible, kModels / 16);
}

}  // namespace collection_preprocessing_oracle_test
}  // namespace vorlan
