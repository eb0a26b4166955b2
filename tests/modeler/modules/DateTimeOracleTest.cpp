// Python's datetime module as the independent calendar: seeded random date
// additions, epoch conversions and day-of-week and day-of-year answers are
// computed by our values and by Python, and the answers must agree line by
// line. Every failure prints the case that produced it.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "modeler/modules/DateTimeFormat.h"
#include "modeler/modules/DateTimeValues.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace datetime_oracle_test {

using module_test::readFile;
using module_test::writeFile;

constexpr int kCases = 10000;
constexpr std::uint64_t kSeed = 20240305;

// Each input line is one case; the script answers each with one line:
//   add Y M D h m s ms unit n   the sum as "YYYY-MM-DD hh:mm:ss.fff", or
//                               "out" when the year leaves 1400..9999
//   epoch n                     1970-01-01 plus n seconds, the same way
//   epochms n                   1970-01-01 plus n milliseconds
//   since Y M D h m s ms        whole seconds and milliseconds since the
//                               epoch, truncated toward zero
//   week Y M D                  ISO day of the week (Monday 1) and day of
//                               the year
constexpr std::string_view kScript = R"PY(
import sys
from datetime import datetime, timedelta

EPOCH = datetime(1970, 1, 1)

def text(d):
    if d.year < 1400:
        return 'out'
    return '%04d-%02d-%02d %02d:%02d:%02d.%03d' % (
        d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond // 1000)

def moved(base, delta):
    try:
        return text(base + delta)
    except OverflowError:
        return 'out'

def trunc_div(a, b):
    return a // b if a >= 0 else -((-a) // b)

with open(sys.argv[1]) as cases, open(sys.argv[2], 'w') as out:
    for line in cases:
        f = line.split()
        kind = f[0]
        if kind == 'add':
            y, mo, d, h, mi, s, ms = map(int, f[1:8])
            base = datetime(y, mo, d, h, mi, s, ms * 1000)
            out.write(moved(base, timedelta(**{f[8]: int(f[9])})) + '\n')
        elif kind == 'epoch':
            out.write(moved(EPOCH, timedelta(seconds=int(f[1]))) + '\n')
        elif kind == 'epochms':
            out.write(moved(EPOCH, timedelta(milliseconds=int(f[1]))) + '\n')
        elif kind == 'since':
            y, mo, d, h, mi, s, ms = map(int, f[1:8])
            delta = datetime(y, mo, d, h, mi, s, ms * 1000) - EPOCH
            us = (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds
            out.write('%d %d\n' % (trunc_div(us, 1000000), trunc_div(us, 1000)))
        else:
            d = datetime(int(f[1]), int(f[2]), int(f[3]))
            out.write('%d %d\n' % (d.isoweekday(), d.timetuple().tm_yday))
)PY";

bool runPython(const std::string& script, const std::string& input, const std::string& output) {
  const std::string command =
      "timeout 300 python3 '" + script + "' '" + input + "' '" + output + "'";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    result.push_back(text.substr(start, at - start));
  }
  return result;
}

// Our answer: the text of a count, "out" when its year leaves the calendar
// range (the values report that with the year error).
std::string textOf(std::int64_t count) {
  try {
    return dateTimeText(count, "yyyy-MM-dd HH:mm:ss.fff");
  } catch (const ModelerError&) {
    return "out";
  }
}

