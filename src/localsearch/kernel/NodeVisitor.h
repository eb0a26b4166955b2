// Double dispatch over the concrete node handlers: a handler's accept()
// calls the operation of its own class with (handler, node index).
//
// Operations are listed in the fixed dispatch order of the handler classes;
// each handler class adds its operation in its place in that order.
#pragma once

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class NodeBooleanVar;
class NodeConstant;
class NodeFunArg;
class NodeValueVariable;

class NodeVisitor {
public:
  virtual ~NodeVisitor() = default;

  virtual void visit(NodeFunArg& handler, NodeIndex node) = 0;
  virtual void visit(NodeConstant& handler, NodeIndex node) = 0;
  virtual void visit(NodeValueVariable& handler, NodeIndex node) = 0;
  virtual void visit(NodeBooleanVar& handler, NodeIndex node) = 0;
};

}  // namespace vorlan
