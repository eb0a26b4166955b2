/*
 * Builds a LightDff from node tables kept as parallel arrays indexed by node, with all operands
 * and coefficients in two shared pools that each node addresses by start and count. A builder is
 * filled node by node or loaded from an existing DFF, and can be edited in place. Creation
 * optionally prunes, copies or moves the tables, then derives, in a fixed sequence, parents,
 * ranks, order, constraint lists and variable numbers. A capability check accepts or refuses the
 * requested mode before the graph is normalized and its structure recorded; a refusal gives a null
 * pointer.
 */
#include "nonlinear/dff/LightDFFCreator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "nonlinear/dff/ConvexityChecker.h"
#include "nonlinear/dff/DffStructure.h"

namespace vorlan {

namespace {

using T = DffNodeType;

constexpr double kInfiniteObjectiveBound = 1e32;
constexpr double kLargeIntegerBound = 1e15;

bool isType(const LightDff& dff, std::uint64_t node, T type) { return dff.types[node] == dffCode(type); }

template <class Map>
void initMap(Map& map) {
  map.max_load_factor(1.0f);
  map.rehash(8);
}

// Step 4 of the creation: parents of every node, by increasing parent.
void buildParents(LightDff& dff) {
  const std::uint64_t n = dff.nbNodes;
  dff.parentCount.assign(n, 0);
  // Counts uses, not distinct parents: in x * x the node x gets a count of 2 and lists the product
  // twice. computeRanks relies on this, since it counts down one operand slot per parent entry.
  for (std::uint64_t o : dff.operands) ++dff.parentCount[o];
  dff.parentStart.assign(n, 0);
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // Prefix sums of the counts: counts 2, 0, 1 give starts 0, 2, 2.
    dff.parentStart[i] = start;
    start += dff.parentCount[i];
  }
  dff.parents.assign(start, 0);
  std::vector<std::uint64_t> filled(n, 0);
  for (std::uint64_t p = 0; p < n; ++p) {
    for (std::uint64_t k = 0; k < dff.operandCount[p]; ++k) {
      const std::uint64_t o = dff.operand(p, k);
      dff.parents[dff.parentStart[o] + filled[o]++] = p;
    }
  }
}

// Step 5: a node's rank is one above its highest operand's, found by
// releasing each node once all its operands are ranked.
void computeRanks(LightDff& dff) {
  const std::uint64_t n = dff.nbNodes;
  dff.rankOfNode.assign(n, 0);
  // Operands still unranked, per node. The graph must be acyclic, as a node on a cycle would never
  // count down to 0.
  std::vector<std::uint64_t> remaining(dff.operandCount);
  std::vector<std::uint64_t> queue;
  queue.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (remaining[i] == 0) queue.push_back(i);
  }
  std::uint64_t highest = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint64_t d = queue[head];
    highest = std::max(highest, dff.rankOfNode[d]);
    for (std::uint64_t k = 0; k < dff.parentCount[d]; ++k) {
      const std::uint64_t p = dff.parents[dff.parentStart[d] + k];
      if (--remaining[p] == 0) queue.push_back(p);
      // The rank may be raised after the push because it is read only when p leaves the queue, and
      // by then every operand has contributed. With b = f(a) and c = g(a, b), a gets 0, b gets 1,
      // and c goes from 1 to 2.
      dff.rankOfNode[p] = std::max(dff.rankOfNode[p], dff.rankOfNode[d] + 1);
    }
  }
  dff.nbRanks = n == 0 ? 0 : highest + 1;
}

// Step 6: counting sort of the nodes by rank, index order within a rank.
void orderByRank(LightDff& dff) {
  dff.rankSize.assign(dff.nbRanks, 0);
  for (std::uint64_t r : dff.rankOfNode) ++dff.rankSize[r];
  dff.rankStart.assign(dff.nbRanks, 0);
  std::uint64_t start = 0;
  for (std::uint64_t r = 0; r < dff.nbRanks; ++r) {
    dff.rankStart[r] = start;
    start += dff.rankSize[r];
  }
  dff.order.assign(dff.nbNodes, 0);
  // Write cursors, one per rank, copied so that rankStart itself stays intact. Ranks 1, 0, 0 give
  // starts 0, 2 and the order 1, 2, 0.
  std::vector<std::uint64_t> next(dff.rankStart);
  for (std::uint64_t i = 0; i < dff.nbNodes; ++i) dff.order[next[dff.rankOfNode[i]]++] = i;
}

