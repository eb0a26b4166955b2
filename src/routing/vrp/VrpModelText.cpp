// Text renderings of the routing model: the short summary of the routing
// environment's report, and the TSPLIB instance dump that lets a model be
// fed to outside routing solvers (depot node 1, customer i node i + 2; a
// matrix row holds a node's outgoing costs).
#include <cmath>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace {

// Serves both the plain and the incremental constraints, so the two kinds look the same in the
// report. It reads up to three entries of demands, which must therefore hold at least min(n, 3)
// values.
void describeCapacityConstraint(std::ostringstream& os, const CapacityConstraint& cc, std::uint32_t n) {
  os << "    demands [";
  // The bound drops below 3 for small models: with n = 2 and demands 5 and 7 the line starts
  // "demands [5, 7, ...]".
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 3); ++i) os << cc.demands[i] << ", ";
  os << "...]" << " | truckCapacity: " << cc.truckCapacity << '\n';
}

const char* foundText(bool found) { return found ? "found" : "not found (default value considered 0)"; }

}  // namespace

// One truck type with a departure table or a nonzero per-route cost is enough. The report uses
// this only to choose its wording.
bool VrpModel::hasFromDepotDistances() const noexcept {
  for (const TruckType& type : truckTypes)
    if (type.depotOutCosts != nullptr || type.perRouteCost != 0 || std::isnan(type.perRouteCost)) return true;
  return false;
}

bool VrpModel::hasToDepotDistances() const noexcept {
  for (const TruckType& type : truckTypes)
    if (type.depotInCosts != nullptr || type.perRouteCost != 0 || std::isnan(type.perRouteCost)) return true;
  return false;
}

std::string VrpModel::describe() const {
  const std::uint32_t n = nbCustomers_;
  std::ostringstream os;
  os << "  " << n << " customers using at most " << nbTrucks_ << " truck(s)" << '\n';
  os << "  truck types detected: " << truckTypes.size() << '\n';
  os << "  capacity constraints detected: " << capacityConstraints.size() << '\n';
  for (const CapacityConstraint& cc : capacityConstraints) describeCapacityConstraint(os, cc, n);
  os << "  incremental capacity constraints detected: " << incrementalCapacityConstraints.size() << '\n';
  for (const CapacityConstraint& cc : incrementalCapacityConstraints) describeCapacityConstraint(os, cc, n);
  os << "  precedence constraints detected: " << nbPrecedences << '\n';
  os << " " << " depot -> customers distance " << foundText(hasFromDepotDistances()) << '\n';
  os << " " << " customers -> depot distance " << foundText(hasToDepotDistances()) << '\n';
  // Time windows have no default of 0 to announce, so this line does not go through foundText.
  os << " " << " time windows " << (hasTimeWindows_ ? "found" : "not found") << '\n';
  // The costs each route pays for being used and for each customer it
  // visits, written only when some truck pays them: one value per distinct
  // value over the truck types, in type order.
  const auto describeCost = [&](const char* label, double TruckType::*field) {
    // With per-route costs 5, 0, 5 and 8 over four truck types, the zero and the repeated 5 are
    // dropped and the line ends in "5 / 8".
    std::vector<double> values;
    for (const TruckType& type : truckTypes) {
      const double v = type.*field;
      if (v == 0) continue;
      bool seen = false;
      // NaN compares unequal even to itself, so without the second test each truck type with a NaN
      // cost would add another entry.
      for (const double w : values) seen = seen || w == v || (std::isnan(w) && std::isnan(v));
      if (!seen) values.push_back(v);
    }
    if (values.empty()) return;
    os << "  " << label << ":";
    for (std::size_t k = 0; k < values.size(); ++k) os << (k == 0 ? " " : " / ") << values[k];
    os << '\n';
  };
  describeCost("cost per used route", &TruckType::perRouteCost);
  describeCost("cost per visited customer", &TruckType::perArcCost);
  bool customerCosts = false;
  // A cost table multiplied by a zero weight adds nothing, so both conditions must hold within the
  // same type.
  for (const TruckType& type : truckTypes) customerCosts = customerCosts || (type.nodeCosts != nullptr && type.nodeWeight != 0);
  if (customerCosts) os << "  customer costs found\n";
  return os.str();
}

