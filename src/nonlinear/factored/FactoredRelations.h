// The relation vectors of a factored model as the report and the violation
// statistics read them: one pointer per relation kind, null for a kind the
// model holds no vector of.
//
// Every operation over the relations goes through visitRelationKinds, which
// visits the kinds in the fixed order min, max, piecewise, comparison, abs,
// unary, trigonometric, odd-power, product, bilinear. A kind joins with its
// pointer here, one line in visitRelationKinds and its line of the model
// summary (writeKindLines in FactoredModelReport.cpp). The visitors use only
// the constraint interface (evaluate, violationScale, toString,
// nbVariables), so a relation needs nothing more than an `evaluate` whose
// magnitude is its violation and a `violationScale` of max(1, |value of its
// result variable|).
#pragma once

#include <vector>

namespace vorlan {

class BilinearRelation;

struct FactoredRelations {
  std::vector<BilinearRelation>* bilinears = nullptr;
};

namespace factored_relations {

template <class Relation, class Visit>
void visitKind(std::vector<Relation>* relations, Visit& visit) {
  if (relations != nullptr) visit(*relations);
}

}  // namespace factored_relations

// Calls visit(vector) once per relation kind that is present, in the fixed
// kind order.
template <class Visit>
void visitRelationKinds(const FactoredRelations& relations, Visit&& visit) {
  factored_relations::visitKind(relations.bilinears, visit);
}

}  // namespace vorlan