// Step 7: constraint bits and the equality and inequality lists.
void classifyConstraints(LightDff& dff) {
  dff.isConstraint.assign(dff.nbNodes, false);
  for (std::uint64_t c : dff.constraints) {
    dff.isConstraint[c] = true;
    // A constraint of another type, such as Or or Neq, gets its bit but enters neither list.
    const T type = static_cast<T>(dff.types[c]);
    if (type == T::Eq) {
      dff.equalities.push_back(c);
      ++dff.nbEqualities;
    } else if (type == T::Leq || type == T::Lt || type == T::Geq || type == T::Gt) {
      dff.inequalities.push_back(c);
      ++dff.nbInequalities;
    }
  }
}

// Steps 8 to 12: lifted counts, variables, flags, objective marks.
void countAndNumber(LightDff& dff) {
  dff.nbObjectives = dff.objectives.size();
  // One slot per objective plus a last one, for lifted nodes whose group equals the number of
  // objectives. checkCapabilities leaves that last slot out when it looks for lifted nodes in an
  // objective.
  dff.liftedNodesByObjective.assign(dff.nbObjectives + 1, 0);
  for (std::uint64_t i = 0; i < dff.nbNodes; ++i) {
    if (!dff.isLifted[i]) continue;
    // createAs has already refused larger groups, so the increment below stays inside the array.
    assert(dff.objectiveGroup[i] <= dff.nbObjectives);
    ++dff.liftedNodesByObjective[dff.objectiveGroup[i]];
  }
  dff.hasLiftedNodes = std::any_of(dff.liftedNodesByObjective.begin(), dff.liftedNodesByObjective.end(),
                                   [](std::uint64_t c) { return c > 0; });
  dff.nbConstraints = dff.constraints.size();
  dff.variableOfNode.assign(dff.nbNodes, kDffNone);
  for (std::uint64_t i = 0; i < dff.nbNodes; ++i) {
    const bool isFloat = isType(dff, i, T::Float);
    const bool isInt = isType(dff, i, T::Int);
    if (isFloat || isInt) {
      // Variables are numbered by increasing node index, and variables and variableOfNode are
      // inverse to each other.
      dff.variableOfNode[i] = dff.variables.size();
      dff.variables.push_back(i);
      dff.objectiveGroup[i] = 0;
      if (isFloat) ++dff.nbFloats;
      if (isInt) {
        ++dff.nbIntegers;
        // A bool is an Int with bounds exactly 0 and 1; it is counted in nbIntegers as well.
        if (dff.lower[i] == 0 && dff.upper[i] == 1) ++dff.nbBools;
      }
      ++dff.nbVariables;
    }
    const T type = static_cast<T>(dff.types[i]);
    if (type == T::Mod || type == T::Pw || type == T::Xor) dff.hasPwModXor = 1;
  }
  dff.objectiveOfNode.assign(dff.nbNodes, kDffNone);
  for (std::uint64_t k = 0; k < dff.nbObjectives; ++k) {
    std::uint64_t& entry = dff.objectiveOfNode[dff.objectives[k]];
    // A node that serves as several objectives keeps the lowest index: as objectives 0 and 2 it is
    // marked 0. kDffNone has to exceed every index for the minimum to work.
    entry = std::min(entry, k);
  }
}

// A plain function, because the overloaded std::isfinite cannot be deduced as the predicate of
// isCteWith.
bool isFinite(double x) { return std::isfinite(x); }

// A Cte node whose constant is that of `pred`.
template <class Pred>
bool isCteWith(const LightDff& dff, std::uint64_t node, Pred pred) {
  return isType(dff, node, T::Cte) && dff.nbCoefs(node) > 0 && pred(dff.coef(node, 0));
}

}  // namespace

