// The modeling language's runtime and compiler on micro programs, side by
// side with python3 and lua5.4 running the same programs.
//
//   modeler_runtime_bench [repeats [filter]]
//
// Each case is written as a .vnm program (and a .py and a .lua one where the
// other language can express it) into a temporary folder; every program is
// run `repeats` times (default 3) as a separate process, and the table shows
// the best wall-clock time in seconds, from the start of the process to its
// exit (start-up included: the "empty" row shows it). A run whose output
// differs from the expected one is reported as "wrong", a missing
// interpreter as "-", a run past the time cap (60 s) as ">60". Only cases
// whose name contains `filter` run. The environment variables
// VORLAN_BENCH_PYTHON and VORLAN_BENCH_LUA name other interpreters than
// python3 and lua5.4 (a version manager's shim on the path adds its own
// start-up to every run).
//
//   concat N      s = s + "x", N times, in a function; prints the length
//   locals N      one function declaring N locals (compile time)
//   globals N     one function assigning N globals (compile time)
//   fib 27        recursive Fibonacci
//   sum-for       sum of 0 .. 10^7 - 1 by a for loop over a range
//   sum-while     the same by a while loop
//   map 1e6       a map of 10^6 entries built, then iterated to sum its values
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace modeler_runtime_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTimeCapSeconds = 60;

struct Case {
  std::string name;
  std::string vnm;
  std::string python;  // empty: not run
  std::string lua;     // empty: not run
  std::string expected;
};

std::string concatCase(long n, std::string& python, std::string& lua) {
  python = "def main(n):\n    s = \"\"\n    for i in range(n):\n        s = s + \"x\"\n    print(len(s))\n"
           "main(" + std::to_string(n) + ")\n";
  lua = "local s = \"\"\nfor i = 1, " + std::to_string(n) + " do s = s .. \"x\" end\nprint(#s)\n";
  return "function main() {\n    local s = \"\";\n    for [i in 0..." + std::to_string(n) +
         "] s = s + \"x\";\n    println(s.length());\n}\n";
}

std::string localsCase(long n, std::string& python) {
  std::ostringstream vnm;
  std::ostringstream py;
  vnm << "function main() {\n";
  py << "def main():\n";
  for (long i = 0; i < n; ++i) {
    vnm << "    local v" << i << " = " << i << ";\n";
    py << "    v" << i << " = " << i << "\n";
  }
  vnm << "    println(v0 + v" << n - 1 << ");\n}\n";
  py << "    print(v0 + v" << n - 1 << ")\nmain()\n";
  python = py.str();
  return vnm.str();
}

std::string globalsCase(long n, std::string& python, std::string& lua) {
  std::ostringstream vnm;
  std::ostringstream py;
  std::ostringstream lu;
  vnm << "function main() {\n";
  for (long i = 0; i < n; ++i) {
    vnm << "    g" << i << " = " << i << ";\n";
    py << "g" << i << " = " << i << "\n";
    lu << "g" << i << " = " << i << "\n";
  }
  vnm << "    println(g0 + g" << n - 1 << ");\n}\n";
  py << "print(g0 + g" << n - 1 << ")\n";
  lu << "print(g0 + g" << n - 1 << ")\n";
  python = py.str();
  lua = lu.str();
  return vnm.str();
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"empty", "function main() {}\n", "pass\n", "\n", ""});
  for (const long n : {100000L, 1000000L}) {
    Case c{"concat " + std::to_string(n), "", "", "", std::to_string(n) + "\n"};
    c.vnm = concatCase(n, c.python, c.lua);
    all.push_back(c);
  }
  for (const long n : {10000L, 20000L, 40000L}) {
    Case c{"locals " + std::to_string(n), "", "", "", std::to_string(n - 1) + "\n"};
    c.vnm = localsCase(n, c.python);  // lua allows 200 locals per function
    all.push_back(c);
  }
  for (const long n : {10000L, 20000L, 40000L}) {
    Case c{"globals " + std::to_string(n), "", "", "", std::to_string(n - 1) + "\n"};
    c.vnm = globalsCase(n, c.python, c.lua);
    all.push_back(c);
  }
  all.push_back({"fib 27",
                 "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                 "function main() { println(fib(27)); }\n",
                 "def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nprint(fib(27))\n",
                 "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                 "print(fib(27))\n",
                 "196418\n"});
  all.push_back({"sum-for 1e7",
                 "function main() {\n    local s = 0;\n    for [i in 0...10000000] s = s + i;\n"
                 "    println(s);\n}\n",
                 "def main():\n    s = 0\n    for i in range(10000000):\n        s = s + i\n"
                 "    print(s)\nmain()\n",
                 "local s = 0\nfor i = 0, 10000000 - 1 do s = s + i end\nprint(s)\n",
                 "49999995000000\n"});
  all.push_back({"sum-while 1e7",
                 "function main() {\n    local s = 0;\n    local i = 0;\n"
                 "    while (i < 10000000) { s = s + i; i = i + 1; }\n    println(s);\n}\n",
                 "def main():\n    s = 0\n    i = 0\n    while i < 10000000:\n        s = s + i\n"
                 "        i = i + 1\n    print(s)\nmain()\n",
                 "local s, i = 0, 0\nwhile i < 10000000 do s = s + i; i = i + 1 end\nprint(s)\n",
                 "49999995000000\n"});
  all.push_back({"map 1e6",
                 "function main() {\n    local m = {};\n    for [i in 0...1000000] m[i] = i * 2;\n"
                 "    local s = 0;\n    for [k, v in m] s = s + v;\n    println(s);\n}\n",
                 "def main():\n    m = {}\n    for i in range(1000000):\n        m[i] = i * 2\n"
                 "    s = 0\n    for k, v in m.items():\n        s = s + v\n    print(s)\nmain()\n",
                 "local m = {}\nfor i = 0, 1000000 - 1 do m[i] = i * 2 end\nlocal s = 0\n"
                 "for k, v in pairs(m) do s = s + v end\nprint(s)\n",
                 "999999000000\n"});
  return all;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Outcome { kOk, kWrong, kMissing, kTimeOut };

