// The mixed-integer presolve on generated MILPs beside CBC's preprocessing
// of the same MPS files: a plain program printing one table.
//
// Instances: set cover, capacitated facility location and multiple
// knapsack (tests/nonlinear/minlp/presolve/MilpInstanceFiles.h) at about
// 1,000, 5,000, 20,000 and 50,000 nonzeros, each from its own fixed seed,
// written as fixed-format MPS into the folder given on the command line (by
// default a fresh folder under the temporary directory, printed first).
//
// Our side reads each file back with the instance reader (the library has
// no MPS reader), builds the light DFF of the rows as a model translation
// does (toLightDff: one weighted sum per row compared with its right-hand
// side, the costs as a minimised weighted sum), extracts the factored model
// with the search's own buildFactoredModel and runs Presolver::run over the
// standard action table, once with the MIP selection (linearization and
// MIP sequences) and once with the main sequence, each on a fresh
// extraction. Counted before and after: rows (linear rows not deleted and
// holding a term), columns (variables not fixed) and nonzeros (the terms
// of those rows), and the rounds the sequences ran. The time is the median
// wall time of run() over the repeats; the extraction is not timed.
//
// CBC's side runs the `cbc` command line from the path with a fixed
// argument list and one BLAS thread (OPENBLAS_NUM_THREADS and
// OMP_NUM_THREADS set to 1: steadier times, and CBC's presolve is serial
// anyway), its output kept next to the file:
//   A: cbc FILE -preprocess stopaftersaving -solve -quit
//      reads the file, solves the LP relaxation, preprocesses, saves the
//      preprocessed model and stops; its "Cgl0004I processed model has R
//      rows, C columns (...) and E elements" line gives the figures after
//      the integer preprocessing;
//   B: cbc FILE -preprocess off -cuts off -heuristics off -maxNodes 0
//      -solve -quit
//      takes the same road up to the LP relaxation and stops at the root
//      without preprocessing, cuts or heuristics;
//   L: cbc FILE -presolve on -initialSolve -quit (once)
//      solves the LP relaxation alone; its "Presolve R (dR) rows, C (dC)
//      columns and E (dE) elements" line gives the LP presolve's figures.
// CBC prints no time of its preprocessing alone: its time here is the
// median wall time of A less the median wall time of B, i.e. the
// preprocessing and the saving of the preprocessed file, within the noise
// of the two LP solves. Removed counts are taken from the MPS file's own
// counts; CBC's preprocessing may add rows (cliques), which shows as a
// negative count.
//
// Usage: minlp_presolve_bench [folder [repeats]] (repeats: 3 by default).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/presolve/MilpInstanceFiles.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "MilpPresolveBench.h"

