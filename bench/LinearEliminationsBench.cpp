// The linear eliminations of the mixed-integer presolve (aggregation
// through equalities, merged proportional columns, affine substitutions,
// 2x2 blocks, inverse and objective pivots) on the generated MILPs of the
// presolve benchmark: a plain program printing one table.
//
// Instances: set cover, capacitated facility location and multiple
// knapsack (tests/nonlinear/minlp/presolve/MilpInstanceFiles.h) at about
// 1,000, 5,000, 20,000 and 50,000 nonzeros from the presolve benchmark's
// seeds, written as fixed-format MPS into the folder given on the command
// line (by default a fresh folder under the temporary directory).
//
// Each file is read back, turned into its light DFF and extracted into a
// factored model as the search does; Presolver::run then runs over the
// standard action table with the MIP selection (linearization and MIP
// sequences) and with the main sequence, each twice: with the six
// eliminations switched off by their parameters ("off") and on ("on").
// Removed = rows/columns/nonzeros before less after (rows: linear rows not
// deleted and holding a term; columns: variables not fixed; nonzeros: the
// terms of those rows); the time is the median wall time of run() over
// the repeats.
//
// Beside them, when the `cbc` command line is on the path: `cbc FILE -slog 3
// -presolve on -preprocess off -maxNodes 0 -solve -quit` (the search stops
// at the root: only the presolve is compared), whose first "Presolve R (dR)
// rows, C (dC) columns and E (dE) elements" line (the solver log level 3
// prints it) gives the removed counts of the LP presolve of the file's
// model (preprocessing off: CBC's integer preprocessing is not part of the
// comparison).
//
// Usage: linear_eliminations_bench [folder [repeats]] (repeats: 3).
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
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/presolve/MilpInstanceFiles.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "MilpPresolveBench.h"

namespace linear_eliminations_bench {

using Counts = milp_presolve_bench::Counts;
using PresolveRun = milp_presolve_bench::PresolveRun;

// The six eliminations switched off or on.
struct Eliminations {
  bool on = false;
  void operator()(vorlan::NlpParameters& parameters) const {
    parameters.minlpPresolveAggregate = on;
    parameters.minlpPresolveAggregateSubSums = on;
    parameters.minlpPresolveLinearVariableChanges = on;
    parameters.minlpPresolveLinearBlocks = on;
    parameters.minlpPresolveInversePivots = on;
    parameters.minlpPresolveObjVar = on;
  }
};

// The LP presolve figures of `cbc FILE -slog 3 -presolve on -preprocess off
// -maxNodes 0 -solve`: its first presolve line, the root LP's.
std::optional<Counts> cbcPresolve(const std::filesystem::path& file) {
  const std::filesystem::path log = file.string() + ".cbc.log";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    execlp("cbc", "cbc", file.c_str(), "-slog", "3", "-presolve", "on", "-preprocess", "off", "-maxNodes", "0", "-solve",
           "-quit",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  static const std::regex kPresolved(
      R"(Presolve (\d+) \((-?\d+)\) rows, (\d+) \((-?\d+)\) columns and (\d+) \((-?\d+)\) elements)");
  std::smatch match;
  const std::string output = text.str();
  if (!std::regex_search(output, match, kPresolved)) return std::nullopt;
  return Counts{-std::stoll(match[2].str()), -std::stoll(match[4].str()), -std::stoll(match[6].str())};
}

std::string removed(const PresolveRun& run) {
  if (!run.consistent) return "infeasible";
  std::ostringstream out;
  out << run.before.rows - run.after.rows << '/' << run.before.columns - run.after.columns << '/'
      << run.before.nonzeros - run.after.nonzeros;
  return out.str();
}

std::string milliseconds(double value) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(2);
  out << value;
  return out.str();
}

int run(int argc, char** argv) {
  const std::filesystem::path folder = milp_presolve_bench::makeFolder(argc, argv, "vorlan-eliminations-XXXXXX");
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::printf("files in %s, %d repeats; removed = rows/cols/nz, ms = median time of the presolve\n",
              folder.c_str(), repeats);
  std::printf("%-16s %-18s | %-16s %9s %-16s %9s | %-16s %9s %-16s %9s | %-16s\n", "instance", "rows/cols/nz",
              "mip off", "ms", "mip on", "ms", "main off", "ms", "main on", "ms", "cbc presolve");
  milp_presolve_bench::forEachInstance(folder, [repeats](const std::string& name, const std::filesystem::path& file,
                                                          const vorlan::milp_instance_files::MilpInstance& instance,
                                                          const vorlan::LightDff& dff) {
    const PresolveRun mipOff = milp_presolve_bench::presolveRepeated(dff, true, Eliminations{false}, repeats);
    const PresolveRun mipOn = milp_presolve_bench::presolveRepeated(dff, true, Eliminations{true}, repeats);
    const PresolveRun mainOff = milp_presolve_bench::presolveRepeated(dff, false, Eliminations{false}, repeats);
    const PresolveRun mainOn = milp_presolve_bench::presolveRepeated(dff, false, Eliminations{true}, repeats);
    const std::optional<Counts> cbc = cbcPresolve(file);
    std::ostringstream size3;
    size3 << instance.rows.size() << '/' << instance.columns.size() << '/' << instance.nonzeros();
    std::string cbcText = "-";
    if (cbc) {
      std::ostringstream out;
      out << cbc->rows << '/' << cbc->columns << '/' << cbc->nonzeros;
      cbcText = out.str();
    }
    std::printf("%-16s %-18s | %-16s %9s %-16s %9s | %-16s %9s %-16s %9s | %-16s\n", name.c_str(),
                size3.str().c_str(), removed(mipOff).c_str(), milliseconds(mipOff.milliseconds).c_str(),
                removed(mipOn).c_str(), milliseconds(mipOn.milliseconds).c_str(), removed(mainOff).c_str(),
                milliseconds(mainOff.milliseconds).c_str(), removed(mainOn).c_str(),
                milliseconds(mainOn.milliseconds).c_str(), cbcText.c_str());
    std::fflush(stdout);
  });
  return 0;
}

}  // namespace linear_eliminations_bench

int main(int argc, char** argv) {
  try {
    return linear_eliminations_bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "linear_eliminations_bench: %s\n", e.what());
    return 1;
  }
}
