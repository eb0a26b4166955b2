// The base of the linearization reformulators, and the interfaces through
// which one reformulator hands the linearized form of a collection to
// another.
//
// A reformulator rewrites a part of the presolve graph that a mixed-integer
// engine cannot take as it is (set decisions and the operators over them,
// variadic functions, scheduling and routing structures) into boolean and
// integer decisions and linear or simple n-ary operators over them. The
// members of the group "Linearization" have run(LinearizationState&); the
// others are made on the stack by a member for one pass and offer a
// per-node operation. The only error a reformulator raises for a model it
// cannot linearize is PActionError, whose message is a full sentence.
//
// A collection is named by the index of its node in the graph (int32), an
// element by its index in the collection's universe (0 to size - 1). A
// consumer (the count, contains, family, find, variadic and aggregate
// reformulators) is handed the producer's ContainsReformulation or
// IndexOfReformulation and never knows which producer it talks to.
#pragma once

#include <cstdint>
#include <string>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;
class Preprocessor;

class Reformulator {
public:
  // Neither object is owned; both outlive the reformulator.
  Reformulator(Preprocessor& preprocessor, PDag& dag) noexcept : preprocessor_(&preprocessor), dag_(&dag) {}
  virtual ~Reformulator() = default;

  // The class name, for the traces ("SetReformulator").
  virtual std::string name() const = 0;

  Preprocessor& preprocessor() const noexcept { return *preprocessor_; }
  PDag& dag() const noexcept { return *dag_; }

private:
  Preprocessor* preprocessor_;
  PDag* dag_;
};

// A producer of linearized collections.
class CollectionReformulation {
public:
  virtual ~CollectionReformulation() = default;
  // The number of element literals of the linearized collection.
  virtual std::uint32_t nbElements(std::int32_t collection) const = 0;
  // Whether this producer linearized that collection node.
  virtual bool isReformulated(std::int32_t collection) const = 0;
};

// A producer whose collections have one boolean literal per element.
class ContainsReformulation : public CollectionReformulation {
public:
  // The literal that says `element` belongs to `collection`: a new boolean
  // decision or one of the shared constants 0 and 1.
  virtual PNode containsLiteral(std::int32_t collection, std::uint32_t element) = 0;
};

// A producer of linearized lists that knows each element's position.
class IndexOfReformulation : public CollectionReformulation {
public:
  // A node whose value is the position of `element` in `list`.
  virtual PNode indexOfNode(std::int32_t list, std::int32_t element) = 0;
};

}  // namespace vorlan
