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
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/ModelExtractor.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/presolve/MilpInstanceFiles.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace linear_eliminations_bench {

using Clock = std::chrono::steady_clock;
using vorlan::milp_instance_files::MilpFamily;

const std::vector<std::size_t> kSizes = {1000, 5000, 20000, 50000};
const std::vector<MilpFamily> kFamilies = {MilpFamily::kSetCover, MilpFamily::kFacilityLocation,
                                           MilpFamily::kMultipleKnapsack};

struct Counts {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t nonzeros = 0;
};

template <class Row>
void countRows(const std::vector<Row>& rows, Counts& counts) {
  for (const Row& row : rows) {
    if (std::isnan(row.constant) || row.nbTerms == 0) continue;
    ++counts.rows;
    counts.nonzeros += static_cast<std::int64_t>(row.nbTerms);
  }
}

Counts countModel(const vorlan::FactoredModel& model) {
  Counts counts;
  countRows(model.linearEqs, counts);
  countRows(model.linearIneqs, counts);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    if (model.domain.lowerBounds[v] < model.domain.upperBounds[v]) ++counts.columns;
  }
  return counts;
}

struct Run {
  Counts before;
  Counts after;
  double milliseconds = 0.0;
  bool consistent = true;
};

void switchEliminations(vorlan::NlpParameters& parameters, bool on) {
  parameters.minlpPresolveAggregate = on;
  parameters.minlpPresolveAggregateSubSums = on;
  parameters.minlpPresolveLinearVariableChanges = on;
  parameters.minlpPresolveLinearBlocks = on;
  parameters.minlpPresolveInversePivots = on;
  parameters.minlpPresolveObjVar = on;
}

Run presolveOnce(const vorlan::LightDff& dff, bool mip, bool eliminations) {
  vorlan::MinlpContext minlp;
  switchEliminations(minlp.parameters, eliminations);
  vorlan::DffObjectiveContext context;
  context.dff = &dff;
  context.objectiveIndex = 0;
  context.objectiveNode = dff.objectives[0];
  const auto model = vorlan::buildFactoredModel(context, minlp, [] { return false; });
  if (model == nullptr) throw std::runtime_error("The factored model could not be extracted.");
  Run run;
  run.before = countModel(*model);
  vorlan::PresolvePlan plan;
  vorlan::PostsolveStack postsolve;
  vorlan::RandomGenerator random(11);
  vorlan::MinlpStatistics statistics;
  vorlan::Presolver presolver(*model, plan, postsolve, random, statistics);
  if (mip) {
    presolver.selectMipSequences();
  } else {
    presolver.selectMainSequence();
  }
  const Clock::time_point start = Clock::now();
  presolver.run();
  run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.after = countModel(*model);
  run.consistent = model->domain.consistent;
  return run;
}

Run presolveRepeated(const vorlan::LightDff& dff, bool mip, bool eliminations, int repeats) {
  Run first = presolveOnce(dff, mip, eliminations);
  std::vector<double> times{first.milliseconds};
  for (int k = 1; k < repeats; ++k) times.push_back(presolveOnce(dff, mip, eliminations).milliseconds);
  std::sort(times.begin(), times.end());
  first.milliseconds = times[times.size() / 2];
  return first;
}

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

std::string removed(const Run& run) {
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

std::filesystem::path makeFolder(int argc, char** argv) {
  if (argc > 1) {
    std::filesystem::create_directories(argv[1]);
    return std::filesystem::absolute(argv[1]);
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlan-eliminations-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a folder.");
  return pattern;
}

int run(int argc, char** argv) {
  const std::filesystem::path folder = makeFolder(argc, argv);
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::printf("files in %s, %d repeats; removed = rows/cols/nz, ms = median time of the presolve\n",
              folder.c_str(), repeats);
  std::printf("%-16s %-18s | %-16s %9s %-16s %9s | %-16s %9s %-16s %9s | %-16s\n", "instance", "rows/cols/nz",
              "mip off", "ms", "mip on", "ms", "main off", "ms", "main on", "ms", "cbc presolve");
  std::uint32_t seed = 6500;  // the presolve benchmark's seeds
  for (const MilpFamily family : kFamilies) {
    for (const std::size_t size : kSizes) {
      const std::string name = std::string(vorlan::milp_instance_files::familyName(family)) + "_" +
                               std::to_string(size);
      const std::filesystem::path file = folder / (name + ".mps");
      {
        std::ofstream out(file, std::ios::binary);
        vorlan::milp_instance_files::writeMps(vorlan::milp_instance_files::generateInstance(family, size, ++seed), out);
        if (!out) throw std::runtime_error("Cannot write " + file.string() + ".");
      }
      std::ifstream in(file, std::ios::binary);
      const auto instance = vorlan::milp_instance_files::readMps(in);
      const auto dff = vorlan::milp_instance_files::toLightDff(instance);
      if (dff == nullptr) throw std::runtime_error("No light DFF for " + name + ".");
      const Run mipOff = presolveRepeated(*dff, true, false, repeats);
      const Run mipOn = presolveRepeated(*dff, true, true, repeats);
      const Run mainOff = presolveRepeated(*dff, false, false, repeats);
      const Run mainOn = presolveRepeated(*dff, false, true, repeats);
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
    }
  }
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
