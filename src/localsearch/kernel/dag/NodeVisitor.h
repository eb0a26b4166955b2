// Double dispatch over the concrete node handlers: a handler's accept()
// calls the operation of its own class with (handler, node index).
//
// Operations are listed in the fixed dispatch order of the handler classes;
// each handler class adds its operation in its place in that order.
// The operations of the operator handlers do nothing unless overridden:
// a visitor overrides those it handles.
#pragma once

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

// Declarations are enough because the visitor only takes handlers by reference, which keeps this
// header free of the handler headers. A visitor that uses a handler's members must include the
// header that defines it.
class NodeBooleanVar;
class NodeCompactArray;
class NodeIntCumul;
class NodeIntervalCumul;
class NodeStepCumul;
class NodeFunState;
class NodeFunCumulative;
class NodeConstant;
class NodeCos;
class NodeExp;
class NodeExternal;
class NodeFunArg;
class NodeFunCall;
class NodeFunction;
class NodeLog;
class NodePiecewise;
class NodePow;
class NodeSin;
class NodeSort;
class NodeSqrt;
class NodeStock;
class NodeTan;
class NodeValueArray;
class NodeValueVariable;
class NodeAbs;
class NodeAtFunArray;
class NodeArrayFunArray;
class NodeArrayFunCall;
class NodeArrayFunction;
class NodeFunArgArray;
class NodeFunArray;
class NodePureFunArray;
class NodeAggregateAnd;
class NodeAggregateMax;
class NodeAggregateMin;
class NodeAggregateOr;
class NodeAggregateProduct;
class NodeAggregateXor;
// Naming an instantiation such as NodeAggregateSum<double>& in a parameter list does not
// instantiate the template, so a declaration suffices for the templates too. Template parameters
// must agree in kind with the definitions.
template <class T> class NodeAggregateSum;
class NodeFunAnd;
class NodeFunMax;
class NodeFunMin;
class NodeFunOr;
class NodeFunProduct;
class NodeFunXor;
template <class T> class NodeFunSum;
class NodeCeil;
class NodeDistance;
class NodeDivide;
class NodeFloor;
class NodeIf;
class NodeListAdjSum;
class NodeContains;
class NodeCount;
class NodeListIndexOf;
class NodeCollectionFamily;
class NodeFind;
class NodeFamilyContains;
class NodePartition;
class NodeDisjoint;
class NodeCover;
class NodeListVar;
class NodeModulo;
class NodeNaryReference;
class NodeNot;
class NodeIntervalFunCall;
class NodeIntervalVar;
class NodeAtInterval;
class NodeBinaryIntervalIntersection;
class NodeHull;
class NodeFunHull;
class NodeIntervalIntersection;
class NodeIntervalFunction;
class NodeStart;
class NodeEnd;
class NodeLength;
class NodePresence;
class NodeBefore;
class NodeIntervalEq;
class NodeIntervalContains;
class NodeRange;
class NodeRound;
class NodeScalarSum;
class NodeDoubleScalarSum;
class NodeSetVar;
class NodeIntersection;
class NodeAnd;
class NodeOr;
class NodeXor;
class NodeProduct;
class NodeDoubleProduct;
class NodeScalarMin;
class NodeScalarMax;
class NodeUnion;
class NodeDistinct;
class NodeFunDistinct;
template <int N> class NodeAt;
template <class T> class NodeExternalEval;
template <class T> class NodeExternalArrayEval;
template <class T> class NodeAtArray;
template <class T> class NodeConstArray;
template <class T> class NodeEq;
template <class T> class NodeNeq;
template <class T> class NodeLt;
template <class T> class NodeLeq;
template <class T> class NodeGt;
template <class T> class NodeGeq;
template <class E> class NodeCompactArrayAggregate;
// Used here only as template arguments that tell the NodeCompactArrayAggregate overloads apart, so
// they can stay incomplete in this header.
struct CompactArraySumEvaluator;
struct CompactArrayMinEvaluator;
struct CompactArrayMaxEvaluator;
struct CompactArrayAndEvaluator;
struct CompactArrayOrEvaluator;

