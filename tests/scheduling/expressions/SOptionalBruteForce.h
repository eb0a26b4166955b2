// Test support for propagators over optional integers and intervals: the
// test keeps, beside the engine's variables, the domains its own narrowings
// allow (the shadows), enumerates every assignment of those domains that
// satisfies the relation under test (absence included), and checks that
// propagation kept each of them; with exact, also that every integer's
// domain is exactly the projection of those assignments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::soptbrute {

// One variable's state in an assignment: absent, or present with an
// integer value v or an interval [s, e).
struct Value {
  bool present = false;
  std::int64_t v = 0;
  std::int64_t s = 0;
  std::int64_t e = 0;
};

struct Shadow {
  bool interval = false;
  bool canPresent = true;
  bool canAbsent = true;
  std::int64_t lo = 0, hi = -1;
  std::int64_t sMin = 0, sMax = -1, eMin = 0, eMax = -1, lMin = 0, lMax = -1;

  bool allows(const Value& x) const {
    if (!x.present) return canAbsent;
    if (!canPresent) return false;
    if (!interval) return lo <= x.v && x.v <= hi;
    const std::int64_t l = x.e - x.s;
    return sMin <= x.s && x.s <= sMax && eMin <= x.e && x.e <= eMax && lMin <= l && l <= lMax;
  }
  std::vector<Value> values() const {
    std::vector<Value> out;
    if (canAbsent) out.push_back(Value{});
    if (!canPresent) return out;
    if (!interval) {
      for (std::int64_t v = lo; v <= hi; ++v) out.push_back(Value{true, v, 0, 0});
      return out;
    }
    for (std::int64_t s = sMin; s <= sMax; ++s)
      for (std::int64_t l = std::max<std::int64_t>(lMin, 0); l <= lMax; ++l)
        if (eMin <= s + l && s + l <= eMax) out.push_back(Value{true, 0, s, s + l});
    return out;
  }
  std::string text() const {
    std::ostringstream out;
    out << (canAbsent ? "opt" : "") << (canPresent ? "" : "!present");
    if (interval) {
      out << " s[" << sMin << "," << sMax << "] e[" << eMin << "," << eMax << "] l[" << lMin << "," << lMax << "]";
    } else {
      out << " [" << lo << "," << hi << "]";
    }
    return out.str();
  }
};

inline std::string valueText(const Value& x, bool interval) {
  if (!x.present) return "absent";
  if (!interval) return std::to_string(x.v);
  return "[" + std::to_string(x.s) + "," + std::to_string(x.e) + ")";
}

using Relation = std::function<bool(const std::vector<Value>&)>;

class Instance {
 public:
  explicit Instance(SModel& m) : model(m) {}

  // An integer the test built; its shadow is its domain now.
  std::size_t addInteger(SIntegerVar* v, const std::string& name) {
    Shadow sh;
    sh.canPresent = !v->isAbsent();
    sh.canAbsent = !v->isPresent();
    sh.lo = v->getMin();
    sh.hi = v->getMax();
    return add(v, nullptr, sh, name);
  }
  // A result variable, enumerated over [lo, hi] (which must hold every
  // value the relation can give it).
  std::size_t addResult(SIntegerVar* v, std::int64_t lo, std::int64_t hi, const std::string& name) {
    Shadow sh;
    sh.lo = lo;
    sh.hi = hi;
    return add(v, nullptr, sh, name);
  }
  std::size_t addInterval(SIntervalVar* a, const std::string& name) {
    Shadow sh;
    sh.interval = true;
    sh.canPresent = !a->isAbsent();
    sh.canAbsent = !a->isPresent();
    const SIntervalDomain& d = a->domain;
    sh.sMin = d.startMin;
    sh.sMax = d.startMax;
    sh.eMin = d.endMin;
    sh.eMax = d.endMax;
    sh.lMin = d.lengthMin;
    sh.lMax = d.lengthMax;
    return add(nullptr, a, sh, name);
  }

  // An interval result, enumerated with start and end in [lo, hi].
  std::size_t addIntervalResult(SIntervalVar* a, std::int64_t lo, std::int64_t hi, const std::string& name) {
    Shadow sh;
    sh.interval = true;
    sh.sMin = lo;
    sh.sMax = hi;
    sh.eMin = lo;
    sh.eMax = hi;
    sh.lMin = 0;
    sh.lMax = hi - lo;
    return add(nullptr, a, sh, name);
  }

