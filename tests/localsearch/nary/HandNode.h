// One n-ary node over n variable children in a bare evaluation context,
// its handler built by a given factory and moved by hand in the order the
// commit engine keeps: childModified once per changed child, evaluate,
// then either commit (each changed child, the node's childCommitted for
// it, then the node) or rollback.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "model/NodeKinds.h"
#include "localsearch/kernel/ProbeChild.h"

namespace vorlan::testing_nary {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

using Factory = Node& (*)(Dag&, NodeIndex);

inline NodeKind variableKind(std::uint8_t type) {
  return type == kBool ? kind::kBoolean : type == kInt ? kind::kInteger : kind::kFloat;
}

// Children 0 .. n-1 (variables of their types, or a list node where the
// type is 255), the node last.
inline KernelDag nodeOverChildren(NodeKind k, std::uint8_t type, double constant,
                                  const std::vector<std::uint8_t>& childTypes) {
  KernelDag d;
  d.childStart.push_back(0);
  auto append = [&](NodeKind kd, std::uint8_t t, double lo, double hi, const std::vector<NodeIndex>& children,
                    double c) {
    d.kind.push_back(kd);
    d.valueType.push_back(t == 255 ? kInt : t);
    d.valueClass.push_back(static_cast<std::uint8_t>(nodeValueTypeOf(kd)));
    d.minBound.push_back(lo);
    d.maxBound.push_back(hi);
    d.extra.push_back(std::bit_cast<std::uint64_t>(c));
    d.constraintIndex.push_back(-1);
    d.children.insert(d.children.end(), children.begin(), children.end());
    d.childStart.push_back(static_cast<std::uint32_t>(d.children.size()));
    ++d.nbNodes;
  };
  std::vector<NodeIndex> children;
  for (std::uint8_t t : childTypes) {
    children.push_back(d.nbNodes);
    if (t == 255) {
      append(kind::kList, t, 0, 0, {}, 0);
    } else {
      append(variableKind(t), t, t == kBool ? 0 : -kInf, t == kBool ? 1 : kInf, {}, 0);
    }
  }
  append(k, type, -kInf, kInf, children, constant);
  d.failable.resize(d.nbNodes);
  d.indexFormerDecisions();
  return d;
}

class HandNode {
public:
  HandNode(NodeKind k, std::uint8_t type, std::uint8_t childType, double constant, const std::vector<double>& values,
           Factory factory)
      : kernel_(nodeOverChildren(k, type, constant, std::vector<std::uint8_t>(values.size(), childType))),
        dag_(kernel_) {
    for (NodeIndex i = 0; i < values.size(); ++i) {
      dag_.emplaceHandler<test::ProbeChild>(i, log_);
      dag_.values(i) = ValuePair{values[i], values[i]};
    }
    handler_ = &factory(dag_, node());
    handler_->checkChildren(dag_, node());
    handler_->init(dag_, node());
  }

  NodeIndex node() const { return kernel_.nbNodes - 1; }
  Dag& dag() { return dag_; }
  Node& handler() { return *handler_; }
  template <class H>
  H& as() {
    return dynamic_cast<H&>(*handler_);
  }
  double value() const { return dag_.value(node()); }
  double tValue() const { return dag_.tValue(node()); }
  // What the children's finders were asked ("inc 2", ...).
  std::string& log() { return log_; }

  // Child `position` takes x in the current move.
  void set(std::uint32_t position, double x) {
    dag_.values(position).tValue = x;
    handler_->childModified(dag_, node(), position, position);
    changed_.push_back(position);
  }
  void evaluate() { handler_->evaluate(dag_, node()); }
  void commit() {
    evaluate();
    for (std::uint32_t p : changed_) {
      dag_.values(p).value = dag_.values(p).tValue;
      handler_->childCommitted(dag_, node(), p, p);
    }
    handler_->commit(dag_, node());
    changed_.clear();
  }
  void rollback() {
    for (std::uint32_t p : changed_) dag_.values(p).tValue = dag_.values(p).value;
    handler_->rollback(dag_, node());
    changed_.clear();
  }

private:
  KernelDag kernel_;
  Dag dag_;
  std::string log_;
  Node* handler_ = nullptr;
  std::vector<std::uint32_t> changed_;
};

}  // namespace vorlan::testing_nary
