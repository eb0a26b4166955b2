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
// callbacks disable it in the queue. One whose presolve left a single point
// that the model's check refuses reports that point instead of a stop code:
// the reductions went past the model's tolerances, which proves nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlan {

class AbstractModel;
class AbstractSolver;
class BranchAndBound;
class ConvexRelaxation;
class CutManager;
class FactoredModel;
class PostsolveStack;
class PresolvePlan;
class Presolver;
class RandomGenerator;
class RootNode;
class SolutionHandler;
struct DffObjectiveContext;
struct DffSolution;
struct MinlpContext;

// What a configuration borrows from the queue that created it; every
// pointer may be null for a configuration built without a queue (tests).
struct ConfigurationShared {
  RandomGenerator* random = nullptr;
  DffSolution* working = nullptr;
  DffObjectiveContext* objective = nullptr;
  MinlpContext* context = nullptr;
};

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
    // The presolve of `configuration` fixed every variable at a point the
    // model's check refuses. By default the configuration retires (code 4).
    virtual void onPresolvePointRejected(Configuration& configuration);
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
  // As raiseBound for a bound proven on the operator graph itself (an LP
  // of the graph's exact rows, its duals taking the windows into account):
  // it holds for the model whatever restricts the factored one (free
  // columns clamped to the factored model's largest bound, say), so that
  // it is raised even on a restricted model.
  void raiseGraphBound(double x);
  double bestBound() const noexcept { return bestBound_; }
  // Hands the model over (the configuration is left without one).
  std::unique_ptr<FactoredModel> releaseFactoredModel() noexcept;

  // Whether the work must stop: polls the stop sources of the factored
  // model (false without a model).
  bool isStopped() const;

  // A point of the factored model to start from, carried through every
  // presolve pass into the presolved model's space.
  void setStartValues(std::vector<double> values) { startValues_ = std::move(values); }
  void clearStartValues() noexcept { startValues_.reset(); }
  const std::optional<std::vector<double>>& startValues() const noexcept { return startValues_; }
  // The presolved outside solution obtained just before a MIP solve.
  const std::optional<std::vector<double>>& outsideSolution() const noexcept { return outsideSolution_; }

  // The configuration's presolve plan and postsolve stack (clones of the
  // queue's), its cut manager and convex relaxation (made by build).
  PresolvePlan* presolvePlan() const noexcept { return plan_.get(); }
  PostsolveStack* postsolveStack() const noexcept { return postsolve_.get(); }
  CutManager* cutManager() const noexcept { return cutManager_.get(); }
  ConvexRelaxation* convexRelaxation() const noexcept { return relaxation_.get(); }
  void setPresolvePlan(std::unique_ptr<PresolvePlan> plan);
  void setPostsolveStack(std::unique_ptr<PostsolveStack> postsolve);
  const ConfigurationShared& shared() const noexcept { return shared_; }
  void setShared(const ConfigurationShared& shared) noexcept { shared_ = shared; }

  // Settles a model that presolve left without variables: the solution
  // handler evaluates the empty point, the root statistics take the
  // objective's constant, then notifyStop with 4 when the objective
  // context has lifted or relaxed nodes (the model is not exact).
  // Otherwise the presolved model's value becomes the bound; a point the
  // evaluation finds violations at goes to onPresolvePointRejected of every
  // callback, and notifyStop gets 0 when the model accepts the point at a
  // value within the gap limit of that bound, 4 when it values it worse.
  // A kind may settle such a model its own way first.
  virtual void solveAllFixed();

protected:
  // Runs the presolve of the factored model into a fresh record list,
  // with the sequences `select` adds to the presolver, carrying the start
  // values; appends the records to the postsolve stack. Then notifyStop(3)
  // when stopped, else records the model's statistics and settles an
  // infeasible model (notifyStop(1)) or an empty one (solveAllFixed).
  // True when the configuration may go on.
  bool presolveModel(const std::function<void(Presolver&)>& select);
  void setCutManager(std::unique_ptr<CutManager> manager);
  void setConvexRelaxation(std::unique_ptr<ConvexRelaxation> relaxation);
  void setOutsideSolution(std::optional<std::vector<double>> values) { outsideSolution_ = std::move(values); }
  // Moves the plan, the stack, the handler, the start values and the
  // borrowed pointers of `other` into this configuration.
  void takeOverParts(Configuration& other);

