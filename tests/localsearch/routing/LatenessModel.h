// A search context over one route with time windows, for the tests of the
// lateness dimension and the schedule cache: a list decision over the
// elements 0 .. n - 1, the constant arrays of a route model (earliest
// starts, due times, service durations, start and end distances, a travel
// matrix as an array of arrays, index arrays into it), an optional
// departure decision, an optional array of waiting decisions, four float
// decisions standing for the lateness outputs and a collection family over
// the list for time lags. The registry holds the three linked elements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_lateness {

// Marks a horizon or maximum duration that is not set, and a lookup outside its array. Test for it
// with std::isnan, since NaN compares unequal even to itself.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The kinds of decision the model may hold where a timing decision goes.
enum class Slot { None, Boolean, Integer, Float, Constant };

// Plain input shared by RouteModel, which builds nodes from it, and RouteData, which answers from
// the same numbers without any node.
struct RouteInstance {
  std::uint32_t nbElements = 1;
  // An empty vector leaves the array out of the model.
  std::vector<double> earliest;
  std::vector<double> due;
  std::vector<double> latestStart;
  std::vector<double> service;
  double constantDuration = 0;
  // The default is one row with one zero, which fits the default single element: travel from 0 to
  // 0 takes 0.
  std::vector<std::vector<double>> matrix{{0}};  // travel rows by location
  std::vector<double> startDist;
  std::vector<double> endDist;
  // Left empty, the index arrays make each element its own location; otherwise entry e gives the
  // location of element e.
  std::vector<double> matrixIndex;
  std::vector<double> startIndex;
  std::vector<double> endIndex;
  double horizon = kNaN;
  double maxDuration = kNaN;
  // These four flags choose which output nodes the lateness element names. The float decisions
  // behind them are created either way.
  bool perVisit = false;
  bool home = false;
  bool durationExcess = false;
  bool duration = false;
  Slot departure = Slot::None;
  double departureLo = -kInf;
  double departureHi = kInf;
  bool waiting = false;
  std::vector<Slot> waits;  // operands of the waiting array, by element
  std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> lags;  // earlier, later, lag
  // The RouteModel constructor does not read the route; the list receives it through setRoute.
  std::vector<std::int64_t> route;

  // Writes all the fields, so a failing instance can be rebuilt from the text. Slots print as
  // their numbers (Float is 3) and the four output flags without gaps: 1001 means perVisit and
  // duration. Doubles use the stream's default six digits, so 1234567 shows as 1.23457e+06.
  std::string describe() const {
    std::ostringstream os;
    const auto row = [&](const char* name, const std::vector<double>& v) {
      os << name << " [";
      for (double x : v) os << ' ' << x;
      os << " ]\n";
    };
    os << "elements " << nbElements << "\n";
    row("earliest", earliest);
    row("due", due);
    row("latestStart", latestStart);
    row("service", service);
    os << "constantDuration " << constantDuration << "\n";
    for (const auto& r : matrix) row("matrix row", r);
    row("startDist", startDist);
    row("endDist", endDist);
    row("matrixIndex", matrixIndex);
    row("startIndex", startIndex);
    row("endIndex", endIndex);
    os << "horizon " << horizon << " maxDuration " << maxDuration << "\noutputs " << perVisit << home
       << durationExcess << duration << "\ndeparture " << static_cast<int>(departure) << " [" << departureLo << ", "
       << departureHi << "]\nwaiting " << waiting << " [";
    for (Slot s : waits) os << ' ' << static_cast<int>(s);
    os << " ]\nlags";
    for (const auto& [c, b, w] : lags) os << " (" << c << " -> " << b << ", " << w << ")";
    os << "\nroute [";
    for (std::int64_t e : route) os << ' ' << e;
    os << " ]\n";
    return os.str();
  }
};

// The lookups of the route model read straight from the instance data:
// NaN outside an array, locations truncated toward zero.
struct RouteData {
  // Held by reference: the instance must outlive this object, and later changes to it show in the
  // answers.
  const RouteInstance& in;

