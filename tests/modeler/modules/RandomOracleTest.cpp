// The generators against two independent implementations of MT19937: the
// standard library's std::mt19937 for the words and the unit doubles, and
// Python's random module (a C implementation of its own) put into the state
// our seeding makes, for unit doubles, integers in ranges and normal draws.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/LibraryModuleTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/RandomModule.h"

namespace vorlan {
namespace random_oracle_test {

using library_module_test::doubleText;

// The seeds of the comparisons: fixed ones, then random ones of a fixed
// generator, negatives and those beyond 32 bits included.
std::vector<std::int64_t> oracleSeeds() {
  std::vector<std::int64_t> seeds = {1, 42, 5489, 4294967294, 4294967295, 4294967296,
                                     0, -1, -42, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
  std::mt19937_64 pick(20261229);
  for (int i = 0; i < 40; ++i) seeds.push_back(static_cast<std::int64_t>(pick()));
  for (int i = 0; i < 20; ++i) seeds.push_back(static_cast<std::int64_t>(pick() % 100000));
  return seeds;
}

// The word a seed puts into mt[0]: the signed remainder by 2^32 - 1.
std::uint32_t firstWord(std::int64_t seed) {
  return static_cast<std::uint32_t>(seed % 4294967295LL);
}

class RandomOracleTest : public ::testing::Test {
protected:
  RandomOracleTest() : random(getRandomModule(modeler)) {}

  RefPtr<VRandom> generator(std::int64_t seed) {
    RefPtr<VRandom> r(new VRandom(&random.randomClass()));
    r->seed(seed);
    return r;
  }

  VModeler modeler;
  RandomModule& random;
};

// 2,000 words per seed cross three regenerations of the state.
TEST_F(RandomOracleTest, WordsAndUnitDoublesAgreeWithStdMt19937) {
  for (const std::int64_t seed : oracleSeeds()) {
    const RefPtr<VRandom> ours = generator(seed);
    std::mt19937 reference(firstWord(seed));
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(ours->nextWord(), reference()) << "seed " << seed << ", word " << i;
    }
    for (int i = 0; i < 500; ++i) {
      const std::uint32_t a = reference() >> 5;
      const std::uint32_t b = reference() >> 6;
      const double expected = (a * 67108864.0 + b) / 9007199254740992.0;
      ASSERT_EQ(ours->nextUnit(), expected) << "seed " << seed << ", unit " << i;
    }
  }
}

constexpr std::string_view kOracleScript = R"PY(
import math, random, sys

def first_word(seed):
    r = abs(seed) % 4294967295
    return (-r if seed < 0 else r) & 0xFFFFFFFF

def seeded(seed):
    mt = [first_word(seed)]
    for i in range(1, 624):
        mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
    g = random.Random()
    g.setstate((3, tuple(mt) + (624,), None))
    return g

def in_range(g, a, b):
    u = g.random()
    return a + int(u * float(b - a))

def gauss(g, mean, deviation):
    while True:
        u1 = g.random()
        u2 = 1.0 - g.random()
        z = (u1 - 0.5) * 1.71552776992 / u2
        zz = z * z / 4.0
        if -math.log(u2) >= zz:
            break
    return z * deviation + mean

with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:
    for line in f:
        seed, a, b, mean, deviation = line.split()
        seed, a, b = int(seed), int(a), int(b)
        mean, deviation = float(mean), float(deviation)
        g = seeded(seed)
        values = [repr(g.random()) for _ in range(20)]
        values += [str(in_range(g, a, b)) for _ in range(20)]
        values += [repr(gauss(g, mean, deviation)) for _ in range(20)]
        values += [repr(math.exp(gauss(g, mean, deviation))) for _ in range(5)]
        out.write(' '.join(values) + '\n')
)PY";

// The same draws by our generator, in the script's order and form.
std::string ourLine(VRandom& r, std::int64_t a, std::int64_t b, double mean, double deviation) {
  std::string line;
  const auto add = [&](const std::string& v) {
    if (!line.empty()) line += ' ';
    line += v;
  };
  for (int i = 0; i < 20; ++i) add(doubleText(r.nextUnit()));
  for (int i = 0; i < 20; ++i) add(std::to_string(r.nextIntInRange(a, b)));
  for (int i = 0; i < 20; ++i) add(doubleText(r.nextNormalChecked(mean, deviation)));
  for (int i = 0; i < 5; ++i) add(doubleText(r.nextLogNormalChecked(mean, deviation)));
  return line;
}

// Python's repr of a double is the shortest text that reads back, as
// std::to_chars gives, except that it keeps ".0" and writes exponents as
// "e-05": both sides are compared as parsed doubles.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST_F(RandomOracleTest, DrawsAgreeWithPythonsMersenneTwister) {
  if (std::system("python3 -c 'import random' >/dev/null 2>&1") != 0) {
    FAIL() << "python3 with its random module is needed as the oracle";
  }
  module_test::TemporaryDirectory dir("random-oracle");
  ASSERT_TRUE(dir.made());
  const std::string script = dir.path("oracle.py");
  const std::string input = dir.path("cases.txt");
  const std::string output = dir.path("draws.txt");
  module_test::writeFile(script, kOracleScript);

  struct OracleCase {
    std::int64_t seed;
    std::int64_t a;
    std::int64_t b;
    double mean;
    double deviation;
  };
  std::vector<OracleCase> cases;
  std::mt19937_64 pick(87119);
  const std::vector<std::int64_t> seeds = oracleSeeds();
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::int64_t span = std::int64_t{1} << (pick() % 62);
    const std::int64_t a = static_cast<std::int64_t>(pick() % 2001) - 1000;
    cases.push_back({seeds[i], a, a + static_cast<std::int64_t>(pick() % static_cast<std::uint64_t>(span)),
                     static_cast<double>(static_cast<std::int64_t>(pick() % 201) - 100) / 4.0,
                     0.25 + static_cast<double>(pick() % 40) / 8.0});
  }
  std::ostringstream text;
  for (const OracleCase& c : cases) {
    text << c.seed << ' ' << c.a << ' ' << c.b << ' ' << doubleText(c.mean) << ' '
         << doubleText(c.deviation) << '\n';
  }
  module_test::writeFile(input, text.str());
  const std::string command =
      "timeout 120 python3 '" + script + "' '" + input + "' '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::istringstream expected(module_test::readFile(output));
  for (const OracleCase& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line)) << "python3 gave too few lines";
    const RefPtr<VRandom> r = generator(c.seed);
    const std::vector<std::string> theirs = words(line);
    const std::vector<std::string> ours = words(ourLine(*r, c.a, c.b, c.mean, c.deviation));
    ASSERT_EQ(theirs.size(), ours.size()) << "seed " << c.seed;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // Draws 20 to 39 are integers, compared as texts; the rest doubles.
      const bool integer = i >= 20 && i < 40;
      EXPECT_TRUE(integer ? ours[i] == theirs[i]
                          : std::strtod(ours[i].c_str(), nullptr) ==
                                std::strtod(theirs[i].c_str(), nullptr))
          << "seed " << c.seed << ", range [" << c.a << ", " << c.b << "), mean "
          << doubleText(c.mean) << ", deviation " << doubleText(c.deviation) << ", draw " << i
          << ": ours " << ours[i] << ", python " << theirs[i];
    }
  }
}

}  // namespace random_oracle_test
}  // namespace vorlan