  bool engineAllows(std::size_t i, const Value& x) const {
    if (integers[i] != nullptr) {
      const SIntegerVar* v = integers[i];
      if (!x.present) return !v->isPresent();
      return !v->isAbsent() && v->getMin() <= x.v && x.v <= v->getMax();
    }
    const SIntervalVar* a = intervals[i];
    if (!x.present) return !a->isPresent();
    const SIntervalDomain& d = a->domain;
    const std::int64_t l = x.e - x.s;
    return !a->isAbsent() && d.startMin <= x.s && x.s <= d.startMax && d.endMin <= x.e && x.e <= d.endMax &&
           d.lengthMin <= l && l <= d.lengthMax;
  }

  // Enumerates the shadows' assignments that satisfy the relation and
  // checks them against the engine. Answers the number of assignments
  // found (0 is expected exactly when the model is in conflict).
  std::size_t check(const Relation& relation, bool exact) {
    std::vector<std::vector<Value>> choices;
    for (const Shadow& sh : shadows) choices.push_back(sh.values());
    const std::size_t n = shadows.size();
    std::vector<Value> current(n);
    std::vector<bool> seenPresent(n, false), seenAbsent(n, false);
    std::vector<std::int64_t> minSeen(n, INT64_MAX), maxSeen(n, INT64_MIN);
    std::size_t found = 0;
    bool reported = false;
    std::function<void(std::size_t)> walk = [&](std::size_t k) {
      if (k == n) {
        if (!relation(current)) return;
        ++found;
        for (std::size_t i = 0; i < n; ++i) {
          if (current[i].present) {
            seenPresent[i] = true;
            minSeen[i] = std::min(minSeen[i], current[i].v);
            maxSeen[i] = std::max(maxSeen[i], current[i].v);
          } else {
            seenAbsent[i] = true;
          }
        }
        if (model.conflict != nullptr || reported) return;
        for (std::size_t i = 0; i < n; ++i) {
          if (engineAllows(i, current[i])) continue;
          reported = true;
          std::string text;
          for (std::size_t j = 0; j < n; ++j) text += " " + names[j] + "=" + valueText(current[j], shadows[j].interval);
          ADD_FAILURE() << "lost a supported assignment (" << names[i] << "):" << text;
          return;
        }
        return;
      }
      for (const Value& x : choices[k]) {
        current[k] = x;
        walk(k + 1);
      }
    };
    walk(0);
    if (model.conflict != nullptr) {
      EXPECT_EQ(found, 0U) << "a conflict with supported assignments left";
      return found;
    }
    if (!exact || found == 0) return found;
    for (std::size_t i = 0; i < n; ++i) {
      if (integers[i] == nullptr) continue;
      const SIntegerVar* v = integers[i];
      EXPECT_EQ(!v->isAbsent(), static_cast<bool>(seenPresent[i])) << names[i] << " presence not exact";
      EXPECT_EQ(!v->isPresent(), static_cast<bool>(seenAbsent[i])) << names[i] << " absence not exact";
      if (seenPresent[i] && !v->isAbsent()) {
        EXPECT_EQ(v->getMin(), minSeen[i]) << names[i] << " min not exact";
        EXPECT_EQ(v->getMax(), maxSeen[i]) << names[i] << " max not exact";
      }
    }
    return found;
  }

