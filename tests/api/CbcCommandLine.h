// The CBC command line as a second method for LP files: `cbc model.lp solve
// solu solution.txt`, its output kept for failure messages, the solution
// file read back. CBC prints eight significant digits.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

}  // namespace cbc_command_line
}  // namespace vorlan::test
