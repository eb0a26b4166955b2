// A small dial-a-ride model for the tests of the dial-a-ride structure and
// moves: k list decisions (the routes) over the values 0 .. n - 1, tied by
// one collection family, and constant arrays for the travel matrix, the
// start and end distances, the earliest starts, the latest ends and the
// service durations. The routing structure's dial-a-ride data is filled by
// hand from the instance (pairs, loads, windows, ride times, capacity,
// horizon) over an array-distances element that reads the matrix; then the
// list move structure is built, so that its dial-a-ride tables are sized.
//
// Node layout: the lists 0 .. k - 1; the family; the matrix rows, the
// matrix; the start, end, earliest, latest-end and duration arrays; one
// count per list; the objective (the sum of the counts).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/lists/DarpStructure.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_darp {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// One request: pick-up p before delivery d in the same route, load carried
// from p to d, ride-time bound (+infinity: none).
struct Request {
  std::uint32_t pickup = 0;
  std::uint32_t delivery = 0;
  double load = 1;
  double maxRide = kInf;
};

struct DarpInstance {
  std::uint32_t nbValues = 0;
  std::uint32_t nbRoutes = 1;
  std::vector<std::vector<double>> matrix;  // nbValues x nbValues travel times
  std::vector<double> start;                // travel from the depot
  std::vector<double> end;                  // travel to the depot
  std::vector<double> earliest;             // earliest service starts
  std::vector<double> latestEnd;            // due ends of service
  std::vector<double> service;              // service durations
  std::vector<Request> requests;
  double capacity = kInf;
  double horizon = kInf;

  std::string describe() const {
    std::ostringstream os;
    os << nbValues << " values, " << nbRoutes << " routes, capacity " << capacity << ", horizon " << horizon << "\n";
    for (std::uint32_t v = 0; v < nbValues; ++v) {
      os << "  v" << v << " start " << start[v] << " end " << end[v] << " window [" << earliest[v] << ", "
         << latestEnd[v] << "] service " << service[v] << " row";
      for (const double x : matrix[v]) os << " " << x;
      os << "\n";
    }
    for (const Request& r : requests) {
      os << "  request " << r.pickup << " -> " << r.delivery << " load " << r.load << " ride " << r.maxRide << "\n";
    }
    return os.str();
  }
  friend std::ostream& operator<<(std::ostream& os, const DarpInstance& d) { return os << d.describe(); }
};

// A random instance: points in a square with rounded Euclidean travel,
// wide windows, unit service, `nbRequests` requests of load 1 or 2, ride
// bounds drawn wide enough to be met by most direct rides, capacity 3,
// a horizon between 90 and 300.
inline DarpInstance randomInstance(std::mt19937& rng, std::uint32_t nbRequests, std::uint32_t nbRoutes) {
  DarpInstance d;
  d.nbValues = 2 * nbRequests;
  d.nbRoutes = nbRoutes;
  std::uniform_int_distribution<int> coordinate(0, 20);
  std::vector<std::pair<int, int>> points;
  for (std::uint32_t v = 0; v < d.nbValues; ++v) points.emplace_back(coordinate(rng), coordinate(rng));
  const std::pair<int, int> depot{10, 10};
  const auto dist = [](std::pair<int, int> a, std::pair<int, int> b) {
    const double dx = a.first - b.first;
    const double dy = a.second - b.second;
    return static_cast<double>(static_cast<long>(std::sqrt(dx * dx + dy * dy) + 0.5));
  };
  d.matrix.assign(d.nbValues, std::vector<double>(d.nbValues, 0));
  for (std::uint32_t a = 0; a < d.nbValues; ++a) {
    for (std::uint32_t b = 0; b < d.nbValues; ++b) d.matrix[a][b] = dist(points[a], points[b]);
    d.start.push_back(dist(depot, points[a]));
    d.end.push_back(dist(points[a], depot));
    const double e = std::uniform_int_distribution<int>(0, 60)(rng);
    d.earliest.push_back(e);
    d.latestEnd.push_back(e + std::uniform_int_distribution<int>(20, 120)(rng));
    d.service.push_back(1);
  }
  for (std::uint32_t r = 0; r < nbRequests; ++r) {
    Request q;
    q.pickup = 2 * r;
    q.delivery = 2 * r + 1;
    q.load = 1 + static_cast<double>(rng() % 2);
    q.maxRide = d.matrix[q.pickup][q.delivery] + std::uniform_int_distribution<int>(5, 60)(rng);
    d.requests.push_back(q);
  }
  d.capacity = 3;
  d.horizon = std::uniform_int_distribution<int>(90, 300)(rng);
  return d;
}

