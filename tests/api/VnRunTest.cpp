// The vnrun command, run as a child process: what it writes on standard
// output and standard error and its exit status, for the knapsack example,
// the library's errors, usage errors, module names and lookup paths, the
// choice between the optimization flow and main, SIGINT, loops whose
// list elements are read at every use, and the spellings of one recognised
// form.
//
// Programs of the tests are written to a directory of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/SanitizerSupport.h"

namespace vorlan::test {
namespace vn_run_test {

namespace fs = std::filesystem;

const std::string kKnapsack = std::string(VORLAN_EXAMPLES_DIR) + "/knapsack.vnm";
constexpr int kSilenceLimitMs = 120000;
const std::string kUsage = "Usage: vnrun [-I dir]... program.vnm [name=value]...\n";

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + the signal that ended the child
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.status << "\nstdout:\n" << o.out << "stderr:\n" << o.err;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// vnrun started in `directory` with `arguments`: standard output goes to a
// file, standard error to a pipe the test reads as it comes.
class Child {
public:
  Child(const fs::path& directory, const std::vector<std::string>& arguments)
      : outPath_(directory / "vnrun.out") {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    std::string program = VORLAN_VNRUN_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const bool ready = out >= 0 && dup2(out, 1) >= 0 && dup2(pipeEnds[1], 2) >= 0;
      if (!ready || chdir(directory.c_str()) != 0) _exit(127);
      close(pipeEnds[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    err_ = pipeEnds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }

  // Reads standard error until it ends with `text`; false at its end.
  bool waitForError(const std::string& text) {
    while (err.size() < text.size() || err.compare(err.size() - text.size(), text.size(), text) != 0) {
      if (!readSome()) return false;
    }
    return true;
  }
  void interrupt() { kill(pid_, SIGINT); }

  Outcome finish() {
    while (readSome()) {
    }
    if (silent_) kill(pid_, SIGKILL);
    int waitStatus = 0;
    waitpid(pid_, &waitStatus, 0);
    pid_ = -1;
    return Outcome{readFile(outPath_), err, statusOf(waitStatus)};
  }

  std::string err;

private:
  // False at the end of standard error, or when nothing came for two
  // minutes: a safety net so that a child that never stops fails the test
  // instead of hanging it (the destructor kills the child).
  bool readSome() {
    pollfd ready{err_, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ready, 1, kSilenceLimitMs);
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
      silent_ = true;
      return false;
    }
    char buffer[4096];
    ssize_t n;
    do {
      n = read(err_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    err.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  fs::path outPath_;
  pid_t pid_ = -1;
  int err_ = -1;
  bool silent_ = false;  // standard error stayed silent too long
};

class VnRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite, the case and the process: two runs of the suite at once
    // (ctest entries, or two checkouts) never share a directory.
    directory = fs::path(::testing::TempDir()) / (std::string("VnRunTest_") + test->test_suite_name() + "_" +
                                                  test->name() + "_" + std::to_string(getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  // Writes `source` to `file` under the test's directory; returns its path.
  std::string write(const fs::path& file, const std::string& source) {
    const fs::path path = directory / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << source;
    return path.string();
  }
  Outcome run(const std::vector<std::string>& arguments) { return Child(directory, arguments).finish(); }

  fs::path directory;
};

// The acceptance runs of the example: the chosen items, then the weight and
// the value, whatever the capacity.
TEST_F(VnRunTest, KnapsackExamplePrintsTheOptimumForEachCapacity) {
  struct Case {
    const char* capacity;  // null: the program's default
    const char* out;
  };
  const Case cases[] = {
      {nullptr, "item 0\nitem 1\nitem 2\nitem 3\nitem 5\nweight 165, value 309\n"},
      {"capacity=100", "item 0\nitem 1\nitem 3\nweight 98, value 217\n"},
      {"capacity=0", "weight 0, value 0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {kKnapsack, "vnVerbosity=0", "vnTimeLimit=1"};
    if (c.capacity != nullptr) arguments.emplace_back(c.capacity);
    const Outcome o = run(arguments);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, c.out) << o;
    EXPECT_EQ(o.err, "") << o;
  }
}

// At verbosity 1 the solver's log announces each step of the run in order.
TEST_F(VnRunTest, VerbosityOneLogsEachStepOfTheRun) {
  const Outcome o = run({kKnapsack, "vnVerbosity=1", "vnTimeLimit=1"});
  ASSERT_EQ(o.status, 0) << o;
  std::size_t at = 0;
  for (const char* step : {"Run input...\n", "Run model...\n", "Run param...\n", "Run optimizer...\n",
                           "Run output...\n"}) {
    const std::size_t found = o.out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " missing after offset " << at << "\n" << o;
    at = found;
  }
  EXPECT_NE(o.out.find("weight 165, value 309\n", at), std::string::npos) << o;
}

// What the library refuses is printed with a line feed on standard error and
// ends the command with status 1; the program's output never starts.
TEST_F(VnRunTest, LibraryErrorsGoToStandardErrorWithStatusOne) {
  const std::string noModel = write("nomodel.vnm", "function input() { println(\"input\"); }\n");
  // Three items of 2^62 against a capacity of 2^63 - 1: the weight sum can
  // leave the 64-bit integers, and the close refuses the model.
  const std::string overflow = write("overflow.vnm",
                                     "function input() { w = 4611686018427387904; cap = 9223372036854775807; }\n"
                                     "function model() {\n"
                                     "  x[i in 0...3] <- bool();\n"
                                     "  constraint sum[i in 0...3](w * x[i]) <= cap;\n"
                                     "  maximize sum[i in 0...3](x[i]);\n"
                                     "}\n"
                                     "function output() { println(\"weight\"); }\n");
  struct Case {
    std::vector<std::string> arguments;
    const char* err;
  };
  const Case cases[] = {
      {{noModel}, "Cannot run this module without a model function.\n"},
      {{kKnapsack, "vnVerbosity=-1"},
       "An integer within [0, 2147483647] is expected for 'vnVerbosity' but -1 was found.\n"},
      {{kKnapsack, "vnVerbosity=0", "vnGapLimit=0"},
       "An double is expected for 'vnGapLimit' but a value of type 'int' was found.\n"},
      {{kKnapsack, "model=1"},
       "Cannot assign the variable 'model' from the command line: this name is already reserved by a use "
       "statement, a class, a function or a global variable.\n"},
      {{kKnapsack, "x"}, "Invalid argument format for 'x'. Expected format: variable=value.\n"},
      {{kKnapsack, "vnVerbosity=0", "vnObjectiveThreshold=2.5"},
       "The objective threshold must be an integer or a boolean for objective 0\n"},
      {{kKnapsack, "vnVerbosity=0", "vnTimeLimit=5", "vnIterationLimit=0:5"},
       "'vnTimeLimit' and 'vnIterationLimit' must be maps or integers.\n"},
      {{overflow, "vnVerbosity=0"},
       "sum#7 (sum(prod(4611686018427387904, bool#0()), prod(4611686018427387904, bool#1()), "
       "prod(4611686018427387904, bool#2()))) can overflow: by the bounds of its operands, its evaluation can reach "
       "9223372036854775808, beyond the finite 64-bit integers [-9223372036854775806, 9223372036854775806]. Narrow "
       "the bounds of its operands, or compute it in floats.\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_EQ(o.err, c.err) << o;
    EXPECT_EQ(o.out.find("weight"), std::string::npos) << o;
  }
}

// A usage error prints the usage and ends with status 2 before any program
// is read.
TEST_F(VnRunTest, UsageErrorsEndWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-I"},
      {"-I", "."},
      {"-x", kKnapsack},
      {"-I.", kKnapsack},
  };
  for (const auto& arguments : cases) {
    const Outcome o = run(arguments);
    EXPECT_EQ(o.status, 2) << o;
    EXPECT_EQ(o.err, kUsage) << o;
    EXPECT_EQ(o.out, "") << o;
  }
}

// The module is named after the file unless that name is no valid module
// name or would shadow a builtin module: a module that uses its own name
// finds itself still loading, so the error names the module.
TEST_F(VnRunTest, ModuleIsNamedAfterTheFileUnlessThatCannotBeItsName) {
  struct Case {
    const char* file;
    const char* source;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"prog.vnm", "use prog;\n", 1, "",
       "Module 'prog' is not initialized yet. This error is caused by circular dependencies between "
       "modules.\n"},
      {"my-prog.vnm", "use main;\n", 1, "",
       "Module 'main' is not initialized yet. This error is caused by circular dependencies between "
       "modules.\n"},
      {"io.vnm", "use io;\nfunction main() { io.stdout.println(\"builtin io\"); }\n", 0, "builtin io\n", ""},
      {"corvane.vnm", "use corvane;\nfunction main() { println(\"builtin corvane\"); }\n", 0,
       "builtin corvane\n", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = run({write(c.file, c.source)});
    EXPECT_EQ(o.status, c.status) << c.file << "\n" << o;
    EXPECT_EQ(o.out, c.out) << c.file << "\n" << o;
    EXPECT_EQ(o.err, c.err) << c.file << "\n" << o;
  }
}

// Modules are looked up in the program's directory, then in the -I
// directories in order; the path of the program is used as given, relative
// to the working directory.
TEST_F(VnRunTest, LooksUpModulesInTheProgramDirectoryThenEachIncludeDirectory) {
  write("prog/main.vnm",
        "use first; use second; use third;\n"
        "function main() { println(first.where(), \" \", second.where(), \" \", third.where()); }\n");
  write("prog/first.vnm", "function where() { return \"prog\"; }\n");
  write("a/first.vnm", "function where() { return \"a\"; }\n");
  write("a/second.vnm", "function where() { return \"a\"; }\n");
  write("b/second.vnm", "function where() { return \"b\"; }\n");
  write("b/third.vnm", "function where() { return \"b\"; }\n");
  const Outcome o = run({"-I", "a", "-I", "b", "prog/main.vnm"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "prog a b\n") << o;
  // Without -I, only the program's directory: not the working directory.
  write("second.vnm", "function where() { return \"working directory\"; }\n");
  const Outcome alone = run({"prog/main.vnm"});
  EXPECT_EQ(alone.status, 1) << alone;
  EXPECT_EQ(alone.err, "Cannot load module 'second': The module doesn't exist or is not accessible.\n")
      << alone;
}

// main runs only when the program has no model function; it receives the
// arguments as strings, in order, when it declares a parameter. A program
// with both runs the optimization flow, where arguments assign globals.
TEST_F(VnRunTest, RunsMainOnlyWithoutAModel) {
  struct Case {
    const char* source;
    std::vector<std::string> arguments;
    const char* out;
  };
  const Case cases[] = {
      {"function main(args) { for [a in args] println(a); }\n",
       {"a=1", "b=+1", "not an assignment", ""},
       "a=1\nb=+1\nnot an assignment\n\n"},
      {"function main() { println(\"no parameter\"); }\n", {"a=1"}, "no parameter\n"},
      {"function main() { println(\"main\"); }\n"
       "function model() { x <- bool(); constraint x <= limit; maximize x; }\n"
       "function output() { println(\"output \", x.value); }\n",
       {"limit=0", "vnVerbosity=0", "vnTimeLimit=1"},
       "output 0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {write("prog.vnm", c.source)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome o = run(arguments);
    EXPECT_EQ(o.status, 0) << c.source << o;
    EXPECT_EQ(o.out, c.out) << c.source << o;
    EXPECT_EQ(o.err, "") << c.source << o;
  }
}

// Four tasks with release dates, setups counted in the working time of a
// calendar C between consecutive tasks (optimum 21).
const std::string kCalendarData =
      "function input() {\n"
      "  n = 4; H = 60;\n"
      "  C = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1,\n"
      "       1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0};\n"
      "  D = {3, 1, 2, 3}; R = {1, 2, 6, 6};\n"
      "  S = {{0, 2, 2, 2}, {2, 0, 3, 3}, {6, 4, 0, 2}, {4, 4, 5, 0}};\n"
      "}\n";

// Loops over consecutive list elements, or over pairs, written the way a
// program reads an element again at every use (L[i - 1], T[L[i]], s[i]),
// and their twins that bind each element once in a block local: the same
// recognition, the same result line. The setups counted in the working
// time of a calendar and the states of pairs are the scheduling engine's
// alone (their rules in its detection log, no condition lifted); the batch
// chain runs the default engines. Every result is a proof, well within
// the limits.
TEST_F(VnRunTest, ElementsReadAtEveryUseSolveAsTheirBoundOnceTwins) {
  const std::string calendarInput =
      kCalendarData +
      "function model() {\n"
      "  T[j in 0...n] <- interval(0, H);\n"
      "  for [j in 0...n] constraint length(T[j]) == D[j];\n"
      "  L <- list(n);\n"
      "  constraint count(L) == n;\n";
  const std::string calendarRest =
      "  makespan <- max[j in 0...n](end(T[j]));\n"
      "  minimize makespan;\n"
      "  vnOptimizer.param.setAdvancedParam(\"ls\", 0);\n"
      "  vnOptimizer.param.setAdvancedParam(\"minlp\", 0);\n"
      "  vnOptimizer.param.setAdvancedParam(\"schedulingDetectionVerbosity\", 3);\n"
      "}\n";
  const std::string stateInput =
      "function input() { n = 4; D = {3, 5, 3, 1}; R = {4, 3, 6, 6}; F = {1, 1, 1, 2};\n"
      "  G = {{0, 3, 3}, {4, 0, 2}, {6, 4, 0}}; }\n"
      "function model() {\n"
      "  A[k in 0...n] <- interval(R[k], 200);\n"
      "  for [k in 0...n] constraint length(A[k]) == D[k];\n"
      "  s[k in 0...n] <- int(0, 2);\n"
      "  for [k in 0...n] constraint s[k] != F[k];\n";
  const std::string stateRest =
      "  makespan <- max[k in 0...n](end(A[k]));\n"
      "  minimize makespan;\n"
      "  vnOptimizer.param.setAdvancedParam(\"ls\", 0);\n"
      "  vnOptimizer.param.setAdvancedParam(\"minlp\", 0);\n"
      "  vnOptimizer.param.setAdvancedParam(\"schedulingDetectionVerbosity\", 3);\n"
      "}\n";
  const std::string batchInput =
      "function input() { n = 6; H = 80; fam = {0, 1, 0, 1, 0, 0}; dur = {3, 5}; r = {0, 1, 2, 6, 3, 9}; }\n"
      "function model() {\n"
      "  J[j in 0...n] <- interval(0, H);\n"
      "  for [j in 0...n] { constraint length(J[j]) == dur[fam[j]]; constraint start(J[j]) >= r[j]; }\n"
      "  L <- list(n);\n"
      "  constraint count(L) == n;\n";
  const std::string batchRest =
      "  makespan <- sum[j in 0...n](end(J[j]));\n"
      "  minimize makespan;\n"
      "}\n";
  const std::string output =
      "function param() { vnTimeLimit = 60; vnNbThreads = 1; }\n"
      "function output() {\n"
      "  println(\"RESULT \", vnOptimizer.solution.status, \" \", makespan.value, \" bound \",\n"
      "          vnOptimizer.solution.objectiveBounds[0]);\n"
      "}\n";
  struct Case {
    const char* what;
    std::string source;
    const char* result;
    const char* recognised;  // a line of the detection log; null: none looked for
  };
  const Case cases[] = {
      {"calendar setups, each element read at every use",
       calendarInput +
           "  constraint and(1...n, i => end(T[L[i - 1]]) <= start(T[L[i]])\n"
           "      && sum(end(T[L[i - 1]])...start(T[L[i]]), t => C[t]) >= S[L[i - 1]][L[i]]\n"
           "      && start(T[L[i - 1]]) >= R[L[i - 1]] && start(T[L[i]]) >= R[L[i]]);\n" +
           calendarRest,
       "RESULT OPTIMAL 21 bound 21", "[ listTransition ]"},
      {"calendar setups, each element bound once",
       calendarInput +
           "  constraint and(1...n, i => {\n"
           "    local p <- L[i - 1]; local q <- L[i]; local a <- T[p]; local b <- T[q];\n"
           "    return end(a) <= start(b) && sum(end(a)...start(b), t => C[t]) >= S[p][q]\n"
           "        && start(a) >= R[p] && start(b) >= R[q];\n"
           "  });\n" +
           calendarRest,
       "RESULT OPTIMAL 21 bound 21", "[ listTransition ]"},
      {"states of pairs, each read at every use",
       stateInput +
           "  constraint and(0...n, i => and((i + 1)...n, j => s[i] == s[j]\n"
           "      || end(A[i]) + G[s[i]][s[j]] <= start(A[j]) || end(A[j]) + G[s[j]][s[i]] <= start(A[i])));\n" +
           stateRest,
       "RESULT OPTIMAL 9 bound 9", "[ state ]"},
      {"states of pairs, each bound once",
       stateInput +
           "  constraint and(0...n, i => and((i + 1)...n, j => {\n"
           "    local u <- s[i]; local v <- s[j]; local a <- A[i]; local b <- A[j];\n"
           "    return u == v || end(a) + G[u][v] <= start(b) || end(b) + G[v][u] <= start(a);\n"
           "  }));\n" +
           stateRest,
       "RESULT OPTIMAL 9 bound 9", "[ state ]"},
      {"a batch chain, each element read at every use",
       batchInput +
           "  constraint and(1...n, i => or(and(start(J[L[i - 1]]) == start(J[L[i]]), end(J[L[i - 1]]) == end(J[L[i]]),\n"
           "                                    fam[L[i - 1]] == fam[L[i]]),\n"
           "                                end(J[L[i - 1]]) + 1 <= start(J[L[i]])));\n" +
           batchRest,
       "RESULT OPTIMAL 58 bound 58", nullptr},
      {"a batch chain, each element bound once",
       batchInput +
           "  constraint and(1...n, i => {\n"
           "    local p <- L[i - 1]; local q <- L[i]; local a <- J[p]; local b <- J[q];\n"
           "    return or(and(start(a) == start(b), end(a) == end(b), fam[p] == fam[q]), end(a) + 1 <= start(b));\n"
           "  });\n" +
           batchRest,
       "RESULT OPTIMAL 58 bound 58", nullptr},
  };
  for (const Case& c : cases) {
    const Outcome o = run({write("loop.vnm", c.source + output)});
    EXPECT_EQ(o.status, 0) << c.what << "\n" << o;
    EXPECT_NE(o.out.find(std::string(c.result) + "\n"), std::string::npos) << c.what << "\n" << o;
    if (c.recognised != nullptr) {
      EXPECT_NE(o.out.find(c.recognised), std::string::npos) << c.what << "\n" << o;
      EXPECT_EQ(o.out.find("Lifting node"), std::string::npos) << c.what << "\n" << o;
    }
  }
}

// The first SIGINT stops the solve and the output still runs; the second
// ends the command with status 130. The program tells the test on standard
// error when the solve has started and when the output runs.
TEST_F(VnRunTest, FirstInterruptStopsTheSolveSecondEndsTheCommand) {
  // Under the sanitizer runtime the command does not react to SIGINT during
  // a solve; the optimized builds run this test.
  if (kUnderAddressSanitizer) GTEST_SKIP() << "interrupts are checked in the optimized builds";
  const std::string program = write(
      "endless.vnm",
      "use io;\n"
      "function model() {\n"
      "  x[i in 0...40] <- int(0, 1000);\n"
      "  maximize sum[i in 0...40]((x[i] * x[(i + 1) % 40] + 7 * i) % 997);\n"
      "}\n"
      "function display(o, type) {\n"
      "  if (announced is nil) { announced = true; io.stderr.println(\"solving\"); }\n"
      "}\n"
      "function output() { io.stderr.println(\"output\"); while (true) {} }\n");
  // No limit: only the interrupt ends this solve.
  Child child(directory, {program, "vnVerbosity=0"});
  ASSERT_TRUE(child.waitForError("solving\n")) << child.err;
  child.interrupt();
  ASSERT_TRUE(child.waitForError("output\n")) << child.err;
  child.interrupt();
  const Outcome o = child.finish();
  EXPECT_EQ(o.status, 130) << o;
  EXPECT_EQ(o.err, "solving\noutput\n") << o;
}

// Runaway recursion ends with the stack-overflow error of the language, at
// once, and a program may catch it and go on; recursion that passes
// through native code (a sort comparator, a lambda turned into a model
// expression) is bounded as well.
TEST_F(VnRunTest, RunawayRecursionFailsWithAClearErrorAndCanBeCaught) {
  const std::string overflow = "Stack overflow: the call depth exceeds 100000 frames.\n";
  // The trace: the 16 innermost frames, the count of the others but the 16
  // outermost, then those.
  const std::string file = (directory / "prog.vnm").string();
  const std::string f = "    at function prog.f (file: " + file + ", line: 1)\n";
  std::string trace;
  for (int i = 0; i < 16; ++i) trace += f;
  trace += "    ... 99968 more\n";
  for (int i = 0; i < 15; ++i) trace += f;
  trace += "    at function prog.main (file: " + file + ", line: 2)\n";
  struct Case {
    const char* source;
    int status;
    std::string out;
    std::string err;     // standard error, or its beginning when `ending` is given
    std::string ending;  // the end of a standard error too long to spell out
  };
  const Case cases[] = {
      {"function f() { return f(); }\nfunction main() { f(); }\n", 1, "", overflow + trace, ""},
      {"function f(n) { return f(n + 1); }\n"
       "function main() {\n"
       "  try { f(0); } catch (e) { println(\"caught: \", e.value); }\n"
       "  println(\"going on: \", f2(3));\n"
       "}\n"
       "function f2(n) { return n == 0 ? 0 : 1 + f2(n - 1); }\n",
       0, "caught: " + overflow + "going on: 3\n", "", ""},
      // a comparator that sorts with itself: native and program frames alternate
      {"function byItself(a, b) { local m = {2, 1}; m.sort(byItself); return a - b; }\n"
       "function main() { local m = {2, 1}; m.sort(byItself); }\n",
       1, "",
       "Too many stacked states\n    at function core.sort (native function)\n"
       "    at function prog.byItself (file: " + file + ", line: 1)\n",
       "    ... 84 more\n"},
      // a function whose lambda, turned into a model expression, calls it
      {"function f(v) { return sum(0...2, i => f(v)); }\n"
       "function model() { x <- int(0, 10); maximize f(x); }\n",
       1, "",
       "Too many stacked states\n    at function sum (native function)\n"
       "    at function prog.f (file: " + file + ", line: 1)\n",
       "    ... 134 more\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = run({write("prog.vnm", c.source), "vnVerbosity=0"});
    EXPECT_EQ(o.status, c.status) << c.source << o;
    EXPECT_EQ(o.out, c.out) << c.source << o;
    if (c.ending.empty()) {
      EXPECT_EQ(o.err, c.err) << c.source << o;
    } else {
      EXPECT_EQ(o.err.substr(0, c.err.size()), c.err) << c.source << o;
      ASSERT_GE(o.err.size(), c.ending.size()) << c.source << o;
      EXPECT_EQ(o.err.substr(o.err.size() - c.ending.size()), c.ending) << c.source << o;
    }
  }
}

// A SIGINT while a function of the program runs outside the solve
// interrupts it: the program may catch the interruption; when the
// optimization flow's input, model or param lets it through, the solve is
// skipped, output still runs, and the command reports the interruption.
// Each program tells the test on standard error when it loops.
TEST_F(VnRunTest, FirstInterruptStopsTheRunningFunctionAndOutputStillRuns) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "interrupts are checked in the optimized builds";
  const std::string interrupted = "The program was interrupted.\n";
  // Where the interruption met the function, line 2 or 3 of the program.
  const auto at = [this](const char* function, int line) {
    return std::string("    at function prog.") + function + " (file: " + (directory / "prog.vnm").string() +
           ", line: " + std::to_string(line) + ")\n";
  };
  const std::string model = "function model() { x <- bool(); maximize x; }\n";
  const std::string output = "function output() { println(\"output\"); }\n";
  const std::string loop = "io.stderr.println(\"looping\"); while (true) {}";
  struct Case {
    const char* name;
    std::string source;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"input", "function input() { " + loop + " }\n" + model + output, 1, "output\n",
       "looping\n" + interrupted + at("input", 2)},
      {"model", "function model() { x <- bool(); maximize x; " + loop + " }\n" + output, 1, "output\n",
       "looping\n" + interrupted + at("model", 2)},
      // the solve would never end: only skipping it lets output run
      {"param",
       "function model() { x[i in 0...30] <- int(0, 100); maximize sum[i in 0...30](x[i] * x[(i + 1) % 30] % 97); }\n"
       "function param() { " + loop + " }\n" + output,
       1, "output\n", "looping\n" + interrupted + at("param", 3)},
      {"caught in input",
       "function input() { try { " + loop + " } catch (e) { println(\"caught: \", e.value); } }\n" + model +
           "function param() { vnTimeLimit = 1; }\n" + output,
       0, "caught: " + interrupted + "output\n", "looping\n"},
      {"output", model + "function output() { println(\"partial\"); " + loop + " }\n", 1, "partial\n",
       "looping\n" + interrupted + at("output", 3)},
      {"main", "function main() { println(\"main\"); " + loop + " }\n", 1, "main\n",
       "looping\n" + interrupted + at("main", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = write("prog.vnm", "use io;\n" + c.source);
    // No limit: a solve that ran would never end.
    Child child(directory, {program, "vnVerbosity=0"});
    ASSERT_TRUE(child.waitForError("looping\n")) << child.err;
    child.interrupt();
    const Outcome o = child.finish();
    EXPECT_EQ(o.status, c.status) << o;
    EXPECT_EQ(o.out, c.out) << o;
    EXPECT_EQ(o.err, c.err) << o;
  }
}

// The second SIGINT ends the command with status 130, also when the first
// interrupted a function outside the solve and output loops in turn.
TEST_F(VnRunTest, SecondInterruptOutsideTheSolveEndsTheCommand) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "interrupts are checked in the optimized builds";
  const std::string program = write("prog.vnm",
                                    "use io;\n"
                                    "function model() { x <- bool(); maximize x; io.stderr.println(\"model\"); while (true) {} }\n"
                                    "function output() { io.stderr.println(\"output\"); while (true) {} }\n");
  Child child(directory, {program, "vnVerbosity=0"});
  ASSERT_TRUE(child.waitForError("model\n")) << child.err;
  child.interrupt();
  ASSERT_TRUE(child.waitForError("output\n")) << child.err;
  child.interrupt();
  const Outcome o = child.finish();
  EXPECT_EQ(o.status, 130) << o;
  EXPECT_EQ(o.err, "model\noutput\n") << o;
}

// HS071 written as a program: four float decisions in [1, 5], minimize
// x1 x4 (x1 + x2 + x3) + x3 subject to x1 x2 x3 x4 >= 25 and a sum of
// squares of 40. The output prints the decisions and the objective; read
// back, they are the local optimum within 1e-6, whether the continuous
// engine runs alone (one local solve: feasible, no bound proved) or beside
// the other engines within a second.
const char* const kHs071 =
    "function model() {\n"
    "  x[i in 0...4] <- float(1, 5);\n"
    "  objective <- x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];\n"
    "  constraint x[0] * x[1] * x[2] * x[3] >= 25;\n"
    "  constraint sum[i in 0...4](x[i] * x[i]) == 40;\n"
    "  minimize objective;\n"
    "}\n"
    "function output() {\n"
    "  for [i in 0...4] println(\"x\", i + 1, \" \", x[i].value);\n"
    "  println(\"objective \", objective.value);\n"
    "  println(\"status \", vnOptimizer.solution.status);\n"
    "}\n";

// The number of the line "<name> <number>" of `out`; NaN when no line is
// that.
double printedValue(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = name + " ";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const char* text = line.c_str() + prefix.size();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end != text && *end == '\0') return value;
  }
  return std::nan("");
}

// The text after "status " on its line of `out`; empty when none.
std::string printedStatus(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "status ") == 0) return line.substr(7);
  }
  return "";
}

TEST_F(VnRunTest, Hs071ProgramPrintsItsLocalOptimum) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> statuses;  // the statuses the solution may end with
    // Whether the point must be the local optimum itself. With every
    // engine the published point may be one the model's feasibility
    // tolerance (a relative 2e-6) accepts a little outside the rows, its
    // objective a hair below the optimum and its coordinates elsewhere
    // along the optimum's flat directions.
    bool exactPoint;
  };
  const Case cases[] = {
      {"the continuous engine alone, one local solve",
       {"vnAdvancedParams=ls:0,minlp:0,nlpMultistart:0"},
       {"FEASIBLE"},
       true},
      {"every engine, one second", {"vnTimeLimit=1"}, {"FEASIBLE", "OPTIMAL"}, false},
  };
  const std::string program = write("hs071.vnm", kHs071);
  const std::pair<const char*, double> expected[] = {
      {"x1", 1.0}, {"x2", 4.74299964}, {"x3", 3.82114998}, {"x4", 1.37940829}, {"objective", 17.0140173}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {program, "vnVerbosity=0"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome o = run(arguments);
    ASSERT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.err, "") << o;
    EXPECT_THAT(c.statuses, ::testing::Contains(printedStatus(o.out))) << o;
    if (c.exactPoint) {
      for (const auto& [name, value] : expected) EXPECT_NEAR(printedValue(o.out, name), value, 1e-6) << name << "\n" << o;
      continue;
    }
    const double x1 = printedValue(o.out, "x1"), x2 = printedValue(o.out, "x2");
    const double x3 = printedValue(o.out, "x3"), x4 = printedValue(o.out, "x4");
    const double objective = printedValue(o.out, "objective");
    EXPECT_NEAR(objective, x1 * x4 * (x1 + x2 + x3) + x3, 1e-9) << o;
    EXPECT_LE(objective, 17.0140173 + 1e-6) << o;
    EXPECT_GE(objective, 17.0140173 * (1.0 - 1e-4)) << o;
    EXPECT_GE(x1 * x2 * x3 * x4, 25.0 * (1.0 - 2e-6)) << o;
    EXPECT_NEAR(x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4, 40.0, 40.0 * 2e-6) << o;
  }
}


// --- Spellings of one recognised form ---
//
// Each family is a model whose one constraint a user may write in several
// ways; every spelling must solve as the first (canonical) one: the same
// result line with the scheduling engine alone and with the default
// engines (each a proof, so the line does not depend on the machine), the
// same objects in the scheduling detection log, and the same rules of the
// local search alone (its run bounded by iterations).
struct SpellingFamily {
  const char* name;
  std::string model;  // "@" stands for the spelling
  const char* objective;
  std::vector<std::string> spellings;  // the canonical one first
  bool localSearch;                    // compare the local search's rules too
};

// The lines that tell what was recognised: the objects of the scheduling
// detection log ("[ cumul ]") and the local search's rule counts.
std::vector<std::string> recognisedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    const std::size_t close = l.rfind(" ]");
    const std::size_t open = l.rfind("[ ");
    if (l.rfind("<sched> ", 0) == 0 && close != std::string::npos && close + 2 == l.size() && open != std::string::npos &&
        l.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", open + 2) == close) {
      lines.push_back(l.substr(open));
    }
    if (l.rfind("<ls...>   * rule_", 0) == 0) lines.push_back(l);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string resultLine(const std::string& out) {
  const std::size_t at = out.rfind("RESULT ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

const char* const kEngineSettings[] = {
    // the scheduling engine alone
    "  vnOptimizer.param.setAdvancedParam(\"ls\", 0);\n  vnOptimizer.param.setAdvancedParam(\"minlp\", 0);\n"
    "  vnOptimizer.param.setAdvancedParam(\"schedulingDetectionVerbosity\", 3);\n",
    // the defaults
    "  vnOptimizer.param.setAdvancedParam(\"schedulingDetectionVerbosity\", 3);\n",
    // the local search alone
    "  vnOptimizer.param.setAdvancedParam(\"scheduling\", 0);\n  vnOptimizer.param.setAdvancedParam(\"minlp\", 0);\n"
    "  vnOptimizer.param.setAdvancedParam(\"lsVerbosity\", 2);\n",
};

class VnRunSpellingsTest : public VnRunTest {
protected:
  void expectEverySpellingSolvesAsTheCanonical(const SpellingFamily& family) {
    for (int engines = 0; engines < 3; ++engines) {
      if (engines == 2 && !family.localSearch) continue;
      std::string canonicalResult;
      std::vector<std::string> canonicalLines;
      for (std::size_t k = 0; k < family.spellings.size(); ++k) {
        std::string source = family.model;
        source.replace(source.find('@'), 1, family.spellings[k]);
        source += kEngineSettings[engines];
        source += std::string("}\nfunction param() { vnTimeLimit = 60; vnNbThreads = 1; ") +
                  (engines == 2 ? "vnIterationLimit = 20000; " : "") +
                  "}\nfunction output() {\n  println(\"RESULT \", vnOptimizer.solution.status, \" \", " +
                  family.objective + ".value, \" bound \", vnOptimizer.solution.objectiveBounds[0]);\n}\n";
        const Outcome o = run({write("spelling.vnm", source)});
        const std::string what = std::string(family.name) + ", engines " + std::to_string(engines) + ": " +
                                 family.spellings[k];
        ASSERT_EQ(o.status, 0) << what << "\n" << o;
        const std::string result = resultLine(o.out);
        const std::vector<std::string> lines = recognisedLines(o.out);
        if (k == 0) {
          canonicalResult = result;
          canonicalLines = lines;
          // The canonical form is recognised, and proven where an exact
          // engine runs.
          EXPECT_FALSE(lines.empty()) << what << "\n" << o;
          EXPECT_EQ(result.rfind(engines == 2 ? "RESULT FEASIBLE " : "RESULT OPTIMAL ", 0), 0u) << what << "\n" << o;
          continue;
        }
        // The local search's value depends on the graph's numbering; its
        // status and its rules do not.
        if (engines == 2) {
          EXPECT_EQ(result.substr(0, 16), canonicalResult.substr(0, 16)) << what << "\n" << o;
        } else {
          EXPECT_EQ(result, canonicalResult) << what << "\n" << o;
        }
        EXPECT_EQ(lines, canonicalLines) << what << "\n" << o;
      }
    }
  }
};

TEST_F(VnRunSpellingsTest, PulsesInEverySpellingBecomeOneCumul) {
  const SpellingFamily family{
      "pulses",
      "function input() {\n"
      "  n = 8; capa = 4; H = 40;\n"
      "  dur = {3, 2, 4, 1, 3, 2, 5, 2}; req = {2, 1, 3, 2, 2, 1, 2, 3};\n"
      "  preds = {{0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}};\n"
      "}\n"
      "function model() {\n"
      "  T[i in 0...n] <- interval(0, H);\n"
      "  for [i in 0...n] constraint length(T[i]) == dur[i];\n"
      "  for [p in preds] constraint end(T[p[0]]) <= start(T[p[1]]);\n"
      "  constraint and(0...H, t => sum[i in 0...n](req[i] * (@)) <= capa);\n"
      "  makespan <- max[i in 0...n](end(T[i]));\n"
      "  minimize makespan;\n",
      "makespan",
      {"contains(T[i], t)", "start(T[i]) <= t && t < end(T[i])", "t - start(T[i]) >= 0 && end(T[i]) - t > 0",
       "!(t < start(T[i]) || t >= end(T[i]))", "!(start(T[i]) > t) && !(end(T[i]) <= t)",
       "0 <= t - start(T[i]) && 0 < end(T[i]) - t", "start(T[i]) - t <= 0 && t - end(T[i]) < 0",
       "!(t - start(T[i]) < 0 || end(T[i]) - t <= 0)", "t >= start(T[i]) && t - start(T[i]) < dur[i]",
       "t >= start(T[i]) && t - start(T[i]) < length(T[i])", "t < start(T[i]) + length(T[i]) && start(T[i]) <= t",
       "iif(contains(T[i], t), 1, 0)"},
      false};
  expectEverySpellingSolvesAsTheCanonical(family);
}

TEST_F(VnRunSpellingsTest, CalendarWorkInEverySpellingBecomesTheSameListConstraint) {
  const std::string work = "sum(end(T[L[i - 1]])...start(T[L[i]]), t => C[t])";
  const std::string setup = "S[L[i - 1]][L[i]]";
  const SpellingFamily family{
      "calendar work",
      kCalendarData +
      "function model() {\n"
      "  T[j in 0...n] <- interval(0, H);\n"
      "  for [j in 0...n] { constraint length(T[j]) == D[j]; constraint start(T[j]) >= R[j]; }\n"
      "  L <- list(n);\n"
      "  constraint count(L) == n;\n"
      "  constraint and(1...n, i => end(T[L[i - 1]]) <= start(T[L[i]]) && @);\n"
      "  makespan <- max[j in 0...n](end(T[j]));\n"
      "  minimize makespan;\n",
      "makespan",
      {work + " >= " + setup, work + " - " + setup + " >= 0", setup + " - " + work + " <= 0",
       "0 <= " + work + " - " + setup, "!(" + work + " < " + setup + ")", "-" + work + " <= -" + setup},
      true};
  expectEverySpellingSolvesAsTheCanonical(family);
}

TEST_F(VnRunSpellingsTest, CapacityTablesInEverySpellingBecomeCumuls) {
  const std::string load = "sum[i in 0...n](req[m][i] * contains(T[i], t))";
  const SpellingFamily family{
      "capacity tables",
      "function input() {\n"
      "  n = 12; H = 60; nbRes = 2;\n"
      "  dur = {3, 4, 2, 5, 3, 6, 2, 4, 3, 5, 4, 2};\n"
      "  req = {{2, 3, 1, 2, 4, 2, 3, 1, 2, 3, 2, 1}, {1, 0, 3, 2, 1, 3, 2, 0, 2, 1, 1, 3}};\n"
      "  preds = {{0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {0, 2}, {7, 10}, {8, 11}};\n"
      "  for [t in 0...H] { cap[0][t] = (t >= 6 && t < 10) ? 3 : 5; cap[1][t] = (t >= 12 && t < 15) ? 2 : 4; }\n"
      "}\n"
      "function model() {\n"
      "  T[i in 0...n] <- interval(0, H);\n"
      "  for [i in 0...n] constraint length(T[i]) == dur[i];\n"
      "  for [p in preds] constraint end(T[p[0]]) <= start(T[p[1]]);\n"
      "  for [m in 0...nbRes] constraint and(0...H, t => @);\n"
      "  makespan <- max[i in 0...n](end(T[i]));\n"
      "  minimize makespan;\n",
      "makespan",
      {load + " <= cap[m][t]", "cap[m][t] - " + load + " >= 0", load + " - cap[m][t] < 1",
       "0 <= cap[m][t] - " + load, "!(" + load + " > cap[m][t])", "-" + load + " >= -cap[m][t]"},
      true};
  expectEverySpellingSolvesAsTheCanonical(family);
}

TEST_F(VnRunSpellingsTest, PresencesTiedInEverySpellingGiveThePresenceRules) {
  const std::string presence = "presence(T[i])";
  // Optional tasks on one machine, at least k of them, least cost.
  const std::string tasks =
      "function input() {\n"
      "  n = 10; H = 20; k = 4;\n"
      "  len = {9, 8, 7, 6, 5, 4, 3, 2, 6, 5};\n"
      "  cost = {1, 2, 3, 5, 8, 9, 12, 15, 4, 7};\n"
      "}\n"
      "function model() {\n"
      "  T[i in 0...n] <- optionalInterval(0, H);\n"
      "  for [i in 0...n] constraint iif(presence(T[i]), length(T[i]) == len[i], 1);\n"
      "  for [i in 0...n][j in i + 1...n]\n"
      "    constraint iif(presence(T[i]) && presence(T[j]), end(T[i]) <= start(T[j]) || end(T[j]) <= start(T[i]), 1);\n";
  const SpellingFamily family{
      "presence ties",
      tasks +
      "  x[i in 0...n] <- bool();\n"
      "  for [i in 0...n] { @ }\n"
      "  constraint sum[i in 0...n](x[i]) >= k;\n"
      "  total <- sum[i in 0...n](cost[i] * x[i]);\n"
      "  minimize total;\n",
      "total",
      {"constraint " + presence + " == x[i];",
       "constraint " + presence + " <= x[i]; constraint x[i] <= " + presence + ";",
       "constraint x[i] >= " + presence + "; constraint " + presence + " >= x[i];",
       "constraint " + presence + " - x[i] == 0;", "constraint !(" + presence + " != x[i]);"},
      true};
  expectEverySpellingSolvesAsTheCanonical(family);
  // The negated ties: a boolean that says the task is skipped.
  const SpellingFamily negated{
      "negated presence ties",
      tasks +
      "  skip[i in 0...n] <- bool();\n"
      "  for [i in 0...n] { @ }\n"
      "  constraint sum[i in 0...n](1 - skip[i]) >= k;\n"
      "  total <- sum[i in 0...n](cost[i] * (1 - skip[i]));\n"
      "  minimize total;\n",
      "total",
      {"constraint " + presence + " != skip[i];", "constraint " + presence + " == !skip[i];",
       "constraint !(" + presence + " == skip[i]);", "constraint skip[i] != " + presence + ";"},
      true};
  expectEverySpellingSolvesAsTheCanonical(negated);
}

}  // namespace
}  // namespace vorlan::test
