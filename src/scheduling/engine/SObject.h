// The object framework of the scheduling engine.
//
// Every object an engine model owns derives from SObject: variables (SVar),
// constraints and expressions (SConstraint, SExpr), constants, the objective
// and the decision graph. The model, the fix-point, closing, the statistics
// and the dumps reach them only through the virtual operations declared
// here, so a new class plugs in by answering this contract. Listeners are a
// separate small family (SListener) through which variables reach the
// objects that depend on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class SModel;
class SExpr;
class SListener;

using SListenerList = std::vector<SListener*>;

// Object flags, one byte per object.
namespace sflag {
inline constexpr std::uint8_t kQueued = 0x01;     // in the variable queue or a bucket
inline constexpr std::uint8_t kNotifying = 0x02;  // variables: own listeners running
inline constexpr std::uint8_t kInactive = 0x02;   // constraints: neither attached nor propagated
inline constexpr std::uint8_t kDecision = 0x04;
inline constexpr std::uint8_t kLazyRunning = 0x08;
inline constexpr std::uint8_t kFailed = 0x10;
inline constexpr std::uint8_t kListed = 0x20;  // in its typed list of the model
inline constexpr std::uint8_t kMark = 0x80;    // scratch mark of the search
}  // namespace sflag

enum class SCategory : std::uint8_t {
  Constant = 0,
  ListTransitionPart = 1,
  Variable = 2,
  Constraint = 3,
  Objective = 4,
  DecisionGraph = 5,
};

enum class SVarType : std::uint8_t { Interval = 0, Integer = 1, Float = 2, List = 3, Set = 4, Function = 5 };

enum class SConstantType : std::uint8_t {
  IntegerArray = 0,
  FloatArray = 1,
  Matrix = 2,
  Function = 3,
  IntervalSet = 4,
  Piecewise = 5,
};

enum class SExprType : std::uint8_t {
  Integer = 0,
  Boolean = 1,
  Enumerated = 2,
  Float = 3,
  Function = 4,
  Interval = 5,
  Set = 6,
  IntervalCoupling = 7,
  BucketEnergy = 8,
};

// The 45 constraint class codes (32 to 35 unused).
inline constexpr int kSConstraintClassCount = 45;

// The rank of a constraint class in the order of first propagations at
// closing (higher first); 12 for an unknown code.
int initialOrderOfClass(int classCode) noexcept;

class SObject {
 public:
  explicit SObject(SModel& owner) noexcept : model(&owner) {}
  virtual ~SObject() = default;
  SObject(const SObject&) = delete;
  SObject& operator=(const SObject&) = delete;

  // Where registration puts the object: true appends it after whatever its
  // construction registered (expressions and a few composite constraints).
  virtual bool registersLast() const { return false; }
  virtual bool isResourcePropagator() const { return false; }
  // Closing, before any propagation: check and normalise, then save.
  virtual void finishConstruction() {}
  // Closing, after every finishConstruction: structural precedence arcs.
  virtual void addPrecedenceArcs() {}
  // Closing, after the first propagation of the precedence network.
  virtual void presolve() {}
  // Gives back the spare capacity of the listener lists.
  virtual void releaseListeners() {}
  virtual void save() {}
  // True when the object takes part in save and restore after closing.
  virtual bool isDynamic() const { return false; }
  // Saved state back into the current state; clears the failed flag.
  virtual void restore() {}
  virtual SCategory category() const = 0;
  // Short form: the object's name ("v12"); verbose: its full definition.
  virtual std::string print(bool verbose) const = 0;

  bool hasFlag(std::uint8_t f) const noexcept { return (flags & f) != 0; }
  void setFlag(std::uint8_t f) noexcept { flags = static_cast<std::uint8_t>(flags | f); }
  void clearFlag(std::uint8_t f) noexcept { flags = static_cast<std::uint8_t>(flags & ~f); }
  bool isFailed() const noexcept { return hasFlag(sflag::kFailed); }

  // Marks the object failed and makes it the model's conflict.
  void fail() noexcept;

  SModel* model;
  std::uint32_t id = UINT32_MAX;
  std::uint8_t flags = 0;
};