// The overload is chosen at compile time from the static type of the handler, and the virtual call
// then picks the visitor. That is why each concrete handler needs its own accept(): inside a
// shared base, *this would have the base type. A visitor that declares any visit() hides the
// inherited overloads when called through its own type; calls through NodeVisitor& still see them
// all. Mark overrides with override, since a slightly different parameter type would otherwise
// declare a new function and leave the empty one in use.
class NodeVisitor {
public:
  virtual ~NodeVisitor() = default;

  // Each value of the template argument is an unrelated type, so overriding one of these five
  // leaves the other four empty. There is no overload for other values: an accept() for NodeAt<5>
  // would not compile until one is added.
  virtual void visit(NodeAt<4>&, NodeIndex) {}
  virtual void visit(NodeAt<3>&, NodeIndex) {}
  virtual void visit(NodeAt<2>&, NodeIndex) {}
  virtual void visit(NodeAt<1>&, NodeIndex) {}
  virtual void visit(NodeAt<0>&, NodeIndex) {}
  virtual void visit(NodeStock&, NodeIndex) {}
  virtual void visit(NodeSort&, NodeIndex) {}
  virtual void visit(NodeExternal&, NodeIndex) {}
  // The integer forms are spelled long long, not std::int64_t. Where the platform defines
  // std::int64_t as long, the two are distinct types, and an instantiation over std::int64_t would
  // match no overload here.
  virtual void visit(NodeExternalEval<double>&, NodeIndex) {}
  virtual void visit(NodeExternalEval<long long>&, NodeIndex) {}
  virtual void visit(NodeExternalArrayEval<double>&, NodeIndex) {}
  virtual void visit(NodeExternalArrayEval<long long>&, NodeIndex) {}
  // The two element types have separate overloads; a visitor that treats array access uniformly
  // must override both.
  virtual void visit(NodeAtArray<double>&, NodeIndex) {}
  virtual void visit(NodeAtArray<NodeIndex>&, NodeIndex) {}
  virtual void visit(NodeAtFunArray&, NodeIndex) {}
  virtual void visit(NodeCompactArray&, NodeIndex) {}
  // One overload per evaluator, with no common fallback: a visitor for compact array aggregates
  // has to override all five, typically by forwarding to one template of its own.
  virtual void visit(NodeCompactArrayAggregate<CompactArrayOrEvaluator>&, NodeIndex) {}
  virtual void visit(NodeCompactArrayAggregate<CompactArrayAndEvaluator>&, NodeIndex) {}
  virtual void visit(NodeCompactArrayAggregate<CompactArrayMaxEvaluator>&, NodeIndex) {}
  virtual void visit(NodeCompactArrayAggregate<CompactArrayMinEvaluator>&, NodeIndex) {}
  virtual void visit(NodeCompactArrayAggregate<CompactArraySumEvaluator>&, NodeIndex) {}
  virtual void visit(NodeIntCumul&, NodeIndex) {}
  virtual void visit(NodeIntervalCumul&, NodeIndex) {}
  virtual void visit(NodeStepCumul&, NodeIndex) {}
  virtual void visit(NodeFunState&, NodeIndex) {}
  virtual void visit(NodeFunCumulative&, NodeIndex) {}
  // Pure, like the overloads for NodeConstant, NodeValueVariable and NodeBooleanVar at the end: a
  // visitor that leaves out one of these four stays abstract and cannot be created. Giving them
  // empty bodies would turn such an omission into a silent skip.
  virtual void visit(NodeFunArg& handler, NodeIndex node) = 0;
  virtual void visit(NodePiecewise&, NodeIndex) {}
  virtual void visit(NodeNaryReference&, NodeIndex) {}
  // The plain and the Double form of the sum are separate classes with separate overloads, and so
  // are those of the product below. Handling one does not cover the other.
  virtual void visit(NodeScalarSum&, NodeIndex) {}
  virtual void visit(NodeDoubleScalarSum&, NodeIndex) {}
  virtual void visit(NodeAnd&, NodeIndex) {}
  virtual void visit(NodeOr&, NodeIndex) {}
  virtual void visit(NodeXor&, NodeIndex) {}
  virtual void visit(NodeProduct&, NodeIndex) {}
  virtual void visit(NodeDoubleProduct&, NodeIndex) {}
  virtual void visit(NodeScalarMin&, NodeIndex) {}
  virtual void visit(NodeScalarMax&, NodeIndex) {}
  virtual void visit(NodeTan&, NodeIndex) {}
  virtual void visit(NodeSqrt&, NodeIndex) {}
  virtual void visit(NodeCos&, NodeIndex) {}
  virtual void visit(NodeSin&, NodeIndex) {}
  virtual void visit(NodeRound&, NodeIndex) {}
  virtual void visit(NodePow&, NodeIndex) {}
  virtual void visit(NodeLog&, NodeIndex) {}
  virtual void visit(NodeDivide&, NodeIndex) {}
  virtual void visit(NodeDistance&, NodeIndex) {}
  virtual void visit(NodeAbs&, NodeIndex) {}
  virtual void visit(NodeCeil&, NodeIndex) {}
  virtual void visit(NodeFloor&, NodeIndex) {}
  virtual void visit(NodeExp&, NodeIndex) {}
  virtual void visit(NodeIf&, NodeIndex) {}
  virtual void visit(NodeRange&, NodeIndex) {}
  virtual void visit(NodeIntervalFunCall&, NodeIndex) {}
  // Has an empty default, unlike NodeBooleanVar and NodeValueVariable, and so do NodeListVar and
  // NodeSetVar below. The compiler will not point out a visitor that forgets them.
  virtual void visit(NodeIntervalVar&, NodeIndex) {}
  virtual void visit(NodeAtInterval&, NodeIndex) {}
  virtual void visit(NodeBinaryIntervalIntersection&, NodeIndex) {}
  virtual void visit(NodeHull&, NodeIndex) {}
  virtual void visit(NodeFunHull&, NodeIndex) {}
  virtual void visit(NodeIntervalIntersection&, NodeIndex) {}
  virtual void visit(NodeIntervalFunction&, NodeIndex) {}
  virtual void visit(NodeStart&, NodeIndex) {}
  virtual void visit(NodeEnd&, NodeIndex) {}
  virtual void visit(NodeLength&, NodeIndex) {}
  virtual void visit(NodePresence&, NodeIndex) {}
  virtual void visit(NodeBefore&, NodeIndex) {}
  virtual void visit(NodeIntervalEq&, NodeIndex) {}
  virtual void visit(NodeIntervalContains&, NodeIndex) {}
  virtual void visit(NodeListAdjSum&, NodeIndex) {}
  virtual void visit(NodeContains&, NodeIndex) {}
  virtual void visit(NodeCount&, NodeIndex) {}
  virtual void visit(NodeListIndexOf&, NodeIndex) {}
  virtual void visit(NodeCollectionFamily&, NodeIndex) {}
  virtual void visit(NodeFind&, NodeIndex) {}
  virtual void visit(NodeFamilyContains&, NodeIndex) {}
  // NodePartition, NodeDisjoint and NodeCover share the base NodeFamilyTest, which has no
  // overload: passing a NodeFamilyTest& to visit() does not compile. A visitor can still treat
  // them together by forwarding the three overrides to one function that takes the base and reads
  // test().
  virtual void visit(NodePartition&, NodeIndex) {}
  virtual void visit(NodeDisjoint&, NodeIndex) {}
  virtual void visit(NodeCover&, NodeIndex) {}
  // The sum is the one aggregate here split by value type, and the same holds for NodeFunSum
  // below. A visitor that overrides only the double form ignores integer sums.
  virtual void visit(NodeAggregateSum<long long>&, NodeIndex) {}
  virtual void visit(NodeAggregateSum<double>&, NodeIndex) {}
  virtual void visit(NodeAggregateProduct&, NodeIndex) {}
  virtual void visit(NodeAggregateMin&, NodeIndex) {}
  virtual void visit(NodeAggregateMax&, NodeIndex) {}
  virtual void visit(NodeAggregateAnd&, NodeIndex) {}
  virtual void visit(NodeAggregateOr&, NodeIndex) {}
  virtual void visit(NodeAggregateXor&, NodeIndex) {}
  virtual void visit(NodeFunSum<long long>&, NodeIndex) {}
  virtual void visit(NodeFunSum<double>&, NodeIndex) {}
  virtual void visit(NodeFunProduct&, NodeIndex) {}
  virtual void visit(NodeFunMin&, NodeIndex) {}
  virtual void visit(NodeFunMax&, NodeIndex) {}
  virtual void visit(NodeFunAnd&, NodeIndex) {}
  virtual void visit(NodeFunOr&, NodeIndex) {}
  virtual void visit(NodeFunXor&, NodeIndex) {}
  // Six comparisons, each over double and over long long, make twelve overloads. The two groups
  // are not in the same order. Order plays no part in overload resolution, but on the usual ABIs
  // it sets the vtable layout, so after a change here everything that uses the class must be
  // rebuilt.
  virtual void visit(NodeLeq<double>&, NodeIndex) {}
  virtual void visit(NodeNeq<double>&, NodeIndex) {}
  virtual void visit(NodeLt<double>&, NodeIndex) {}
  virtual void visit(NodeGt<double>&, NodeIndex) {}
  virtual void visit(NodeGeq<double>&, NodeIndex) {}
  virtual void visit(NodeEq<double>&, NodeIndex) {}
  virtual void visit(NodeLt<long long>&, NodeIndex) {}
  virtual void visit(NodeLeq<long long>&, NodeIndex) {}
  virtual void visit(NodeEq<long long>&, NodeIndex) {}
  virtual void visit(NodeNeq<long long>&, NodeIndex) {}
  virtual void visit(NodeGt<long long>&, NodeIndex) {}
  virtual void visit(NodeGeq<long long>&, NodeIndex) {}
  virtual void visit(NodeNot&, NodeIndex) {}
  virtual void visit(NodeModulo&, NodeIndex) {}
  virtual void visit(NodeListVar&, NodeIndex) {}
  virtual void visit(NodeSetVar&, NodeIndex) {}
  virtual void visit(NodeUnion&, NodeIndex) {}
  virtual void visit(NodeDistinct&, NodeIndex) {}
  virtual void visit(NodeFunDistinct&, NodeIndex) {}
  virtual void visit(NodeIntersection&, NodeIndex) {}
  // Covers arrays of doubles only; the overload for NodeConstArray<NodeIndex> below must be
  // overridden as well to reach the other constant arrays.
  virtual void visit(NodeConstArray<double>&, NodeIndex) {}
  virtual void visit(NodeValueArray&, NodeIndex) {}
  // Interval arrays and arrays of arrays.
  virtual void visit(NodeConstArray<NodeIndex>&, NodeIndex) {}
  virtual void visit(NodeFunction&, NodeIndex) {}
  virtual void visit(NodeFunCall&, NodeIndex) {}
  virtual void visit(NodeArrayFunArray&, NodeIndex) {}
  virtual void visit(NodePureFunArray&, NodeIndex) {}
  virtual void visit(NodeFunArray&, NodeIndex) {}
  virtual void visit(NodeArrayFunction&, NodeIndex) {}
  virtual void visit(NodeFunArgArray&, NodeIndex) {}
  virtual void visit(NodeArrayFunCall&, NodeIndex) {}
  // With the two that follow, required of every concrete visitor, even one that has nothing to do
  // for these nodes: it must say so with an empty override.
  virtual void visit(NodeConstant& handler, NodeIndex node) = 0;
  virtual void visit(NodeValueVariable& handler, NodeIndex node) = 0;
  virtual void visit(NodeBooleanVar& handler, NodeIndex node) = 0;
};

}  // namespace vorlan
