// Test support for integer expressions: the support of an expression
// computed by enumerating every assignment of small operand domains
// (absence included), compared with what propagation leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::sbrute {

// What a variable may still be according to the narrowings applied so far.
struct Domain {
  bool canBePresent = true;
  bool canBeAbsent = true;
  std::int64_t lo = kSMinusInf;
  std::int64_t hi = kSPlusInf;

  void narrow(std::int64_t l, std::int64_t h) {
    lo = std::max(lo, l);
    hi = std::min(hi, h);
    if (hi < lo) canBePresent = false;
  }
  std::string text() const {
    std::ostringstream out;
    out << (canBePresent ? "" : "!present ") << (canBeAbsent ? "opt " : "") << "[" << lo << ", " << hi << "]";
    return out.str();
  }
};

inline Domain domainOf(const SIntegerVar* v) {
  Domain d;
  d.canBePresent = !v->isAbsent();
  d.canBeAbsent = !v->isPresent();
  d.lo = v->getMin();
  d.hi = v->getMax();
  if (d.hi < d.lo) d.canBePresent = false;
  return d;
}

// The projection of the feasible assignments on one variable.
struct Support {
  bool present = false;
  bool absent = false;
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;

  void addValue(std::int64_t v) {
    present = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// An operand assignment: nullopt when absent.
using Assignment = std::vector<std::optional<std::int64_t>>;
// The result of an assignment: nullopt when the result is absent; the
// outer nullopt when the assignment has no result at all (infeasible).
using Evaluation = std::optional<std::optional<std::int64_t>>;

// Enumerates the operand domains (finite) and keeps the assignments whose
// result lies in the result's domain. The last entry of the answer is the
// result's support.
inline std::vector<Support> enumerateSupport(const std::vector<Domain>& operands, const Domain& result,
                                             const std::function<Evaluation(const Assignment&)>& evaluate) {
  std::vector<Support> supports(operands.size() + 1);
  Assignment current(operands.size());
  std::function<void(std::size_t)> walk = [&](std::size_t i) {
    if (i == operands.size()) {
      const Evaluation value = evaluate(current);
      if (!value.has_value()) return;
      const std::optional<std::int64_t>& r = *value;
      if (r.has_value()) {
        if (!result.canBePresent || *r < result.lo || *r > result.hi) return;
      } else if (!result.canBeAbsent) {
        return;
      }
      for (std::size_t k = 0; k < operands.size(); ++k) {
        if (current[k].has_value()) {
          supports[k].addValue(*current[k]);
        } else {
          supports[k].absent = true;
        }
      }
      if (r.has_value()) {
        supports.back().addValue(*r);
      } else {
        supports.back().absent = true;
      }
      return;
    }
    const Domain& d = operands[i];
    if (d.canBeAbsent) {
      current[i] = std::nullopt;
      walk(i + 1);
    }
    if (d.canBePresent) {
      for (std::int64_t v = d.lo; v <= d.hi; ++v) {
        current[i] = v;
        walk(i + 1);
      }
    }
  };
  walk(0);
  return supports;
}

inline bool supportEmpty(const std::vector<Support>& supports) {
  return !supports.back().present && !supports.back().absent;
}

// The propagated domain of v holds its support; with exact, the two agree
// (presence, and the bounds of the present values).
inline void expectCovers(const SIntegerVar* v, const Support& s, bool exact, const std::string& where) {
  const Domain d = domainOf(v);
  if (s.present) {
    EXPECT_TRUE(d.canBePresent) << where;
    EXPECT_LE(d.lo, s.lo) << where;
    EXPECT_GE(d.hi, s.hi) << where;
  }
  if (s.absent) {
    EXPECT_TRUE(d.canBeAbsent) << where;
  }
  if (!exact) return;
  EXPECT_EQ(d.canBePresent, s.present) << where;
  EXPECT_EQ(d.canBeAbsent, s.absent) << where;
  if (s.present && d.canBePresent) {
    EXPECT_EQ(d.lo, s.lo) << where;
    EXPECT_EQ(d.hi, s.hi) << where;
  }
}

// A random domain in [-6, 6], optional one time in two.
inline Domain randomDomain(std::mt19937& rng) {
  std::uniform_int_distribution<int> value(-6, 6);
  Domain d;
  std::int64_t a = value(rng), b = value(rng);
  if (b < a) std::swap(a, b);
  d.lo = a;
  d.hi = b;
  d.canBeAbsent = (rng() % 2) == 0;
  return d;
}

inline SIntegerVar* makeVar(SModel& model, const Domain& d) {
  return model.createIntegerVar(d.canBeAbsent, d.lo, d.hi);
}

// A random narrowing of v (presence or bounds); the same narrowing is
// recorded in d. Answers its text.
inline std::string narrowRandomly(std::mt19937& rng, SIntegerVar* v, Domain& d) {
  const int kind = static_cast<int>(rng() % 6);
  std::ostringstream out;
  if (kind == 0 && !v->isPresent()) {
    out << "setAbsent";
    d.canBePresent = false;
    v->setAbsent();
  } else if (kind == 1 && !v->isAbsent()) {
    out << "setPresent";
    d.canBeAbsent = false;
    v->setPresent();
  } else {
    std::int64_t lo = std::max<std::int64_t>(v->getMin(), -20);
    std::int64_t hi = std::min<std::int64_t>(v->getMax(), 20);
    if (hi < lo) return "nothing";
    std::uniform_int_distribution<std::int64_t> pick(lo, hi);
    std::int64_t a = pick(rng), b = pick(rng);
    if (b < a) std::swap(a, b);
    if (kind % 2 == 0) {
      out << "setMin " << a;
      d.narrow(a, kSPlusInf);
      v->setMin(a);
    } else {
      out << "setMax " << b;
      d.narrow(kSMinusInf, b);
      v->setMax(b);
    }
  }
  return out.str();
}

}  // namespace vorlan::sbrute
