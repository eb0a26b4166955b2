// Domains of presolve nodes: what a collection, array, interval or family
// node can still be, beyond its two scalar bounds.
//
// Every node owns at most one domain. Whether it has one, and of which
// class, is decided by its kind through the domain manager registered for
// that kind (PDomainManagerTable). A domain keeps a non-owning reference to
// the manager that created or copied it. Domains only narrow while a presolve
// runs; every operation that takes the owning node's handle and really
// changes the domain calls onDomainChanged(node) on each listener of that
// manager, in list order, exactly once; an operation that changes nothing
// notifies nobody, and class-internal normalisations never notify.
//
// Emptiness is a state (isEmpty), never an error: domain operations report
// no failures. The same-class arguments of includes, equals and
// intersectWith are cast without checking; callers compare kind() first.
//
// A graph, its managers and its domains are used by one thread at a time;
// listeners are called synchronously, inside the narrowing operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"

namespace vorlan {

class PDomainManager;

// The class of a domain; the codes are stable and used as table indices.
enum class PDomainKind : std::uint8_t {
  Interval = 0,
  List = 1,
  Set = 2,
  AtCollection = 3,
  CountableSet = 4,
  ArrayOfArrays = 5,
  ValueArray = 6,
  CountableArray = 7,
  IntervalArray = 8,
  CollectionFamily = 9,
};

// Hears the graph's changes of node bounds and failable flags; registered in
// the graph's bound-listener list.
class DomainListener {
public:
  virtual ~DomainListener() = default;
  // Called after the node's lower or upper bound changed.
  virtual void onBoundsChanged(PNode node) = 0;
  // Called after the node's failable flag changed.
  virtual void onFailabilityChanged(PNode node) = 0;
};

// Hears the narrowings of domains; registered with one or more managers.
class PDomainListener {
public:
  virtual ~PDomainListener() = default;
  // Called after the node's domain narrowed.
  virtual void onDomainChanged(PNode node) = 0;
};

class PDomain {
public:
  explicit PDomain(PDomainManager& manager) noexcept : manager_(&manager) {}
  virtual ~PDomain() = default;

  // "{ " followed by the class's fields as "name = value" joined by ", ",
  // then " }".
  virtual std::string toString() const = 0;
  // The domain admits no value: its node is inconsistent.
  virtual bool isEmpty() const = 0;
  // The domain carries no information beyond the full domain of its size:
  // covers(manager().createFull(*this)).
  virtual bool isFull() const;
  // Pushes this domain's information onto `target`'s domain (which may be
  // null) and returns true when some of it could not be carried over.
  virtual bool transferTo(PNode target, PDomain* targetDomain);
  virtual PDomainKind kind() const = 0;
  // Every value that `other` (same class) admits is admitted here.
  virtual bool includes(const PDomain& other) const = 0;
  // Same content as `other` (same class).
  virtual bool equals(const PDomain& other) const = 0;
  // Narrows this domain, owned by `node`, by `other` (same class); notifies
  // once when something changed.
  virtual void intersectWith(PNode node, const PDomain& other) = 0;
  // Narrows `targetDomain`, of another kind and owned by `target`, with what
  // this domain knows that the target's kind can express; true when
  // information was lost.
  virtual bool convertInto(PNode target, PDomain& targetDomain) = 0;

  // True when other.isEmpty(); otherwise false when this is empty, else
  // includes(other).
  bool covers(const PDomain& other) const;

  PDomainManager& manager() const noexcept { return *manager_; }

  // Calls onDomainChanged(node) on every listener of the manager, in order.
  // For the narrowing operations, including those of one class acting on a
  // domain of another (conversions).
  void notifyListeners(PNode node) const;

protected:
  PDomain(const PDomain&) = default;
  PDomain& operator=(const PDomain&) = default;

private:
  friend class PDomainManager;
  PDomainManager* manager_;  // not owned; outlives the domain
};

// Creates and copies the domains of one node kind and holds the listeners
// that hear their narrowings. One manager object per registered kind.
class PDomainManager {
public:
  PDomainManager() = default;
  PDomainManager(const PDomainManager&) = delete;
  PDomainManager& operator=(const PDomainManager&) = delete;
  virtual ~PDomainManager();

  // A new domain of the manager's class in its default state.
  virtual std::unique_ptr<PDomain> create() = 0;
  // A new domain with the content of `source`, referring to this manager.
  virtual std::unique_ptr<PDomain> clone(const PDomain& source) = 0;
  // Copies every field of `source` into `target` (same class, same graph),
  // the manager reference included.
  virtual void assign(const PDomain& source, PDomain& target) = 0;
  // A new manager of the same class with no listener.
  virtual std::unique_ptr<PDomainManager> cloneManager() const = 0;
  // A new domain that carries no information, sized like `like` (same
  // class) where the class has a size.
  virtual std::unique_ptr<PDomain> createFull(const PDomain& like) = 0;

  // Appends `listener` (not owned); a listener may be registered twice.
  void addListener(PDomainListener* listener);
  // Removes every occurrence of `listener`, keeping the others in order.
  void removeListener(PDomainListener* listener);
  const std::vector<PDomainListener*>& listeners() const noexcept { return listeners_; }

protected:
  static void bindManager(PDomain& domain, PDomainManager& manager) noexcept { domain.manager_ = &manager; }

private:
  std::vector<PDomainListener*> listeners_;  // registration order, not owned
};

// The manager of one concrete domain class D. D must provide:
//   explicit D(PDomainManager&)      the default state (create);
//   copy construction and assignment (clone, assign);
//   void makeFull(const D& like)     the state that createFull gives for
//                                    `like`, applied to a default D.
template <class D>
class TypedDomainManager final : public PDomainManager {
public:
  std::unique_ptr<PDomain> create() override { return std::make_unique<D>(*this); }

  std::unique_ptr<PDomain> clone(const PDomain& source) override {
    auto copy = std::make_unique<D>(static_cast<const D&>(source));
    bindManager(*copy, *this);
    return copy;
  }

  void assign(const PDomain& source, PDomain& target) override {
    static_cast<D&>(target) = static_cast<const D&>(source);
  }

  std::unique_ptr<PDomainManager> cloneManager() const override { return std::make_unique<TypedDomainManager<D>>(); }

  std::unique_ptr<PDomain> createFull(const PDomain& like) override {
    auto full = std::make_unique<D>(*this);
    full->makeFull(static_cast<const D&>(like));
    return full;
  }
};

// The domain managers of a graph, indexed by node kind; null where a kind has
// no domain. Filled once when the graph is built, never changed afterwards.
class PDomainManagerTable {
public:
  PDomainManagerTable() = default;
  PDomainManagerTable(PDomainManagerTable&&) noexcept = default;
  PDomainManagerTable& operator=(PDomainManagerTable&&) noexcept = default;

  // Grows the table as needed (null entries for the gaps) and replaces,
  // destroying it, a manager already registered for `kind`.
  void registerManager(NodeKind kind, std::unique_ptr<PDomainManager> manager);
  // The manager of `kind`, or null.
  PDomainManager* manager(NodeKind kind) const noexcept;
  // One entry per kind code up to the highest registered.
  std::size_t size() const noexcept { return managers_.size(); }

  // A table with a cloneManager() of every registered manager, at the same
  // kinds and without listeners.
  PDomainManagerTable cloneManagers() const;

  // Appends `listener` to every registered manager, in kind order.
  void addListener(PDomainListener* listener);
  // Removes every occurrence of `listener` from every manager.
  void removeListener(PDomainListener* listener);

private:
  std::vector<std::unique_ptr<PDomainManager>> managers_;
};

}  // namespace vorlan