// Flags are only cleared during the checks, so one node can settle a flag for the whole graph.
// Once all three are false nothing can change the result, which is why those cases may return at
// once. It reads the types as built, before normalizeDff changes them.
DffCapabilities checkCapabilities(const LightDff& dff) {
  DffCapabilities c;
  const auto clearAll = [&c] { c = {false, false, false}; };
  for (std::uint64_t o : dff.objectives) {
    // The objective would be infinite at every point: a lower bound above 1e32 or an upper bound
    // below -1e32. An ordinary unbounded objective, from -infinity to infinity, passes both
    // comparisons.
    if (dff.lower[o] > kInfiniteObjectiveBound || dff.upper[o] < -kInfiniteObjectiveBound) {
      c.wellPosed = false;
      c.continuousReady = false;
    }
  }
  if (dff.hasLiftedNodes || dff.nbObjectives > 1) {
    c.continuousReady = false;
    c.smoothReady = false;
  }
  const bool liftedInAnObjective =
      std::any_of(dff.liftedNodesByObjective.begin(), dff.liftedNodesByObjective.begin() + dff.nbObjectives,
                  [](std::uint64_t n) { return n > 0; });
  if (liftedInAnObjective) {
    for (std::uint64_t i = 0; i < dff.nbNodes; ++i) {
      // A lifted node that no other node uses may be unbounded.
      if (!dff.isLifted[i] || dff.parentCount[i] == 0) continue;
      if (dff.lower[i] == -std::numeric_limits<double>::infinity() ||
          dff.upper[i] == std::numeric_limits<double>::infinity()) {
        // The break leaves only this loop; the walk below still runs but can no longer alter the
        // outcome.
        clearAll();
        break;
      }
    }
  }
  for (std::uint64_t node : dff.order) {
    // Crossed bounds, such as [3, 2], leave the node no possible value. NaN bounds compare false
    // and pass.
    if (dff.lower[node] > dff.upper[node]) {
      clearAll();
      return c;
    }
    switch (static_cast<T>(dff.types[node])) {
      case T::Int:
        c.continuousReady = false;
        if (dff.lower[node] > kLargeIntegerBound || dff.upper[node] < -kLargeIntegerBound) c.wellPosed = false;
        break;
      case T::Cte:
        if (dff.nbCoefs(node) > 0 && !isFinite(dff.coef(node, 0))) c.wellPosed = false;
        break;
      case T::Sum:
      case T::Prod:
        // Sum and Prod hold a single constant at position 0, whereas SSum stores its weights first
        // and its constant last, hence lastCoef below.
        if (dff.nbCoefs(node) > 0 && !isFinite(dff.coef(node, 0))) {
          clearAll();
          return c;
        }
        break;
      case T::SSum:
        if (dff.nbCoefs(node) > 0 && !isFinite(*dff.lastCoef(node))) {
          clearAll();
          return c;
        }
        break;
      case T::Div:
        // Only a divisor that is itself a Cte node is judged, as in x / 0; one that may become 0
        // at some point is accepted.
        if (dff.nbOperands(node) >= 2 &&
            isCteWith(dff, dff.secondOperand(node), [](double x) { return x == 0 || !isFinite(x); })) {
          c.wellPosed = false;
        }
        break;
      case T::Pow:
        // The exponent must be a finite Cte node: x^2 passes, while x^y and 2^x clear every flag,
        // as does a node with a missing operand.
        if (dff.nbOperands(node) < 2 || !isCteWith(dff, dff.secondOperand(node), isFinite)) {
          clearAll();
          return c;
        }
        break;
      case T::Min:
      case T::Max:
      case T::Pw:
        c.smoothReady = false;
        break;
      case T::If:
      case T::Neq:
      case T::Or:
      case T::And:
      case T::Xor:
      case T::Not:
      case T::Ceil:
      case T::Floor:
      case T::Round:
      case T::Mod:
      case T::At:
      case T::Lift:
        c.continuousReady = false;
        c.smoothReady = false;
        break;
      case T::Ext:
      case T::ExtCall:
        c.wellPosed = false;
        c.smoothReady = false;
        return c;
      default:
        break;
    }
  }
  return c;
}