class DarpFixture {
public:
  explicit DarpFixture(DarpInstance instance, std::uint32_t seed = 1) : instance_(std::move(instance)) {
    buildKernel();
    dag_ = std::make_unique<Dag>(*kernel_, nullptr, DagSettings{});
    fields_ = std::make_unique<CollectionVarFixedFields>(*kernel_, std::vector<std::vector<std::uint32_t>>{},
                                                         std::vector<std::vector<std::uint32_t>>{});
    ends_ = std::make_unique<ListFixedEnds>(kernel_->nbListDecisions());
    fields_->listFixedEnds = ends_.get();
    tracker_ = std::make_unique<OccurrenceTracker>(*fields_, *dag_);
    random_ = std::make_unique<RandomGenerator>(seed);
    structure_ = std::make_unique<CollectionVarMoveStructure>(*dag_, *fields_, *tracker_, nullptr, *random_);
    routing_ = std::make_unique<RoutingStructure>(*fields_);
    distances_ = std::make_unique<ArrayDistancesFixedFields>();
    distances_->matrix = matrix_;
    distances_->startDistArray = startArray_;
    distances_->endDistArray = endArray_;
    fillData(routing_->darpData());
    lists_ = std::make_unique<ListMoveStructure>(*routing_, *structure_);
  }

  // Fills `data` from the instance by hand, active with ride times.
  void fillData(DarpData& data) const {
    data.reset(instance_.nbValues);
    data.distances = distances_.get();
    data.dimensions = &routing_->dimensions();
    data.capacity = instance_.capacity;
    data.horizon = instance_.horizon;
    for (std::uint32_t v = 0; v < instance_.nbValues; ++v) {
      data.earliest[v] = instance_.earliest[v];
      data.service[v] = instance_.service[v];
      data.latestStart[v] = instance_.latestEnd[v] - instance_.service[v];
    }
    data.pairs.pairs.clear();
    for (const Request& r : instance_.requests) {
      data.pairs.pairs.emplace_back(r.pickup, r.delivery);
      data.isPickup[r.pickup] = true;
      data.isDelivery[r.delivery] = true;
      data.partner[r.pickup] = r.delivery;
      data.partner[r.delivery] = r.pickup;
      data.loadDelta[r.pickup] = r.load;
      data.loadDelta[r.delivery] = -r.load;
      data.maxRide[r.pickup] = data.maxRide[r.delivery] = r.maxRide;
    }
    data.active = data.hasRideTimes = true;
  }

  const DarpInstance& instance() const { return instance_; }
  const KernelDag& kernel() const { return *kernel_; }
  Dag& dag() { return *dag_; }
  const CollectionVarFixedFields& fields() const { return *fields_; }
  RoutingStructure& routing() { return *routing_; }
  const DarpData& data() const { return routing_->darpData(); }
  ListMoveStructure& lists() { return *lists_; }
  DarpStructure& darp() { return lists_->darp(); }
  RandomGenerator& random() { return *random_; }
  const ArrayDistancesFixedFields& distances() const { return *distances_; }

  // Node ids.
  NodeIndex route(std::uint32_t i) const { return routes_[i]; }
  NodeIndex family() const { return family_; }
  NodeIndex matrixNode() const { return matrix_; }
  NodeIndex startArray() const { return startArray_; }
  NodeIndex endArray() const { return endArray_; }
  NodeIndex earliestArray() const { return earliestArray_; }
  NodeIndex latestEndArray() const { return latestEndArray_; }
  NodeIndex durationArray() const { return durationArray_; }

  NodeListVar& list(std::uint32_t i) const { return static_cast<NodeListVar&>(dag_->handler(routes_[i])); }

