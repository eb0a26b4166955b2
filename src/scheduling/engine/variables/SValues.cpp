/*
 * Writes engine values and ranges as text, the range forms being built from the single-value
 * forms.
 */
#include "scheduling/engine/variables/SValues.h"

#include <sstream>

namespace vorlan {

std::string formatValue(std::int64_t v) {
  constexpr std::int64_t kNear = 10;
  // Subtracting from the constant rather than adding to v avoids overflow. INT64_MAX - 9 prints
  // "+oo-9", while INT64_MAX - 10 prints in decimal.
  if (v > kSPlusInf - kNear) {
    std::string text = "+oo";
    if (v < kSPlusInf) text += "-" + std::to_string(kSPlusInf - v);
    return text;
  }
  if (v < kSMinusInf + kNear) {
    std::string text = "-oo";
    if (v > kSMinusInf) text += "+" + std::to_string(v - kSMinusInf);
    return text;
  }
  return std::to_string(v);
}

std::string formatFloatValue(double v) {
  if (approxEqual(v, -kSInf, 1e-6)) return "-oo";
  if (approxEqual(v, kSInf, 1e-6)) return "+oo";
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string formatRange(std::int64_t min, std::int64_t max) {
  // Emptiness is not tested, so the empty range [1, -1] prints "1..-1".
  if (min == max) return formatValue(min);
  return formatValue(min) + ".." + formatValue(max);
}

std::string formatFloatRange(double min, double max) {
  if (min == max) return formatFloatValue(min);
  return formatFloatValue(min) + ".." + formatFloatValue(max);
}

}  // namespace vorlan