  // A random narrowing of a random variable, applied to the engine and to
  // its shadow; answers its text.
  std::string narrowRandomly(std::mt19937& rng) {
    const std::size_t i = std::uniform_int_distribution<std::size_t>(0, shadows.size() - 1)(rng);
    Shadow& sh = shadows[i];
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    std::ostringstream out;
    out << names[i] << " ";
    if (kind == 0) {
      out << "absent";
      sh.canPresent = false;
      if (integers[i] != nullptr) {
        integers[i]->setAbsent();
      } else {
        intervals[i]->setAbsent();
      }
      return out.str();
    }
    if (kind == 1) {
      out << "present";
      sh.canAbsent = false;
      if (integers[i] != nullptr) {
        integers[i]->setPresent();
      } else {
        intervals[i]->setPresent();
      }
      return out.str();
    }
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
      if (hi < lo) return lo;
      return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    if (integers[i] != nullptr) {
      const std::int64_t v = pick(sh.lo, sh.hi);
      if (kind % 2 == 0) {
        out << ">= " << v;
        sh.lo = std::max(sh.lo, v);
        integers[i]->setMin(v);
      } else {
        out << "<= " << v;
        sh.hi = std::min(sh.hi, v);
        integers[i]->setMax(v);
      }
      if (sh.hi < sh.lo) sh.canPresent = false;
      return out.str();
    }
    SIntervalVar* a = intervals[i];
    switch (kind) {
      case 2: {
        const std::int64_t v = pick(sh.sMin, sh.sMax);
        out << "start >= " << v;
        sh.sMin = std::max(sh.sMin, v);
        a->setStartMin(v);
        break;
      }
      case 3: {
        const std::int64_t v = pick(sh.sMin, sh.sMax);
        out << "start <= " << v;
        sh.sMax = std::min(sh.sMax, v);
        a->setStartMax(v);
        break;
      }
      case 4: {
        const std::int64_t v = pick(sh.eMin, sh.eMax);
        out << "end >= " << v;
        sh.eMin = std::max(sh.eMin, v);
        a->setEndMin(v);
        break;
      }
      case 5:
      case 6: {
        const std::int64_t v = pick(sh.eMin, sh.eMax);
        out << "end <= " << v;
        sh.eMax = std::min(sh.eMax, v);
        a->setEndMax(v);
        break;
      }
      case 7: {
        const std::int64_t v = pick(sh.lMin, sh.lMax);
        out << "length >= " << v;
        sh.lMin = std::max(sh.lMin, v);
        a->setLengthMin(v);
        break;
      }
      default: {
        const std::int64_t v = pick(sh.lMin, sh.lMax);
        out << "length <= " << v;
        sh.lMax = std::min(sh.lMax, v);
        a->setLengthMax(v);
        break;
      }
    }
    return out.str();
  }

  std::string text() const {
    std::string t;
    for (std::size_t i = 0; i < shadows.size(); ++i) t += names[i] + ": " + shadows[i].text() + "; ";
    return t;
  }

  SModel& model;
  std::vector<SIntegerVar*> integers;
  std::vector<SIntervalVar*> intervals;
  std::vector<Shadow> shadows;
  std::vector<std::string> names;

 private:
  std::size_t add(SIntegerVar* v, SIntervalVar* a, const Shadow& sh, const std::string& name) {
    integers.push_back(v);
    intervals.push_back(a);
    shadows.push_back(sh);
    names.push_back(name);
    return shadows.size() - 1;
  }
};

// A random optional integer over [lo, hi] within [-4, 6].
inline SIntegerVar* randomInteger(SModel& model, std::mt19937& rng, std::int64_t from = -4, std::int64_t to = 6) {
  std::uniform_int_distribution<std::int64_t> value(from, to);
  std::int64_t a = value(rng), b = value(rng);
  if (b < a) std::swap(a, b);
  return model.createIntegerVar(rng() % 3 != 0, a, b);
}

// A random optional boolean, fixed one time in four.
inline SIntegerVar* randomBoolean(SModel& model, std::mt19937& rng) {
  const bool optional = rng() % 4 != 0;
  const int kind = static_cast<int>(rng() % 4);
  const std::int64_t lo = kind == 1 ? 1 : 0;
  const std::int64_t hi = kind == 2 ? 0 : 1;
  return model.createBoolVar(optional, lo, hi);
}

// A random optional interval with start and end in [-4, 6] and a length of
// at most 4.
inline SIntervalVar* randomInterval(SModel& model, std::mt19937& rng) {
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  const std::int64_t s0 = pick(-4, 5);
  const std::int64_t s1 = std::min<std::int64_t>(6, s0 + pick(0, 4));
  const std::int64_t l0 = pick(0, 2);
  const std::int64_t l1 = l0 + pick(0, 2);
  // The end range stays within [s0 + l0, s1 + l1], so that some start and
  // length give every end of it.
  const std::int64_t e0 = std::min(s0 + l0 + pick(0, 2), s1 + l1);
  const std::int64_t e1 = std::max(e0, s1 + l1 - pick(0, 2));
  return model.createIntervalVar(rng() % 3 != 0, s0, s1, e0, e1, l0, l1);
}

}  // namespace vorlan::soptbrute
