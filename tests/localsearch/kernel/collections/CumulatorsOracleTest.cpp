// Random additions and removals against a fold from scratch of the terms
// that remain. The owner's rule is followed: a record that is not trusted
// after an update is reset and refolded. With integer terms (and products
// of small integers) every cumulator must give the fold's value bit for
// bit; with arbitrary doubles, the double sum must do so whenever the
// fold from scratch is itself trusted.
#include "localsearch/kernel/collections/Cumulators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::cumulators_oracle_test {

bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

std::string termsText(const std::vector<double>& terms) {
  std::ostringstream os;
  os.precision(17);
  os << "{";
  for (std::size_t i = 0; i < terms.size(); ++i) os << (i ? ", " : "") << terms[i];
  os << "}";
  return os.str();
}

template <class C>
C foldAll(const std::vector<double>& terms) {
  C c;
  c.reset();
  for (double y : terms) c.add(y);
  return c;
}

// Drives one cumulator through `steps` random moves. A move adds a few
// terms drawn by `draw`, then removes a few present ones (additions before
// removals, as the nodes do), then either commits or rolls back. `check`
// decides whether a value must match the fold (given the fold's record).
template <class C, class Draw, class Check>
void runOracle(std::uint32_t seed, int steps, Draw draw, Check mustMatch) {
  std::mt19937 rng(seed);
  std::vector<double> committedTerms;
  C committed = foldAll<C>(committedTerms);
  for (int step = 0; step < steps; ++step) {
    std::vector<double> terms = committedTerms;
    C tentative = committed;
    std::ostringstream log;
    log.precision(17);
    const int nbAdd = static_cast<int>(rng() % 4);
    for (int i = 0; i < nbAdd; ++i) {
      const double y = draw(rng);
      terms.push_back(y);
      tentative.add(y);
      log << "+" << y << " ";
    }
    const int nbRemove = terms.empty() ? 0 : static_cast<int>(rng() % 4);
    for (int i = 0; i < nbRemove && !terms.empty(); ++i) {
      const std::size_t at = rng() % terms.size();
      const double y = terms[at];
      terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(at));
      tentative.remove(y);
      log << "-" << y << " ";
    }
    if (!tentative.isTrusted()) tentative = foldAll<C>(terms);
    const C reference = foldAll<C>(terms);
    if (mustMatch(reference)) {
      ASSERT_TRUE(sameBits(tentative.value(), reference.value()))
          << "seed " << seed << " step " << step << ": from " << termsText(committedTerms) << " by " << log.str()
          << "gives " << tentative.value() << ", the fold of " << termsText(terms) << " gives " << reference.value();
    }
    if (rng() % 3 != 0) {
      committed = tentative;
      committedTerms = terms;
    }
  }
}

// Small integers with undefined, infinite and zero terms now and then.
struct IntegerTerms {
  double operator()(std::mt19937& rng) const {
    const std::uint32_t r = rng() % 40;
    if (r == 0) return std::nan("");
    if (r == 1) return std::numeric_limits<double>::infinity();
    if (r == 2) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<int>(rng() % 11) - 5);
  }
};

// Factors whose products stay exact: -3 .. 3 and zeros, rarely NaN.
struct SmallFactors {
  double operator()(std::mt19937& rng) const {
    if (rng() % 50 == 0) return std::nan("");
    return static_cast<double>(static_cast<int>(rng() % 7) - 3);
  }
};

// Logical terms: 0, 1, -0, 2, 0.5 and NaN.
struct LogicalTerms {
  double operator()(std::mt19937& rng) const {
    static const double values[] = {0.0, 1.0, 1.0, -0.0, 2.0, 0.5, std::nan("")};
    return values[rng() % 7];
  }
};

// Extremes see signed zeros next to small integers.
struct ExtremeTerms {
  double operator()(std::mt19937& rng) const {
    const std::uint32_t r = rng() % 30;
    if (r == 0) return std::nan("");
    if (r < 4) return 0.0;
    if (r < 7) return -0.0;
    return static_cast<double>(static_cast<int>(rng() % 9) - 4);
  }
};

// Integers around 2^53, so that partial sums round.
struct HugeIntegers {
  double operator()(std::mt19937& rng) const {
    const double base = rng() % 2 == 0 ? 9007199254740992.0 : -9007199254740992.0;
    return rng() % 3 == 0 ? base + static_cast<double>(2 * (rng() % 4)) : static_cast<double>(rng() % 5);
  }
};

// Arbitrary doubles of mixed magnitude.
struct MixedDoubles {
  double operator()(std::mt19937& rng) const {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return std::ldexp(u(rng), static_cast<int>(rng() % 60) - 30);
  }
};

constexpr int kSteps = 3000;
const auto kAlways = [](const auto&) { return true; };

TEST(CumulatorsOracleTest, IntegerTermsMatchTheFoldBitForBit) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    runOracle<SumCumulator<long long>>(seed, kSteps, IntegerTerms{}, kAlways);
    runOracle<SumCumulator<double>>(seed, kSteps, IntegerTerms{}, kAlways);
    runOracle<ProductIncrementalCumulator>(seed, kSteps, SmallFactors{}, kAlways);
    runOracle<MinCumulator>(seed, kSteps, ExtremeTerms{}, kAlways);
    runOracle<MaxCumulator>(seed, kSteps, ExtremeTerms{}, kAlways);
    runOracle<AndCumulator>(seed, kSteps, LogicalTerms{}, kAlways);
    runOracle<OrCumulator>(seed, kSteps, LogicalTerms{}, kAlways);
    runOracle<XorCumulator>(seed, kSteps, LogicalTerms{}, kAlways);
  }
}

TEST(CumulatorsOracleTest, IntegerSumsPastTwoToTheFiftyThreeMatchTheFold) {
  for (std::uint32_t seed = 11; seed <= 16; ++seed) {
    runOracle<SumCumulator<long long>>(seed, kSteps, HugeIntegers{}, kAlways);
  }
}

TEST(CumulatorsOracleTest, DoubleSumsMatchATrustedFold) {
  for (std::uint32_t seed = 21; seed <= 26; ++seed) {
    runOracle<SumCumulator<double>>(seed, kSteps, MixedDoubles{},
                                    [](const SumCumulator<double>& fold) { return fold.isTrusted(); });
  }
}

}  // namespace vorlan::cumulators_oracle_test
