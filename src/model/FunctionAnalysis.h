// Close-time analysis of a model's lambda functions: checks that every
// argument belongs to exactly one function, finds the arguments each
// expression depends on, refuses constraints and objectives that depend on
// an argument, and gives every argument-dependent expression its owner, the
// innermost function whose arguments it uses. The owner keys the type scope
// that logs the expression's type changes, so an expression that has no
// single innermost function (it uses an argument outside that argument's
// function) is refused rather than given an arbitrary owner.
//
// Built and dropped by each close (BModel::analyseFunctions). Walks the
// expression graph with explicit stacks only: models may hold chains of
// millions of expressions.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorlan {

class BModel;

class FunctionAnalysis {
public:
  // An ordered set of argument indices.
  using ArgumentSet = std::vector<std::uint32_t>;

  explicit FunctionAnalysis(const BModel& model);

  // Runs every step; throws BuilderError for the first failing check. Stops
  // after collecting when the model holds no lambda function and no
  // argument; dependencies() is then empty.
  void run();

  // One entry per expression after a full run: null for an expression that
  // depends on no argument, else the arguments it depends on (empty for a
  // lambda function that uses no argument of an enclosing function).
  const std::vector<std::unique_ptr<ArgumentSet>>& dependencies() const noexcept { return dependencies_; }
  // Owning function of every expression with a non-null dependency entry.
  const std::unordered_map<std::uint32_t, std::uint32_t>& owners() const noexcept { return owners_; }

private:
  void collect();
  void checkFunctions();
  void findRoots();
  void computeDependencies();
  void computeEntry(std::uint32_t h);
  void checkRoles() const;
  void assignOwners();
  // The one function among the owners of `args` that lies inside all the
  // others; BuilderError naming j when there is none or more than one.
  std::uint32_t innermostFunction(std::uint32_t j, const ArgumentSet& args,
                                  const std::unordered_map<std::uint32_t, std::uint32_t>& argOwner) const;

  const BModel& model_;
  std::vector<bool> marks_;       // one per expression; meaning set by each step
  std::vector<std::uint32_t> functions_;  // lambdaFunction expressions, in index order
  std::vector<std::uint32_t> arguments_;  // argument expressions, in index order
  std::vector<std::uint32_t> roots_;      // expressions that are nobody's operand
  std::vector<std::uint32_t> stack_;      // work stack of the dependency pass
  std::vector<std::unique_ptr<ArgumentSet>> dependencies_;
  std::unordered_map<std::uint32_t, std::uint32_t> owners_;
};

}  // namespace vorlan
