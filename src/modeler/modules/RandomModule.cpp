/*
 * Runs the script module "random", whose generators each hold their own Mersenne Twister (MT19937)
 * state. A script call lands in an entry function, which picks a form by argument count and kind,
 * then checks the receiver and calls the generator. All number kinds draw on one stream of 32-bit
 * words: nextWord feeds nextUnit, and the integer, uniform and normal draws are built on that. So
 * the results after a seeding depend on the order and kind of the calls made, and changing how
 * many words a method draws shifts all later results.
 */
#include "modeler/modules/RandomModule.h"

#include <chrono>
#include <cmath>
#include <cstddef>

#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

constexpr int kRandomShift = 397;  // the middle word of the recurrence
// These two masks splice the top bit of one state word onto the low 31 bits of the next.
constexpr std::uint32_t kRandomUpper = 0x80000000u;
constexpr std::uint32_t kRandomLower = 0x7FFFFFFFu;
constexpr std::uint32_t kRandomMatrix = 0x9908B0DFu;
constexpr std::uint32_t kRandomDefaultSeed = 5489u;
// Seeds are reduced modulo 2^32 - 1 (not 2^32).
constexpr std::int64_t kRandomSeedModulus = 4294967295;
// The ratio-of-uniforms constant 4 exp(-1/2) / sqrt(2), as the generator
// has always used it.
constexpr double kRandomRatioConstant = 1.71552776992;

// One step of the recurrence on a spliced word: shift right, then mix in the matrix constant only
// if the bit shifted out was 1. For y = 2 the result is 1; for y = 3 it is 1 ^ kRandomMatrix.
std::uint32_t randomTwist(std::uint32_t y) noexcept {
  return (y >> 1) ^ ((y & 1u) != 0 ? kRandomMatrix : 0u);
}

// The monotonic clock in nanoseconds.
std::uint64_t randomClockNanoseconds() noexcept {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// The casts are unchecked: this holds only for functions registered by RandomModule, as all
// entries here are.
const RandomModule& randomModuleOf(Reference* function) {
  return static_cast<const RandomModule&>(static_cast<BuiltinFunction*>(function)->module());
}

const BuiltinFunction& randomFunction(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

// Never returns, so an entry that ends here needs no value in *out.
[[noreturn]] void randomNoOverload(Reference* function, const Value* arguments,
                                   std::int64_t count) {
  throwNoOverload(randomFunction(function).name()->view(), arguments,
                  static_cast<std::size_t>(count));
}

bool randomIsNumber(const Value& v) noexcept { return v.isIntegerKind() || v.isDouble(); }

// Call only after randomIsNumber has accepted the value, since whatever is not a double is read as
// an integer. Integers beyond 2^53 may be rounded.
double randomNumber(const Value& v) noexcept {
  return v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt());
}

// The receiver of a method, once its arguments passed.
VRandom& randomSelf(Reference* function, const Value* arguments) {
  return *static_cast<VRandom*>(checkSelfClass(randomFunction(function), arguments,
                                               &randomModuleOf(function).randomClass()));
}

// create() or create(int seed).
void randomCreateEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const RandomModule& module = randomModuleOf(function);
  if (count == 0) {
    *out = Value::fromReference(module.createFromClock());
    return;
  }
  if (count == 1 && arguments[0].isIntegerKind()) {
    *out = Value::fromReference(module.createSeeded(arguments[0].asInt()));
    return;
  }
  randomNoOverload(function, arguments, count);
}

// init() or init(int seed).
void randomInitEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  if (count == 0) {
    randomSelf(function, arguments).seedFromClock();
  } else if (count == 1 && arguments[0].isIntegerKind()) {
    randomSelf(function, arguments).seed(arguments[0].asInt());
  } else {
    randomNoOverload(function, arguments, count);
  }
  *out = Value::nil();
}

// next(), next(int n) or next(int a, int b).
void randomNextEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // The argument count also decides the result type: no arguments give a double in [0, 1), one or
  // two integers give an integer.
  if (count == 0) {
    *out = Value::fromDouble(randomSelf(function, arguments).nextUnit());
    return;
  }
  if (count == 1 && arguments[0].isIntegerKind()) {
    *out = Value::fromInt(randomSelf(function, arguments).nextIntInRange(0, arguments[0].asInt()));
    return;
  }
  if (count == 2 && arguments[0].isIntegerKind() && arguments[1].isIntegerKind()) {
    *out = Value::fromInt(randomSelf(function, arguments)
                              .nextIntInRange(arguments[0].asInt(), arguments[1].asInt()));
    return;
  }
  randomNoOverload(function, arguments, count);
}