// Turns operator nodes without operands into constants, since their own constant is then their
// value: a Sum of nothing with constant 3 is 3. Only types change, not operands, so parents, ranks
// and order remain valid.
void normalizeDff(LightDff& dff) {
  for (std::uint64_t node : dff.order) {
    if (dff.operandCount[node] != 0) continue;
    switch (static_cast<T>(dff.types[node])) {
      case T::Sum:
      case T::SSum:
      case T::Prod:
      case T::Min:
      case T::Max:
      case T::SMin:
      case T::SMax:
      case T::Xor:
      case T::Pw:
      case T::OneDArr:
      case T::NDArr:
        dff.types[node] = dffCode(T::Cte);
        // An empty array has no constant to become its value: it gets an
        // undefined one (and bounds to match), so that every Cte node keeps
        // exactly one and no reader runs past its constants.
        if (dff.coefCount[node] == 0) {
          const double undefined = std::numeric_limits<double>::quiet_NaN();
          // The node owned no coefficients, so its start can move to the end of the pool without
          // leaving anything behind.
          dff.coefStart[node] = dff.coefs.size();
          dff.coefs.push_back(undefined);
          dff.coefCount[node] = 1;
          dff.lower[node] = undefined;
          dff.upper[node] = undefined;
        }
        break;
      default:
        break;
    }
  }
  std::vector<std::uint64_t> kept;
  kept.reserve(dff.constraints.size());
  // This follows the retyping so that constraints that have just become Cte are dropped too. Left
  // in, an Int or Cte constraint would fail the linear and piecewise-linear tests, which have no
  // rule for it. The equality and inequality lists need no update, as they hold comparisons only.
  for (std::uint64_t c : dff.constraints) {
    if (isType(dff, c, T::Int) || isType(dff, c, T::Cte)) {
      dff.isConstraint[c] = false;
      --dff.nbConstraints;
    } else {
      kept.push_back(c);
    }
  }
  dff.constraints = std::move(kept);
}

LightDFFCreatorImpl::LightDFFCreatorImpl() {
  initMap(integerArrays);
  initMap(floatArrays);
  initMap(externalFunctions);
}

LightDFFCreatorImpl::~LightDFFCreatorImpl() = default;

// Opens a new node whose operands and coefficients start at the current ends of the pools.
// addOperand and addCoef extend the last node added, so a node must receive everything it owns
// before the next addNode.
NodeHandle LightDFFCreatorImpl::addNode(DffNodeType type, double lo, double hi, bool isIntegerNode,
                                        std::uint32_t group, bool failable, bool lifted) {
  const std::uint64_t index = types.size();
  types.push_back(dffCode(type));
  lower.push_back(lo);
  upper.push_back(hi);
  isInteger.push_back(isIntegerNode);
  isLifted.push_back(lifted);
  operandStart.push_back(operands.size());
  operandCount.push_back(0);
  coefStart.push_back(coefs.size());
  coefCount.push_back(0);
  objectiveGroup.push_back(group);
  isFailable.push_back(failable);
  return {this, index};
}

void LightDFFCreatorImpl::addOperand(std::uint64_t node) {
  operands.push_back(node);
  ++operandCount.back();
}

// The span must not view this builder's own operands, because a vector cannot insert a range of
// itself.
void LightDFFCreatorImpl::addOperands(std::span<const std::uint64_t> nodes) {
  operands.insert(operands.end(), nodes.begin(), nodes.end());
  operandCount.back() += nodes.size();
}

void LightDFFCreatorImpl::addCoef(double c) {
  coefs.push_back(c);
  ++coefCount.back();
}

void LightDFFCreatorImpl::addCoefs(std::span<const double> cs) {
  coefs.insert(coefs.end(), cs.begin(), cs.end());
  coefCount.back() += cs.size();
}

void LightDFFCreatorImpl::addObjective(std::uint64_t node, bool minimize) {
  objectives.push_back(node);
  minimizeObjective.push_back(minimize);
}