private:
  // Every callback's factored-model dual part receives x.
  void publishBound(double x);
  // Whether the model's bounds and proofs hold for the model it came from
  // (FactoredModel::claimsHold), at the best value the callbacks know.
  bool claimsHold();

  std::unique_ptr<FactoredModel> model_;
  std::unique_ptr<PresolvePlan> plan_;
  std::unique_ptr<PostsolveStack> postsolve_;
  // After the model, the plan and the stack: released before them.
  std::unique_ptr<SolutionHandler> handler_;
  std::optional<std::vector<double>> startValues_;
  std::optional<std::vector<double>> outsideSolution_;
  std::unique_ptr<CutManager> cutManager_;
  std::unique_ptr<ConvexRelaxation> relaxation_;
  ConfigurationShared shared_;
  std::vector<Callback*> callbacks_;
  double bestBound_ = -std::numeric_limits<double>::infinity();
};

// The kinds that search with a relaxation and a branch and bound of their
// own ("Minlp linear", "Minlp quadratic"), as opposed to the MIP kind whose
// search runs inside the MIP solver. Their solve is the root solve.
class MinlpConfiguration : public Configuration {
public:
  explicit MinlpConfiguration(std::unique_ptr<FactoredModel> model);
  ~MinlpConfiguration() override;

  // The cost of one node solve, by which the queue weighs the kinds (0
  // for a kind that does not estimate it).
  virtual double costEstimate() const { return 0.0; }
  // Nodes per branch-and-bound round.
  virtual std::uint64_t nodeQuota() const { return std::numeric_limits<std::uint64_t>::max(); }

  // The dual model and solver made by build (null before, or when the
  // kind's solver is not available).
  AbstractModel* dualModel() const noexcept { return dualModel_.get(); }
  AbstractSolver* dualSolver() const noexcept { return dualSolver_.get(); }
  // The dual solver's verbosity (0 without a solver; setting it then does
  // nothing).
  std::int32_t solverVerbosity() const;
  void setSolverVerbosity(std::int32_t verbosity);

  // The root node made by build (null before).
  RootNode* rootNode() const noexcept { return root_.get(); }
  // The proven bound of the root relaxation (-inf until one is proven).
  double rootRelaxationBound() const;
  bool rootFeasible() const;

  // The search, created by the queue.
  void setBranchAndBound(std::unique_ptr<BranchAndBound> search);
  BranchAndBound* branchAndBound() const noexcept { return search_.get(); }
  // Runs the branch and bound for at most `budget` nodes, with a stop
  // source answering isStopped and a BranchAndBoundCallback registered for
  // the run, and acts on its end code: 0 and 4 leave the search to resume;
  // 1 notifyStop(0), 2, 6, 7 notifyStop(3), 3 notifyStop(2), 5
  // notifyStop(4), each followed by the search's finish and
  // retire("branch and bound finished"); a code above 7 only finishes and
  // retires. Returns the end code (0 without a search).
  std::uint32_t runBranchAndBound(std::uint64_t budget);

protected:
  void setDualSolver(std::unique_ptr<AbstractModel> model, std::unique_ptr<AbstractSolver> solver);
  void setRootNode(std::unique_ptr<RootNode> root);

private:
  // Released before the base's parts, in this order: search, root node,
  // solver, dual model.
  std::unique_ptr<AbstractModel> dualModel_;
  std::unique_ptr<AbstractSolver> dualSolver_;
  std::unique_ptr<RootNode> root_;
  std::unique_ptr<BranchAndBound> search_;
};

}  // namespace vorlan
