// One way of attacking the factored model of the objective being solved
// (a MIP solve, a linear or a quadratic relaxation with its branch and
// bound). The objective queue (MinlpSolverQueue) owns the configurations of
// an objective and drives them stage by stage: initialize (the
// configuration's presolve), build (its relaxation and dual solver), solve
// (the root solve, or the whole MIP or LP solve).
//
// A configuration never sees the queue: it reports through the callbacks
// registered on its list (in practice ConfigurationCallback, which maps the
// codes below to the queue's stop reasons):
//   stop codes: 0 optimal, 1 infeasible, 2 branch and bound infeasible,
//   3 stopped, any other ended without closing the gap.
// A configuration that has nothing more to contribute retires: its
// callbacks disable it in the queue.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

class FactoredModel;
class SolutionHandler;

class Configuration {
public:
  // A receiver of a configuration's stop and retire events; not owned.
  class Callback {
  public:
    Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    virtual ~Callback() = default;
    // The configuration ended with stop code `code`.
    virtual void onStop(std::uint32_t code) = 0;
    // The configuration leaves the active list for `reason`; `code` is the
    // stop code to use when it was the last one.
    virtual void onRetire(Configuration& configuration, const std::string& reason, std::uint32_t code) = 0;
  };

  // The configuration's own copy of the factored model (may be null).
  explicit Configuration(std::unique_ptr<FactoredModel> model);
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;
  virtual ~Configuration();

  // "Mip", "Minlp linear", "Minlp quadratic".
  virtual std::string name() const = 0;
  virtual void initialize() = 0;
  virtual void build() = 0;
  virtual void solve() = 0;

  // The onStop of every callback, in registration order.
  void notifyStop(std::uint32_t code);
  // The onRetire of every callback with this configuration, `reason` and
  // code 4 (ended without closing the gap).
  void retire(const std::string& reason);

  void addCallback(Callback* callback) { callbacks_.push_back(callback); }
  // Removes the first registration (nothing when absent).
  void removeCallback(const Callback* callback);
  const std::vector<Callback*>& callbacks() const noexcept { return callbacks_; }

  FactoredModel* factoredModel() const noexcept { return model_.get(); }
  // The handler of the points found on the configuration's model (may be
  // null); it maps them back through its postsolve stack.
  SolutionHandler* solutionHandler() const noexcept { return handler_.get(); }
  void setSolutionHandler(std::unique_ptr<SolutionHandler> handler);

  // The smallest best value the callbacks' factored-model primal parts
  // report, from +inf; a NaN answer replaces the running value.
  double bestValue() const;
  // The best bound becomes x when x is larger or NaN; then every callback's
  // factored-model dual part receives x as a new bound.
  void raiseBound(double x);
  double bestBound() const noexcept { return bestBound_; }
  // Hands the model over (the configuration is left without one).
  std::unique_ptr<FactoredModel> releaseFactoredModel() noexcept;

private:
  std::unique_ptr<FactoredModel> model_;
  std::vector<Callback*> callbacks_;
  // After the model: released before it.
  std::unique_ptr<SolutionHandler> handler_;
  double bestBound_ = -std::numeric_limits<double>::infinity();
};

// The kinds that search with a relaxation and a branch and bound of their
// own ("Minlp linear", "Minlp quadratic"), as opposed to the MIP kind whose
// search runs inside the MIP solver.
class MinlpConfiguration : public Configuration {
public:
  using Configuration::Configuration;
};

}  // namespace vorlan
