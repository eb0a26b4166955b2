// The CBC command line as a second method for LP files: `cbc model.lp solve
// solu solution.txt`, its output kept for failure messages, the solution
// file read back. CBC prints eight significant digits. Also the random LP
// files the tests hand it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan::test {
namespace cbc_command_line {

inline constexpr const char* kCbc = "/usr/bin/cbc";

inline bool installed() { return access(kCbc, X_OK) == 0; }

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Answer {
  double objective = std::nan("");  // NaN when CBC found no optimum
  std::map<std::string, double> values;  // the columns CBC prints (the nonzero ones)
  std::string output;
};

// Solves `model` with files written in `folder`.
inline Answer solve(const std::filesystem::path& folder, const std::filesystem::path& model) {
  Answer answer;
  const std::filesystem::path solution = folder / "solution.txt";
  const std::filesystem::path log = folder / "cbc.out";
  std::vector<std::string> arguments{kCbc, model.string(), "solve", "solu", solution.string()};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int waitStatus = 0;
  if (pid < 0 || waitpid(pid, &waitStatus, 0) != pid) return answer;
  answer.output = readFile(log);
  std::istringstream lines(readFile(solution));
  std::string first;
  std::getline(lines, first);
  const std::string marker = "objective value ";
  const std::size_t at = first.find(marker);
  if (first.rfind("Optimal", 0) != 0 || at == std::string::npos) return answer;
  answer.objective = std::strtod(first.c_str() + at + marker.size(), nullptr);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index = 0;
    std::string name;
    double value = 0.0;
    if (fields >> index >> name >> value) answer.values[name] = value;
  }
  return answer;
}

// An LP file of `rows` rows over `columns` columns in [0, 10] drawn from
// `seed`: costs with three decimals, maximised, over nonnegative integer
// rows (a third of the entries) with right-hand sides in [20, 100], so
// that the polytope is bounded; every other column from x0 integer when
// `integers`.
inline std::string randomBoxedLp(unsigned seed, int rows, int columns, bool integers) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coefficient(1, 9);
  std::uniform_int_distribution<int> present(0, 2);
  std::uniform_int_distribution<int> rhs(20, 100);
  std::uniform_int_distribution<int> cost(1000, 9999);
  std::ostringstream text;
  text << "Maximize\n obj:";
  for (int j = 0; j < columns; ++j) text << " + " << cost(random) / 1000.0 << " x" << j;
  text << "\nSubject To\n";
  for (int i = 0; i < rows; ++i) {
    text << " r" << i << ":";
    bool any = false;
    for (int j = 0; j < columns; ++j) {
      if (present(random) != 0) continue;
      text << " + " << coefficient(random) << " x" << j;
      any = true;
    }
    if (!any) text << " + 1 x0";
    text << " <= " << rhs(random) << "\n";
  }
  text << "Bounds\n";
  for (int j = 0; j < columns; ++j) text << " 0 <= x" << j << " <= 10\n";
  if (integers) {
    text << "General\n";
    for (int j = 0; j < columns; j += 2) text << " x" << j;
    text << "\n";
  }
  text << "End\n";
  return text.str();
}

}  // namespace cbc_command_line
}  // namespace vorlan::test
