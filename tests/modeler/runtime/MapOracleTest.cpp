// Differential test of maps against a reference ordered map.
//
// Random set, add, addAt, remove, clear, contains and iterate steps run on a
// VMap and on a std::map keyed by compareValues. After every step the
// entries, the count, the iteration order and the kind invariants must
// agree; an iterator made before the step must fail at its next step exactly
// when the step changed the map's modification stamp. A failing step prints
// the seed, the step number and the operations so far.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modeler/runtime/MapTestSupport.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {
namespace map_oracle_test {

using maptest::Values;

constexpr std::uint64_t kSeed = 20261217;
constexpr int kSteps = 100000;
constexpr std::size_t kHistory = 40;  // operations printed on failure

using Reference_ = std::map<Value, Value, ValueLess>;

// Rank of a kind for the rule that a map never goes back to a less general
// kind except through Empty.
int kindRank(MapKind k) {
  if (k == MapKind::Empty) return 0;
  if (k == MapKind::ValueVector) return 2;
  if (k == MapKind::TreeMap) return 3;
  return 1;
}

class Oracle {
 public:
  explicit Oracle(VModeler& modeler) : values_(modeler), rng_(kSeed) {
    map_ = values_.map();
    // Two String objects per text: equal keys that are different objects.
    for (const char* t : {"a", "b", "c", "keys", "a", "b"}) strings_.push_back(values_.string(t));
  }

  ~Oracle() { map_->reset(); }

  void run() {
    for (step_ = 0; step_ < kSteps; ++step_) {
      one();
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "seed " << kSeed << ", step " << step_ << "\n" << history();
        return;
      }
    }
  }

 private:
  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  Value randomKey() {
    switch (uniform(0, 9)) {
      case 0:
        return Value::fromBool(uniform(0, 1) == 1);
      case 1: {
        const double choices[] = {0.0,
                                  -0.0,
                                  0.5,
                                  1.0,
                                  2.5,
                                  -3.25,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
        return Value::fromDouble(choices[uniform(0, 7)]);
      }
      case 2:
        return strings_[uniform(0, static_cast<std::int64_t>(strings_.size()) - 1)];
      case 3:
        if (uniform(0, 9) == 0) {
          return Value::fromInt(uniform(0, 1) == 0 ? std::numeric_limits<std::int64_t>::min()
                                                   : std::numeric_limits<std::int64_t>::max());
        }
        return Value::fromInt(uniform(-40, 200));
      default:
        return Value::fromInt(uniform(0, 20));
    }
  }

  Value randomValue() {
    switch (uniform(0, 11)) {
      case 0:
        return Value::nil();
      case 1:
        return Value::fromBool(uniform(0, 1) == 1);
      case 2:
        return Value::fromDouble(static_cast<double>(uniform(-4, 4)) / 2);
      case 3:
        return Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
      case 4:
        return strings_[uniform(0, static_cast<std::int64_t>(strings_.size()) - 1)];
      default:
        // Runs of one type keep maps in their uniform kinds for a while.
        return uniform(0, 3) == 0 ? Value::fromBool(true) : Value::fromInt(uniform(-5, 5));
    }
  }

  std::int64_t referenceNextKey() const {
    // One more than the greatest integer key, or 0.
    auto it = reference_.lower_bound(Value::fromDouble(-std::numeric_limits<double>::infinity()));
    if (it == reference_.begin()) return 0;
    --it;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(it->first.asInt()) + 1);
  }

  void referenceSet(const Value& key, const Value& value) {
    if (value.isNil())
      reference_.erase(key);
    else
      reference_.insert_or_assign(key, value);
  }

  void note(const std::string& op) {
    history_.push_back(op);
    if (history_.size() > kHistory) history_.erase(history_.begin());
  }

  std::string history() const {
    std::ostringstream out;
    for (const std::string& h : history_) out << "  " << h << "\n";
    out << "  map " << maptest::iterationOrder(*map_) << " kind " << mapKindName(map_->kind());
    return out.str();
  }

