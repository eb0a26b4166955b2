// The condenser: the scheduling structure recognised in a presolved graph
// (interval, integer, float, list and set variables with their domains,
// presence and membership literals related by a logical network, interned
// constants and condensed nodes), from which the translation builds the
// engine models.
//
// Variables are held by value, one vector per kind, and named everywhere by
// their index in that vector; indices never change. Index 0 of the interval
// and of the integer variables is the absent variable, present from
// construction on. Domains only shrink: a collection whose domain becomes
// empty is marked inconsistent, an interval or integer whose ranges become
// empty is marked absent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "algorithms/Sat2.h"
#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "scheduling/condenser/SCondenserNodes.h"
#include "scheduling/condenser/SCondenserTables.h"

namespace vorlan {

class PDag;
class SchedulingTranslator;
class CPNodeImplicationCt;
class CPNodeAlternativeCt;
class CPNodeOptItvSynchroCt;
class CPNodeListTransitionCt;
struct ListTransitionProgram;
class CPNodeIntensityExpr;
class IntensityTable;
struct IntensityKey;
class CouplingTable;
struct CouplingMatch;
struct CouplingRun;

class SCondenser : public SCondenserTables {
 public:
  // One step of Boost's 64-bit hash_combine: folds w into h.
  static std::uint64_t hashCombine(std::uint64_t h, std::uint64_t w) noexcept;

  // FNV-1a over the four bytes of the node index (low byte first).
  struct PNodeHash {
    std::size_t operator()(PNode n) const noexcept;
  };

  // Identity of an interval or integer variable: the variable of `node`,
  // restricted, when `collection` is set, to the case where `element`
  // belongs to that list or set (present only when it is a member).
  struct VarKey {
    PNode node;
    PNode collection;
    std::int32_t element = -1;

    VarKey() = default;
    VarKey(PNode n, PNode c = PNode(), std::int32_t e = -1) : node(n), collection(c), element(e) {}
    bool hasCollection() const noexcept { return !collection.isEmpty(); }
    // The same key without its collection and element.
    VarKey withoutCollection() const { return VarKey(node); }
    friend bool operator==(const VarKey& a, const VarKey& b) noexcept {
      return a.node == b.node && a.collection == b.collection && a.element == b.element;
    }
  };
  // Folds, from 0, the node index (non-null node), the collection index
  // (non-null collection) and the element (when not -1).
  static std::uint64_t hashVarKey(const VarKey& key) noexcept;
  struct VarKeyHash {
    std::size_t operator()(const VarKey& k) const noexcept { return static_cast<std::size_t>(hashVarKey(k)); }
  };
  // "v12", "v12@l5@3", "*@s5@2", "abs".
  static std::string varKeyToString(const VarKey& key);

  // A fixed-size set of bits in 32-bit words, allocated on first use.
  struct Bits {
    std::vector<std::uint32_t> words;
    std::int64_t count = 0;

