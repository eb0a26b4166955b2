// Test support for the integer cumul function and the reservoir
// propagator: small instances of steps (position, height) over integer
// variables, every assignment of the variables enumerated (absence
// included), and the level of the function at each time under an
// assignment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scumulbrute {

struct VarSpec {
  bool optional = false;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};

// Operand k steps by the value of variable heights[k] at the value of
// variable positions[k] (indices into vars).
struct Instance {
  std::vector<VarSpec> vars;
  std::vector<std::size_t> positions;
  std::vector<std::size_t> heights;

  std::string text() const {
    std::ostringstream out;
    for (std::size_t v = 0; v < vars.size(); ++v) {
      out << " x" << v << (vars[v].optional ? "?" : "") << "[" << vars[v].lo << "," << vars[v].hi << "]";
    }
    out << " steps";
    for (std::size_t k = 0; k < positions.size(); ++k) out << " x" << positions[k] << ":x" << heights[k];
    return out.str();
  }
};

// One value per variable; nullopt is absence.
using Assignment = std::vector<std::optional<std::int64_t>>;

inline std::int64_t levelAt(const Instance& inst, const Assignment& a, std::int64_t t) {
  std::int64_t level = 0;
  for (std::size_t k = 0; k < inst.positions.size(); ++k) {
    const auto& x = a[inst.positions[k]];
    const auto& y = a[inst.heights[k]];
    if (x && y && *x <= t) level += *y;
  }
  return level;
}

// The current domain of a model variable as a list of choices.
inline std::vector<std::optional<std::int64_t>> choicesOf(const SIntegerVar& v) {
  std::vector<std::optional<std::int64_t>> out;
  if (!v.isPresent()) out.push_back(std::nullopt);
  if (!v.isAbsent()) {
    for (std::int64_t x = v.getMin(); x <= v.getMax(); ++x) out.push_back(x);
  }
  return out;
}

// Calls visit on every assignment of the variables' current domains.
inline void forEachAssignment(const std::vector<SIntegerVar*>& vars,
                              const std::function<void(const Assignment&)>& visit) {
  std::vector<std::vector<std::optional<std::int64_t>>> choices;
  for (const SIntegerVar* v : vars) choices.push_back(choicesOf(*v));
  for (const auto& c : choices) {
    if (c.empty()) return;
  }
  std::vector<std::size_t> index(vars.size(), 0);
  Assignment a(vars.size());
  while (true) {
    for (std::size_t v = 0; v < vars.size(); ++v) a[v] = choices[v][index[v]];
    visit(a);
    std::size_t v = 0;
    while (v < vars.size() && ++index[v] == choices[v].size()) index[v++] = 0;
    if (v == vars.size()) return;
  }
}

// True when the assignment lies in the variables' current domains.
inline bool withinDomains(const std::vector<SIntegerVar*>& vars, const Assignment& a) {
  for (std::size_t v = 0; v < vars.size(); ++v) {
    const SIntegerVar& var = *vars[v];
    if (!a[v]) {
      if (var.isPresent()) return false;
    } else if (var.isAbsent() || *a[v] < var.getMin() || *a[v] > var.getMax()) {
      return false;
    }
  }
  return true;
}

inline std::string assignmentText(const Assignment& a) {
  std::ostringstream out;
  for (std::size_t v = 0; v < a.size(); ++v) {
    out << " x" << v << "=";
    if (a[v]) {
      out << *a[v];
    } else {
      out << "absent";
    }
  }
  return out.str();
}

inline std::vector<SIntegerVar*> makeVars(SModel& model, const Instance& inst) {
  std::vector<SIntegerVar*> vars;
  for (const VarSpec& s : inst.vars) vars.push_back(model.createIntegerVar(s.optional, s.lo, s.hi));
  return vars;
}

}  // namespace vorlan::scumulbrute
