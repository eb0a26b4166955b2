#include "localsearch/moves/Move.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

namespace {

// x clamped to [lower, upper]; a NaN x stays NaN.
double clamp(double x, double lower, double upper) {
  if (x < lower) return lower;
  if (x > upper) return upper;
  return x;
}

// min and max that answer NaN when either operand is NaN.
double minOrNaN(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (b < a ? b : a); }
double maxOrNaN(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (b > a ? b : a); }

// x truncated toward zero through the integer value space and back.
double truncateToInteger(double x) { return int64ToDouble(toInt64Saturated(x)); }

bool isScalarNode(const KernelDag& kernel, NodeIndex node) { return kernel.valueClass[node] == 0; }

// The high word of the 128-bit product a * b.
std::uint64_t multiplyHigh(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xffffffffu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xffffffffu;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xffffffffu) + (lowHigh & 0xffffffffu);
  return aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32);
}

// A uniform offset in [0, width] (width + 1 values, computed without
// overflow). Fewer than 2^32 values take one generator step (none for a
// single value); wider ranges draw 64 bits from two steps, high word first,
// and map them by a multiply-shift like the 32-bit draw.
std::uint64_t drawOffset(RandomGenerator& random, std::uint64_t width) {
  if (width < 0xffffffffu) return random.below(static_cast<std::uint32_t>(width + 1));
  const std::uint64_t high = random.next();
  const std::uint64_t bits = (high << 32) | random.next();
  if (width == ~std::uint64_t{0}) return bits;  // every 64-bit offset
  return multiplyHigh(width + 1, bits);
}

}  // namespace

Move::Move(int initialRate, Dag* dag, RandomGenerator* random, bool flag)
    : dag_(dag), random_(random), statistics_(static_cast<std::uint32_t>(initialRate)), negatedFlag_(!flag) {
  statistics_.resetPeriod();
}

void Move::onOutcome(MoveOutcome outcome, bool record) {
  if (record) statistics_.record(outcome);
  if (discardsChange(outcome)) {
    dag_->rollback();
  } else if (keepsChange(outcome)) {
    dag_->commit();
  }
}

void Move::printStatistics(std::ostream& os) {
  const MoveCounters& period = statistics_.period;
  os << "Move :" << name_ << '\n';
  os << "NbImprovements : " << period.improved << '\n';
  os << "NbAccepted : " << period.accepted << '\n';
  os << "NbRejected : " << period.rejected << '\n';
  os << "NbInfeasibles : " << period.infeasible << '\n';
  os << "NbAttempted : " << period.attempts << '\n';
  os.flush();
}

void Move::flipBoolean(NodeIndex decision) {
  const KernelDag& kernel = dag_->kernel();
  if (kernel.minBound[decision] == kernel.maxBound[decision]) return;
  ValuePair& pair = dag_->values(decision);
  const double flipped = 1 - pair.tValue;
  if (flipped == pair.tValue) return;
  pair.tValue = flipped;
  dag_->commitEngine().markModified(*dag_, decision);
}

void Move::setValue(NodeIndex decision, double x) {
  const KernelDag& kernel = dag_->kernel();
  if (!isScalarNode(kernel, decision)) return;
  const std::uint8_t type = kernel.valueType[decision];
  if (type == KernelDag::kFloatType) {
    dag_->commitEngine().setDecisionValue(*dag_, decision,
                                          clamp(x, kernel.minBound[decision], kernel.maxBound[decision]));
    return;
  }
  const double value = type == KernelDag::kBooleanType
                           ? clamp(truncateToInteger(x), 0, 1)
                           : clamp(truncateToInteger(x), kernel.minBound[decision], kernel.maxBound[decision]);
  ValuePair& pair = dag_->values(decision);
  if (value == pair.tValue) return;  // a NaN on either side differs
  pair.tValue = value;
  dag_->commitEngine().markModified(*dag_, decision);
}

void Move::randomizeValue(NodeIndex decision, double ratio) {
  const KernelDag& kernel = dag_->kernel();
  if (kernel.priority[decision] > dag_->optimizedPriority() || !isScalarNode(kernel, decision)) return;
  const double lower = kernel.minBound[decision];
  const double upper = kernel.maxBound[decision];
  switch (kernel.valueType[decision]) {
    case KernelDag::kBooleanType:
      flipBoolean(decision);
      return;
    case KernelDag::kFloatType: {
      const double width = upper - lower;
      if (std::isinf(width)) {
        perturbFloat(decision, 1.0);
        return;
      }
      const double committed = dag_->value(decision);
      const double hi = minOrNaN(committed + width * ratio, upper);
      const double lo = maxOrNaN(committed - width * ratio, lower);
      const auto u = static_cast<float>(random_->uniform(0.0, 1.0));
      dag_->commitEngine().setDecisionValue(*dag_, decision, lo + u * (hi - lo));
      return;
    }
    default: {
      const std::int64_t lo = toInt64Saturated(lower);
      const std::int64_t hi = toInt64Saturated(upper);
      // The width in unsigned 64 bits: hi - lo overflows int64 for wide domains.
      const std::uint64_t offset =
          hi > lo ? drawOffset(*random_, static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo)) : 0;
      dag_->setScalarValue(decision, int64ToDouble(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset)));
      return;
    }
  }
}

void Move::perturbFloat(NodeIndex decision, double scale) {
  const KernelDag& kernel = dag_->kernel();
  if (!isScalarNode(kernel, decision) || kernel.valueType[decision] != KernelDag::kFloatType) {
    // A float step would leave a boolean or integer decision's value type.
    randomizeValue(decision, 1.0);
    return;
  }
  const double lower = kernel.minBound[decision];
  const double upper = kernel.maxBound[decision];
  const double width = (upper - lower) * scale;
  const double g = random_->normal();
  double x = dag_->value(decision) + (std::isinf(width) ? g * scale : g * (width / 4));
  if (!(x > lower)) x = lower;
  if (x > upper) x = upper;
  dag_->commitEngine().setDecisionValue(*dag_, decision, x);
}

std::string makeMoveName(unsigned k, const std::string& base) { return std::to_string(k) + "-" + base; }

std::string makeMoveNameWithParam(unsigned k, double x, const std::string& base) {
  std::ostringstream os;
  os << k << '-' << x << '-' << base;
  return os.str();
}

}  // namespace vorlan
