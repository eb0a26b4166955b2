// The graph files of the model dump, in the Graphviz DOT language.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/model/SModelDump.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"

namespace vorlan {

namespace model_dump_dot {

// Turns the precedence network, the logical network and the decision graph of a model into DOT
// text. Each writer produces one digraph, with the node statements ahead of the edges and plain
// numbers as node names, so an edge finds its end points through the same indexes. The precedence
// writer does the most work: it marks the nodes that lead to an interval, groups them by
// zero-delay cycles and merges the arcs between two nodes into one bounded edge. The logical
// writer draws one side of each mirrored pair of components. Labels and fill colours come from
// shared helpers that keep no state between calls.
constexpr const char* kHeader = "digraph{rankdir=LR;";
// Two characters, a backslash and an n, which Graphviz reads as a line break inside a label. A
// real newline here would split the one-line document.
constexpr const char* kLineBreak = "\\n";

// Label text as it may appear between DOT quotes: a quote would end the
// label, so it is escaped; a line break becomes the DOT line break.
void writeLabelText(std::ostream& out, const std::string& text) {
  for (const char ch : text) {
    if (ch == '"') {
      out << "\\\"";
    } else if (ch == '\n') {
      out << kLineBreak;
    } else if (ch == '\r') {
      // Dropped, so that a carriage return followed by a line feed gives one line break and not
      // two.
      continue;
    } else {
      out << ch;
    }
  }
}

// The text with its first word and the blanks after it removed; a text
// without a blank, or with only blanks after the first one, stays whole.
std::string withoutFirstWord(const std::string& text) {
  // For example "A  B c" becomes "B c": the search for the rest starts at the first blank and
  // skips the whole run of blanks.
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return text;
  const std::size_t rest = text.find_first_not_of(' ', blank);
  if (rest == std::string::npos) return text;
  return text.substr(rest);
}

const SPrecNetNode* precNode(const Stn<std::int64_t>::Node* node) { return static_cast<const SPrecNetNode*>(node); }

// Compares with >= and <=, so values beyond the two limits count as infinite as well.
bool isInfiniteBound(std::int64_t v) { return v >= kSPlusInf || v <= kSMinusInf; }

// Strongly connected components over the zero-delay incoming arcs between
// reached nodes, numbered in the order Tarjan's algorithm completes them.
// The depth-first search keeps its own stack of (node, next arc), so that
// chains of any length are handled without recursion.
std::vector<std::uint32_t> zeroDelayComponents(const std::vector<std::unique_ptr<SPrecNetNode>>& nodes,
                                               const std::vector<std::uint8_t>& reached,
                                               std::uint32_t& componentCount) {
  const std::size_t n = nodes.size();
  constexpr std::uint32_t kNone = UINT32_MAX;
  // Zero means "not visited yet", which is why the counter is incremented before its value is used
  // and the first node gets 1.
  std::vector<std::uint32_t> preorder(n, 0);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint8_t> onStack(n, 0);
  std::vector<std::uint32_t> component(n, kNone);
  // Visited nodes whose component is still open. This is not the call stack: a node stays here
  // after its own frame is popped, until the root of its component is finished.
  std::vector<std::uint32_t> stack;
  struct Frame {
    std::uint32_t node;
    std::size_t nextArc;
  };
  std::vector<Frame> calls;
  std::uint32_t counter = 0;
  componentCount = 0;

  // The next neighbour of v from arc position pos on, or kNone.
  const auto neighbour = [&nodes, &reached](std::uint32_t v, std::size_t& pos) -> std::uint32_t {
    // A node that was not reached has no neighbours here, so it ends as a component of its own and
    // every node still receives a component number.
    if (reached[v] == 0) return kNone;
    const auto& arcs = nodes[v]->inArcs();
    while (pos < arcs.size()) {
      // The position advances before the arc is judged, and it lives in the caller's frame. The
      // search can therefore leave v, explore another node and resume at the following arc without
      // seeing one twice.
      const auto* arc = arcs[pos++];
      if (arc->length() != 0) continue;
      const std::uint32_t s = arc->source()->index();
      if (reached[s] == 0) continue;
      return s;
    }
    return kNone;
  };

  for (std::uint32_t root = 0; root < n; ++root) {
    if (preorder[root] != 0) continue;
    preorder[root] = low[root] = ++counter;
    stack.push_back(root);
    onStack[root] = 1;
    calls.push_back({root, 0});
    while (!calls.empty()) {
      // A reference, so that neighbour() moves the stored arc position itself. Pushing a new frame
      // may reallocate the vector and leave this reference dangling, hence the copy of the node
      // into v.
      Frame& frame = calls.back();
      const std::uint32_t v = frame.node;
      const std::uint32_t w = neighbour(v, frame.nextArc);
      if (w != kNone) {
        if (preorder[w] == 0) {
          preorder[w] = low[w] = ++counter;
          stack.push_back(w);
          onStack[w] = 1;
          calls.push_back({w, 0});  // frame is not used after this
        } else if (onStack[w] != 0) {
          // Only nodes still on the stack may lower the value. One that has left it belongs to a
          // completed component, and counting it would wrongly join v to that component.
          low[v] = std::min(low[v], preorder[w]);
        }
        continue;
      }
      // v is finished.
      if (low[v] == preorder[v]) {
        // No node below v reaches anything older than v, so v is the root: everything above it on
        // the stack, v included, forms one component.
        std::uint32_t x = kNone;
        do {
          x = stack.back();
          stack.pop_back();
          onStack[x] = 0;
          component[x] = componentCount;
        } while (x != v);
        ++componentCount;
      }
      calls.pop_back();
      if (!calls.empty()) {
        const std::uint32_t parent = calls.back().node;
        // Does what the return of a recursive call would do: the parent inherits the oldest node
        // its finished child can reach.
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return component;
}

// y - x in [lo, hi]; [1, -1] is the empty interval.
struct EdgeBounds {
  std::int64_t lo;
  std::int64_t hi;
  bool empty() const noexcept { return hi < lo; }
};

void mergeInto(EdgeBounds& stored, const EdgeBounds& added) {
  // Emptiness is final: once the arcs of a pair contradict each other, no later arc can widen the
  // interval again.
  if (stored.empty()) return;
  if (added.empty()) {
    stored = added;
    return;
  }
  stored.lo = std::max(stored.lo, added.lo);
  stored.hi = std::min(stored.hi, added.hi);
  // Every contradiction is stored in the same form. For example [0, 3] merged with [5, +oo] gives
  // [5, 3], which is replaced by [1, -1].
  if (stored.empty()) stored = {1, -1};
}

// Whether x and y are the two time points of one interval variable.
bool sameInterval(const SPrecNetNode& x, const SPrecNetNode& y) {
  // Both tests must come before the casts, because the variable is read through the interval node
  // type.
  if (!x.isInterval() || !y.isInterval()) return false;
  return static_cast<const SPrecNetIntervalNode&>(x).var == static_cast<const SPrecNetIntervalNode&>(y).var;
}

}  // namespace model_dump_dot

// --- colours ---------------------------------------------------------------------

const char* paletteColour(std::uint32_t k) noexcept {
  // An index of 14 gives entry 2, "#bebada"; the remainder keeps every value of k inside the
  // table.
  static const char* const kPalette[12] = {"#8dd3c7", "#ffffb3", "#bebada", "#fb8072", "#80b1d3", "#fdb462",
                                           "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5", "#ffed6f"};
  return kPalette[k % 12];
}

CmykColour CmykColour::fromHex(const std::string& text) {
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  const unsigned long v = std::stoul(digits, nullptr, 16);
  const double r = static_cast<double>((v / 65536) % 256) / 255.0;
  const double g = static_cast<double>((v / 256) % 256) / 255.0;
  const double b = static_cast<double>(v % 256) / 255.0;
  CmykColour out;
  // Black is the part shared by all three channels. "#fb8072" is 251, 128, 114, so k = 4/255, c =
  // 0, m = 123/251 and y = 137/251.
  out.k = std::min({1 - r, 1 - g, 1 - b});
  // Pure black has k = 1 and would divide by zero; its other components stay 0.
  if (out.k != 1) {
    out.c = (1 - r - out.k) / (1 - out.k);
    out.m = (1 - g - out.k) / (1 - out.k);
    out.y = (1 - b - out.k) / (1 - out.k);
  }
  return out;
}

std::string CmykColour::toHex() const {
  if (k == 1) return "#000000";
  const auto channel = [this](double x) {
    // Inverts fromHex: with m = 123/251 and k = 4/255 the green channel comes back as 128. The
    // clamp keeps each channel to two hexadecimal digits, so the text with its "#" and terminator
    // fills the eight bytes exactly.
    const long v = std::lround(255.0 * (1 - x) * (1 - k));
    return static_cast<unsigned>(std::clamp<long>(v, 0, 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(c), channel(m), channel(y));
  return text;
}

std::string averageColours(const std::vector<std::string>& colours, std::size_t count) {
  // Avoids the division by zero below; the colours are not looked at in this case.
  if (count == 0) return "#ffffff";
  CmykColour sum;
  for (const std::string& colour : colours) {
    const CmykColour one = CmykColour::fromHex(colour);
    sum.c += one.c;
    sum.m += one.m;
    sum.y += one.y;
    sum.k += one.k;
  }
  // White is all zeros in this space, so it adds nothing to the sums. One "#000000" with a count
  // of 2 gives k = 0.5, and 127.5 rounds to 128: "#808080".
  const auto n = static_cast<double>(count);
  sum.c /= n;
  sum.m /= n;
  sum.y /= n;
  sum.k /= n;
  return sum.toHex();
}

std::string decisionColour(const scheduling::SDecNode& node) {
  using scheduling::SDecKind;
  if (node.decisions.empty()) return "#ffffff";
  std::vector<std::string> colours;
  for (const scheduling::SDec* dec : node.decisions) {
    switch (dec->kind()) {
      case SDecKind::IntervalPresence:
        colours.emplace_back("#fccde5");
        break;
      case SDecKind::IntervalStart:
        colours.emplace_back(dec->isStartEnd() ? "#8dd3c7" : "#ccebc5");
        break;
      case SDecKind::IntervalEnd:
        colours.emplace_back("#b3de69");
        break;
      case SDecKind::IntervalCoupling:
        colours.emplace_back(dec->isStartEnd() ? "#ffed6f" : "#ffffb3");
        break;
      case SDecKind::IntegerPresence:
        colours.emplace_back("#fb8072");
        break;
      case SDecKind::IntegerValue:
        colours.emplace_back("#fdb462");
        break;
      case SDecKind::FloatPresence:
        colours.emplace_back("#bc80bd");
        break;
      case SDecKind::FloatValue:
        colours.emplace_back("#bebada");
        break;
      case SDecKind::ListHead:
        colours.emplace_back("#80b1d3");
        break;
      case SDecKind::FixSoft:
        colours.emplace_back("#d9d9d9");
        break;
    }
  }
  // Divides by the number of decisions, not of colours. A kind without a case above adds no colour
  // but still counts, which makes the result paler.
  return averageColours(colours, node.decisions.size());
}

// --- the precedence network ------------------------------------------------------------

void writePrecNetDot(const SPrecNet& net, std::ostream& out) {
  using namespace model_dump_dot;
  // A node's index() has to equal its position in this vector, since both are used to address the
  // arrays below.
  const auto& nodes = net.nodes;
  const std::size_t n = nodes.size();

  // The interval nodes and every node from which one is reached.
  std::vector<std::uint8_t> reached(n, 0);
  std::vector<std::uint8_t> queued(n, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (nodes[i]->isInterval()) {
      queue.push_back(i);
      queued[i] = 1;
    }
  }
  // Walks the arcs backwards from all interval nodes at once. The queued flag is set on insertion,
  // so a node enters the queue once even when several arcs leave it or the arcs form a cycle.
  while (!queue.empty()) {
    const std::uint32_t v = queue.front();
    queue.pop_front();
    reached[v] = 1;
    for (const auto* arc : nodes[v]->inArcs()) {
      const std::uint32_t s = arc->source()->index();
      if (reached[s] != 0 || queued[s] != 0) continue;
      queued[s] = 1;
      queue.push_back(s);
    }
  }

  std::uint32_t componentCount = 0;
  const std::vector<std::uint32_t> component = zeroDelayComponents(nodes, reached, componentCount);
  std::vector<std::vector<std::uint32_t>> members(componentCount);
  for (std::uint32_t i = 0; i < n; ++i) members[component[i]].push_back(i);

  // Slack: the width of a node's window, +oo where it tells nothing.
  bool mode = false;
  // Once one node is present, only present nodes compete for the smallest slack; otherwise all
  // nodes that are not absent do.
  for (const auto& node : nodes) mode = mode || node->isPresent();
  std::vector<std::int64_t> slack(n, kSPlusInf);
  std::int64_t minSlack = kSPlusInf;
  for (std::uint32_t i = 0; i < n; ++i) {
    const SPrecNetNode& v = *nodes[i];
    const bool ignored = mode ? !v.isPresent() : v.isAbsent();
    const std::int64_t lo = v.min();
    const std::int64_t hi = v.max();
    // An infinite bound leaves the window unbounded: its width would not
    // even fit the 64-bit range.
    if (!ignored && reached[i] != 0 && hi != lo && !isInfiniteBound(lo) && !isInfiniteBound(hi)) {
      // A window of [10, 14] has slack 4. Fixed nodes are left at +oo on purpose of the minimum: a
      // width of 0 would always win and hide the tightest node that can still move.
      slack[i] = hi - lo;
    }
    minSlack = std::min(minSlack, slack[i]);
  }

  out << kHeader;
  std::uint32_t clusterCount = 0;
  for (const std::vector<std::uint32_t>& group : members) {
    // Unreached nodes are always alone in their component, so this test drops them all and a
    // larger group holds reached nodes only.
    if (group.size() == 1 && reached[group.front()] == 0) continue;
    const bool cluster = group.size() >= 2;
    // Graphviz draws a box around a subgraph whose name starts with "cluster"; here it surrounds
    // nodes tied together by zero-delay cycles.
    if (cluster) out << "subgraph cluster" << clusterCount++ << '{';
    for (const std::uint32_t i : group) {
      const SPrecNetNode& v = *nodes[i];
      if (v.isAbsent() || reached[i] == 0) continue;
      const bool fixed = v.max() == v.min();
      out << i << "[label=\"";
      writeLabelText(out, v.toString());
      if (fixed) out << '=' << v.min();
      out << '"' << (v.isPresent() ? ",style=\"filled\"" : ",style=\"filled,dashed\"");
      if (fixed) {
        out << ",penwidth=2";
      } else if (slack[i] <= minSlack) {
        out << ",peripheries=2";
      }
      out << ",fillcolor=\"" << paletteColour(static_cast<std::uint32_t>(v.group)) << "\"];";
    }
    if (cluster) out << '}';
  }

  // The edge map, kept in the order its pairs are first met.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<EdgeBounds> bounds;
  // Only finds the slot of a pair in the two vectors, which grow together. The edges are written
  // from the vectors, because the iteration order of a hash map is unspecified.
  std::unordered_map<std::uint64_t, std::size_t> position;
  for (std::uint32_t u = 0; u < n; ++u) {
    for (const auto* arc : nodes[u]->outArcs()) {
      const std::uint32_t w = arc->target()->index();
      // Arcs inside one component are left out, as the cluster already shows that its nodes belong
      // together.
      if (reached[u] == 0 || reached[w] == 0 || component[u] == component[w]) continue;
      const std::int64_t d = arc->length();
      std::pair<std::uint32_t, std::uint32_t> key{u, w};
      EdgeBounds added{d, kSPlusInf};
      if (d == SPrecNet::kUndefined) {
        key = {w, u};
        added = {1, -1};
      } else if (d < 0) {
        key = {w, u};
        // An arc u to w of length -5 says w - u >= -5, that is u - w <= 5, so it is stored as an
        // upper bound on the reversed pair. With an arc w to u of length 3, the pair (w, u) ends
        // as [3, 5].
        added = {kSMinusInf, -d};
      }
      // Both indexes have 32 bits, so the packed value is unique for each ordered pair.
      const std::uint64_t code = (static_cast<std::uint64_t>(key.first) << 32) | key.second;
      const auto found = position.find(code);
      if (found == position.end()) {
        position.emplace(code, pairs.size());
        pairs.push_back(key);
        bounds.push_back(added);
      } else {
        mergeInto(bounds[found->second], added);
      }
    }
  }
  for (std::size_t e = 0; e < pairs.size(); ++e) {
    const auto [x, y] = pairs[e];
    // An absent node got no statement above, and Graphviz would create it from the edge alone.
    if (nodes[x]->isAbsent() || nodes[y]->isAbsent()) continue;
    const EdgeBounds& b = bounds[e];
    const bool hiFinite = b.hi < kSPlusInf;
    if (b.lo >= 0 && hiFinite) {
      // Bounds [3, 5] are labelled "3..5" and [4, 4] just "4". A contradictory pair also comes
      // here and shows as "1..-1".
      out << x << " -> " << y << "[label=\"" << b.lo;
      if (b.lo != b.hi) out << ".." << b.hi;
      out << '"' << (sameInterval(*nodes[x], *nodes[y]) ? ",weight=10,penwidth=2,color=\"black:black\""
                                                         : ",color=\"black:black\"")
          << "];";
    } else if (!hiFinite && b.lo == 0) {
      out << x << " -> " << y << "[];";
    } else if (!hiFinite) {
      out << x << " -> " << y << "[label=" << b.lo << (b.lo < 0 ? ",constraint=false" : "") << "];";
    } else {
      // Only an upper bound is known, so the edge is drawn as the original negative delay: y - x
      // <= 5 becomes y -> x with label -5. It must not influence the ranks, or it would pull the
      // layout against the precedences.
      out << y << " -> " << x << "[label=" << -b.hi << ",constraint=false];";
    }
  }
  out << '}';
}

// --- the logical network -----------------------------------------------------------------

void writeLogNetDot(const SLogNet& net, std::ostream& out) {
  using namespace model_dump_dot;
  const auto& components = net.graph.components();
  // One of each mirrored pair: the side with more positive literals, or on
  // a tie the side where the literal of least node key is positive.
  std::vector<const Sat2::Component*> selected;
  for (const Sat2::Component* comp : components) {
    std::size_t negatives = 0;
    std::size_t positives = 0;
    const Sat2::Lit* least = nullptr;
    for (const Sat2::Chain* chain : comp->chains) {
      for (const Sat2::EqClass* cls : chain->classes) {
        for (const Sat2::Lit* lit : cls->literals) {
          ++(lit->negated ? negatives : positives);
          if (least == nullptr || lit->node->index < least->node->index) least = lit;
        }
      }
    }
    // In the mirrored component each literal has the opposite sign, so the two counts are swapped
    // there, and on a tie the least literal changes sign. This way one side of the pair passes. A
    // component without literals is not selected.
    if (negatives < positives || (negatives == positives && least != nullptr && !least->negated)) {
      selected.push_back(comp);
    }
  }

  out << kHeader;
  for (const Sat2::Component* comp : selected) {
    for (const Sat2::Chain* chain : comp->chains) {
      for (const Sat2::EqClass* cls : chain->classes) {
        out << static_cast<std::uint32_t>(cls->index) << "[label=\"";
        bool first = true;
        for (const Sat2::Lit* lit : cls->literals) {
          if (!first) out << kLineBreak;
          first = false;
          writeLabelText(out, withoutFirstWord(lit->toString()));
        }
        // Coloured by chain, so all classes of one chain look alike.
        out << "\",style=filled,fillcolor=\"" << paletteColour(static_cast<std::uint32_t>(chain->index)) << "\"];";
      }
    }
  }
  for (const Sat2::Component* comp : selected) {
    for (const Sat2::Chain* chain : comp->chains) {
      const auto& classes = chain->classes;
      for (std::size_t i = 1; i < classes.size(); ++i) {
        out << static_cast<std::uint32_t>(classes[i - 1]->index) << " -> "
            << static_cast<std::uint32_t>(classes[i]->index) << "[weight=10,penwidth=2,color=\"black:black\"]";
      }
    }
    // The chain-to-chain reachability without its transitive edges.
    const auto size = static_cast<std::size_t>(comp->size);
    // A size by size matrix, row j and column k telling whether chain j reaches chain k. The size
    // must not exceed the number of chains, which are addressed by the same positions below.
    std::vector<std::uint8_t> m(size * size, 0);
    for (std::size_t i = 0; i < size; ++i) {
      for (std::size_t j = 0; j < size; ++j) {
        m[i * size + j] = comp->closureAt(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)) != 0 ? 1 : 0;
      }
    }
    // Drops an edge p to s when p reaches s through c. With 0->1, 1->2 and 0->2, the step c = 1, p
    // = 0 clears 0->2. It needs the full closure as input: direct edges alone would let shortcuts
    // over longer paths survive.
    for (std::size_t c = 0; c < size; ++c) {
      for (std::size_t p = 0; p < size; ++p) {
        if (m[p * size + c] == 0) continue;
        for (std::size_t s = 0; s < size; ++s) {
          if (m[c * size + s] != 0) m[p * size + s] = 0;
        }
      }
    }
    for (std::size_t j = 0; j < size; ++j) {
      for (std::size_t k = 0; k < size; ++k) {
        if (j == k || m[j * size + k] == 0) continue;
        const Sat2::Chain* from = comp->chains[j];
        const Sat2::Chain* to = comp->chains[k];
        // front() and back() on an empty vector are undefined, so chains without classes take no
        // part.
        if (from->classes.empty() || to->classes.empty()) continue;
        // Leaves from the last class of one chain and enters the first of the other. The empty
        // brackets keep the index apart from the digits of the next statement.
        out << static_cast<std::uint32_t>(from->classes.back()->index) << " -> "
            << static_cast<std::uint32_t>(to->classes.front()->index) << "[]";
      }
    }
  }
  out << '}';
}

bool writeLogNetDot(const SLogNet& net, const std::string& fileName) {
  std::ofstream file(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file) return false;
  writeLogNetDot(net, file);
  return true;
}

// --- the decision graph -------------------------------------------------------------------

void writeDecGraphDot(const scheduling::SDecGraph& graph, std::ostream& out) {
  using namespace model_dump_dot;
  out << kHeader;
  const auto& nodes = graph.nodes;
  // Guards the subtraction below and leaves an empty digraph for fewer than two nodes.
  if (nodes.size() >= 2) {
    const std::size_t last = nodes.size() - 1;
    // The last node gets no statement and its successors are not drawn. An edge leading to it
    // still makes it appear, with its number as label.
    for (std::size_t i = 0; i < last; ++i) {
      const scheduling::SDecNode& node = *nodes[i];
      out << node.index << "[label=\"";
      bool first = true;
      for (const scheduling::SDec* dec : node.decisions) {
        if (!first) out << kLineBreak;
        first = false;
        writeLabelText(out, withoutFirstWord(dec->toString(true, 1000000)));
      }
      out << "\",style=filled,fillcolor=\"" << decisionColour(node) << "\"];";
    }
    for (std::size_t i = 0; i < last; ++i) {
      const scheduling::SDecNode& node = *nodes[i];
      for (const scheduling::SDecNode* s : node.successors) out << node.index << " -> " << s->index << ';';
    }
  }
  out << '}';
}

}  // namespace vorlan