  // Writes the contents tentatively; routes beyond the given rows keep
  // theirs.
  void write(const std::vector<std::vector<std::int64_t>>& contents) {
    for (std::uint32_t i = 0; i < contents.size() && i < routes_.size(); ++i) {
      dag_->clearList(routes_[i]);
      for (const std::int64_t v : contents[i]) dag_->appendListElement(routes_[i], static_cast<double>(v));
    }
  }
  // Writes the contents, evaluates them and commits.
  void assign(const std::vector<std::vector<std::int64_t>>& contents) {
    write(contents);
    dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false});
    dag_->commit();
  }
  // Writes the contents, evaluates them and rolls back.
  void tryAndRollBack(const std::vector<std::vector<std::int64_t>>& contents) {
    write(contents);
    dag_->evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false});
    dag_->rollback();
  }

  std::vector<std::int64_t> content(std::uint32_t i) const {
    std::vector<std::int64_t> out;
    const NodeListVar& l = list(i);
    for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) out.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
    return out;
  }

private:
  void buildKernel() {
    using testing_kernel::appendKernelRow;
    KernelDagBuilder b;
    const auto add = [&](NodeKind k, std::uint8_t type, std::vector<NodeIndex> children,
                         std::vector<double> coefficients = {}, std::unique_ptr<NodeStructure> structure = nullptr) {
      return appendKernelRow(b, {k, type, -kInf, kInf, std::move(children), std::move(coefficients), 0,
                                 std::move(structure), false});
    };
    const std::uint32_t n = instance_.nbValues;
    for (std::uint32_t i = 0; i < instance_.nbRoutes; ++i) {
      auto s = std::make_unique<NodeListStructure>();
      s->node = static_cast<NodeIndex>(b.kinds.size());
      s->domainSize = n;
      s->minSize = 0;
      s->maxSize = n;
      routes_.push_back(appendKernelRow(b, {kind::kList, KernelDag::kIntegerType, 0, 0, {}, {}, 0, std::move(s),
                                            false}));
    }
    auto f = std::make_unique<NodeCollectionFamilyStructure>();
    f->node = static_cast<NodeIndex>(b.kinds.size());
    f->nbValues = n;
    f->globalOccurrence = {0, static_cast<double>(instance_.nbRoutes)};
    family_ = add(kind::kCollectionFamily, KernelDag::kIntegerType, routes_, {}, std::move(f));
    std::vector<NodeIndex> rows;
    for (std::uint32_t v = 0; v < n; ++v) rows.push_back(add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.matrix[v]));
    matrix_ = add(kind::kArrayOfArrays, KernelDag::kIntegerType, rows);
    startArray_ = add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.start);
    endArray_ = add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.end);
    earliestArray_ = add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.earliest);
    latestEndArray_ = add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.latestEnd);
    durationArray_ = add(kind::kConstArray, KernelDag::kIntegerType, {}, instance_.service);
    std::vector<NodeIndex> counts;
    for (const NodeIndex r : routes_) counts.push_back(add(kind::kCount, KernelDag::kIntegerType, {r}));
    const NodeIndex objective = add(kind::kSum, KernelDag::kIntegerType, counts);
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel_ = std::make_unique<KernelDag>(std::move(b));
  }

  DarpInstance instance_;
  std::unique_ptr<KernelDag> kernel_;
  std::unique_ptr<Dag> dag_;
  std::unique_ptr<CollectionVarFixedFields> fields_;
  std::unique_ptr<ListFixedEnds> ends_;
  std::unique_ptr<OccurrenceTracker> tracker_;
  std::unique_ptr<RandomGenerator> random_;
  std::unique_ptr<CollectionVarMoveStructure> structure_;
  std::unique_ptr<RoutingStructure> routing_;
  std::unique_ptr<ArrayDistancesFixedFields> distances_;
  std::unique_ptr<ListMoveStructure> lists_;
  std::vector<NodeIndex> routes_;
  NodeIndex family_ = 0;
  NodeIndex matrix_ = 0;
  NodeIndex startArray_ = 0;
  NodeIndex endArray_ = 0;
  NodeIndex earliestArray_ = 0;
  NodeIndex latestEndArray_ = 0;
  NodeIndex durationArray_ = 0;
};

}  // namespace vorlan::testing_darp
