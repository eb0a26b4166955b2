// Builders of sub-DAG function definitions: which part of the kernel model,
// below one or more roots, is computed by a function and which nodes it
// reads from outside.
//
// From each root a builder walks down the children, level by level in
// decreasing rank, and decides for every node reached whether it is
// collected (computed inside) or an input (read from outside at evaluation
// time): constants and constant arrays are inputs, as are the nodes the
// builder calls external and the nodes already collected or excluded. A
// function-valued node met on the way is not entered: its free variables
// (the outside nodes its body reads) are walked instead. The collected
// nodes are appended to the definition's order children first, so every
// node follows the nodes it reads; a node shared by two roots is collected
// once, for the first root.
//
// Two builders:
// - SubDagFunctionBuilderFromParams: the parameters (and, with
//   markDecisions, every decision) are the sources; a node that depends on
//   no source is external. The kernel model builds the definition of each
//   function node this way.
// - PureSubDagFunctionBuilderFromRoots: collects everything below the roots
//   except the arguments of enclosing functions (fun_arg, array_fun_arg).
//
// A builder is reset, given parameters or marked decisions, given roots,
// asked for a definition, and reset again for the next one. Finalised
// models only (ranks, parents and categories are read).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "presolve/graph/BitsetQueue.h"

namespace vorlan {

// The product of a builder, owned by whoever asked for it.
class SubDagFunctionDefinition {
public:
  std::vector<NodeIndex> parameters;
  std::vector<NodeIndex> roots;
  std::vector<NodeIndex> order;     // collected nodes, children first
  std::vector<NodeIndex> rootEnds;  // root k's share of order ends at rootEnds[k]
  // The nodes whose values the compiled function returns, output k after
  // the steps of root k's share (none beyond the roots); the roots
  // themselves unless the requester names others. Not part of the hash or
  // of the cache key.
  std::vector<NodeIndex> outputs;
  std::uint64_t hash = 0;                // of parameters, then roots
  std::vector<std::uint64_t> rootHashes;  // empty until computed
  std::set<NodeIndex> freeVariables;     // filled on demand
  bool freeVariablesReady = false;

  // The nodes the function reads and that are defined outside it, through
  // its nested functions too; once per definition.
  void computeFreeVariables(const KernelDag& model);
  // One structural hash per root: equal for roots whose sub-DAGs have the
  // same shape (kinds, coefficients, extra values, child order) up to a
  // renaming of the parameters and that read the same outside nodes.
  // Nothing when already computed.
  void computeRootHashes(const KernelDag& model);

  // The hash of a parameter list and a root list, as makeDefinition
  // computes it.
  static std::uint64_t hashOf(std::span<const NodeIndex> parameters, std::span<const NodeIndex> roots) noexcept;
};

class SubDagFunctionBuilder {
public:
  explicit SubDagFunctionBuilder(const KernelDag& model) : model_(&model) {}
  virtual ~SubDagFunctionBuilder() = default;
  SubDagFunctionBuilder(const SubDagFunctionBuilder&) = delete;
  SubDagFunctionBuilder& operator=(const SubDagFunctionBuilder&) = delete;

  virtual void addParameter(NodeIndex node) = 0;
  virtual void addParameters(std::span<const NodeIndex> nodes) = 0;
  // Every decision of the model is excluded from collection; the
  // parameters-given builder also makes them dependency sources.
  virtual void markDecisions() = 0;

  // Prepares the builder for a new definition.
  void reset();
  // Appends the root and collects its sub-DAG.
  void addRoot(NodeIndex root);
  // Collects the sub-DAG of a root the caller keeps in its own list.
  void collectRoot(NodeIndex root);
  // A new definition with copies of the lists and their hash; the outputs
  // are the roots. The builder may go on or be reset.
  std::unique_ptr<SubDagFunctionDefinition> makeDefinition() const;

  const KernelDag& model() const noexcept { return *model_; }
  const std::vector<NodeIndex>& parameters() const noexcept { return parameters_; }
  const std::vector<NodeIndex>& roots() const noexcept { return roots_; }
  const std::vector<NodeIndex>& order() const noexcept { return order_; }
  const std::vector<NodeIndex>& rootEnds() const noexcept { return rootEnds_; }

protected:
  virtual void onReset() = 0;
  virtual bool isExternal(NodeIndex node) const = 0;

  const KernelDag* model_;
  std::vector<NodeIndex> parameters_;
  std::vector<NodeIndex> roots_;
  BitsetQueue inSubDag_;  // collected nodes and excluded ones (parameters, marked decisions)
  std::vector<NodeIndex> order_;
  std::vector<NodeIndex> rootEnds_;
  std::vector<NodeIndex> collected_;  // scratch of one root walk
  std::vector<std::vector<NodeIndex>> rankBuckets_;
  BitsetQueue visited_;  // nodes put into a bucket by the current walk

private:
  void visit(NodeIndex node);
};

class SubDagFunctionBuilderFromParams final : public SubDagFunctionBuilder {
public:
  using SubDagFunctionBuilder::SubDagFunctionBuilder;

  void addParameter(NodeIndex node) override;
  void addParameters(std::span<const NodeIndex> nodes) override;
  void markDecisions() override;

protected:
  void onReset() override;
  bool isExternal(NodeIndex node) const override { return !dependsOnSources_.test(node); }

private:
  void addSource(NodeIndex node);
  void propagate();

  std::vector<std::vector<NodeIndex>> dependencyBuckets_;
  BitsetQueue dependsOnSources_;  // the sources and every node above one
};

class PureSubDagFunctionBuilderFromRoots final : public SubDagFunctionBuilder {
public:
  using SubDagFunctionBuilder::SubDagFunctionBuilder;

  void addParameter(NodeIndex node) override;
  void addParameters(std::span<const NodeIndex> nodes) override;
  void markDecisions() override;

protected:
  void onReset() override {}
  bool isExternal(NodeIndex node) const override;
};

}  // namespace vorlan
