// What the benchmarks of the mixed-integer presolve share: the generated
// MILPs (set cover, capacitated facility location and multiple knapsack at
// about 1,000 to 50,000 nonzeros from fixed seeds) written as MPS files and
// read back, one timed run of Presolver::run over the factored model the
// search extracts from a file's light DFF, and the rows, columns and
// nonzeros a model counts before and after.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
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

namespace milp_presolve_bench {

const std::vector<std::size_t> kSizes = {1000, 5000, 20000, 50000};
const std::vector<vorlan::milp_instance_files::MilpFamily> kFamilies = {
    vorlan::milp_instance_files::MilpFamily::kSetCover, vorlan::milp_instance_files::MilpFamily::kFacilityLocation,
    vorlan::milp_instance_files::MilpFamily::kMultipleKnapsack};

struct Counts {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t nonzeros = 0;
};

inline Counts countInstance(const vorlan::milp_instance_files::MilpInstance& instance) {
  return {static_cast<std::int64_t>(instance.rows.size()), static_cast<std::int64_t>(instance.columns.size()),
          static_cast<std::int64_t>(instance.nonzeros())};
}

// Rows: linear rows not deleted and holding a term; nonzeros: their terms.
template <class Row>
void countRows(const std::vector<Row>& rows, Counts& counts) {
  for (const Row& row : rows) {
    if (std::isnan(row.constant) || row.nbTerms == 0) continue;
    ++counts.rows;
    counts.nonzeros += static_cast<std::int64_t>(row.nbTerms);
  }
}

// The linear rows, their nonzeros and the variables not fixed.
inline Counts countModel(const vorlan::FactoredModel& model) {
  Counts counts;
  countRows(model.linearEqs, counts);
  countRows(model.linearIneqs, counts);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    if (model.domain.lowerBounds[v] < model.domain.upperBounds[v]) ++counts.columns;
  }
  return counts;
}

// Anything but linear rows in the model: these instances never hold any.
inline std::uint64_t countOtherItems(const vorlan::FactoredModel& model) {
  return model.quadraticEqs.size() + model.quadraticIneqs.size() + model.countRelations();
}

struct PresolveRun {
  Counts before;
  Counts after;
  double milliseconds = 0.0;  // the wall time of run()
  bool consistent = true;
  std::int64_t rounds = 0;  // rounds of the sequences ("minlp.presolve" npass)
  std::uint64_t otherItems = 0;
};

// One presolve of the model extracted from `dff` under the MINLP
// parameters `configure` sets, with the MIP selection (linearization and
// MIP sequences) or the main sequence.
template <class Configure>
PresolveRun presolveOnce(const vorlan::LightDff& dff, bool mip, Configure configure) {
  vorlan::MinlpContext minlp;
  configure(minlp.parameters);
  vorlan::DffObjectiveContext context;
  context.dff = &dff;
  context.objectiveIndex = 0;
  context.objectiveNode = dff.objectives[0];
  const auto model = vorlan::buildFactoredModel(context, minlp, [] { return false; });
  if (model == nullptr) throw std::runtime_error("The factored model could not be extracted.");
  PresolveRun run;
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
  const auto start = std::chrono::steady_clock::now();
  presolver.run();
  run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.after = countModel(*model);
  run.consistent = model->domain.consistent;
  run.rounds = statistics.presolve.npass;
  run.otherItems = countOtherItems(*model);
  return run;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The first of `repeats` presolves, with the median time of all of them.
template <class Configure>
PresolveRun presolveRepeated(const vorlan::LightDff& dff, bool mip, Configure configure, int repeats) {
  PresolveRun first = presolveOnce(dff, mip, configure);
  std::vector<double> times = {first.milliseconds};
  for (int k = 1; k < repeats; ++k) times.push_back(presolveOnce(dff, mip, configure).milliseconds);
  first.milliseconds = median(times);
  return first;
}

// The folder named on the command line (made when missing), by default a
// fresh one under the temporary directory named after `pattern` (ending in
// XXXXXX).
inline std::filesystem::path makeFolder(int argc, char** argv, const std::string& pattern) {
  if (argc > 1) {
    std::filesystem::create_directories(argv[1]);
    return std::filesystem::absolute(argv[1]);
  }
  std::string path = (std::filesystem::temp_directory_path() / pattern).string();
  if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("Cannot create a folder under the temporary directory.");
  return path;
}

// Writes each generated instance (family by family, size by size, seeds
// from 6501 on) into `folder` as FAMILY_SIZE.mps, reads it back and calls
// visit(name, file, instance, dff).
template <class Visit>
void forEachInstance(const std::filesystem::path& folder, Visit visit) {
  namespace files = vorlan::milp_instance_files;
  std::uint32_t seed = 6500;
  for (const files::MilpFamily family : kFamilies) {
    for (const std::size_t size : kSizes) {
      const std::string name = std::string(files::familyName(family)) + "_" + std::to_string(size);
      const std::filesystem::path file = folder / (name + ".mps");
      {
        std::ofstream out(file, std::ios::binary);
        files::writeMps(files::generateInstance(family, size, ++seed), out);
        if (!out) throw std::runtime_error("Cannot write " + file.string() + ".");
      }
      std::ifstream in(file, std::ios::binary);
      const files::MilpInstance instance = files::readMps(in);
      const auto dff = files::toLightDff(instance);
      if (dff == nullptr) throw std::runtime_error("No light DFF for " + name + ".");
      visit(name, file, instance, *dff);
    }
  }
}

}  // namespace milp_presolve_bench
