// The peak memory of the mixed-integer engine's own tree search on facility
// locations with an iif of the load in the cost: K facilities (booleans,
// opening costs from 300-650, capacities from 60-120) and C customers
// (demands from 5-25, unit costs from 1-40, every shipment a float in
// [0, 1]), minimised cost plus half the load of every open facility. The
// iif keeps the model off the MILP crossover, so that the engine's own
// branch and bound runs it; its tree opens hundreds of nodes a second at
// the root's bound. Each model is written as a .vnm program to the
// temporary directory and solved by vnrun in a child process ("ls" 0, the
// given time limit and thread count); the table gives per model and thread
// count the peak resident memory of the child (wait4's ru_maxrss), the
// wall time and the RESULT line.
//
//   minlp_tree_memory_bench [seconds] [threads,...] [KxC,...] [file.vnm ...]
//   (default 30 1,4 8x25,12x40; every file given is solved beside the
//   generated models)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace minlp_tree_memory_bench {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string list(const std::vector<int>& values) {
  std::string out = "{";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k == 0 ? "" : ", ") + std::to_string(values[k]);
  return out + "}";
}

// The program of a K x C facility location, data from a fixed seed.
std::string facilityProgram(int k, int c) {
  std::mt19937 rng(static_cast<std::uint32_t>(1000 * k + c));
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> open(k), capacity(k), demand(c);
  for (int& f : open) f = pick(300, 650);
  for (int& q : capacity) q = pick(60, 120);
  for (int& d : demand) d = pick(5, 25);
  std::ostringstream out;
  out << "function model() {\n  F = " << list(open) << "; K = " << list(capacity) << "; D = " << list(demand)
      << ";\n  C = {";
  for (int i = 0; i < k; ++i) {
    std::vector<int> row(c);
    for (int& x : row) x = pick(1, 40);
    out << (i == 0 ? "" : ", ") << list(row);
  }
  out << "};\n";
  out << "  open[i in 0..." << k << "] <- bool();\n";
  out << "  x[i in 0..." << k << "][j in 0..." << c << "] <- float(0, 1);\n";
  out << "  for [j in 0..." << c << "] constraint sum[i in 0..." << k << "](x[i][j]) == 1;\n";
  out << "  for [i in 0..." << k << "][j in 0..." << c << "] constraint x[i][j] <= open[i];\n";
  out << "  load[i in 0..." << k << "] <- sum[j in 0..." << c << "](D[j] * x[i][j]);\n";
  out << "  for [i in 0..." << k << "] constraint load[i] <= K[i] * open[i];\n";
  out << "  extra <- sum[i in 0..." << k << "](iif(open[i], 0.5 * load[i], 0));\n";
  out << "  cost <- sum[i in 0..." << k << "](F[i] * open[i]) + sum[i in 0..." << k << "][j in 0..." << c
      << "](C[i][j] * D[j] * x[i][j]) + extra;\n";
  out << "  minimize cost;\n}\n";
  out << "function output() { println(\"RESULT \", vnOptimizer.solution.status, \" \", cost.value, \" \", "
         "vnOptimizer.solution.objectiveBounds[0]); }\n";
  return out.str();
}

struct Run {
  long peakKb = -1;
  double seconds = 0.0;
  std::string result;
};

Run solve(const std::string& path, int threads, int seconds) {
  Run run;
  const std::string output = (std::filesystem::temp_directory_path() / "minlp_tree_memory_out.txt").string();
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const std::string a1 = "vnNbThreads=" + std::to_string(threads);
    const std::string a2 = "vnAdvancedParams=ls:0";
    const std::string a3 = "vnTimeLimit=" + std::to_string(seconds);
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) _exit(127);
    execl(VORLAN_VNRUN_PATH, VORLAN_VNRUN_PATH, path.c_str(), a1.c_str(), a2.c_str(), a3.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) run.peakKb = usage.ru_maxrss;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RESULT", 0) == 0) run.result = line;
  }
  return run;
}

}  // namespace minlp_tree_memory_bench

int main(int argc, char** argv) {
  using namespace minlp_tree_memory_bench;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::vector<int> threads;
  for (const std::string& t : split(argc > 2 ? argv[2] : "1,4", ',')) threads.push_back(std::atoi(t.c_str()));
  std::vector<std::pair<std::string, std::string>> models;  // name, path
  for (const std::string& size : split(argc > 3 ? argv[3] : "8x25,12x40", ',')) {
    const std::vector<std::string> kc = split(size, 'x');
    if (kc.size() != 2) continue;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("minlp_tree_memory_" + size + ".vnm")).string();
    std::ofstream(path) << facilityProgram(std::atoi(kc[0].c_str()), std::atoi(kc[1].c_str()));
    models.emplace_back("facility " + size, path);
  }
  for (int a = 4; a < argc; ++a) models.emplace_back(argv[a], argv[a]);
  std::printf("%-40s %7s %12s %9s  %s\n", "model", "threads", "peak RSS MB", "seconds", "result");
  for (const auto& [name, path] : models) {
    for (const int t : threads) {
      const Run run = solve(path, t, seconds);
      std::printf("%-40s %7d %12.1f %9.1f  %s\n", name.c_str(), t, static_cast<double>(run.peakKb) / 1024.0,
                  run.seconds, run.result.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
