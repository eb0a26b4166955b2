// Super groups: sets of memberships (a value in a collection) that imply
// each other, so that in a consistent solution either all of them hold or
// none does, and the implications left between different super groups, a
// directed acyclic graph.
//
// The memberships and implications come from the membership links and the
// together relations of CollectionValueRelations: a together relation of
// (node, a) and (node, b) reads as two implications, a link as one or two.
// The strongly connected components of that implication graph are the
// super groups; they are numbered in the order Tarjan's algorithm completes
// them (a component after every component it reaches).
//
// A membership's collection is a list or set decision or a collection
// family (standing for each of its children). A relation or link that
// names a value that is negative (the undefined integer value included),
// not below 2^32 or not below the collection's domain size, or a node that
// is neither a collection decision nor a family of them, is skipped.
//
// Built once by the collection structure set-up, which owns it; read-only
// afterwards (the value requirements that the construction spreads go to
// the collection structure).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"

namespace vorlan {

class CollectionVarFixedFields;
class KernelDag;

struct SuperGroupMember {
  std::uint32_t collectionId = 0;  // list, set or collection_family node
  std::int64_t value = 0;
  friend bool operator==(const SuperGroupMember&, const SuperGroupMember&) = default;
};

struct SuperGroup {
  std::vector<SuperGroupMember> members;  // in gathering order
  std::uint32_t index = 0;                // position in its graph
};

// A directed graph over owned SuperGroup records; node i has index i.
// Edges keep their insertion order, duplicates included.
class SuperGroupGraph {
public:
  SuperGroup& addNode();
  void addEdge(const SuperGroup& from, const SuperGroup& to);
  void clear();

  std::uint32_t nodeCount() const noexcept { return static_cast<std::uint32_t>(nodes_.size()); }
  SuperGroup& node(std::uint32_t i) { return *nodes_[i]; }
  const SuperGroup& node(std::uint32_t i) const { return *nodes_[i]; }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges() const noexcept { return edges_; }
  const std::vector<std::uint32_t>& successors(std::uint32_t i) const { return successors_[i]; }
  const std::vector<std::uint32_t>& predecessors(std::uint32_t i) const { return predecessors_[i]; }

private:
  std::vector<std::unique_ptr<SuperGroup>> nodes_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
  std::vector<std::vector<std::uint32_t>> successors_;
  std::vector<std::vector<std::uint32_t>> predecessors_;
  std::map<const SuperGroup*, std::uint32_t> positions_;
};

class SuperGroupFixedFields {
public:
  static constexpr std::uint32_t kDefaultMaxFreeCollectionsByValueSize = 20000000;

  // Runs the whole detection over the relations, spreads the value
  // requirements of `fields` through the super groups, and writes the
  // report on the "ls" trace from verbosity 2.
  SuperGroupFixedFields(const KernelDag& kernel, CollectionVarFixedFields& fields,
                        const CollectionValueRelations& relations,
                        std::uint32_t maxFreeCollectionsByValueSize = kDefaultMaxFreeCollectionsByValueSize);
  SuperGroupFixedFields(const SuperGroupFixedFields&) = delete;
  SuperGroupFixedFields& operator=(const SuperGroupFixedFields&) = delete;

  std::uint32_t maxFreeCollectionsByValueSize() const noexcept { return maxFreeCollectionsByValueSize_; }
  const SuperGroupGraph& graph() const noexcept { return graph_; }
  std::uint32_t superGroupCount() const noexcept { return graph_.nodeCount(); }
  const SuperGroup& superGroup(std::uint32_t i) const { return graph_.node(i); }
  // The implications between super groups (repeated pairs counted).
  std::uint32_t implicationCount() const noexcept { return static_cast<std::uint32_t>(graph_.edges().size()); }

  // The super groups holding the membership of `value` in the collection
  // decision, in ascending index order; 0 beyond the tables.
  std::uint32_t superGroupCount(std::int64_t value, std::uint32_t collection) const noexcept;
  const SuperGroup& superGroupAt(std::int64_t value, std::uint32_t collection, std::uint32_t i) const;

  // Per value 0 .. largest domain size - 1, the collection positions where
  // the value's membership lies in no super group and the value is not
  // forbidden; empty when the table was not built.
  const std::vector<std::vector<std::uint32_t>>& freeCollectionsByValue() const noexcept { return freeCollections_; }
  std::uint32_t rowCount() const noexcept { return static_cast<std::uint32_t>(rowsByValue_.size()); }

  // The report at this verbosity (the lines that the trace gets).
  std::string report(std::int32_t verbosity) const;

private:
  void buildGroups(const CollectionValueRelations& relations);
  void buildRows();
  void buildFreeCollections();
  void spreadRequirements(CollectionVarFixedFields& fields);
  void dropForbiddingCollections(const CollectionVarFixedFields& fields);
  bool isFamily(std::uint32_t node) const;
  std::uint32_t positionOf(std::uint32_t node) const;
  // Whether (node, value) can be a member (see the file comment).
  bool isMember(std::uint32_t node, std::int64_t value) const;

  const KernelDag* kernel_;
  std::uint32_t maxFreeCollectionsByValueSize_;
  SuperGroupGraph graph_;
  // Row v: per collection position, the super groups holding (v, position).
  std::vector<std::vector<std::vector<const SuperGroup*>>> rowsByValue_;
  std::vector<std::vector<std::uint32_t>> freeCollections_;
};

}  // namespace vorlan