// Marks what objectives, constraints, variables and lifted nodes reach through their operands.
// Variables are starting points themselves, so pruning does not remove one that nothing uses.
// Nodes are marked when queued, which puts each in the queue at most once even if it is shared.
std::vector<bool> LightDFFCreatorImpl::markReachable() const {
  const std::uint64_t n = nodeCount();
  std::vector<bool> marked(n, false);
  std::vector<std::uint64_t> queue;
  queue.reserve(n);
  const auto walkFrom = [&](std::uint64_t start) {
    if (marked[start]) return;
    marked[start] = true;
    queue.clear();
    queue.push_back(start);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint64_t d = queue[head];
      for (std::uint64_t k = 0; k < operandCount[d]; ++k) {
        const std::uint64_t o = operands[operandStart[d] + k];
        if (!marked[o]) {
          marked[o] = true;
          queue.push_back(o);
        }
      }
    }
  };
  for (std::uint64_t o : objectives) walkFrom(o);
  for (std::uint64_t c : constraints) walkFrom(c);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (types[i] == dffCode(T::Float) || types[i] == dffCode(T::Int)) walkFrom(i);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (isLifted[i]) walkFrom(i);
  }
  return marked;
}

// Keeps the numbering: an unmarked node is replaced by a Cte at the same index instead of being
// removed. Operands, constraints, objectives and array keys can therefore be copied without
// translation.
void LightDFFCreatorImpl::fillPruned(LightDFFCreatorImpl& into, const std::vector<bool>& marked) const {
  for (std::uint64_t i = 0; i < nodeCount(); ++i) {
    if (!marked[i]) {
      // An unused constant keeps its value; any other unused node becomes the integer constant 0.
      if (types[i] == dffCode(T::Cte) && coefCount[i] > 0) {
        const double v = coefs[coefStart[i]];
        into.addNode(T::Cte, v, v, isInteger[i], 0, false, false);
        into.addCoef(v);
      } else {
        into.addNode(T::Cte, 0, 0, true, 0, false, false);
        into.addCoef(0);
      }
      continue;
    }
    into.addNode(static_cast<T>(types[i]), lower[i], upper[i], isInteger[i],
                 static_cast<std::uint32_t>(objectiveGroup[i]), isFailable[i], isLifted[i]);
    into.addOperands(std::span(operands).subspan(operandStart[i], operandCount[i]));
    into.addCoefs(std::span(coefs).subspan(coefStart[i], coefCount[i]));
    if (types[i] == dffCode(T::CompA)) {
      // isInteger tells which map holds a CompA node's array; `at` throws if the flag and the maps
      // disagree.
      if (isInteger[i]) {
        into.integerArrays.emplace(i, integerArrays.at(i));
      } else {
        into.floatArrays.emplace(i, floatArrays.at(i));
      }
    } else if (types[i] == dffCode(T::Ext)) {
      into.externalFunctions.emplace(i, externalFunctions.at(i));
    }
  }
  for (std::uint64_t c : constraints) into.addConstraint(c);
  for (std::size_t k = 0; k < objectives.size(); ++k) into.addObjective(objectives[k], minimizeObjective[k]);
}

