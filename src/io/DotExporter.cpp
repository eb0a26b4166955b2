/*
 * Turns the expressions of a model into Graphviz text in five passes run by write(). The first
 * inverts operand links into a flat list of users, the second derives heights from it, the third
 * groups expressions by signature, the fourth sums links between groups, and the last prints. The
 * passes hand data on through member vectors indexed by expression number, so each relies on the
 * ones before it. Grouping starts only once the heights are final, because a signature contains
 * the height.
 */
#include "io/DotExporter.h"

#include <algorithm>
#include <locale>
#include <ostream>
#include <utility>

#include "model/BModel.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

const char* colourOf(std::uint8_t type) {
  switch (type) {
    case 1: return "/set310/1";
    case 2: return "/set310/2";
    case 3: return "/set310/3";
    case 4: return "/set310/4";
    case 13:
    case 14: return "/set310/5";
    case 15:
    case 16: return "/set310/7";
    case 17: return "/set310/8";
    // Two groups end here: 5 to 12 share one colour, while 0 and everything from 18 up take the
    // last one.
    default: return type >= 5 && type <= 12 ? "/set310/6" : "/set310/9";
  }
}

const char* shapeOf(std::uint8_t code) {
  switch (code) {
    case op::kBool:
    case op::kFloat:
    case op::kInt: return "star";
    case op::kConst: return "ellipse";
    case op::kEq:
    case op::kNeq:
    case op::kGeq:
    case op::kLeq:
    case op::kGt:
    case op::kLt: return "diamond";
    case op::kNot:
    case op::kAnd:
    case op::kOr:
    case op::kXor: return "hexagon";
    default: return "box";
  }
}

// The fields of a signature, packed into one key.
std::uint8_t operatorOf(std::uint64_t signature) { return static_cast<std::uint8_t>(signature >> 32); }
// The narrowing cast drops the fields above the type. These shifts must stay in step with those in
// signature().
std::uint8_t typeOf(std::uint64_t signature) { return static_cast<std::uint8_t>(signature >> 40); }
bool objectiveOf(std::uint64_t signature) { return ((signature >> 48) & 0xFF) != 0; }
bool constraintOf(std::uint64_t signature) { return ((signature >> 56) & 0xFF) != 0; }

}  // namespace

// The private stream shares only the buffer, so formatting flags set on the caller's stream have
// no effect. The classic locale keeps digit grouping out of the numbers: a node name such as
// n1,234 would break the graph syntax.
DotExporter::DotExporter(const BModel& model, std::ostream& out) : model_(model), target_(out), out_(out.rdbuf()) {
  out_.imbue(std::locale::classic());
}

// Height fills bits 0 to 31, operator starts at bit 32, type at 40, objective at 48 and constraint
// at 56. Needs levels_ complete.
std::uint64_t DotExporter::signature(std::uint32_t e) const {
  const std::uint8_t flags = model_.flags(e);
  const std::uint64_t objective = (flags & exprflags::kObjective) != 0 ? 1 : 0;
  const std::uint64_t constraint = (flags & exprflags::kConstraint) != 0 ? 1 : 0;
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(levels_[e])) |
         (static_cast<std::uint64_t>(model_.op(e)) << 32) |
         (static_cast<std::uint64_t>(model_.record(e).type) << 40) | (objective << 48) | (constraint << 56);
}

// Builds the users of e as the range userStarts_[e] to userStarts_[e + 1] of users_. A user
// appears once per operand link: if expression 1 uses expression 0 twice, the starts are 0, 2, 2
// and users_ is 1, 1.
void DotExporter::buildUsers() {
  const std::uint32_t n = model_.expressionCount();
  counters_.assign(n, 0);
  for (std::uint32_t u = 0; u < n; ++u) {
    for (std::uint32_t i = 0; i < model_.operandCount(u); ++i) ++counters_[model_.operandAt(u, i)];
  }
  userStarts_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::uint32_t e = 0; e < n; ++e) userStarts_[e + 1] = userStarts_[e] + counters_[e];
  users_.assign(userStarts_[n], 0);
  // The counters change role here, from use counts to the next free slot of each range.
  std::copy(userStarts_.begin(), userStarts_.end() - 1, counters_.begin());
  for (std::uint32_t u = 0; u < n; ++u) {
    for (std::uint32_t i = 0; i < model_.operandCount(u); ++i) users_[counters_[model_.operandAt(u, i)]++] = u;
  }
}

