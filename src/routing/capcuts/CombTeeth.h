// Teeth, exact evaluation and blossom handles of the comb separation.
//
// A comb is a customer set H (the handle) and teeth T_1..T_t, each crossing
// the handle. For a feasible set of routes every tooth part P satisfies
// x(delta(P)) >= 2 k(P), k(P) the vehicle count of its customers (of the
// customers outside P when P holds the depot), and
//   x(delta(T cap H)) + x(delta(T \ H)) = x(delta(T)) + 2 x(T cap H : T \ H).
// As long as no handle edge joins the two parts of two different teeth, the
// edges x(T_j cap H : T_j \ H) are distinct edges of delta(H), so summing
// gives x(delta(H)) + sum x(delta(T_j)) >= sum_j (k(T_j cap H) + k(T_j \ H)
// + k(T_j)) =: N. Every x(delta(S)) of an integral solution is even, so an
// odd N raises the right-hand side to N + 1 (Laporte and Nobert, "Comb
// inequalities for the vehicle routing problem", Methods of Operations
// Research 51, 1984; Lysgaard, Letchford and Eglese, Math. Programming 100,
// 2004).
//
// The routines here work on the shrunk support graph of the comb search:
// super nodes 1..S, the last of them (S) the depot's, s = S - 1 customer
// super nodes. A tooth is grown greedily from two super nodes towards the
// smallest slack b - c (boundary value minus coefficient) with an odd
// coefficient; the blossom search finds handles as odd cuts of a Gomory-Hu
// tree over the graph whose edges are split by one node each (Padberg and
// Rao, "Odd minimum cut-sets and b-matchings", Math. of OR 7, 1982).
//
// Arrays are 1-based (element 0 unused).
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

struct CutPool;
struct NodeListTable;

// The shrunk graph a comb search works on. superGraph rows 1..S list, in
// ascending order, the super nodes joined to the row by a value of at least
// the tolerance; shrunk[v][u] (1..S) is the support value between super
// nodes v != u; boundary[v] is x(delta(v)); demands[v] the demand of v's
// customers (0 for the depot's super node S).
struct CombShrunkGraph {
  const NodeListTable* superGraph = nullptr;
  std::int32_t customerSuperNodes = 0;  // s; the depot's super node is s + 1
  const double* demands = nullptr;
  double totalDemand = 0.0;
  double capacity = 0.0;
  const double* boundary = nullptr;
  const double* const* shrunk = nullptr;
  double tolerance = 1e-6;

  std::int32_t depotNode() const { return customerSuperNodes + 1; }
};

// Teeth of the comb under construction over super nodes 1..S: members[j]
// (j = 1..count) lists tooth j's super nodes, and incidence[v][j] is 1
// exactly when v is in tooth j; the two are kept in step.
struct CombTeethTable {
  std::int32_t superNodes = 0;
  std::int32_t count = 0;
  std::vector<std::vector<std::int32_t>> members;
  std::vector<std::vector<unsigned char>> incidence;

  CombTeethTable(std::int32_t superNodeCount, std::int32_t teethCapacity);
  // Appends a tooth (count + 1) of the given super nodes.
  void add(const std::vector<std::int32_t>& nodes);
  // Replaces tooth j's members.
  void replace(std::int32_t j, const std::vector<std::int32_t>& nodes);
  bool contains(std::int32_t j, std::int32_t v) const { return incidence[v][j] != 0; }
};

// The coefficient k(T cap H) + k(T \ H) + k(T) of a tooth whose customer
// super nodes inside the handle weigh qIn and those outside qOut; with the
// depot in the tooth the last two parts are counted by the demand outside
// them (totalDemand - qOut, totalDemand - qIn - qOut). Each count starts at
// 1 and grows by one per capacity the part exceeds.
std::int32_t COMB_ToothCoefficient(double qIn, double qOut, bool holdsDepot, double totalDemand, double capacity);

// Grows tooth j greedily on the shrunk graph. Candidates are customer super
// nodes outside the tooth and adjacent to one of its customer super nodes;
// nodes of another tooth inside the handle never join, nor, when that tooth
// shares a node with tooth j, its nodes on the other side of the handle
// (so no handle edge can ever join the two parts of two teeth). Each step
// adds the candidate of the smallest score x(delta(v)) - 2 x(v : T) + b - c'
// and the best prefix is the one of smallest slack among those of odd
// coefficient (the initial tooth when none is odd). Out: the prefix in order
// of addition (the initial nodes first, ascending), its boundary value and
// coefficient. The teeth table is not changed.
void COMB_GrowTooth(const CombShrunkGraph& graph, const unsigned char* handle, const CombTeethTable& teeth,
                    std::int32_t j, std::vector<std::int32_t>* prefix, double* boundary, std::int32_t* coefficient);

// Grows tooth j as it is and, when neither it nor a depot-holding tooth
// sharing a node with it holds the depot's super node, grown again with the
// depot's super node added; the second shape wins when its coefficient is
// odd and its slack is smaller by more than the tolerance (or the first
// coefficient is even). Tooth j of the table becomes the kept shape; its
// boundary value and coefficient are returned.
void COMB_ShapeTooth(const CombShrunkGraph& graph, const unsigned char* handle, CombTeethTable& teeth, std::int32_t j,
                     double* boundary, std::int32_t* coefficient);

// Left side x(delta(H)) + sum_j x(delta(T_j)) of a comb on the support graph
// over customers 1..n and the depot n + 1: handle[1..handleSize] holds
// customers, extension[1..extensionSize] the teeth as in a type-107 record
// (positions 1..t give where each tooth's nodes begin). A repeated edge of
// the support graph counts once, with the value the matrix holds.
double COMB_CrossingSum(const NodeListTable* supportGraph, std::int32_t n, double* const* supportMatrix, std::int32_t t,
                        const std::int32_t* handle, std::int32_t handleSize, const std::int32_t* extension,
                        std::int32_t extensionSize);

// N = sum over the teeth of k(T cap H) + k(T \ H) + k(T) on the customers,
// a part holding the depot (node n + 1) counted by the customers outside it.
// A part with customers counts at least 1 vehicle; a part without any (a
// depot tooth holding every customer leaves nothing outside it) counts 0,
// since its boundary may then be empty. The comb's right-hand side is N + 1
// when N is odd.
std::int32_t COMB_RightHandSide(std::int32_t n, std::int32_t t, const double* demands, double capacity,
                                const std::int32_t* handle, std::int32_t handleSize, const std::int32_t* extension,
                                std::int32_t extensionSize);

// Blossom search: every edge between customer super nodes, and every edge
// to the depot's super node from a node marked 1, is split by an edge node;
// odd cuts of the Gomory-Hu tree of that network (capacities in thousandths)
// give handles, and the split edges they cut on their tail side give
// two-node teeth. Appends to pool one record (105, 0, |H|, H, 2G, teeth as
// pairs, |H| + (G - 1) / 2) per connected handle of more than two customer
// super nodes with an odd number G >= 3 of disjoint teeth (the depot's super
// node may be in several). marks[v] (1..s) is 1 or 2.
void COMB_BlossomHandles(const CombShrunkGraph& graph, const unsigned char* marks, CutPool* pool);

}  // namespace vorlan