namespace minlp_presolve_bench {

using namespace vorlan;
using namespace vorlan::milp_instance_files;
using Clock = std::chrono::steady_clock;

using Counts = milp_presolve_bench::Counts;
using OurRun = milp_presolve_bench::PresolveRun;

enum class Selection { kMip, kMain };

OurRun presolveRepeated(const LightDff& dff, Selection selection, int repeats) {
  return milp_presolve_bench::presolveRepeated(dff, selection == Selection::kMip, [](NlpParameters&) {}, repeats);
}

// --- CBC.

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProcessRun {
  bool ran = false;
  double milliseconds = 0.0;
  std::string output;
};

// Runs cbc with `arguments` in `folder`, its output going to `log`.
ProcessRun runCbc(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                  const std::filesystem::path& log) {
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller's environment with one BLAS thread.
  std::vector<std::string> environment = {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("OPENBLAS_NUM_THREADS=", 0) != 0 && entry.rfind("OMP_NUM_THREADS=", 0) != 0) {
      environment.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  ProcessRun run;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.output = readText(log);
  return run;
}

struct CbcFigures {
  std::string status;  // empty when the figures were read
  std::optional<Counts> preprocessed;
  std::optional<Counts> lpPresolved;
  double milliseconds = 0.0;
};

std::optional<Counts> matchCounts(const std::string& output, const std::regex& pattern) {
  std::smatch match;
  if (!std::regex_search(output, match, pattern)) return std::nullopt;
  return Counts{std::stoll(match[1].str()), std::stoll(match[2].str()), std::stoll(match[3].str())};
}

CbcFigures cbcPresolve(const std::filesystem::path& file, const std::filesystem::path& folder, int repeats) {
  static const std::regex kPreprocessed(R"(Cgl0004I processed model has (\d+) rows, (\d+) columns .*and (\d+) elements)");
  static const std::regex kLpPresolved(
      R"(Presolve (\d+) \(-?\d+\) rows, (\d+) \(-?\d+\) columns and (\d+) \(-?\d+\) elements)");
  const std::string stem = file.stem().string();
  const std::vector<std::string> preprocess = {"cbc", file.string(), "-preprocess", "stopaftersaving", "-solve",
                                               "-quit"};
  const std::vector<std::string> root = {"cbc",         file.string(), "-preprocess", "off", "-cuts", "off",
                                         "-heuristics", "off",         "-maxNodes",   "0",   "-solve", "-quit"};
  const std::vector<std::string> lpOnly = {"cbc", file.string(), "-presolve", "on", "-initialSolve", "-quit"};
  CbcFigures figures;
  std::vector<double> preprocessTimes;
  std::vector<double> rootTimes;
  ProcessRun a;
  for (int k = 0; k < repeats; ++k) {
    a = runCbc(preprocess, folder, folder / (stem + ".cbc-preprocess.log"));
    const ProcessRun b = runCbc(root, folder, folder / (stem + ".cbc-root.log"));
    if (!a.ran || !b.ran) {
      figures.status = "cbc did not run";
      return figures;
    }
    preprocessTimes.push_back(a.milliseconds);
    rootTimes.push_back(b.milliseconds);
  }
  const ProcessRun lp = runCbc(lpOnly, folder, folder / (stem + ".cbc-lp.log"));
  figures.preprocessed = matchCounts(a.output, kPreprocessed);
  if (lp.ran) figures.lpPresolved = matchCounts(lp.output, kLpPresolved);
  if (!figures.preprocessed) figures.status = "no Cgl0004I line";
  figures.milliseconds = milp_presolve_bench::median(preprocessTimes) - milp_presolve_bench::median(rootTimes);
  return figures;
}

// --- The table.

std::string removed(const Counts& before, const Counts& after) {
  std::ostringstream out;
  out << before.rows - after.rows << '/' << before.columns - after.columns << '/' << before.nonzeros - after.nonzeros;
  return out.str();
}

std::string fixed(double value, int digits) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(digits);
  out << value;
  return out.str();
}

void printHeader() {
  std::printf("%-16s %-20s %-18s %10s %-18s %10s %-18s %10s %-18s %-18s\n", "instance", "rows/cols/nz",
              "extracted", "mip ms", "mip removed", "main ms", "main removed", "cbc ms", "cgl removed",
              "clp removed");
}

void printRow(const std::string& name, const Counts& file, const OurRun& mip, const OurRun& main,
              const CbcFigures& cbc) {
  std::ostringstream size;
  size << file.rows << '/' << file.columns << '/' << file.nonzeros;
  std::ostringstream extracted;
  extracted << mip.before.rows << '/' << mip.before.columns << '/' << mip.before.nonzeros;
  auto ours = [](const OurRun& run) {
    return (run.consistent ? removed(run.before, run.after) : std::string("infeasible")) + " (" +
           std::to_string(run.rounds) + ")";
  };
  const std::string cgl = cbc.preprocessed ? removed(file, *cbc.preprocessed) : cbc.status;
  const std::string clp = cbc.lpPresolved ? removed(file, *cbc.lpPresolved) : "-";
  const std::string cbcTime = cbc.preprocessed ? fixed(cbc.milliseconds, 1) : "-";
  std::printf("%-16s %-20s %-18s %10s %-18s %10s %-18s %10s %-18s %-18s\n", name.c_str(), size.str().c_str(),
              extracted.str().c_str(), fixed(mip.milliseconds, 3).c_str(), ours(mip).c_str(),
              fixed(main.milliseconds, 3).c_str(), ours(main).c_str(), cbcTime.c_str(), cgl.c_str(), clp.c_str());
  if (mip.otherItems + main.otherItems > 0) {
    std::printf("  note: %s holds %llu nonlinear items after the presolve\n", name.c_str(),
                static_cast<unsigned long long>(mip.otherItems + main.otherItems));
  }
}

int run(int argc, char** argv) {
  const std::filesystem::path folder = milp_presolve_bench::makeFolder(argc, argv, "vorlan-presolve-XXXXXX");
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::printf("files in %s, %d repeats; removed = rows/cols/nz (our rounds)\n", folder.c_str(), repeats);
  printHeader();
  milp_presolve_bench::forEachInstance(folder, [&folder, repeats](const std::string& name, const std::filesystem::path& file,
                                                                  const MilpInstance& instance, const LightDff& dff) {
    const OurRun mip = presolveRepeated(dff, Selection::kMip, repeats);
    const OurRun main = presolveRepeated(dff, Selection::kMain, repeats);
    const CbcFigures cbc = cbcPresolve(file, folder, repeats);
    printRow(name, milp_presolve_bench::countInstance(instance), mip, main, cbc);
    std::fflush(stdout);
  });
  return 0;
}

}  // namespace minlp_presolve_bench

int main(int argc, char** argv) {
  try {
    return minlp_presolve_bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minlp_presolve_bench: %s\n", e.what());
    return 1;
  }
}