class SVar : public SObject {
 public:
  using SObject::SObject;

  SCategory category() const override { return SCategory::Variable; }
  virtual SVarType type() const = 0;
  // Fix-point, notifying flag set: copy the domain into the model's scratch
  // domain, call the listeners of what changed since the last notification,
  // then make the last-notified state the current one.
  virtual void notify() {}
  // Fix-point, right after notify: apply what the variable's own listeners
  // asked (the scratch domain); fail or queue the variable again.
  virtual void commitSelfUpdates() {}
  virtual bool isFixed() const = 0;
  // Lazy mode: pull the bounds of the variable's network nodes.
  virtual void pullNetworkBounds() {}
  virtual void addLazyListener(SListener* listener);
  virtual const SListenerList& lazyListeners() const;
  virtual SExpr* definingExpression() const { return nullptr; }
  // Whether the variable's own listeners are running (a view answers for
  // the variable it shows).
  virtual bool isNotifying() const { return hasFlag(sflag::kNotifying); }

  // Appends the variable to the model's queue unless it waits there already;
  // starts the fix-point when the model is neither suspended nor propagating.
  void enqueue();
  // Calls every listener of the list in order (counted as propagation steps).
  void callListeners(const SListenerList& list);
  // The lazy local fix-point over the lazy listeners; true when a listener
  // changed something.
  bool propagateLazyListeners();

  // The variable a view views (integer or float views), else null.
  static SVar* proxiedVar(SVar* var);
  // proxiedVar applied until it gives null.
  static SVar* rootVar(SVar* var);
};

class SConstraint : public SObject {
 public:
  using SObject::SObject;

  SCategory category() const override { return SCategory::Constraint; }
  virtual int classCode() const = 0;
  // Rank of the first propagation at closing (higher first).
  virtual int initialOrder() const { return initialOrderOfClass(classCode()); }
  // Bucket 0..4 of delayed propagation.
  virtual int priorityBucket() const { return 0; }
  // Subscribes the constraint's listeners to its variables.
  virtual void attach() {}
  // Full propagation, run once at closing right after attach.
  virtual void initialPropagation() {}
  // Run by the fix-point when the constraint leaves its bucket.
  virtual void delayedPropagation() { initialPropagation(); }

  bool isInactive() const noexcept { return hasFlag(sflag::kInactive); }
};

// A constraint with a result variable.
class SExpr : public SConstraint {
 public:
  using SConstraint::SConstraint;

  bool registersLast() const override { return true; }
  int classCode() const override { return 0; }
  virtual SExprType exprType() const = 0;
  virtual int exprKind() const = 0;
  virtual SVar* resultVar() const = 0;
};

// The view kind of an integer view (see SIntegerVarProxy), -1 for null and
// for anything but an integer view.
int integerViewKind(const SVar* var) noexcept;

// View-form queries, false for null and for anything but an integer view:
// presence of an integer, float or interval variable; any view of an
// interval (presence, start, end, length); the start, end and length views.
bool isPresenceView(const SVar* var);
bool isIntervalView(const SVar* var);
bool isIntervalStartView(const SVar* var);
bool isIntervalEndView(const SVar* var);
bool isIntervalLengthView(const SVar* var);

// Reaches the object that depends on a variable. Owned by the model.
class SListener {
 public:
  virtual ~SListener() = default;
  // True when the listener changed a domain.
  virtual bool call() = 0;
  virtual std::string print() const = 0;
  // Whether the listener is a search watch (which keeps its positions in
  // the lists it sits in): a type test cheaper than a dynamic cast, made
  // each time a watch leaves a list.
  virtual bool isWatch() const noexcept { return false; }
};

// The run of spaces after an object's name in a verbose print, aligning the
// definitions of a listing: one space more than the difference between the
// digits of the model's object count and those of the id, at least one.
std::string sPrintPadding(const SModel& model, std::uint64_t id);
std::string sObjectPrintPadding(const SObject& object);

// Clears the mark flag of every object of the list, then empties it.
void clearObjectMarks(std::vector<SObject*>& objects) noexcept;

}  // namespace vorlan
