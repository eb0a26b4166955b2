// Close-time analysis of lambda functions.
//
// The dependency pass is a post-order walk over the operand graph from the
// expressions nobody uses, driven by an explicit stack: an expression is
// finished once all its operands are, and its entry is then the union of
// theirs. A lambda function removes the arguments it binds, so the entry of
// a lambda is what it uses of enclosing lambdas. The owner of an expression
// is the innermost of the functions whose arguments it uses: the one whose
// own entry reaches the arguments of all the others. Among properly nested
// functions it is unique; when it is not (an argument used outside its
// function's body) the model is refused, since the expression's types would
// be kept in the scope of a function that is not open at all its uses.
#include "model/FunctionAnalysis.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// "a", "a and b", "a, b and c".
std::string joinNames(const BModel& model, const std::vector<std::uint32_t>& expressions) {
  std::string text;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    if (i > 0) text += i + 1 == expressions.size() ? " and " : ", ";
    text += model.displayName(expressions[i]);
  }
  return text;
}

}  // namespace

FunctionAnalysis::FunctionAnalysis(const BModel& model) : model_(model) {}

void FunctionAnalysis::run() {
  collect();
  if (functions_.empty() && arguments_.empty()) return;
  checkFunctions();
  findRoots();
  computeDependencies();
  checkRoles();
  assignOwners();
}

void FunctionAnalysis::collect() {
  const std::uint32_t n = model_.expressionCount();
  for (std::uint32_t e = 0; e < n; ++e) {
    if (model_.op(e) == op::kLambdaFunction) functions_.push_back(e);
    if (model_.op(e) == op::kArgument) arguments_.push_back(e);
  }
}

void FunctionAnalysis::checkFunctions() {
  marks_.assign(model_.expressionCount(), false);
  for (std::uint32_t f : functions_) {
    const std::uint32_t n = model_.operandCount(f);
    if (n == 0) throw BuilderError("At least one operand is expected for function " + model_.displayName(f));
    // Scanning backwards, a marked argument occurs again later; the last one
    // met is the first of the list.
    std::uint32_t twice = kNoExpression;
    for (std::uint32_t i = n - 1; i-- > 0;) {
      const std::uint32_t a = model_.operandAt(f, i);
      if (marks_[a]) twice = a;
      marks_[a] = true;
    }
    for (std::uint32_t i = 0; i + 1 < n; ++i) marks_[model_.operandAt(f, i)] = false;
    if (twice != kNoExpression) {
      throw BuilderError("Argument " + model_.displayName(twice) +
                         " cannot appear twice in the argument list of function " + model_.displayName(f));
    }
  }

  // marks_ is clear again: it now means "listed by a function".
  for (std::uint32_t f : functions_) {
    const std::uint32_t n = model_.operandCount(f);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
      const std::uint32_t a = model_.operandAt(f, i);
      if (marks_[a]) throw BuilderError("Argument " + model_.displayName(a) + " must belong to exactly one function.");
      marks_[a] = true;
    }
  }
  for (std::uint32_t a : arguments_) {
    if (!marks_[a]) throw BuilderError("Argument " + model_.displayName(a) + " must belong to exactly one function.");
  }
}

void FunctionAnalysis::findRoots() {
  // marks_ means "is an operand of some expression".
  const std::uint32_t count = model_.expressionCount();
  marks_.assign(count, false);
  for (std::uint32_t e = 0; e < count; ++e) {
    const std::uint32_t n = model_.operandCount(e);
    for (std::uint32_t i = 0; i < n; ++i) marks_[model_.operandAt(e, i)] = true;
  }
  for (std::uint32_t e = 0; e < count; ++e) {
    if (!marks_[e]) roots_.push_back(e);
  }
}

void FunctionAnalysis::computeDependencies() {
  // marks_ means "done". The close refused cycles, so the walk ends and
  // every expression is reached from a root.
  const std::uint32_t count = model_.expressionCount();
  marks_.assign(count, false);
  dependencies_.clear();
  dependencies_.resize(count);
  for (std::uint32_t root : roots_) {
    stack_.push_back(root);
    while (!stack_.empty()) {
      const std::uint32_t h = stack_.back();
      if (marks_[h]) {
        stack_.pop_back();
        continue;
      }
      bool pushed = false;
      const std::uint32_t n = model_.operandCount(h);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t o = model_.operandAt(h, i);
        if (!marks_[o]) {
          stack_.push_back(o);
          pushed = true;
        }
      }
      if (pushed) continue;
      marks_[h] = true;
      stack_.pop_back();
      computeEntry(h);
    }
  }
}