// Builder is the concrete creator type, so that a pruned copy is created with the same copy or
// move policy as the caller.
template <class Builder>
std::unique_ptr<LightDff> LightDFFCreatorImpl::createAs(int mode, int prune, bool move) {
  if (nodeCount() == 0 || objectives.empty()) return nullptr;
  // A lifted node counts in its objective's group: a group past the
  // objectives (left by a builder loaded from a DFF with more of them)
  // names no group.
  for (std::uint64_t i = 0; i < nodeCount(); ++i) {
    if (isLifted[i] && objectiveGroup[i] > objectives.size()) return nullptr;
  }
  if (prune == 1) {
    const std::vector<bool> marked = markReachable();
    // Without an unmarked node the copy is skipped. The prune argument of 0 below stops the pruned
    // builder from pruning again. On this path the present builder keeps its tables even when
    // `move` is set.
    if (std::find(marked.begin(), marked.end(), false) != marked.end()) {
      Builder pruned;
      fillPruned(pruned, marked);
      return pruned.create(mode, 0);
    }
  }
  LightDff dff;
  // Taken before the transfers, which can empty the builder's tables.
  dff.nbNodes = nodeCount();
  dff.objectiveGroup = objectiveGroup;
  dff.externalFunctions = externalFunctions;
  const auto transfer = [move](auto& from, auto& to) {
    if (move) {
      to = std::move(from);
      // A moved-from container has an unspecified content, so clearing it guarantees that it is
      // empty.
      from.clear();
    } else {
      to = from;
    }
  };
  transfer(types, dff.types);
  transfer(lower, dff.lower);
  transfer(upper, dff.upper);
  transfer(isInteger, dff.isInteger);
  transfer(isLifted, dff.isLifted);
  transfer(operandStart, dff.operandStart);
  transfer(operandCount, dff.operandCount);
  transfer(operands, dff.operands);
  transfer(coefStart, dff.coefStart);
  transfer(coefCount, dff.coefCount);
  transfer(coefs, dff.coefs);
  transfer(integerArrays, dff.integerArrays);
  transfer(floatArrays, dff.floatArrays);
  transfer(constraints, dff.constraints);
  transfer(objectives, dff.objectives);
  transfer(minimizeObjective, dff.minimizeObjective);
  transfer(isFailable, dff.isFailable);
  if (move) {
    // Nothing of the state is left for a second creation.
    objectiveGroup.clear();
    externalFunctions.clear();
  }
  return finish(dff, mode);
}

// The steps depend on one another: ranks need the parents, the order needs the ranks, and the
// capability check needs the order and the lifted counts. Modes 0, 1 and 2 each require one
// capability; another mode requires none.
std::unique_ptr<LightDff> LightDFFCreatorImpl::finish(LightDff& dff, int mode) {
  buildParents(dff);
  computeRanks(dff);
  orderByRank(dff);
  classifyConstraints(dff);
  countAndNumber(dff);
  // Checked before normalizeDff, which gives empty arrays a NaN constant: as Cte nodes those would
  // clear wellPosed.
  const DffCapabilities c = checkCapabilities(dff);
  dff.wellPosed = c.wellPosed;
  dff.continuousReady = c.continuousReady;
  if ((mode == 0 && !c.wellPosed) || (mode == 1 && !c.continuousReady) || (mode == 2 && !c.smoothReady)) {
    return nullptr;
  }
  normalizeDff(dff);
  dff.convexityStatus = static_cast<std::uint32_t>(ConvexityChecker(dff, false).check());
  dff.convexityStatusFixedIntegers = static_cast<std::uint32_t>(ConvexityChecker(dff, true).check());
  // With several objectives these flags keep their initial values. The linear test admits integer
  // variables and the smoothness test does not, so isLp holds for purely continuous linear models.
  if (dff.nbObjectives == 1) {
    dff.isMipRepresentable = isPiecewiseLinearModel(dff);
    dff.isLinear = isLinearModel(dff);
    dff.isLp = dff.isLinear && isSmoothContinuous(dff);
  }
  return std::make_unique<LightDff>(std::move(dff));
}

// Copies only the tables a builder fills. Parents, ranks, order and variable numbers are left out
// because finish derives them again.
LightDFFCreator::LightDFFCreator(const LightDff& dff) {
  types = dff.types;
  lower = dff.lower;
  upper = dff.upper;
  isInteger = dff.isInteger;
  isLifted = dff.isLifted;
  operandStart = dff.operandStart;
  operandCount = dff.operandCount;
  operands = dff.operands;
  coefStart = dff.coefStart;
  coefCount = dff.coefCount;
  coefs = dff.coefs;
  integerArrays = dff.integerArrays;
  floatArrays = dff.floatArrays;
  externalFunctions = dff.externalFunctions;
  constraints = dff.constraints;
  objectives = dff.objectives;
  minimizeObjective = dff.minimizeObjective;
  objectiveGroup = dff.objectiveGroup;
  isFailable = dff.isFailable;
}

