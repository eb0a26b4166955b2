// A closed solver over a routing model written as users write it, the
// common preprocessing of its model, and the routing environment built
// over it (not through the engine registry), with what the "vrp" and "pp"
// channels write while it works.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "presolve/Preprocessor.h"
#include "routing/CvrpModelWriter.h"
#include "routing/VrpEnvironment.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/PreprocessingPlan.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace routing_environment_support {

// The lines written to the "vrp" and "pp" channels, without their tags.
class ChannelLines final {
public:
  explicit ChannelLines(std::int32_t verbosity) {
    context_.channel(TraceChannel::Vrp) = {verbosity, &vrp_};
    context_.channel(TraceChannel::Preprocessing) = {verbosity, &pp_};
  }
  TraceContext* context() { return &context_; }
  std::vector<std::string> vrp() const { return vrp_.lines(); }
  std::vector<std::string> pp() const { return pp_.lines(); }
  void clear() {
    vrp_.text.clear();
    pp_.text.clear();
  }

private:
  class Handler final : public TraceHandler {
  public:
    void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
    std::vector<std::string> lines() const {
      std::vector<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
      return out;
    }
    std::string text;
  };
  TraceContext context_;
  Handler vrp_;
  Handler pp_;
};

// Whether `lines` holds `line` exactly.
inline bool holds(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

inline bool holdsPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

struct ClosedRouting {
  // Writes the model with `write`, sets the parameters with `configure`,
  // closes the solver and runs the common preprocessing.
  ClosedRouting(const std::function<void(BModel&)>& write, const std::function<void(BParameters&)>& configure = {})
      : lines(1) {
    registerPreprocessor();
    write(solver.model());
    if (configure) configure(solver.parameters());
    solver.close();
    common = std::make_unique<Preprocessor>(solver.model());
    common->convert(ConversionRequest{});
    common->appendActions(commonPreprocessingPlan(solver.parameters()));
    ActionProgress progress;
    common->run(progress);
    environment = std::make_unique<VrpEnvironment>(solver);
  }

  // The environment's preprocessing, traced into `lines`.
  void preprocess() {
    ScopedTraceContext scope(lines.context());
    ActionProgress progress;
    environment->preprocess(*common, progress);
  }
  std::vector<std::string> report() {
    lines.clear();
    ScopedTraceContext scope(lines.context());
    environment->report();
    return lines.vrp();
  }
  std::vector<std::unique_ptr<SolverTask>> createTasks() {
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    environment->createTasks(tasks, progress, 4, 4);
    return tasks;
  }

  BCorvane solver;
  ChannelLines lines;
  std::unique_ptr<Preprocessor> common;
  std::unique_ptr<VrpEnvironment> environment;
};

// A routing instance written into the solver's model; the lists and the
// total land in `written`.
inline std::function<void(BModel&)> writing(const cvrp_instances::CvrpInstance& inst,
                                            cvrp_model_writer::WrittenRouting& written) {
  return [&inst, &written](BModel& model) {
    cvrp_model_writer::RoutingWriter writer(model);
    written = writer.write(inst);
  };
}

}  // namespace routing_environment_support
}  // namespace vorlan