void FunctionAnalysis::computeEntry(std::uint32_t h) {
  if (model_.op(h) == op::kArgument) {
    dependencies_[h] = std::make_unique<ArgumentSet>(1, h);
    return;
  }
  const std::uint32_t n = model_.operandCount(h);
  std::unique_ptr<ArgumentSet> entry;
  ArgumentSet merged;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ArgumentSet* d = dependencies_[model_.operandAt(h, i)].get();
    if (d == nullptr || d->empty()) continue;
    if (!entry) {
      entry = std::make_unique<ArgumentSet>(*d);
    } else if (!std::includes(entry->begin(), entry->end(), d->begin(), d->end())) {
      merged.clear();
      std::set_union(entry->begin(), entry->end(), d->begin(), d->end(), std::back_inserter(merged));
      entry->swap(merged);
    }
  }
  if (entry && model_.op(h) == op::kLambdaFunction && n > 1) {
    // The lambda binds its own arguments.
    ArgumentSet bound;
    for (std::uint32_t i = 0; i + 1 < n; ++i) bound.push_back(model_.operandAt(h, i));
    std::sort(bound.begin(), bound.end());
    std::erase_if(*entry, [&bound](std::uint32_t a) { return std::binary_search(bound.begin(), bound.end(), a); });
  }
  dependencies_[h] = std::move(entry);
}

void FunctionAnalysis::checkRoles() const {
  for (std::uint32_t c : model_.constraints()) {
    if (dependencies_[c]) {
      throw BuilderError("Expression " + model_.displayName(c) + " belongs to a function and cannot be a constraint");
    }
  }
  for (std::uint32_t o : model_.objectives()) {
    if (dependencies_[o]) {
      throw BuilderError("Expression " + model_.displayName(o) + " belongs to a function and cannot be an objective");
    }
  }
}

void FunctionAnalysis::assignOwners() {
  std::unordered_map<std::uint32_t, std::uint32_t> argOwner;
  argOwner.reserve(arguments_.size());
  for (std::uint32_t f : functions_) {
    const std::uint32_t n = model_.operandCount(f);
    for (std::uint32_t i = 0; i + 1 < n; ++i) argOwner[model_.operandAt(f, i)] = f;
  }
  const std::uint32_t count = model_.expressionCount();
  for (std::uint32_t j = 0; j < count; ++j) {
    const ArgumentSet* d = dependencies_[j].get();
    if (d == nullptr) continue;
    // An empty entry is a lambda that uses nothing from outside: it owns itself.
    owners_[j] = d->empty() ? j : innermostFunction(j, *d, argOwner);
  }
}

std::uint32_t FunctionAnalysis::innermostFunction(
    std::uint32_t j, const ArgumentSet& args, const std::unordered_map<std::uint32_t, std::uint32_t>& argOwner) const {
  auto ownersOf = [&argOwner](const ArgumentSet& set) {
    std::vector<std::uint32_t> functions;
    for (std::uint32_t a : set) {
      const auto it = argOwner.find(a);
      assert(it != argOwner.end());  // checkFunctions: every argument is listed once
      functions.push_back(it->second);
    }
    std::sort(functions.begin(), functions.end());
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
    return functions;
  };

  const std::vector<std::uint32_t> candidates = ownersOf(args);
  std::vector<std::uint32_t> inner;
  for (std::uint32_t f : candidates) {
    const ArgumentSet* own = dependencies_[f].get();
    if (own == nullptr) continue;
    // f lies inside every other candidate when its own entry reaches an
    // argument of each of them.
    const std::vector<std::uint32_t> reached = ownersOf(*own);
    const bool insideAll = std::all_of(candidates.begin(), candidates.end(), [&](std::uint32_t g) {
      return g == f || std::binary_search(reached.begin(), reached.end(), g);
    });
    if (insideAll) inner.push_back(f);
  }
  if (inner.size() == 1) return inner.front();
  // With properly nested functions exactly one candidate is inside all the
  // others. Otherwise some argument is used outside its function's body,
  // and typing j under any one owner would log its type changes in a scope
  // that is not open at every use of j.
  if (inner.empty()) {
    throw BuilderError("Expression " + model_.displayName(j) + " uses arguments of the functions " +
                       joinNames(model_, candidates) +
                       ", but lies in the body of none of them that is nested inside all the others.");
  }
  throw BuilderError("Expression " + model_.displayName(j) + " is shared by the bodies of unrelated functions " +
                     joinNames(model_, inner) + " and cannot belong to one of them.");
}

void BModel::analyseFunctions() {
  functionOf_.clear();
  FunctionAnalysis analysis(*this);
  analysis.run();
  const auto& dependencies = analysis.dependencies();
  const auto& owners = analysis.owners();
  functionOf_.reserve(owners.size());
  const auto count = static_cast<std::uint32_t>(records_.size());
  for (std::uint32_t e = 0; e < count; ++e) {
    ExpressionRecord& r = records_[e];
    if (e < dependencies.size() && dependencies[e]) {
      r.flags |= exprflags::kArgumentDependent;
      const auto slot = static_cast<std::uint32_t>(functionOf_.size());
      functionOf_.emplace(e, FunctionSlot{slot, owners.at(e)});
    } else {
      r.flags &= static_cast<std::uint8_t>(~exprflags::kArgumentDependent);
    }
  }
}

}  // namespace vorlan
