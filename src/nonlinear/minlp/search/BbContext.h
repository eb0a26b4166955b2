// What the mixed-integer search of one configuration works with: the
// factored model whose domain the nodes swap in and out, the relaxation and
// its dual solver, the cut manager, the solution handler, the random
// generator, the parameters and the statistics. Every pointer is borrowed;
// the solver, the cut manager, the handler and the generator may be null
// (a search without solvers, a model built by a test).
#pragma once

namespace vorlan {

class AbstractSolver;
class ConvexRelaxation;
class CutManager;
class FactoredModel;
class RandomGenerator;
class SolutionHandler;
struct MinlpStatistics;
struct NlpParameters;

struct BbContext {
  FactoredModel* model = nullptr;
  ConvexRelaxation* relaxation = nullptr;
  AbstractSolver* solver = nullptr;
  CutManager* cuts = nullptr;
  SolutionHandler* handler = nullptr;
  RandomGenerator* random = nullptr;
  NlpParameters* parameters = nullptr;
  MinlpStatistics* statistics = nullptr;
  // The relaxation is an exact reformulation (no lifted or relaxed node):
  // a node left without a branching candidate is then solved.
  bool exact = false;
};

}  // namespace vorlan
