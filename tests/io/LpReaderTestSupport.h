// Helpers of the LP reader tests: read a text into a recording creator, and
// print what the creator received as a short canonical text that a table of
// cases can hold.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "io/LpReader.h"
#include "io/RecordingLpCreator.h"

namespace vorlan::lpreadersupport {

using lprecord::RecordingLpCreator;

inline RecordingLpCreator readText(const std::string& text, const LpBufferLimits& limits = LpBufferLimits{}) {
  RecordingLpCreator creator;
  std::istringstream in(text);
  readLp(in, creator, limits);
  return creator;
}

// The shortest text that reads back as the same double.
inline std::string shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// "+2" or "-0.5": the sign always written.
inline std::string signedNumber(double value) {
  return (std::signbit(value) ? "-" : "+") + shortest(std::fabs(value));
}

inline std::string variableName(const RecordingLpCreator& creator, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= creator.variables.size())
    return "?" + std::to_string(index);
  const std::string& name = creator.variables[static_cast<std::size_t>(index)].name;
  return name.empty() ? "#" + std::to_string(index) : name;
}

inline void appendTerms(const RecordingLpCreator& creator, const std::vector<lprecord::RecordedTerm>& linear,
                        const std::vector<lprecord::RecordedQuadraticTerm>& quadratic,
                        std::vector<std::string>& words) {
  for (const auto& t : linear) words.push_back(signedNumber(t.coefficient) + " " + variableName(creator, t.variable));
  for (const auto& t : quadratic) {
    words.push_back(signedNumber(t.coefficient) + " " + variableName(creator, t.variable1) + "*" +
                    variableName(creator, t.variable2));
  }
}

inline std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i ? separator : "") + words[i];
  return text;
}

inline bool isListForm(const std::string& form) {
  return form == "Min" || form == "Max" || form == "Or" || form == "And" || form == "Norm0" || form == "Norm1" ||
         form == "Norm2" || form == "NormInf";
}

// One line per item, in this order:
//   the objective, when a sense was set: "minimize[ name:]" then its terms
//     ("+3 x", "+0.5 x*y") and its constant when not 0;
//   every constraint: "[name: ]terms op rhs[ if b=1]", a ranged one
//     "[name: ]terms in [lower, upper][ if b=1]";
//   every general constraint: "Form result <- operands [number] [points] [@name]";
//   every variable with a type other than continuous or a bound given:
//     "var name tTYPE [lower, upper]".
inline std::string summary(const RecordingLpCreator& creator) {
  std::vector<std::string> lines;
  bool objectiveSet = false;
  for (const std::string& call : creator.calls) objectiveSet = objectiveSet || call.rfind("setObjectiveSense(", 0) == 0;
  if (objectiveSet) {
    const auto& o = creator.objective;
    std::vector<std::string> words;
    words.push_back(std::string(o.sense == lpobjective::kMaximize ? "maximize" : "minimize") +
                    (o.name.empty() ? ":" : " " + o.name + ":"));
    appendTerms(creator, o.linear, o.quadratic, words);
    if (o.constant != 0.0 || std::isnan(o.constant)) words.push_back(signedNumber(o.constant));
    lines.push_back(join(words, " "));
  }
  for (const auto& c : creator.constraints) {
    std::vector<std::string> words;
    if (!c.name.empty()) words.push_back(c.name + ":");
    appendTerms(creator, c.linear, c.quadratic, words);
    const char* op = c.sense == lpsense::kEqual          ? "="
                     : c.sense == lpsense::kGreaterEqual ? ">="
                     : c.sense == lpsense::kLessEqual    ? "<="
                                                         : "free";
    if (c.bounds) {
      words.push_back("in [" + shortest(c.bounds->first) + ", " + shortest(c.bounds->second) + "]");
    } else {
      words.push_back(op);
      words.push_back(shortest(c.rhs));
    }
    if (c.rangeGiven) words.push_back("range " + shortest(c.range));
    if (c.indicator) {
      words.push_back("if " + variableName(creator, c.indicator->variable) + "=" + (c.indicator->value ? "1" : "0"));
    }
    lines.push_back(join(words, " "));
  }
  for (const auto& g : creator.generals) {
    std::vector<std::string> words = {g.form, variableName(creator, g.result), "<-"};
    if (isListForm(g.form)) {
      std::vector<std::string> names;
      for (std::int32_t v : g.variables) names.push_back(variableName(creator, v));
      words.push_back("[" + join(names, ", ") + "]");
    } else {
      words.push_back(variableName(creator, g.argument));
    }
    if (g.number) words.push_back(shortest(*g.number));
    if (g.form == "Pwl") {
      for (std::size_t i = 0; i < g.values1.size(); ++i) {
        words.push_back("(" + shortest(g.values1[i]) + "," +
                        (i < g.values2.size() ? shortest(g.values2[i]) : std::string("?")) + ")");
      }
    }
    if (g.form == "Poly") {
      for (std::size_t i = 0; i < g.values1.size(); ++i) {
        words.push_back(shortest(g.values1[i]) + "^" +
                        (i < g.exponents.size() ? std::to_string(g.exponents[i]) : std::string("?")));
      }
    }
    if (g.name) words.push_back("@" + *g.name);
    lines.push_back(join(words, " "));
  }
  for (std::size_t i = 0; i < creator.variables.size(); ++i) {
    const auto& v = creator.variables[i];
    if (v.type == lpvar::kContinuous && !v.lowerGiven && !v.upperGiven) continue;
    lines.push_back("var " + variableName(creator, static_cast<std::int32_t>(i)) + " t" + std::to_string(v.type) +
                    " [" + shortest(v.lower) + ", " + shortest(v.upper) + "]");
  }
  return join(lines, "\n");
}

}  // namespace vorlan::lpreadersupport