  void one() {
    // An iterator made before the step, stepped after it.
    const bool probe = uniform(0, 3) == 0;
    HeldValue iterator;
    if (probe) {
      Value it;
      map_->vclass()->ops().iterator(map_, &it);
      iterator.set(it);
    }
    const std::uint64_t stamp = map_->stamp();
    const MapKind before = map_->kind();
    const std::int64_t op = uniform(0, 99);
    if (op < 40) {
      const Value k = randomKey();
      const Value v = randomValue();
      note("set " + maptest::text(k) + " " + maptest::text(v));
      map_->set(k, v);
      referenceSet(k, v);
    } else if (op < 60) {
      const Value v = randomValue();
      note("add " + maptest::text(v));
      const std::int64_t key = referenceNextKey();
      map_->add(v);
      if (!v.isNil()) reference_.insert_or_assign(Value::fromInt(key), v);
    } else if (op < 65) {
      const Value v = randomValue();
      const std::int64_t offset = uniform(0, 3) == 0 ? 0 : uniform(-2, 30);
      note("addAt " + maptest::text(v) + " " + std::to_string(offset));
      const std::int64_t key = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(referenceNextKey()) + static_cast<std::uint64_t>(offset));
      map_->addAt(v, offset);
      if (offset == 0 && v.isNil()) {
        // appending nil does nothing
      } else {
        referenceSet(Value::fromInt(key), v);
      }
    } else if (op < 85) {
      const Value k = randomKey();
      note("remove " + maptest::text(k));
      map_->remove(k);
      reference_.erase(k);
    } else if (op < 87) {
      note("clear");
      map_->clear();
      reference_.clear();
    } else if (op < 95) {
      const Value k = randomKey();
      note("contains " + maptest::text(k));
      const auto it = reference_.find(k);
      EXPECT_EQ(map_->contains(k), it != reference_.end());
      const Value got = map_->get(k);
      EXPECT_TRUE(it == reference_.end() ? got.isNil() : got == it->second);
    } else {
      note("iterate");
    }
    compare(before);
    if (probe) checkProbe(iterator, map_->stamp() != stamp);
  }

  void checkProbe(const HeldValue& iterator, bool modified) {
    Value out;
    const Value& it = iterator.get();
    try {
      it.referenceClass()->ops().next(it.asReference(), &out);
      EXPECT_FALSE(modified) << "a stale iterator stepped";
    } catch (const ModelerError& e) {
      EXPECT_TRUE(modified) << "an unchanged map refused its iterator";
      EXPECT_STREQ(e.what(), "Cannot iterate on a modified map");
    }
  }

  void compare(MapKind before) {
    EXPECT_TRUE(map_->checkInvariants());
    EXPECT_EQ(map_->count(), static_cast<std::int64_t>(reference_.size()));
    const MapKind now = map_->kind();
    EXPECT_EQ(now == MapKind::Empty, reference_.empty());
    if (now != MapKind::Empty && before != MapKind::Empty) {
      EXPECT_GE(kindRank(now), kindRank(before))
          << mapKindName(before) << " to " << mapKindName(now);
      if (kindRank(now) == 1) {
        EXPECT_EQ(now, before);
      }
    }
    // Iteration: the same entries in the same order; keys equal by the
    // order of values (a vector kind yields int keys where a tree would
    // keep a stored bool), values identical.
    Value it;
    map_->vclass()->ops().iterator(map_, &it);
    const HeldValue held(it);
    auto expected = reference_.begin();
    Value key;
    Value value;
    while (it.referenceClass()->ops().nextWithKey(it.asReference(), &key, &value)) {
      if (expected == reference_.end()) {
        ADD_FAILURE() << "extra entry " << maptest::text(key);
        return;
      }
      EXPECT_EQ(compareValues(key, expected->first), 0)
          << maptest::text(key) << " vs " << maptest::text(expected->first);
      EXPECT_TRUE(value == expected->second)
          << maptest::text(value) << " vs " << maptest::text(expected->second);
      ++expected;
    }
    EXPECT_TRUE(expected == reference_.end()) << "missing entries";
  }

  Values values_;
  std::mt19937_64 rng_;
  VMap* map_ = nullptr;
  std::vector<Value> strings_;
  Reference_ reference_;
  std::vector<std::string> history_;
  int step_ = 0;
};

TEST(MapOracleTest, RandomOperationsAgreeWithAnOrderedMap) {
  VModeler modeler;
  Oracle oracle(modeler);
  oracle.run();
}

}  // namespace
}  // namespace vorlan