// Handles an expression once all its operand links are counted off, so its level is final before
// it reaches its users. Repeated operands balance out, since remaining and users_ both count
// links.
void DotExporter::buildLevels() {
  const std::uint32_t n = model_.expressionCount();
  levels_.assign(n, 0);
  std::vector<std::uint32_t> remaining(n);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t e = 0; e < n; ++e) {
    remaining[e] = model_.operandCount(e);
    if (remaining[e] == 0) stack.push_back(e);
  }
  while (!stack.empty()) {
    const std::uint32_t e = stack.back();
    stack.pop_back();
    for (std::uint32_t k = userStarts_[e]; k < userStarts_[e + 1]; ++k) {
      const std::uint32_t u = users_[k];
      levels_[u] = std::max(levels_[u], levels_[e] + 1);
      if (--remaining[u] == 0) stack.push_back(u);
    }
  }
  // Expressions on an operand cycle (an open model may hold one) keep the
  // level they reached.
  std::int32_t highest = -1;
  // Starting from -1 gives an empty model zero level lists.
  for (const std::int32_t level : levels_) highest = std::max(highest, level);
  byLevel_.assign(static_cast<std::size_t>(highest + 1), {});
  for (std::uint32_t e = 0; e < n; ++e) byLevel_[static_cast<std::size_t>(levels_[e])].push_back(e);
}

void DotExporter::mergeNodes() {
  const std::uint32_t n = model_.expressionCount();
  classes_.assign(n, -1);
  nodes_.clear();
  std::map<std::pair<std::uint64_t, std::set<std::uint64_t>>, std::int32_t> lookup;
  for (const std::vector<std::uint32_t>& level : byLevel_) {
    lookup.clear();  // keys of different levels never match
    for (const std::uint32_t e : level) {
      // A set ignores multiplicity: an expression with three users of one signature can merge with
      // one that has a single such user.
      std::set<std::uint64_t> userSignatures;
      for (std::uint32_t k = userStarts_[e]; k < userStarts_[e + 1]; ++k) userSignatures.insert(signature(users_[k]));
      std::pair<std::uint64_t, std::set<std::uint64_t>> key(signature(e), std::move(userSignatures));
      const auto found = lookup.find(key);
      if (found != lookup.end()) {
        classes_[e] = found->second;
        ++nodes_[static_cast<std::size_t>(found->second)].count;
        continue;
      }
      Node node;
      node.signature = key.first;
      node.userSignatures = key.second;
      // The index equals the position in nodes_, which lets classes_ and lookup values address the
      // vector directly.
      node.index = static_cast<std::int32_t>(nodes_.size());
      node.count = 1;
      classes_[e] = node.index;
      lookup.emplace(std::move(key), node.index);
      nodes_.push_back(std::move(node));
    }
  }
}

void DotExporter::countEdges() {
  const std::uint32_t n = model_.expressionCount();
  for (std::uint32_t e = 0; e < n; ++e) {
    Node& node = nodes_[static_cast<std::size_t>(classes_[e])];
    // Edges are stored at the operand's node under the user's node, and repeated links each add
    // one.
    for (std::uint32_t k = userStarts_[e]; k < userStarts_[e + 1]; ++k) ++node.edges[classes_[users_[k]]];
  }
}

void DotExporter::writeGraph() {
  out_ << "digraph {\n";
  out_ << "node [ style=filled , fixedsize=shape, width=1.2, height=0.6]\n";
  out_ << "graph [ splines=true ]\n";
  for (const Node& node : nodes_) {
    const bool objective = objectiveOf(node.signature);
    const bool constraint = constraintOf(node.signature);
    out_ << "n" << node.index << " [ label=\"" << operatorName(operatorOf(node.signature)) << "\\n( " << node.count
         << " ) ";
    if (objective || constraint) {
      out_ << "\\n";
      if (objective) out_ << "objective ";
      if (constraint) out_ << "constraint ";
    }
    // An objective that is also a constraint gets three peripheries, though its label names both
    // roles.
    out_ << "\", color=\"" << colourOf(typeOf(node.signature)) << "\", shape=" << shapeOf(operatorOf(node.signature))
         << ", peripheries=" << (objective ? 3 : constraint ? 2 : 1) << " ];\n";
  }
  for (const Node& node : nodes_) {
    for (const auto& [user, count] : node.edges) {
      out_ << "n" << user << " -> n" << node.index << "[ label = \"" << count << "\"];\n";
    }
  }
  out_ << "}\n";
}

void DotExporter::write() {
  buildUsers();
  buildLevels();
  mergeNodes();
  countEdges();
  writeGraph();
  // Failures are recorded only in the private stream's state, so they are passed on to the
  // caller's stream here.
  if (!out_) target_.setstate(std::ios_base::badbit);
}

}  // namespace vorlan