  // The bounds are checked before the cast, because converting NaN or a negative double to an
  // unsigned index is undefined. With three entries, 2.7 reads entry 2 while 3.0 and -0.5 give
  // NaN.
  static double read(const std::vector<double>& a, double i) {
    if (std::isnan(i) || i < 0 || i >= static_cast<double>(a.size())) return kNaN;
    return a[static_cast<std::size_t>(i)];
  }
  // Truncation comes before the caller's range check, so an index entry of -0.5 becomes location 0
  // rather than NaN. An element beyond the index array gives NaN, which read then passes on.
  static double location(const std::vector<double>& index, std::int64_t e) {
    if (index.empty()) return static_cast<double>(e);
    return std::trunc(read(index, static_cast<double>(e)));
  }
  // An array left out of the model counts as 0, whereas an array that is present but read out of
  // range gives NaN.
  double start(std::int64_t e) const {
    return in.startDist.empty() ? 0 : read(in.startDist, location(in.startIndex, e));
  }
  double back(std::int64_t e) const { return in.endDist.empty() ? 0 : read(in.endDist, location(in.endIndex, e)); }
  // The row is checked here and the column in read, against the length of that row, so rows of
  // different lengths are handled.
  double travel(std::int64_t a, std::int64_t b) const {
    const double r = location(in.matrixIndex, a);
    if (std::isnan(r) || r < 0 || r >= static_cast<double>(in.matrix.size())) return kNaN;
    return read(in.matrix[static_cast<std::size_t>(r)], location(in.matrixIndex, b));
  }
  double opens(std::int64_t e) const { return in.earliest.empty() ? 0 : read(in.earliest, static_cast<double>(e)); }
  // The constant is added to the element's own duration: constant 2 and service 3 give 5. A NaN
  // lookup makes the sum NaN.
  double serves(std::int64_t e) const {
    return in.constantDuration + (in.service.empty() ? 0 : read(in.service, static_cast<double>(e)));
  }
  // The due array wins when both arrays are given. Otherwise the latest start is turned into a
  // latest end: start 10, service 3 and constant 2 give 15. With neither array there is no limit,
  // hence infinity.
  double dueEnd(std::int64_t e) const {
    if (!in.due.empty()) return read(in.due, static_cast<double>(e));
    if (in.latestStart.empty()) return kInf;
    return read(in.latestStart, static_cast<double>(e)) + serves(e);
  }
};