    bool allocated() const noexcept { return count > 0 || !words.empty(); }
    void allocate(std::int64_t n);
    bool test(std::int64_t i) const noexcept {
      return i >= 0 && i < count && ((words[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) != 0;
    }
    void set(std::int64_t i) noexcept { words[static_cast<std::size_t>(i / 32)] |= 1u << (i % 32); }
  };

  class Var {
   public:
    virtual ~Var() = default;
    virtual std::string toString(const SCondenser& condenser, bool detailed) const = 0;

    // Cleared when the variable's own propagation finds its domain empty;
    // never set again.
    std::uint8_t consistent = 1;
  };

  // Flag bits of interval and integer variables.
  static constexpr std::uint8_t kMembershipExpressed = 0x01;  // presence vs membership already stated
  static constexpr std::uint8_t kNodeLinkExpressed = 0x02;    // link to the node's own variable stated
  static constexpr std::uint8_t kNodePresent = 0x04;          // intervals: node's interval surely present
  static constexpr std::uint8_t kBooleanValued = 0x04;        // integers: values within [0, 1]
  static constexpr std::uint8_t kNotBooleanValued = 0x08;     // integers: complement of the above
  static constexpr std::uint8_t kStateUsed = 0x10;            // integers: taken by the state recogniser

  class IntervalVar : public Var {
   public:
    std::string toString(const SCondenser& condenser, bool detailed) const override;
    // One pass of start + length = end; an empty outcome marks the
    // variable absent and keeps the previous ranges.
    void normalize();

    VarKey key;
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    Int64Interval start{kIntMinusInfinity, kIntPlusInfinity};
    Int64Interval end{kIntMinusInfinity, kIntPlusInfinity};
    Int64Interval length{0, kIntPlusInfinity};
    std::uint8_t flags = 0;
  };

  class IntegerVar : public Var {
   public:
    std::string toString(const SCondenser& condenser, bool detailed) const override;

    VarKey key;
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    Int64Interval valueRange{kIntMinusInfinity, kIntPlusInfinity};
    std::uint8_t flags = 0;
  };

  class FloatVar : public Var {
   public:
    std::string toString(const SCondenser& condenser, bool detailed) const override;

    PNode node;
    DoubleInterval valueRange{1.0, -1.0};
  };

  // A list or set over the candidate values 0..universeSize-1.
  class CollectionVar : public Var {
   public:
    std::string toString(const SCondenser& condenser, bool detailed) const override;

    bool isRequired(std::int64_t v) const noexcept { return required.test(v); }
    bool isExcluded(std::int64_t v) const noexcept { return excluded.test(v); }
    // A conflict (excluding a required value or the reverse) marks the
    // variable inconsistent and changes nothing else.
    void require(std::int64_t v);
    void exclude(std::int64_t v);
    // exclude, then propagateSize while consistent; nothing when already excluded.
    void excludeAndPropagate(std::int64_t v);
    // Tightens the size by the counts and fixes every value when the size
    // leaves no choice.
    void propagateSize();

    PNode node;
    std::int64_t universeSize = 0;
    Int64Interval size{1, -1};
    Bits excluded;
    Bits required;
    std::int64_t requiredCount = 0;
    std::int64_t possibleCount = 0;
  };

  class SetVar : public CollectionVar {};

  // A cumul function of time over the condenser's variables, defined in
  // SCumulExpr.h.
  class CumulExpr;

  class ListVar : public CollectionVar {
   public:
    // Value v sits at position p; completes the last position when a
    // single required value is left without one.
    void fixPosition(std::int64_t v, std::int64_t p);
    // The known position of v, -1 when none.
    std::int32_t positionOfValue(std::int64_t v) const noexcept {
      return v >= 0 && static_cast<std::size_t>(v) < positionOf.size() ? positionOf[static_cast<std::size_t>(v)] : -1;
    }

    Bits occupiedPositions;
    std::vector<std::int32_t> positionOf;
    std::int64_t fixedCount = 0;
  };

  // A boolean fact of the model: the presence of an interval node (value
  // -1), a list or set containing `value`, or a collection family containing
  // `value`. Any other node (or the null node) is the invalid literal.
  struct Literal {
    PNode node;
    std::int32_t value = -1;

    Literal() = default;
    Literal(PNode n, std::int32_t v) : node(n), value(v) {}
    friend bool operator==(const Literal& a, const Literal& b) noexcept {
      return a.node == b.node && a.value == b.value;
    }
  };
  static std::uint64_t hashLiteral(const Literal& l) noexcept;
  struct LiteralHash {
    std::size_t operator()(const Literal& l) const noexcept { return static_cast<std::size_t>(hashLiteral(l)); }
  };

  // Implications between literals, closed by a 2-SAT network.
  class LogNet {
   public:
    class Sat2Node : public Sat2::Node {
     public:
      static constexpr std::uint8_t kFixedTrue = 0x01;
      static constexpr std::uint8_t kFixedFalse = 0x02;

      bool isTrue() const override { return (flags & kFixedTrue) != 0; }
      bool isFalse() const override { return (flags & kFixedFalse) != 0; }
      bool setValue(bool value) override;

      std::uint8_t flags = 0;
    };

    LogNet() = default;
    LogNet(const LogNet&) = delete;
    LogNet& operator=(const LogNet&) = delete;

    bool hasLiteral(const Literal& l) const { return nodes_.count(l) != 0; }
    // False when the literal already has a node.
    bool addLiteral(const Literal& l);
    Sat2Node* nodeOf(const Literal& l) const { return nodes_.at(l); }
    // (pPositive ? p : !p) implies (qPositive ? q : !q), and the converse
    // when bothWays.
    void addImplication(bool pPositive, const Literal& p, bool bothWays, bool qPositive, const Literal& q);
    // p implies q, or (equivalence) p and q are equivalent.
    bool entails(const Literal& p, bool equivalence, const Literal& q) const;
    // Whether p1 and p2 together imply each of q1 and q2; a literal with a
    // null node is missing and holds (or implies) nothing.
    bool pairHolds(const Literal& p1, const Literal& p2, const Literal& q1, const Literal& q2) const;
    // Closes the network once all implications are in; false on a contradiction.
    bool solve();
    // Whether some literal was told both true and false: what a failed
    // closure leaves behind (the node records the refused value too).
    bool contradictory() const {
      for (const std::unique_ptr<Sat2Node>& node : owned_) {
        if (node->isTrue() && node->isFalse()) return true;
      }
      return false;
    }
    std::string toString() const;

    Sat2& sat2() { return sat2_; }
    const Sat2& sat2() const { return sat2_; }

   private:
    Sat2 sat2_;
    std::unordered_map<Literal, Sat2Node*, LiteralHash> nodes_;
    std::vector<std::unique_ptr<Sat2Node>> owned_;
  };

  // A node of the engine model standing for a structure a recogniser
  // absorbed: the model nodes whose values it computes (none for a
  // constraint) and the model nodes it reads.
  class CPNode {
   public:
    virtual ~CPNode() = default;
    virtual std::int32_t kind() const = 0;
    // Whether the translator leaves this constraint out.
    virtual bool skip() const { return false; }
    // Whether the values this node computes stand for its defined nodes
    // even where the presolve flags those as possibly undefined: the
    // recogniser read them as values the model always defines.
    virtual bool definesFailable() const { return false; }
    // Posts the node's engine objects; false on failure.
    virtual bool build(SchedulingTranslator& translator) = 0;
    virtual std::string toString(const SCondenser& condenser) const = 0;

    std::vector<PNode> defined;
    std::vector<PNode> read;
  };

  // The settings a run reads, copied at construction.
  struct RunSettings {
    std::uint32_t verbosity = 0;      // 3: graph and condenser texts; 4: also the skipped steps
    std::uint8_t force = 0;           // run even on a graph without intervals
    std::uint8_t listTransitions = 0;
    std::uint8_t bucketExprs = 0;
  };

  SCondenser();
  // An empty condenser over `dag` (not owned), with the graph's type counts.
  SCondenser(PDag& dag, const RunSettings& settings);
  SCondenser(const SCondenser&) = delete;
  SCondenser& operator=(const SCondenser&) = delete;
  ~SCondenser();

  // --- Variables ---
  std::uint32_t intervalVarOf(const VarKey& key);
  std::uint32_t integerVarOf(const VarKey& key);
  std::uint32_t listVarOf(PNode node);
  std::uint32_t createIntervalVar(const VarKey& key);
  std::uint32_t createIntegerVar(const VarKey& key);
  std::uint32_t createFloatVar(PNode node);
  std::uint32_t createListVar(PNode node);
  std::uint32_t createSetVar(PNode node);
  bool hasIntervalVar(const VarKey& key) const { return intervalIndex_.count(key) != 0; }
  std::uint32_t findIntervalVar(const VarKey& key) const { return intervalIndex_.at(key); }
  std::uint32_t findIntegerVar(const VarKey& key) const { return integerIndex_.at(key); }
  std::uint32_t listVarIndex(PNode node) const { return listIndex_.at(node); }
  std::uint32_t setVarIndex(PNode node) const { return setIndex_.at(node); }
  // The list variable of a list node, else the set variable of the node;
  // created on demand.
  CollectionVar& collectionVarOf(PNode node);
  // The smallest interval index registered for (collection, element), -1 when none.
  std::int64_t firstIntervalOfElement(PNode collection, std::int32_t element) const;

  // --- Literals ---
  static Literal literalOf(PNode node);
  static bool literalIsTrue(const Literal& l);
  static bool literalIsFalse(const Literal& l);
  static std::string literalToString(const Literal& l);
  // Whether c containing a implies that interval r is present.
  bool containsImpliesPresence(PNode c, std::int32_t a, std::uint32_t r);
  // Whether c containing a is equivalent to interval r being present.
  bool presenceEquivalentToContains(PNode c, std::int32_t a, std::uint32_t r);

  // --- Recogniser passes, in the order a run applies them ---
  // Adds a matched root to the condensed set (a null root is ignored).
  void markCondensed(PNode node) {
    if (!node.isEmpty()) condensedNodes.insert(node);
  }

  // Interval bounds under presence or membership (SIntervalBounds.cpp).
  void detectConditionalIntervalBounds();
  void detectMembershipIntervalBounds();
  // Bounds read from a constant array at the member of a collection family
  // that holds a value, and bounds stated per element of a list or set
  // (SIndexedIntervalBounds.cpp).
  void detectFamilyIndexedIntervalBounds();
  void detectElementwiseIntervalBounds();
  // The membership copy of the bounded interval, bounded by `comparison`
  // under the literal `contains(S, k)`; none when k cannot be in S.
  std::optional<std::uint32_t> boundOptionalInterval(PNode comparison, PNode literal);
  // A bound node for variable `var`, unless `intervalNode` is a decision.
  void addIntervalBoundNode(PNode intervalNode, std::uint32_t var);

  // Sequences on disjunctive resources and matrix sums (SDisjointGroups.cpp).
  void detectListDisjoint();
  void detectListDisjointWithGapFunction();
  void detectListDisjointGroups();
  void detectListDisjointGroupsWithGapFunction();
  void detectMatrixSumLists();
  // Whether list value v and interval variable `var` agree: both impossible,
  // the interval never absent, or membership of v implying its presence.
  bool valueInDomain(PNode list, std::int64_t v, std::uint32_t var);

  // Disjoint pairs (SDisjointPairs.cpp).
  void detectSharedResourceDisjointPairs();
  void detectMembershipDisjointPairs();
  void detectDisjointPairs();
  // The same pairs written as the negation of an overlap:
  // !(start(A) < end(B) && start(B) < end(A)) and its rewritings.
  void detectNegatedOverlapPairs();
  // The or of two opposite precedences the patterns of detectDisjointPairs
  // do not take: an end written as the start plus the fixed length, a
  // delay on either side (start(a) + 1 > start(b) + 4 where b lasts 4).
  void detectShiftedDisjunctionPairs();
  // The sets of intervals whose every two are kept apart by pairs, as
  // disjunctive resources; run at the end of detectDisjointPairs.
  void detectDisjointCliques();

  // States written pairwise over a list, a set or a range (SStates.cpp).
  void detectStates();
  // The same, each order of a pair also asking for enough available time
  // on a 0/1 calendar between the two intervals.
  void detectCalendarStates();
  // The index of the constant function (compact array) of a constant
  // array node, interned.
  std::uint32_t internConstantArrayFunction(PNode node) { return compactArrayOf(node); }

  // Precedences (SPrecedences.cpp, SCollectionPrecedences.cpp).
  void detectDifferencePrecedences();
  void detectComparisonPrecedences();
  void detectSameCollectionPrecedences();
  void detectMembershipPrecedences();

  // Cumul functions bounded over a time window or at constant times
  // (SCumulDetection.cpp).
  void detectCumuls();
  // The index of an interned expression equal to the normalised `expr`,
  // else of a copy appended (SCumulExpr.cpp).
  std::uint32_t internCumulExpr(const CumulExpr& expr);

  // First, last and next facts on lists (STransitions.cpp).
  void detectListSuccessors();
  void detectListEndPositions();
  // First and last facts read from element accesses L[0], L[count(L) - 1],
  // F[i][...] and F[find(F, w)][...] (STransitionElements.cpp).
  void detectListEndElements();
  void detectFamilyListEnds();

  // Windows of an integer expression, of an interval, and of an interval's
  // start, end or length (SWithin.cpp).
  void detectIntegerWithin();
  void detectIntervalWithinWindows();
  void detectIntervalAttributeWithin();
  // Appends a within node over interval variable `var` and the interned
  // range list: on the attribute of that kind (start, end, length), or on
  // the interval itself for any other kind.
  void addIntervalWithinNode(std::uint32_t var, std::uint32_t rangeList, NodeKind attributeKind);

  // Intensities of a constant profile over an interval (SIntensities.cpp,
  // SIntensityPasses.cpp), through a table that keeps one node per key:
  // the node filed under the key narrowed to the key's range (an empty
  // range stays empty), else a node created from the key and filed.
  CPNodeIntensityExpr* addOrIntersectIntensity(IntensityTable& table, const IntensityKey& key);
  // Appends a node made from the key to the node list.
  CPNodeIntensityExpr* createIntensityExpr(const IntensityKey& key);
  // Aggregates and two-index reads selected per member of a collection
  // family with find(F, v), and intensities under a presence or
  // membership condition.
  void detectFamilyIndexedIntensity(IntensityTable& table);
  void detectFamilyIndexedAtIntensity(IntensityTable& table);
  void detectConditionalIntensity(IntensityTable& table);

  // Bounds and values of the first or last task of a sequence, and the
  // first or last element of a list (SOrderedBounds.cpp).
  void detectOrderedIntervalBounds();
  void detectOrderedIntervalBoundExprs();
  void detectListBoundExprs();

  // Two intervals equated, outright or under a condition equivalent to both
  // being present (SIntervalEqualities.cpp).
  void detectConditionalIntervalEqualities();
  // Two intervals equated when their items share a collection of their
  // families, or when an item sits in a given collection.
  void detectSameCollectionIntervalEqualities();
  void detectMembershipIntervalEqualities();

  // count(interval_intersection(A, B)) over two intervals or an interval
  // and a constant range (SOverlaps.cpp).
  void detectOverlaps();

  // Piecewise-linear functions of an optional interval's start, end or
  // length guarded by its presence or by a membership (SPiecewiseValues.cpp).
  void detectPiecewiseValues();

  // Sums of height x count(interval_intersection(window, task)) over the
  // same weighted tasks, grouped into one bucket energy (SBucketEnergy.cpp).
  void detectBucketEnergies();

  // Optional intervals tied to a master by equalities under presence or
  // by a hull, with the sums counting their presences
  // (SSynchronisations.cpp).
  void detectSynchronisations();
  // Appends a node for a master that is not defined here to the node list
  // and to `synchroNodes`.
  CPNodeOptItvSynchroCt* addSynchroNode(PNode master);
  // iif(presence(I), start(I), k) and the like: an optional interval's
  // attribute with a value for the absent case (SOptionalIntervalValues.cpp).
  void detectOptionalIntervalValues();
  // iif(presence(I), compact_array_sum(I, 0, F), k) and the like: an
  // optional interval's intensity with a value for the absent case
  // (SOptionalIntensity.cpp).
  void detectOptionalIntervalIntensities();
  // Weighted sums of presences and memberships over groups of known count
  // (SVectorSums.cpp).
  void detectConstantVectorSums();

  // hull(S, i => T[a * i + b]) over a list or set S (SVariadicHulls.cpp).
  void detectVariadicHulls();

  // The members of a family giving every value to at most one member lose
  // the values another member must hold (SCollectionPrepass.cpp).
  void pruneDisjointFamilyMembers();
  // A member loses an item whose value, read from a constant array at the
  // member's position, lies outside the bounds the model gives the read.
  void pruneByIndexedData();

  // Item intervals at_interval(A, find(F, c)) of the items 0 .. k - 1 of a
  // partition family F, coupled to the resource intervals A, then the
  // per-resource bounds and intensities stated on them, kept per group of
  // resources (SCouplings.cpp). The table files the coupling nodes of each
  // family.
  void detectCouplings(CouplingTable& table);
  void detectCouplingBounds(CouplingTable& table);
  void detectCouplingIntensities(CouplingTable& table);
  // Whether the run of sorted matches ending at `last` (items 0 .. k - 1 of
  // one family and array) can be coupled; on success, what the node takes.
  bool acceptCouplingRun(const std::vector<CouplingMatch>& matches, std::size_t last, CouplingRun& run);

  // Two-literal relations between presences and memberships, and sums of
  // literals equal to a literal (SImplications.cpp).
  void detectImplications();
  // presence of an interval-valued node; contains over a list or set, or
  // family_contains over a family, of a boolean or integer constant.
  static bool isAtom(PNode n);
  void detectPresenceSumImplications();
  // States (sign1 ? atom1 : !atom1) implies (sign2 ? atom2 : !atom2), both
  // ways when `equivalent`, in the network, and appends the node for it.
  CPNodeImplicationCt* addImplication(bool sign1, PNode atom1, bool equivalent, bool sign2, PNode atom2);

  // Masters carried by one of their memberships (SAlternatives.cpp).
  void detectPresenceAlternatives();
  void detectFixedSumAlternatives();
  void detectEqualSumAlternatives();
  void detectSumExpressionAlternatives();
  void detectFamilyAlternatives();
  // The membership copies of model interval x for value c over the
  // collections that do not exclude c, in collection order, each marked as
  // linked to x by the alternative.
  std::vector<std::uint32_t> alternativesOf(PNode x, const std::vector<PNode>& collections, std::int64_t c);
  // Appends an alternative node to the node list and to `alternativeNodes`.
  CPNodeAlternativeCt* addAlternativeNode(std::uint32_t master, std::vector<std::uint32_t> alternatives,
                                          std::int64_t cardinality, std::int32_t countVar, PNode defined);
  // The masters of the intervals already tied to (collection, c), in index order.
  std::set<std::uint32_t> mastersOfValue(const std::vector<PNode>& collections, std::int64_t c);
  // Whether value c is excluded from collection node `collection` (a
  // negative value never is).
  bool excludesValue(PNode collection, std::int64_t c);

  // Conditions between consecutive list elements compiled into transition
  // programs (SListTransitions.cpp).
  void detectListTransitions();
  // Appends a list-transition node over the list, one interval list (both
  // roles) or two (previous, next), and a copy of the program.
  CPNodeListTransitionCt* addListTransitionNode(PNode list, std::vector<std::uint32_t> first,
                                                const ListTransitionProgram& program);
  CPNodeListTransitionCt* addListTransitionNode(PNode list, std::vector<std::uint32_t> first,
                                                std::vector<std::uint32_t> second, const ListTransitionProgram& program);

  // Constraints over optional intervals' starts, ends and lengths, under a
  // presence, another condition or none (SPresenceGuards.cpp): what they
  // ask of the presences, stated before the logical network closes, and,
  // last, the constraints no other pass took, posted whole.
  void detectPresenceRequirements();
  void detectGuardedConstraints();
  // iif(presence(T), X, k) over T's attributes, as X with the default k.
  void detectGuardedValues();

  // --- Run ---
  // Creates the variables of the graph's decisions, then applies the
  // recognisers in their fixed order and finalizes. False, doing nothing,
  // when the graph has no interval and the run is not forced.
  bool run();
  // Collects the nodes of the inconsistent variables.
  void finalize();
  bool isCondensed(PNode node) const { return condensedNodes.count(node) != 0; }
  // Constants, variables, logical network and condensed nodes.
  std::string toString() const;

  PDag* dag() const noexcept { return dag_; }
  const PDagTypeCounts& typeCounts() const noexcept { return typeCounts_; }

  std::uint32_t verbosity = 0;
  std::uint8_t force = 0;
  std::uint8_t listTransitions = 0;
  std::uint8_t bucketExprs = 0;
  std::unordered_set<PNode, PNodeHash> condensedNodes;
  std::unordered_set<PNode, PNodeHash> inconsistentNodes;
  // Owned, in creation order; a condensed node is named by its position.
  std::vector<std::unique_ptr<CPNode>> cpNodes;

  std::vector<IntervalVar> intervalVars;
  std::vector<IntegerVar> integerVars;
  std::vector<FloatVar> floatVars;
  std::vector<ListVar> listVars;
  std::vector<SetVar> setVars;
  LogNet logNet;
  // The interned cumul expressions by index, and their indices by hash.
  // Shared pointers let this header do with the class's declaration.
  // Equivalences between a family membership and a presence, by
  // (family node, value, interval node): the alternatives pass sets them
  // ignored when it covers them.
  std::map<std::tuple<std::uint32_t, std::int32_t, std::uint32_t>, CPNodeImplicationCt*> implicationTable;
  // The alternative nodes, in creation order (owned by cpNodes).
  std::vector<CPNodeAlternativeCt*> alternativeNodes;
  // The synchronisation nodes, in creation order (owned by cpNodes).
  std::vector<CPNodeOptItvSynchroCt*> synchroNodes;
  std::vector<std::shared_ptr<const CumulExpr>> cumulExprs;
  std::unordered_multimap<std::uint64_t, std::uint32_t> cumulExprsByHash;

 private:
  IntervalVar buildIntervalVar(const VarKey& key) const;
  IntegerVar buildIntegerVar(const VarKey& key) const;
  void buildCollection(CollectionVar& var, PNode node) const;
  // a excluded from the collection of c (from every member of a family).
  bool elementExcluded(PNode c, std::int32_t a);

  std::unordered_map<VarKey, std::uint32_t, VarKeyHash> intervalIndex_;
  std::unordered_map<VarKey, std::uint32_t, VarKeyHash> integerIndex_;
  std::unordered_map<PNode, std::uint32_t, PNodeHash> floatIndex_;
  std::unordered_map<PNode, std::uint32_t, PNodeHash> listIndex_;
  std::unordered_map<PNode, std::uint32_t, PNodeHash> setIndex_;
  std::unordered_map<VarKey, std::set<std::uint32_t>, VarKeyHash> elementIntervals_;
  PDag* dag_ = nullptr;
  PDagTypeCounts typeCounts_;
};

}  // namespace vorlan