// Keeps the given nodes, all variables and everything below them, renumbered without gaps.
// Objectives are not copied, so one must be added before a creation can succeed. Duplicates in
// `nodes` have no effect.
LightDFFCreator::LightDFFCreator(const LightDff& dff, const std::vector<std::uint64_t>& nodes) {
  const std::uint64_t n = dff.nbNodes;
  std::vector<bool> marked(n, false);
  for (std::uint64_t node : nodes) {
    if (node >= n) {
      throw std::invalid_argument("Node " + std::to_string(node) + " is not a node of the DFF (" +
                                  std::to_string(n) + " nodes).");
    }
    marked[node] = true;
  }
  for (std::uint64_t v : dff.variables) marked[v] = true;
  // Parents rank above their operands: walking the order backwards sees
  // every parent of a node before the node.
  for (std::uint64_t pos = n; pos-- > 0;) {
    const std::uint64_t node = dff.order[pos];
    if (marked[node]) continue;
    for (std::uint64_t k = 0; k < dff.parentCount[node]; ++k) {
      if (marked[dff.parents[dff.parentStart[node] + k]]) {
        marked[node] = true;
        break;
      }
    }
  }
  std::vector<std::uint64_t> renumbered(n, kDffNone);
  std::uint64_t next = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    // The relative order is preserved: keeping nodes 0, 2 and 3 maps them to 0, 1 and 2.
    if (marked[i]) renumbered[i] = next++;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!marked[i]) continue;
    addNode(static_cast<T>(dff.types[i]), dff.lower[i], dff.upper[i], dff.isInteger[i],
            static_cast<std::uint32_t>(dff.objectiveGroup[i]), dff.isFailable[i], dff.isLifted[i]);
    // An operand of a marked node is marked as well, so its new number always exists.
    for (std::uint64_t k = 0; k < dff.operandCount[i]; ++k) addOperand(renumbered[dff.operand(i, k)]);
    addCoefs(std::span(dff.coefs).subspan(dff.coefStart[i], dff.coefCount[i]));
    if (const auto a = dff.integerArrays.find(i); a != dff.integerArrays.end()) {
      integerArrays.emplace(renumbered[i], a->second);
    }
    if (const auto a = dff.floatArrays.find(i); a != dff.floatArrays.end()) {
      floatArrays.emplace(renumbered[i], a->second);
    }
    if (const auto f = dff.externalFunctions.find(i); f != dff.externalFunctions.end()) {
      externalFunctions.emplace(renumbered[i], f->second);
    }
  }
  for (std::uint64_t c : dff.constraints) {
    if (marked[c]) addConstraint(renumbered[c]);
  }
}

// Fixes nodes at values while all indices stay the same, rebuilding both pools without the entries
// of the fixed nodes. An index out of range returns false before anything has changed; for a node
// given twice the last value counts.
bool LightDFFCreator::replaceByConstants(const std::vector<std::pair<std::uint64_t, double>>& nodesAndValues) {
  const std::uint64_t n = nodeCount();
  std::vector<double> fixedAt(n, 0.0);
  std::vector<bool> fixed(n, false);
  for (const auto& [node, value] : nodesAndValues) {
    if (node >= n) return false;
    fixed[node] = true;
    fixedAt[node] = value;
  }
  std::vector<std::uint64_t> keptOperands;
  std::vector<double> keptCoefs;
  keptOperands.reserve(operands.size());
  keptCoefs.reserve(coefs.size() + nodesAndValues.size());
  for (std::uint64_t i = 0; i < n; ++i) {
    if (fixed[i]) {
      const double value = fixedAt[i];
      types[i] = dffCode(T::Cte);
      lower[i] = value;
      upper[i] = value;
      // False even for a value such as 3; integralNodes recognizes an integral Cte by its
      // constant.
      isInteger[i] = false;
      isLifted[i] = false;
      objectiveGroup[i] = 0;
      integerArrays.erase(i);
      floatArrays.erase(i);
      externalFunctions.erase(i);
      operandStart[i] = keptOperands.size();
      operandCount[i] = 0;
      coefStart[i] = keptCoefs.size();
      coefCount[i] = 1;
      keptCoefs.push_back(value);
      continue;
    }
    // The old start is saved before it is overwritten, because the copy still reads the old pool.
    // If node 0 had two operands and is fixed, node 1 moves from start 2 to start 0.
    const std::uint64_t firstOperand = operandStart[i];
    operandStart[i] = keptOperands.size();
    keptOperands.insert(keptOperands.end(), operands.begin() + static_cast<std::ptrdiff_t>(firstOperand),
                        operands.begin() + static_cast<std::ptrdiff_t>(firstOperand + operandCount[i]));
    const std::uint64_t firstCoef = coefStart[i];
    coefStart[i] = keptCoefs.size();
    keptCoefs.insert(keptCoefs.end(), coefs.begin() + static_cast<std::ptrdiff_t>(firstCoef),
                     coefs.begin() + static_cast<std::ptrdiff_t>(firstCoef + coefCount[i]));
  }
  operands = std::move(keptOperands);
  coefs = std::move(keptCoefs);
  return true;
}