// nextUniform(a, b): a single form, checked argument by argument.
void randomNextUniformEntry(Value* out, Reference* function, Value* arguments,
                            std::int64_t count) {
  checkArgumentCount(2, count);
  // The second argument is converted before the first, so a failure there is met first.
  const double b = argAsDouble(arguments, 1);
  const double a = argAsDouble(arguments, 0);
  *out = Value::fromDouble(randomSelf(function, arguments).nextUniform(a, b));
}

// nextNormal() or nextNormal(mean, deviation).
void randomNextNormalEntry(Value* out, Reference* function, Value* arguments,
                           std::int64_t count) {
  if (count == 0) {
    *out = Value::fromDouble(randomSelf(function, arguments).nextGaussian(0.0, 1.0));
    return;
  }
  // Integers and doubles may be mixed here; a single argument matches no form.
  if (count == 2 && randomIsNumber(arguments[0]) && randomIsNumber(arguments[1])) {
    *out = Value::fromDouble(randomSelf(function, arguments)
                                 .nextNormalChecked(randomNumber(arguments[0]),
                                                    randomNumber(arguments[1])));
    return;
  }
  randomNoOverload(function, arguments, count);
}

// nextLogNormal() or nextLogNormal(mean, deviation).
void randomNextLogNormalEntry(Value* out, Reference* function, Value* arguments,
                              std::int64_t count) {
  if (count == 0) {
    *out = Value::fromDouble(std::exp(randomSelf(function, arguments).nextGaussian(0.0, 1.0)));
    return;
  }
  if (count == 2 && randomIsNumber(arguments[0]) && randomIsNumber(arguments[1])) {
    *out = Value::fromDouble(randomSelf(function, arguments)
                                 .nextLogNormalChecked(randomNumber(arguments[0]),
                                                       randomNumber(arguments[1])));
    return;
  }
  randomNoOverload(function, arguments, count);
}

}  // namespace

// ---- The generator -------------------------------------------------------------

VRandom::VRandom(VClass* randomClass) noexcept : Reference(randomClass) {
  // Each generator holds its own reference to its class, released in the destructor, so the class
  // outlives the module's reference while generators remain.
  randomClass->retain();
  seedWord(kRandomDefaultSeed);
}

VRandom::~VRandom() { vclass()->release(); }

void VRandom::destroyVRandom(Reference* object) { delete static_cast<VRandom*>(object); }

// Seeds that differ by the modulus give the same sequence: 4294967296 % 4294967295 is 1, the same
// as seed 1.
void VRandom::seed(std::int64_t seed) noexcept {
  seedWord(static_cast<std::uint32_t>(seed % kRandomSeedModulus));
}

void VRandom::seedFromClock() noexcept {
  // The cast keeps the low 32 bits, the part of the clock that changes fastest.
  seedWord(static_cast<std::uint32_t>(randomClockNanoseconds()));
}