struct Unit {
  const char* name;
  std::int64_t microseconds;
  std::int64_t span;  // deltas are drawn from [-span, span]
};
constexpr Unit kUnits[] = {
    {"days", kMicrosecondsPerDay, 1100000},
    {"hours", kMicrosecondsPerHour, 26000000},
    {"minutes", kMicrosecondsPerMinute, 1600000000},
    {"seconds", kMicrosecondsPerSecond, 95000000000},
    {"milliseconds", kMicrosecondsPerMillisecond, 95000000000000},
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }

  // A valid date and time, as the seven fields and its count.
  struct Moment {
    std::int32_t fields[7];
    std::int64_t count;
    std::string text() const {
      std::string t;
      for (const std::int32_t f : fields) t += " " + std::to_string(f);
      return t;
    }
  };

  Moment moment() {
    Moment m{};
    m.fields[0] = static_cast<std::int32_t>(between(1400, 9999));
    m.fields[1] = static_cast<std::int32_t>(between(1, 12));
    const bool leap = isLeapYear(m.fields[0]);
    constexpr std::int32_t kLast[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int32_t last = kLast[m.fields[1] - 1] + (m.fields[1] == 2 && leap ? 1 : 0);
    // Month ends and leap days come up often.
    m.fields[2] = static_cast<std::int32_t>(between(0, 3) == 0 ? last : between(1, last));
    m.fields[3] = static_cast<std::int32_t>(between(0, 23));
    m.fields[4] = static_cast<std::int32_t>(between(0, 59));
    m.fields[5] = static_cast<std::int32_t>(between(0, 59));
    m.fields[6] = static_cast<std::int32_t>(between(0, 999));
    m.count = dateTimeCount(m.fields[0], m.fields[1], m.fields[2], m.fields[3], m.fields[4],
                            m.fields[5], m.fields[6]);
    return m;
  }

 private:
  std::mt19937_64 random_;
};

TEST(DateTimeOracleTest, AgreesWithPythonDatetime) {
  if (std::system("python3 -c 'import datetime' >/dev/null 2>&1") != 0) {
    FAIL() << "python3 with its datetime module is needed as the oracle";
  }
  module_test::TemporaryDirectory dir("datetime-oracle");
  ASSERT_TRUE(dir.made());
  const std::string script = dir.path("oracle.py");
  const std::string input = dir.path("cases.txt");
  const std::string output = dir.path("answers.txt");

  Generator g(kSeed);
  std::string cases;
  std::vector<std::string> ours;
  for (int i = 0; i < kCases; ++i) {
    const std::int64_t kind = g.between(0, 9);
    if (kind < 5) {
      const Generator::Moment m = g.moment();
      const Unit& unit = kUnits[g.between(0, 4)];
      const std::int64_t n = g.between(-unit.span, unit.span);
      cases += "add" + m.text() + " " + unit.name + " " + std::to_string(n) + "\n";
      ours.push_back(
          textOf(addCounts(m.count, unitDelta(unit.microseconds, static_cast<double>(n)))));
    } else if (kind == 5) {
      // Seconds reaching well past both ends of the calendar.
      const std::int64_t n = g.between(-20000000000, 260000000000);
      cases += "epoch " + std::to_string(n) + "\n";
      ours.push_back(textOf(countFromEpochSeconds(n)));
    } else if (kind == 6) {
      const std::int64_t n = g.between(-20000000000000, 260000000000000);
      cases += "epochms " + std::to_string(n) + "\n";
      ours.push_back(textOf(countFromEpochMilliseconds(n)));
    } else if (kind == 7) {
      const Generator::Moment m = g.moment();
      cases += "since" + m.text() + "\n";
      ours.push_back(std::to_string(epochSecondsOf(m.count)) + " " +
                     std::to_string(epochMillisecondsOf(m.count)));
    } else {
      const Generator::Moment m = g.moment();
      cases += "week" + m.text() + "\n";
      const CalendarFields f = calendarFields(m.count);
      ours.push_back(std::to_string(f.dayOfWeek) + " " + std::to_string(f.dayOfYear));
    }
  }
  writeFile(script, kScript);
  writeFile(input, cases);
  ASSERT_TRUE(runPython(script, input, output)) << "the oracle script failed";

  const std::vector<std::string> theirs = lines(readFile(output));
  const std::vector<std::string> inputs = lines(cases);
  ASSERT_EQ(theirs.size(), ours.size());
  int failures = 0;
  for (std::size_t i = 0; i < ours.size() && failures < 20; ++i) {
    if (ours[i] != theirs[i]) {
      ++failures;
      ADD_FAILURE() << "case " << i << " (seed " << kSeed << "): " << inputs[i]
                    << "\n  ours:   " << ours[i] << "\n  python: " << theirs[i];
    }
  }
  // The cases reach both the calendar's inside and its ends.
  int outside = 0;
  for (const std::string& answer : ours) outside += answer == "out" ? 1 : 0;
  EXPECT_GT(outside, 0);
  EXPECT_LT(outside, kCases / 4);
}

}  // namespace datetime_oracle_test
}  // namespace vorlan