// Replaces the objectives by the minimized sum of (node - target)^2, keeps the constraints, and
// creates the relaxation. Mismatched sizes or an unknown node return null with the builder
// unchanged. For target 3, a node at 5 contributes (5 + (-3))^2 = 4.
std::unique_ptr<LightDff> LightDFFCreator::createProjection(const std::vector<double>& targets,
                                                            const std::vector<std::uint64_t>& nodes) {
  if (targets.size() != nodes.size()) return nullptr;
  const std::uint64_t existing = nodeCount();
  if (std::any_of(nodes.begin(), nodes.end(), [existing](std::uint64_t x) { return x >= existing; })) {
    return nullptr;
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  objectives.clear();
  minimizeObjective.clear();
  // One exponent node is shared by all squares; being a finite Cte, it passes the Pow check.
  const std::uint64_t two = addNode(T::Cte, 2, 2, true, 0, false, false).index;
  addCoef(2);
  std::vector<std::uint64_t> squares;
  squares.reserve(nodes.size());
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    const double t = targets[j];
    const std::uint64_t c = addNode(T::Cte, -t, -t, false, 0, false, false).index;
    addCoef(-t);
    const std::uint64_t d = addNode(T::Sum, -inf, inf, false, 0, false, false).index;
    addOperand(nodes[j]);
    addOperand(c);
    addCoef(0);
    // The squares are collected first because the final Sum must be the last node added when it
    // receives them as operands.
    squares.push_back(addNode(T::Pow, -inf, inf, false, 0, false, false).index);
    addOperand(d);
    addOperand(two);
  }
  const std::uint64_t objective = addNode(T::Sum, -inf, inf, false, 0, false, false).index;
  addOperands(squares);
  addCoef(0);
  addObjective(objective, true);
  return createRelaxation();
}

// Edits the builder in place: integer variables become continuous with the same bounds, so an Int
// in [0, 1] becomes a Float in [0, 1]. The first logical, Mod or At node gives null, and the nodes
// before it stay relaxed.
std::unique_ptr<LightDff> LightDFFCreator::createRelaxation() {
  for (std::uint64_t i = 0; i < nodeCount(); ++i) {
    const T type = static_cast<T>(types[i]);
    if (type == T::Int) types[i] = dffCode(T::Float);
    if (type == T::Or || type == T::And || type == T::Xor || type == T::Not || type == T::Mod || type == T::At) {
      return nullptr;
    }
    // CompA keeps its flag because it selects the map that holds the node's array.
    if (type != T::CompA) isInteger[i] = false;
  }
  // Mode 2 demands smoothReady, and without pruning every node is carried over as it stands.
  return create(2, 0);
}

// Copies the tables, so the same builder can be edited and created from again, for instance in
// another mode after a refusal.
std::unique_ptr<LightDff> LightDFFCreator::create(int mode, int prune) {
  return createAs<LightDFFCreator>(mode, prune, false);
}

// Moves the tables instead of copying them. Once they are moved a further call finds no nodes and
// returns null, even if the first creation was refused for its mode.
std::unique_ptr<LightDff> SingleShotLightDFFCreator::create(int mode, int prune) {
  return createAs<SingleShotLightDFFCreator>(mode, prune, true);
}

}  // namespace vorlan