// Builds the whole text in memory, then writes it in one go. A model it declines gets a trace
// message at most and a normal return, with no file touched; I/O failures leave as exceptions.
void VrpModel::dumpTsplib(const std::string& fileName) const {
  if (capacityConstraints.size() >= 2) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "Vrp dump is impossible for vrp with more than one capacity constraint." << std::endl;
    return;
  }
  // Past this test there is at most one truck type, which is why the cost calls below use type
  // index 0.
  if (truckTypes.size() >= 2) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "Vrp dump is impossible for vrp with more than one truck type." << std::endl;
    return;
  }
  const std::uint32_t n = nbCustomers_;
  // A single truck makes the instance a plain asymmetric tour, so the VEHICLES and DEPOT_SECTION
  // entries are left out.
  const bool oneTruck = nbTrucks_ == 1;
  std::ostringstream text;
  text << "NAME: " << fileName << '\n';
  text << "TYPE: " << (oneTruck ? "ATSP" : "ACVRP") << '\n';
  text << "DIMENSION: " << n + 1 << '\n';
  if (!oneTruck) text << "VEHICLES: " << nbTrucks_ << '\n';
  text << "EDGE_WEIGHT_TYPE: EXPLICIT" << '\n' << "EDGE_WEIGHT_FORMAT: FULL_MATRIX" << '\n' << "EDGE_WEIGHT_SECTION" << '\n';
  // Without a truck type there are no costs to write; the rows are zeros.
  const bool hasType = !truckTypes.empty();
  text << "0";
  for (std::uint32_t j = 0; j < n; ++j) text << ' ' << (hasType ? depotArcCost(0, j) : 0.0);
  text << '\n';
  // For n = 2 the matrix has three rows: "0 d0 d1", "r0 0 c01" and "r1 c10 0", with d the depot
  // departures, r the returns and c the customer arcs.
  for (std::uint32_t i = 0; i < n; ++i) {
    text << (hasType ? returnArcCost(0, i) : 0.0);
    for (std::uint32_t j = 0; j < n; ++j) {
      text << ' ';
      // The diagonal is written directly, so arcCost is not called with equal customers.
      if (j == i) text << "0";
      else text << (hasType ? arcCost(0, i, j) : 0.0);
    }
    text << '\n';
  }
  if (capacityConstraints.size() == 1) {
    const CapacityConstraint& cc = capacityConstraints[0];
    text << "CAPACITY: " << cc.truckCapacity << '\n' << "DEMAND_SECTION" << '\n' << "1 0" << '\n';
    // Customer 0 appears as node 2, since node 1 is the depot with its demand of 0 written above.
    for (std::uint32_t i = 0; i < n; ++i) text << i + 2 << ' ' << cc.demands[i] << '\n';
  }
  // The -1 ends the list of depots in TSPLIB.
  if (!oneTruck) text << "DEPOT_SECTION" << '\n' << "1" << '\n' << "-1" << '\n';

  std::ofstream file;
  // Set before open, so that a file that cannot be opened throws as well as a failed write.
  file.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  file.open(fileName, std::ios_base::out | std::ios_base::trunc);
  const std::string content = text.str();
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing explicitly lets a failed final flush throw; the stream's destructor would swallow it.
  file.close();
}

// Turns exceptions from the dump into a trace message and false, so a failed dump does not unwind
// into the caller. An empty name, or a model that dumpTsplib declines, gives true.
bool dumpRoutingFileIfNamed(const VrpModel& model, const std::string& fileName) {
  if (fileName.empty()) return true;
  try {
    model.dumpTsplib(fileName);
  } catch (const std::exception& e) {
    if (auto* os = trace(TraceChannel::Vrp, 1))
      *os << "Vrp dump to file " << fileName << " failed: " << e.what() << std::endl;
    return false;
  }
  return true;
}

}  // namespace vorlan