struct Timing {
  Outcome outcome = Outcome::kOk;
  double seconds = 0;
};

// Runs `program script` with its output into `out`; the wall-clock time from
// fork to exit.
Timing runOnce(const std::string& program, const fs::path& script, const fs::path& out,
               const std::string& expected) {
  const Clock::time_point started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execlp(program.c_str(), program.c_str(), script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::duration<double>(Clock::now() - started).count() > kTimeCapSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {Outcome::kTimeOut, kTimeCapSeconds};
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return {Outcome::kMissing, 0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || readFile(out) != expected) {
    return {Outcome::kWrong, seconds};
  }
  return {Outcome::kOk, seconds};
}

std::string cell(const std::string& program, const fs::path& script, const std::string& text,
                 const fs::path& out, const std::string& expected, int repeats) {
  if (text.empty()) return "-";
  std::ofstream(script) << text;
  std::optional<double> best;
  for (int r = 0; r < repeats; ++r) {
    const Timing t = runOnce(program, script, out, expected);
    switch (t.outcome) {
      case Outcome::kMissing: return "-";
      case Outcome::kWrong: return "wrong";
      case Outcome::kTimeOut: return ">60";
      case Outcome::kOk: break;
    }
    best = best ? std::min(*best, t.seconds) : t.seconds;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", *best);
  return buffer;
}

std::string interpreter(const char* variable, const char* fallback) {
  const char* chosen = std::getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : fallback;
}

}  // namespace modeler_runtime_bench

using namespace modeler_runtime_bench;

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string filter = argc > 2 ? argv[2] : "";
  const fs::path folder = fs::temp_directory_path() / ("modeler_runtime_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path out = folder / "out.txt";
  const std::string pythonProgram = interpreter("VORLAN_BENCH_PYTHON", "python3");
  const std::string luaProgram = interpreter("VORLAN_BENCH_LUA", "lua5.4");
  std::printf("%-16s %10s %10s %10s\n", "case", "vnrun", "python3", "lua5.4");
  std::fflush(stdout);  // before the children inherit the buffer
  for (const Case& c : cases()) {
    if (c.name.find(filter) == std::string::npos) continue;
    const std::string vnrun = cell(VORLAN_VNRUN_PATH, folder / "p.vnm", c.vnm, out, c.expected, repeats);
    const std::string python = cell(pythonProgram, folder / "p.py", c.python, out, c.expected, repeats);
    const std::string lua = cell(luaProgram, folder / "p.lua", c.lua, out, c.expected, repeats);
    std::printf("%-16s %10s %10s %10s\n", c.name.c_str(), vnrun.c_str(), python.c_str(), lua.c_str());
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