// Spreads one word over the whole state. Adding the index keeps the state from being all zero even
// for word 0, where state_[1] becomes 1.
void VRandom::seedWord(std::uint32_t word) noexcept {
  state_[0] = word;
  for (int i = 1; i < kStateWords; ++i) {
    const std::uint32_t previous = state_[i - 1];
    state_[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<std::uint32_t>(i);
  }
  // Marks the state as used up, so the next draw regenerates first and the raw seeding words are
  // never handed out.
  position_ = kStateWords;
}

// Replaces the whole state in place. The loop is split so that the index k + 397 wraps around
// without a modulo; the order matters because later words read ones already replaced.
void VRandom::regenerate() noexcept {
  constexpr int kFirst = kStateWords - kRandomShift;  // 227
  int k = 0;
  for (; k < kFirst; ++k) {
    const std::uint32_t y = (state_[k] & kRandomUpper) | (state_[k + 1] & kRandomLower);
    state_[k] = state_[k + kRandomShift] ^ randomTwist(y);
  }
  // From k = 227 on, the middle word is k - 227, which already holds its new value.
  for (; k < kStateWords - 1; ++k) {
    const std::uint32_t y = (state_[k] & kRandomUpper) | (state_[k + 1] & kRandomLower);
    state_[k] = state_[k - kFirst] ^ randomTwist(y);
  }
  // The last word pairs with state_[0], also new by now, to close the circle.
  const std::uint32_t y = (state_[kStateWords - 1] & kRandomUpper) | (state_[0] & kRandomLower);
  state_[kStateWords - 1] = state_[kRandomShift - 1] ^ randomTwist(y);
  position_ = 0;
}

std::uint32_t VRandom::nextWord() noexcept {
  if (position_ >= kStateWords) regenerate();
  std::uint32_t y = state_[position_++];
  // The tempering works on a copy; writing it back to state_ would change the sequence.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// Joins 27 and 26 random bits into a 53-bit integer and divides by 2^53, so the result is a
// multiple of 2^-53, may be 0 and is never 1. Two words are used per call, the high part first.
double VRandom::nextUnit() noexcept {
  const std::uint32_t a = nextWord() >> 5;
  const std::uint32_t b = nextWord() >> 6;
  return (a * 67108864.0 + b) / 9007199254740992.0;
}

std::int64_t VRandom::nextIntInRange(std::int64_t a, std::int64_t b) {
  if (a > b) throw ModelerError(kRangeOrderMessage);
  // Drawn before the width test, so an empty range advances the stream like any other.
  const double u = nextUnit();
  // In unsigned arithmetic the width of every range fits, including those
  // wider than the signed span, and a + offset wraps back into [a, b).
  const std::uint64_t width = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  if (width == 0) return a;
  // u * width < 2^64 for every u < 1, so the truncation fits. The rounding of
  // a wide width to a double may reach the width itself: keep below it.
  std::uint64_t offset = static_cast<std::uint64_t>(u * static_cast<double>(width));
  if (offset >= width) offset = width - 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + offset);
}

double VRandom::nextUniform(double a, double b) {
  if (!(a <= b)) throw ModelerError(kRangeOrderMessage);  // NaN bounds fail too
  const double u = nextUnit();
  return u * (b - a) + a;
}

// Samples by rejection, so the number of words used varies from call to call. No spare value is
// kept between calls, and reseeding therefore resets everything.
double VRandom::nextGaussian(double mean, double deviation) noexcept {
  double z = 0.0;
  for (;;) {
    const double u1 = nextUnit();
    // Moves the draw from [0, 1) to (0, 1], which keeps the division and the logarithm below
    // finite.
    const double u2 = 1.0 - nextUnit();
    z = (u1 - 0.5) * kRandomRatioConstant / u2;
    const double zz = z * z / 4.0;
    // Accepts or retries. With u1 = 0.75, u2 = 0.5, z is about 0.858 and zz 0.184, below -log(0.5)
    // = 0.693: accepted. With u1 = 0.95, u2 = 0.9, z is the same but -log(0.9) is 0.105: rejected.
    if (-std::log(u2) >= zz) break;
  }
  return z * deviation + mean;
}

double VRandom::nextNormalChecked(double mean, double deviation) {
  // Written as a negation so that NaN is refused along with zero and negative deviations.
  if (!(deviation > 0.0)) throw ModelerError(kDeviationMessage);
  return nextGaussian(mean, deviation);
}

// The mean and deviation are those of the logarithm, not of the result; a large mean can overflow
// to infinity.
double VRandom::nextLogNormalChecked(double mean, double deviation) {
  if (!(deviation > 0.0)) throw ModelerError(kDeviationMessage);
  return std::exp(nextGaussian(mean, deviation));
}

// ---- The module ----------------------------------------------------------------

RandomModule::RandomModule(VModeler& modeler) : VModule(modeler, "random") {
  registerModuleFunction(*this, "create", &randomCreateEntry);
  randomClass_ = createBuiltinClass(*this, "Random", &VRandom::destroyVRandom, true);
  CoreModule& core = modeler.coreModule();
  core.registerBuiltinMethod(*randomClass_, "init", &randomInitEntry);
  core.registerBuiltinMethod(*randomClass_, "next", &randomNextEntry);
  core.registerBuiltinMethod(*randomClass_, "nextNormal", &randomNextNormalEntry);
  core.registerBuiltinMethod(*randomClass_, "nextLogNormal", &randomNextLogNormalEntry);
  core.registerBuiltinMethod(*randomClass_, "nextUniform", &randomNextUniformEntry);
}

RandomModule::~RandomModule() {
  // The class goes before the module part that declared it.
  randomClass_.reset();
}

VRandom* RandomModule::createFromClock() const {
  auto* generator = new VRandom(randomClass_.get());
  generator->seedFromClock();
  return generator;
}

VRandom* RandomModule::createSeeded(std::int64_t seed) const {
  // Checked before the allocation, so a refused seed leaves nothing to free.
  if (seed < 1) throw ModelerError(kSeedMessage);
  auto* generator = new VRandom(randomClass_.get());
  generator->seed(seed);
  return generator;
}

// The cast relies on the name "random" being the one the constructor passes to VModule.
RandomModule& getRandomModule(VModeler& modeler) {
  return static_cast<RandomModule&>(modeler.getBuiltinModule("random"));
}

}  // namespace vorlan