class RouteModel {
public:
  // Works in three stages: append the rows to the builder, move the builder into the kernel, then
  // register the elements from distances up to lateness. Rows are appended children first, because
  // a parent row lists the indices of its children.
  explicit RouteModel(const RouteInstance& in) {
    using testing_kernel::appendKernelRow;
    constexpr std::uint8_t kBool = KernelDag::kBooleanType;
    constexpr std::uint8_t kInt = KernelDag::kIntegerType;
    constexpr std::uint8_t kFloat = KernelDag::kFloatType;
    KernelDagBuilder b;
    const auto add = [&](NodeKind k, std::uint8_t type, std::vector<NodeIndex> children = {},
                         std::vector<double> coefficients = {}, double lo = -kInf, double hi = kInf,
                         double constant = 0, std::unique_ptr<NodeStructure> structure = nullptr) {
      return appendKernelRow(b, {k, type, lo, hi, std::move(children), std::move(coefficients), constant,
                                 std::move(structure), false});
    };
    // An empty vector creates no row and yields kAbsent, which the elements below read as "no such
    // array". E is declared further down, which is fine because a constructor body sees the whole
    // class.
    const auto array = [&](const std::vector<double>& values) {
      return values.empty() ? E::kAbsent : add(kind::kConstArray, kFloat, {}, values);
    };
    auto ls = std::make_unique<NodeListStructure>();
    // The structure names its own row, so the list has to stay the first row appended.
    ls->node = 0;
    ls->domainSize = in.nbElements;
    ls->minSize = 0;
    ls->maxSize = in.nbElements;
    list = add(kind::kList, kInt, {}, {}, 0, 0, 0, std::move(ls));
    std::vector<NodeIndex> objectiveTerms{add(kind::kCount, kInt, {list}, {}, 0, in.nbElements)};
    auto fs = std::make_unique<NodeCollectionFamilyStructure>();
    // The builder's size before the append is the index the family row is about to get: 2 here,
    // after the list and its count.
    fs->node = static_cast<NodeIndex>(b.kinds.size());
    fs->nbValues = in.nbElements;
    fs->globalOccurrence = {0, 1};
    family = add(kind::kCollectionFamily, kInt, {list}, {}, 0, 0, 0, std::move(fs));
    const NodeIndex earliest = array(in.earliest);
    const NodeIndex due = array(in.due);
    const NodeIndex latestStart = array(in.latestStart);
    const NodeIndex service = array(in.service);
    const NodeIndex startDist = array(in.startDist);
    const NodeIndex endDist = array(in.endDist);
    const NodeIndex matrixIndex = array(in.matrixIndex);
    const NodeIndex startIndex = array(in.startIndex);
    const NodeIndex endIndex = array(in.endIndex);
    std::vector<NodeIndex> rows;
    for (const std::vector<double>& r : in.matrix) rows.push_back(add(kind::kConstArray, kFloat, {}, r));
    const NodeIndex matrix = add(kind::kArrayOfArrays, kFloat, rows);
    // Boolean bounds are clipped to 0 and 1, so the default infinite bounds become [0, 1]. A
    // constant ignores the bounds and holds 7. Slot::None leaves the switch and yields kAbsent.
    const auto slot = [&](Slot s, double lo, double hi) {
      switch (s) {
        case Slot::Boolean: return add(kind::kBoolean, kBool, {}, {}, std::max(lo, 0.0), std::min(hi, 1.0));
        case Slot::Integer: return add(kind::kInteger, kInt, {}, {}, lo, hi);
        case Slot::Float: return add(kind::kFloat, kFloat, {}, {}, lo, hi);
        case Slot::Constant: return add(kind::kConstant, kInt, {}, {}, 7, 7, 7);
        case Slot::None: break;
      }
      return E::kAbsent;
    };
    departure = slot(in.departure, in.departureLo, in.departureHi);
    if (departure != E::kAbsent) objectiveTerms.push_back(departure);
    if (in.waiting) {
      for (Slot s : in.waits) waitOperands.push_back(slot(s, -kInf, kInf));
      waits = add(kind::kArray, kFloat, waitOperands);
      for (NodeIndex w : waitOperands) objectiveTerms.push_back(w);
    }
    // Taken by reference to fill the member array. All four are created whatever the flags say, so
    // the flags do not change the node numbering.
    for (NodeIndex& o : outputs) {
      o = add(kind::kFloat, kFloat);
      objectiveTerms.push_back(o);
    }
    const NodeIndex objective = add(kind::kSum, kFloat, objectiveTerms);
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized by the number of rows, so it has to come after the last append and before the builder
    // is moved away.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    registry = std::make_unique<RoutingDimensions>(*kernel);

    auto ad = std::make_unique<ArrayDistancesFixedFields>();
    ad->matrix = matrix;
    ad->startDistArray = startDist;
    ad->endDistArray = endDist;
    ad->matrixIndexArray = matrixIndex;
    // An index array is dropped when its distance array is absent, as in RouteData::start, which
    // does not look at the index then.
    ad->startIndexArray = startDist != E::kAbsent ? startIndex : E::kAbsent;
    ad->endIndexArray = endDist != E::kAbsent ? endIndex : E::kAbsent;
    // The registry takes ownership and returns the element it holds, so the pointer has to come
    // from the return value; the next element links to it.
    distances = static_cast<ArrayDistancesFixedFields*>(registry->addOrMerge(std::move(ad)));
    auto tw = std::make_unique<TimeWindowsFixedFields>();
    tw->earliestStartArray = earliest;
    tw->latestEndArray = due;
    tw->latestStartArray = latestStart;
    tw->durationArray = service;
    tw->constantDuration = in.constantDuration;
    tw->arrayDistances = distances;
    windows = static_cast<TimeWindowsFixedFields*>(registry->addOrMerge(std::move(tw)));
    auto la = std::make_unique<LatenessFixedFields>();
    la->perVisitLatenessNode = in.perVisit ? outputs[0] : E::kAbsent;
    la->homeLatenessNode = in.home ? outputs[1] : E::kAbsent;
    la->durationExcessNode = in.durationExcess ? outputs[2] : E::kAbsent;
    la->durationNode = in.duration ? outputs[3] : E::kAbsent;
    la->timeWindows = windows;
    la->horizon = in.horizon;
    la->maxDuration = in.maxDuration;
    la->departureDecision = departure;
    la->waitingArray = waits;
    lateness = static_cast<LatenessFixedFields*>(registry->addOrMerge(std::move(la)));
    // Just the lateness is attached to the list. The windows and distances beneath it find their
    // lists through the dependents that linkToBases records.
    registry->attach(list, *lateness);
    // The lags refer to the family, not the list, and are all added before setUpTimeLags runs.
    for (const auto& [c, later, w] : in.lags) registry->addTimeLag({family, c, later, w});
    registry->linkToBases();
    registry->setUpTimeLags();
  }

  // Makes `route` the list's tentative content.
  void setRoute(const std::vector<std::int64_t>& route) {
    // Without the clear, the new route would be appended to the previous one. An empty route
    // leaves the list empty.
    dag->clearList(list);
    for (std::int64_t e : route) dag->appendListElement(list, static_cast<double>(e));
  }

  using E = DimensionElementFixedFields;
  // Declared before the context and the registry, which are both built on it, so that it is
  // destroyed after them.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<RoutingDimensions> registry;
  ArrayDistancesFixedFields* distances = nullptr;
  TimeWindowsFixedFields* windows = nullptr;
  LatenessFixedFields* lateness = nullptr;
  NodeIndex list = 0;
  NodeIndex family = 0;
  NodeIndex departure = E::kAbsent;
  NodeIndex waits = E::kAbsent;
  std::vector<NodeIndex> waitOperands;
  // In order: per-visit lateness, home lateness, duration excess, duration.
  NodeIndex outputs[4] = {};
};

}  // namespace vorlan::testing_lateness
