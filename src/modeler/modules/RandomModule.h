// The builtin module "random": seedable pseudo-random generators.
//
// Each generator (class random.Random, final) is a 32-bit Mersenne Twister
// (MT19937) of its own; generators never share state, and one seeded or
// re-seeded with the same seed repeats the same draws.
//
// Globals, read-only, in declaration order: the function create and the
// class Random. Methods of Random, each a BuiltinFunction named
// "random.<method>" (the name error messages show):
//   create()                       a generator seeded from the clock
//   create(int seed)               seeded with seed >= 1
//   init() / init(int seed)        re-seeds the receiver (any seed); nil
//   next()                         double in [0, 1)
//   next(int n)                    int in [0, n)
//   next(int a, int b)             int in [a, b) (a when a == b)
//   nextUniform(a, b)              double a + u * (b - a), two numbers
//   nextNormal() / (mean, dev)     normal draw
//   nextLogNormal() / (mean, dev)  exp of a normal draw
// "int" accepts a bool as 0 or 1; a number is an int, a bool or a double.
// create, init, next, nextNormal and nextLogNormal choose their form by the
// argument count and tags and raise the no-overload error when none fits;
// nextUniform raises the standard argument-count and argument-type errors
// (argument #1 examined first). The receiver is checked after the
// arguments. Every check happens before a word is drawn, so a failed call
// leaves the sequence where it was.
#pragma once

#include <cstdint>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;
class VModeler;

inline constexpr const char* kSeedMessage = "The seed must be a strictly positive integer";
inline constexpr const char* kRangeOrderMessage =
    "The first argument must be less than or equals to the second.";
inline constexpr const char* kDeviationMessage = "The deviation must be a strictly positive number";

// One generator: its class and count, the 624 state words and the index of
// the next word to temper (624 or more: regenerate the state first).
class VRandom final : public Reference {
public:
  static constexpr int kStateWords = 624;

  // A generator of class `randomClass` (counted), seeded with 5489 until
  // seeded otherwise. Count 0.
  explicit VRandom(VClass* randomClass) noexcept;
  ~VRandom();
  // The class's destroy operation: drops the class reference, frees the object.
  static void destroyVRandom(Reference* object);

  // mt[0] = the low 32 bits of seed % 4294967295 (a signed remainder: it has
  // the sign of the seed), then mt[i] = 1812433253 * (mt[i-1] ^ (mt[i-1] >> 30))
  // + i; the next draw regenerates the state.
  void seed(std::int64_t seed) noexcept;
  // As seed, with mt[0] the low 32 bits of the monotonic clock in nanoseconds.
  void seedFromClock() noexcept;
  // The seeding with mt[0] = `word` exactly.
  void seedWord(std::uint32_t word) noexcept;

  // The next tempered 32-bit word.
  std::uint32_t nextWord() noexcept;
  // A double in [0, 1) of 53 bits from two words: (a >> 5, b >> 6).
  double nextUnit() noexcept;
  // An int in [a, b) (a when a == b). Throws ModelerError kRangeOrderMessage
  // when a > b, before drawing. The width b - a is formed in unsigned 64-bit
  // arithmetic, so ranges wider than the signed span stay within [a, b).
  std::int64_t nextIntInRange(std::int64_t a, std::int64_t b);
  // u * (b - a) + a. Throws ModelerError kRangeOrderMessage when b < a or a
  // bound is NaN, before drawing.
  double nextUniform(double a, double b);
  // A normal draw by the ratio of uniforms (four words per attempt).
  double nextGaussian(double mean, double deviation) noexcept;
  // nextGaussian, and exp of it, after checking deviation > 0 (ModelerError
  // kDeviationMessage otherwise, also for NaN).
  double nextNormalChecked(double mean, double deviation);
  double nextLogNormalChecked(double mean, double deviation);

  // The state words and position, for inspection.
  const std::uint32_t* state() const noexcept { return state_; }
  std::int32_t position() const noexcept { return position_; }

private:
  void regenerate() noexcept;

  std::uint32_t state_[kStateWords];
  std::int32_t position_ = kStateWords;
};

class RandomModule final : public VModule {
public:
  // The module "random": the function create, then the class Random with its
  // five methods. Count 0: the module registry takes the first reference.
  explicit RandomModule(VModeler& modeler);
  ~RandomModule() override;

  VClass& randomClass() const noexcept { return *randomClass_; }

  // New generators (count 0): seeded from the clock, or with `seed`, which
  // must be at least 1 (ModelerError kSeedMessage otherwise).
  VRandom* createFromClock() const;
  VRandom* createSeeded(std::int64_t seed) const;

private:
  RefPtr<VClass> randomClass_;
};

// The modeler's module "random", made through the builtin-module registry on
// first use.
RandomModule& getRandomModule(VModeler& modeler);

}  // namespace vorlan
