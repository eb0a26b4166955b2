// A presolve graph built by hand for the condenser's recogniser tests:
// intervals, presences, collections and families, literals and the small
// arithmetic the written relations use.
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan::condenser_test {

// The helpers return node handles, so calls can be nested, as in constraint(notOf(presence(i))). A
// relation is registered with the graph as a constraint only through constraint(); the other
// helpers just build nodes.
struct LiteralGraph {
  PDag dag;

  // Operands are attached in the order given, which fixes their positions in the relation.
  PNode node(NodeKind k, SubValueType sub, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, sub);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode boolean(NodeKind k, const std::vector<PNode>& operands) { return node(k, subvalue::kBool, operands); }
  // The constant is kept by the graph under the node's index, not among the operands.
  PNode integer(NodeKind k, const std::vector<PNode>& operands, double constant = 0.0) {
    const PNode n = node(k, subvalue::kInt, operands);
    dag.setValue(n.index, constant);
    return n;
  }
  // Coefficients pair with operands by position, so both lists need the same length: 3x - y + 2 is
  // scalarSum({x, y}, {3, -1}, 2).
  PNode scalarSum(const std::vector<PNode>& operands, const std::vector<double>& coefficients, double constant) {
    const PNode n = integer(kind::kScalarSum, operands, constant);
    for (const double c : coefficients) n.addCoefficient(c);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode interval() { return dag.addNode(kind::kInterval, subvalue::kInt); }
  // An interval decision that is never absent.
  PNode presentInterval() {
    const PNode i = interval();
    dynamic_cast<IntervalDomain&>(*i.domain()).requirePresent(i);
    return i;
  }
  // A collection decision over 0..n-1 from which `out` is excluded.
  PNode collectionWithout(NodeKind k, std::int64_t n, const std::vector<std::int64_t>& out) {
    // The collection is initialised over 0..n-1 first, because the exclusions edit that domain.
    const PNode c = collection(k, n);
    for (const std::int64_t v : out) dynamic_cast<DecisionCollectionDomain&>(*c.domain()).addOut(c, v);
    return c;
  }
  // Presences and memberships of constants never fail, as presolve finds.
  PNode presence(PNode i) {
    const PNode p = boolean(kind::kPresence, {i});
    p.setFailable(false);
    return p;
  }
  PNode notOf(PNode c) { return boolean(kind::kNot, {c}); }
  PNode collection(NodeKind k, std::int64_t n) {
    const PNode c = dag.addNode(k, subvalue::kInt);
    // The size is held by both the data set and the domain, and the two must agree.
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
    return c;
  }
  PNode family(const std::vector<PNode>& members, std::int64_t n) {
    // The members become the operands of the family, and n is again written to both places.
    const PNode f = node(kind::kCollectionFamily, subvalue::kInt, members);
    dynamic_cast<DomainSizeDataSet&>(*f.dataSet()).domainSize = n;
    dynamic_cast<CollectionFamilyDomain&>(*f.domain()).init(n);
    return f;
  }
  PNode contains(PNode s, std::int64_t v) {
    const PNode c = boolean(kind::kContains, {s, constant(v)});
    c.setFailable(false);
    return c;
  }
  PNode constraint(PNode n) {
    dag.addConstraint(n);
    return n;
  }
};

}  // namespace vorlan::condenser_test
