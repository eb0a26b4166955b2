// Runs the model extractor over a hand-built or random light DFF and
// renders what it built, for the tests of the extraction rules and the
// extraction oracle.
//
// The rendering is one text per row and one for the objective, terms in
// their stored order, variables named x<index>, coefficients 1 and -1
// written as signs: "2 x0 - x1 + 3 x0*x1 + 0.5", "x0 + x1 - 1 = 0",
// "x0 - x2 <= 0".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/minlp/DffObjectiveContext.h"

namespace vorlan {
namespace extraction_test_support {

// Keeps every line the model traces.
class TraceRecorder : public Traceable::Callback {
public:
  explicit TraceRecorder(Traceable* owner) : Traceable::Callback(owner) {}
  void trace(const std::string& text) override { lines += text; }
  void trace(const char* text) override { lines += text; }
  std::string lines;
};

// One extraction of objective 0 of a graph: the model, the extractor's
// flags after run() and the lines traced at verbosity 2.
struct Extraction {
  std::unique_ptr<LightDff> dff;
  MinlpContext minlp;
  DffObjectiveContext context;
  std::unique_ptr<FactoredModel> model;
  bool invalidDff = false;
  bool noModel = false;
  std::string trace;
};

// The two families of rules, registered into a table of the tests' own.
inline const ExtractionRules& ruleTable() {
  static const ExtractionRules table = [] {
    ExtractionRules rules;
    registerOperatorExtractionRules(rules);
    registerLogicalExtractionRules(rules);
    return rules;
  }();
  return table;
}

// `configure`, when given, adjusts the parameters before the extraction.
inline std::unique_ptr<Extraction> extract(std::unique_ptr<LightDff> dff,
                                           const std::function<void(NlpParameters&)>& configure = nullptr) {
  auto run = std::make_unique<Extraction>();
  if (configure) configure(run->minlp.parameters);
  run->dff = std::move(dff);
  run->context.dff = run->dff.get();
  run->context.objectiveIndex = 0;
  run->context.objectiveNode = run->dff->objectives[0];
  run->context.objectiveBounds.assign(run->dff->nbObjectives, 0.0);
  run->model = std::make_unique<FactoredModel>(run->minlp.parameters);
  run->model->setTraceLevel(2);
  TraceRecorder recorder(run->model.get());
  {
    ModelExtractor extractor(run->context, *run->model, run->minlp.statistics, ruleTable());
    extractor.run();
    run->invalidDff = extractor.invalidDff;
    run->noModel = extractor.noModel;
  }
  run->trace = recorder.lines;
  return run;
}

inline std::string number(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Appends " + 2 x3", " - x3", "2 x3" (first term) ...
inline void appendTerm(std::string& text, double a, const std::string& name) {
  const bool first = text.empty();
  const double magnitude = a < 0 ? -a : a;
  if (first) {
    text += a < 0 ? "-" : "";
  } else {
    text += a < 0 ? " - " : " + ";
  }
  if (magnitude != 1.0) text += number(magnitude) + " ";
  text += name;
}

inline void appendConstant(std::string& text, double c) {
  if (text.empty()) {
    text = number(c);
  } else if (c != 0.0) {
    text += (c < 0 ? " - " : " + ") + number(c < 0 ? -c : c);
  }
}

inline std::string variableName(std::uint64_t v) { return "x" + std::to_string(v); }

inline std::string linearText(const SparseLinearFunction& f) {
  std::string text;
  for (std::size_t k = 0; k < f.indices.size(); ++k) appendTerm(text, f.coefficients[k], variableName(f.indices[k]));
  appendConstant(text, f.constant);
  return text;
}

inline std::string quadraticText(const SparseQuadraticFunction& f) {
  std::string text;
  for (std::size_t k = 0; k < f.linearVariables.size(); ++k) {
    appendTerm(text, f.linearCoefficients[k], variableName(f.linearVariables[k]));
  }
  for (std::size_t k = 0; k < f.quadFirst.size(); ++k) {
    appendTerm(text, f.quadCoefficients[k], variableName(f.quadFirst[k]) + "*" + variableName(f.quadSecond[k]));
  }
  appendConstant(text, f.constant);
  return text;
}

// Every row of the model, kind by kind in the model's order (linear
// equalities, linear inequalities, quadratic equalities, quadratic
// inequalities).
inline std::vector<std::string> rowTexts(const FactoredModel& model) {
  std::vector<std::string> rows;
  for (const SparseLinearEq& r : model.linearEqs) rows.push_back(linearText(r) + " = 0");
  for (const SparseLinearIneq& r : model.linearIneqs) rows.push_back(linearText(r) + " <= 0");
  for (const SparseQuadraticEq& r : model.quadraticEqs) rows.push_back(quadraticText(r) + " = 0");
  for (const SparseQuadraticIneq& r : model.quadraticIneqs) rows.push_back(quadraticText(r) + " <= 0");
  return rows;
}

// Every relation of the model as it prints itself, kind by kind in the
// model's order (min, max, piecewise, comparison, abs, unary, trigo,
// odd-power, product, bilinear).
inline std::vector<std::string> relationTexts(const FactoredModel& model) {
  std::vector<std::string> relations;
  model.visitRelationKinds([&](const auto& kind) {
    for (const auto& r : kind) relations.push_back(r.toString());
  });
  return relations;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace extraction_test_support
}  // namespace vorlan
