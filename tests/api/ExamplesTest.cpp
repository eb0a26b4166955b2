// The example programs of examples/, each run by vnrun as a reader would run
// it, on its data file and with a short time limit, in a folder of the
// test's own. What they print is judged against the instance itself: the
// solution they print is read back and checked by code of this file (a
// tour is a permutation whose length is the printed one, a schedule keeps
// its precedences and machines, routes partition the customers within the
// capacity...), and its value is compared with the instance's known
// optimum: equal for the small instances, within 10 % above it for the
// hard ones under a short limit. The pictures are well-formed SVG documents
// with one element per city, operation or customer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorlan::test {
namespace examples_test {

namespace fs = std::filesystem;

const fs::path kExamples = VORLAN_EXAMPLES_DIR;
const fs::path kData = kExamples / "data";
// A hang guard only, far above any time limit given below.
constexpr auto kHangGuard = std::chrono::seconds(90);

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + the signal that ended the child
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// vnrun started in `directory` with `arguments`, its output in files there.
// A run past the hang guard is killed and reported with status -2.
Outcome runVnrun(const fs::path& directory, const std::vector<std::string>& arguments) {
  const fs::path outPath = directory / "vnrun.out";
  const fs::path errPath = directory / "vnrun.err";
  std::vector<std::string> copies = {VORLAN_VNRUN_PATH};
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) ||
        !freopen(errPath.c_str(), "w", stderr)) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
      o.status = -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (o.status != -2) {
    o.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  }
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  return o;
}

// ---- reading what a program printed ---------------------------------------

// The words of `line`, brackets, parentheses, commas, colons and '=' taken
// as blanks.
std::vector<std::string> wordsOf(std::string line) {
  for (char& c : line) {
    if (c == '[' || c == ']' || c == '(' || c == ')' || c == ',' || c == ':' || c == '=') c = ' ';
  }
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The lines of `out` whose first word is `key`, as words. Only the lines
// after "Run output..." count when there is one: the solver's report before
// it has words of its own.
std::vector<std::vector<std::string>> linesOf(const std::string& out, const std::string& key) {
  std::vector<std::vector<std::string>> found;
  const std::string outputStart = "Run output...\n";
  const std::size_t at = out.rfind(outputStart);
  std::istringstream in(at == std::string::npos ? out : out.substr(at + outputStart.size()));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = wordsOf(line);
    if (!w.empty() && w[0] == key) found.push_back(std::move(w));
  }
  return found;
}

// The number after `key` on the one line that starts with it; NaN when
// there is no such line or no number.
double printedNumber(const std::string& out, const std::string& key, std::size_t position = 1) {
  const auto lines = linesOf(out, key);
  if (lines.size() != 1 || lines[0].size() <= position) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(lines[0][position].c_str(), &end);
  return *end == '\0' ? v : std::nan("");
}

long long toInt(const std::string& word) {
  std::size_t used = 0;
  const long long v = std::stoll(word, &used);
  if (used != word.size()) throw std::invalid_argument("not an integer: " + word);
  return v;
}

// The first word after `marker` in `words`, from `from` on.
std::size_t after(const std::vector<std::string>& words, const std::string& marker, std::size_t from = 0) {
  const auto it = std::find(words.begin() + static_cast<long>(from), words.end(), marker);
  if (it == words.end()) throw std::invalid_argument("no '" + marker + "' on the line");
  return static_cast<std::size_t>(it - words.begin()) + 1;
}

// ---- SVG ------------------------------------------------------------------

// Whether `text` is one well-formed XML element named svg in the SVG
// namespace (elements nested and closed, attributes quoted, no stray '<'
// or '&' in text), with the count of each element name in `counts`. The
// fault found, empty when none.
std::string checkSvg(const std::string& text, std::map<std::string, int>& counts) {
  std::vector<std::string> open;
  bool rootSeen = false;
  std::size_t p = 0;
  const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'; };
  while (p < text.size()) {
    if (text[p] != '<') {
      if (text[p] == '&') {
        const std::size_t semi = text.find(';', p);
        if (semi == std::string::npos || semi - p > 8) return "a bare '&' at offset " + std::to_string(p);
      } else if (open.empty() && !std::isspace(static_cast<unsigned char>(text[p]))) {
        return "text outside the root element at offset " + std::to_string(p);
      }
      ++p;
      continue;
    }
    if (text.compare(p, 4, "<!--") == 0 || text.compare(p, 2, "<?") == 0) {
      const std::size_t end = text.find(text[p + 1] == '!' ? "-->" : "?>", p);
      if (end == std::string::npos) return "an unterminated comment or declaration";
      p = end + 2;
      continue;
    }
    const bool closing = p + 1 < text.size() && text[p + 1] == '/';
    std::size_t q = p + (closing ? 2 : 1);
    const std::size_t nameStart = q;
    while (q < text.size() && isNameChar(text[q])) ++q;
    const std::string name = text.substr(nameStart, q - nameStart);
    if (name.empty()) return "a tag without a name at offset " + std::to_string(p);
    std::map<std::string, std::string> attributes;
    while (true) {
      while (q < text.size() && std::isspace(static_cast<unsigned char>(text[q]))) ++q;
      if (q >= text.size()) return "an unterminated tag <" + name;
      if (text[q] == '>' || text.compare(q, 2, "/>") == 0) break;
      if (closing) return "attributes in the closing tag </" + name;
      const std::size_t a = q;
      while (q < text.size() && isNameChar(text[q])) ++q;
      const std::string attribute = text.substr(a, q - a);
      if (attribute.empty() || q + 1 >= text.size() || text[q] != '=' || (text[q + 1] != '"' && text[q + 1] != '\'')) {
        return "a malformed attribute in <" + name + " at offset " + std::to_string(a);
      }
      const std::size_t valueEnd = text.find(text[q + 1], q + 2);
      if (valueEnd == std::string::npos) return "an unterminated attribute value in <" + name;
      const std::string value = text.substr(q + 2, valueEnd - q - 2);
      if (value.find('<') != std::string::npos) return "a '<' in an attribute value of <" + name;
      if (!attributes.emplace(attribute, value).second) return "attribute " + attribute + " twice in <" + name;
      q = valueEnd + 1;
    }
    const bool empty = text[q] == '/';
    p = q + (empty ? 2 : 1);
    if (closing) {
      if (open.empty() || open.back() != name) return "</" + name + "> closes no open <" + name + ">";
      open.pop_back();
      continue;
    }
    if (open.empty()) {
      if (rootSeen) return "a second root element <" + name + ">";
      if (name != "svg") return "the root element is <" + name + ">, not <svg>";
      if (attributes["xmlns"] != "http://www.w3.org/2000/svg") return "the root lacks the SVG namespace";
      rootSeen = true;
    }
    ++counts[name];
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) return "<" + open.back() + "> is never closed";
  if (!rootSeen) return "no element at all";
  return "";
}

// ---- the instances --------------------------------------------------------

// TSPLIB EUC_2D: the coordinates after NODE_COORD_SECTION.
std::vector<std::pair<double, double>> readTsp(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::pair<double, double>> cities;
  std::string word;
  while (in >> word && word != "NODE_COORD_SECTION") {
  }
  int id;
  double x, y;
  while (in >> id >> x >> y) cities.emplace_back(x, y);
  return cities;
}

long long euc2d(const std::pair<double, double>& a, const std::pair<double, double>& b) {
  return static_cast<long long>(std::floor(std::hypot(a.first - b.first, a.second - b.second) + 0.5));
}

struct Cvrp {
  int nodes = 0;
  long long capacity = 0;
  std::vector<std::vector<long long>> distance;
  std::vector<long long> demand;
};

// CVRPLIB with explicit LOWER_ROW distances; node 0 is the depot.
Cvrp readCvrp(const fs::path& path) {
  std::ifstream in(path);
  Cvrp c;
  std::string word;
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  for (std::size_t p = 0; p < words.size(); ++p) {
    const std::string& w = words[p];
    const auto valueAt = [&](std::size_t q) { return words[q] == ":" ? words[q + 1] : words[q]; };
    if (w.rfind("DIMENSION", 0) == 0) c.nodes = static_cast<int>(toInt(valueAt(p + 1)));
    if (w.rfind("CAPACITY", 0) == 0) c.capacity = toInt(valueAt(p + 1));
    if (w == "EDGE_WEIGHT_SECTION") {
      c.distance.assign(static_cast<std::size_t>(c.nodes), std::vector<long long>(static_cast<std::size_t>(c.nodes), 0));
      for (int i = 0; i < c.nodes; ++i) {
        for (int j = 0; j < i; ++j) {
          c.distance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = toInt(words[++p]);
          c.distance[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
              c.distance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
      }
    }
    if (w == "DEMAND_SECTION") {
      for (int i = 0; i < c.nodes; ++i) {
        c.demand.push_back(toInt(words[p + 2]));
        p += 2;
      }
    }
  }
  return c;
}

// OR-Library job shop: comment lines, "jobs machines", then per job its
// (machine, duration) pairs.
std::vector<std::vector<std::pair<int, long long>>> readJobShop(const fs::path& path) {
  std::ifstream in(path);
  std::string numbers;
  for (std::string line; std::getline(in, line);) {
    if (line.find('#') == std::string::npos) numbers += line + "\n";
  }
  std::istringstream n(numbers);
  int jobs = 0, machines = 0;
  n >> jobs >> machines;
  std::vector<std::vector<std::pair<int, long long>>> shop(static_cast<std::size_t>(jobs));
  for (auto& job : shop) {
    for (int k = 0; k < machines; ++k) {
      int m;
      long long d;
      n >> m >> d;
      job.emplace_back(m, d);
    }
  }
  return shop;
}

// The weights of problem `name` of an OR-Library bin-packing file.
std::vector<long long> readBinPacking(const fs::path& path, const std::string& name, long long& capacity) {
  std::ifstream in(path);
  int problems = 0;
  in >> problems;
  for (int p = 0; p < problems; ++p) {
    std::string problem;
    int count = 0, best = 0;
    in >> problem >> capacity >> count >> best;
    std::vector<long long> weights(static_cast<std::size_t>(count));
    for (long long& w : weights) in >> w;
    if (problem == name) return weights;
  }
  return {};
}

struct SetCover {
  std::vector<long long> cost;
  std::vector<std::vector<int>> members;
  int elements = 0;
};

SetCover readSetCover(const fs::path& path) {
  std::ifstream in(path);
  SetCover s;
  int candidates = 0;
  in >> s.elements >> candidates;
  for (int c = 0; c < candidates; ++c) {
    long long cost;
    int size;
    in >> cost >> size;
    std::vector<int> members(static_cast<std::size_t>(size));
    for (int& e : members) in >> e;
    s.cost.push_back(cost);
    s.members.push_back(members);
  }
  return s;
}

// The cheapest cover, by trying every family of candidates.
long long bruteForceCover(const SetCover& s) {
  const std::size_t n = s.cost.size();
  const std::uint64_t all = (std::uint64_t{1} << s.elements) - 1;
  std::vector<std::uint64_t> masks;
  for (const auto& m : s.members) {
    std::uint64_t bits = 0;
    for (const int e : m) bits |= std::uint64_t{1} << e;
    masks.push_back(bits);
  }
  long long best = -1;
  for (std::uint64_t family = 0; family < (std::uint64_t{1} << n); ++family) {
    std::uint64_t covered = 0;
    long long cost = 0;
    for (std::size_t c = 0; c < n; ++c) {
      if (family >> c & 1) {
        covered |= masks[c];
        cost += s.cost[c];
      }
    }
    if (covered == all && (best < 0 || cost < best)) best = cost;
  }
  return best;
}

double branin(double x1, double x2) {
  const double pi = std::acos(-1.0);
  const double b = 5.1 / (4 * pi * pi), c = 5 / pi, t = 1 / (8 * pi);
  return std::pow(x2 - b * x1 * x1 + c * x1 - 6, 2) + 10 * (1 - t) * std::cos(x1) + 10;
}

// ---- the checks of each example --------------------------------------------

// What a check is given: the run and its folder.
struct ExampleRun {
  Outcome outcome;
  fs::path directory;
};

// A check adds a failure for each fault of the run's output.
using Check = std::function<void(const ExampleRun&)>;

// The value `v` of a hard instance: a solution's value, at least the
// optimum and at most 10 % above it.
void expectWithinGap(double v, double optimum) {
  EXPECT_GE(v, optimum);
  EXPECT_LE(v, optimum * 1.10);
}

void expectSvg(const ExampleRun& run, const std::string& file, const std::map<std::string, int>& expected) {
  const fs::path path = run.directory / file;
  ASSERT_TRUE(fs::exists(path)) << path;
  std::map<std::string, int> counts;
  const std::string svg = readFile(path);
  ASSERT_EQ(checkSvg(svg, counts), "") << svg;
  for (const auto& [name, count] : expected) EXPECT_EQ(counts[name], count) << "<" << name << "> in\n" << svg;
}

void checkTsp(const ExampleRun& run) {
  const auto cities = readTsp(kData / "berlin52.tsp");
  ASSERT_EQ(cities.size(), 52u);
  const auto tours = linesOf(run.outcome.out, "tour");
  ASSERT_EQ(tours.size(), 1u);
  std::vector<int> tour;
  for (std::size_t k = 1; k < tours[0].size(); ++k) tour.push_back(static_cast<int>(toInt(tours[0][k])) - 1);
  std::vector<int> sorted = tour;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> everyCity(cities.size());
  for (std::size_t i = 0; i < everyCity.size(); ++i) everyCity[i] = static_cast<int>(i);
  ASSERT_EQ(sorted, everyCity) << "the tour is no permutation of the cities";
  long long length = 0;
  for (std::size_t k = 0; k < tour.size(); ++k) {
    length += euc2d(cities[static_cast<std::size_t>(tour[k])], cities[static_cast<std::size_t>(tour[(k + 1) % tour.size()])]);
  }
  EXPECT_EQ(printedNumber(run.outcome.out, "length"), static_cast<double>(length));
  expectWithinGap(static_cast<double>(length), 7542);
  expectSvg(run, "tour.svg", {{"circle", 52}, {"polygon", 1}});
}

void checkJobShop(const ExampleRun& run) {
  const auto shop = readJobShop(kData / "ft06.txt");
  ASSERT_EQ(shop.size(), 6u);
  // start and end of each job's operation on each machine
  std::map<std::pair<int, int>, std::pair<long long, long long>> placed;
  const auto machines = linesOf(run.outcome.out, "machine");
  ASSERT_EQ(machines.size(), 6u);
  for (const auto& w : machines) {
    const int m = static_cast<int>(toInt(w[1]));
    long long previousEnd = 0;
    std::size_t p = 2;
    int count = 0;
    for (; p + 3 < w.size(); p += 4) {
      ASSERT_EQ(w[p], "job");
      const int j = static_cast<int>(toInt(w[p + 1]));
      const long long s = toInt(w[p + 2]), e = toInt(w[p + 3]);
      EXPECT_GE(s, previousEnd) << "machine " << m << " runs two operations at once";
      previousEnd = e;
      placed[{j, m}] = {s, e};
      ++count;
    }
    EXPECT_EQ(p, w.size()) << "machine " << m << ": a partial operation at the end of the line";
    EXPECT_EQ(count, 6) << "machine " << m;
  }
  long long makespan = 0;
  for (std::size_t j = 0; j < shop.size(); ++j) {
    long long ready = 0;
    for (const auto& [m, duration] : shop[j]) {
      const auto it = placed.find({static_cast<int>(j), m});
      ASSERT_NE(it, placed.end()) << "job " << j << " on machine " << m;
      const auto [s, e] = it->second;
      EXPECT_EQ(e - s, duration) << "job " << j << " on machine " << m;
      EXPECT_GE(s, ready) << "job " << j << " starts on machine " << m << " before its previous operation ends";
      ready = e;
    }
    makespan = std::max(makespan, ready);
  }
  EXPECT_EQ(printedNumber(run.outcome.out, "makespan"), static_cast<double>(makespan));
  expectWithinGap(static_cast<double>(makespan), 55);
  expectSvg(run, "gantt.svg", {{"rect", 36}});
}

void checkCvrp(const ExampleRun& run) {
  const Cvrp c = readCvrp(kData / "E-n13-k4.vrp");
  ASSERT_EQ(c.nodes, 13);
  const auto trucks = linesOf(run.outcome.out, "truck");
  ASSERT_GE(trucks.size(), 1u);
  ASSERT_LE(trucks.size(), 4u);
  std::vector<int> visits(static_cast<std::size_t>(c.nodes), 0);
  long long total = 0;
  for (const auto& w : trucks) {
    // truck k load L distance D depot n1 ... depot
    const std::size_t first = after(w, "depot");
    std::vector<std::size_t> route = {0};
    for (std::size_t p = first; p < w.size() && w[p] != "depot"; ++p) {
      route.push_back(static_cast<std::size_t>(toInt(w[p]) - 1));
    }
    route.push_back(0);
    long long load = 0, distance = 0;
    for (std::size_t k = 1; k < route.size(); ++k) {
      distance += c.distance[route[k - 1]][route[k]];
      if (k + 1 < route.size()) {
        ASSERT_LT(route[k], visits.size());
        ++visits[route[k]];
        load += c.demand[route[k]];
      }
    }
    EXPECT_LE(load, c.capacity) << "truck " << w[1];
    EXPECT_EQ(toInt(w[after(w, "load")]), load) << "truck " << w[1];
    EXPECT_EQ(toInt(w[after(w, "distance")]), distance) << "truck " << w[1];
    total += distance;
  }
  for (std::size_t i = 1; i < visits.size(); ++i) EXPECT_EQ(visits[i], 1) << "visits of node " << i + 1;
  EXPECT_EQ(printedNumber(run.outcome.out, "distance"), static_cast<double>(total));
  expectWithinGap(static_cast<double>(total), 247);
  expectSvg(run, "routes.svg",
            {{"circle", 12}, {"rect", 1}, {"polyline", static_cast<int>(trucks.size())}});
}

// A Solomon-format file: per node (the depot first) x, y, demand, ready
// time, due date (latest start of service) and service time.
struct Vrptw {
  long long trucks = 0;
  long long capacity = 0;
  std::vector<std::array<long long, 6>> nodes;
};

Vrptw readVrptw(const fs::path& path) {
  std::ifstream in(path);
  Vrptw v;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = wordsOf(line);
    if (w.empty()) continue;
    if (w[0] == "NUMBER" || w[0] == "CUST") {
      section = w[0];
    } else if (section == "NUMBER") {
      v.trucks = toInt(w[0]);
      v.capacity = toInt(w[1]);
      section.clear();
    } else if (section == "CUST") {
      v.nodes.push_back({toInt(w[1]), toInt(w[2]), toInt(w[3]), toInt(w[4]), toInt(w[5]), toInt(w[6])});
    }
  }
  return v;
}

void checkVrptw(const ExampleRun& run) {
  const Vrptw v = readVrptw(kData / "vrptw25.txt");
  ASSERT_EQ(v.nodes.size(), 26u);
  const auto travel = [&v](std::size_t a, std::size_t b) {
    return std::llround(std::hypot(double(v.nodes[a][0] - v.nodes[b][0]), double(v.nodes[a][1] - v.nodes[b][1])));
  };
  const auto trucks = linesOf(run.outcome.out, "truck");
  ASSERT_GE(trucks.size(), 1u);
  ASSERT_LE(trucks.size(), static_cast<std::size_t>(v.trucks));
  std::vector<int> visits(v.nodes.size(), 0);
  long long total = 0;
  for (const auto& w : trucks) {
    // truck k load L distance D depot c@start ... depot, the time each
    // service starts recomputed: arrival, then wait for the ready time.
    long long load = 0, distance = 0, time = 0;
    std::size_t previous = 0;
    for (std::size_t p = after(w, "depot"); p < w.size() && w[p] != "depot"; ++p) {
      const std::size_t at = w[p].find('@');
      ASSERT_NE(at, std::string::npos) << w[p];
      const std::size_t c = static_cast<std::size_t>(toInt(w[p].substr(0, at)));
      ASSERT_GE(c, 1u);
      ASSERT_LT(c, v.nodes.size());
      ++visits[c];
      load += v.nodes[c][2];
      distance += travel(previous, c);
      const long long start = std::max(time + travel(previous, c), v.nodes[c][3]);
      EXPECT_EQ(toInt(w[p].substr(at + 1)), start) << "customer " << c;
      EXPECT_LE(start, v.nodes[c][4]) << "customer " << c << " served late";
      time = start + v.nodes[c][5];
      previous = c;
    }
    distance += travel(previous, 0);
    EXPECT_LE(time + travel(previous, 0), v.nodes[0][4]) << "truck " << w[1] << " back late";
    EXPECT_LE(load, v.capacity) << "truck " << w[1];
    EXPECT_EQ(toInt(w[after(w, "load")]), load) << "truck " << w[1];
    EXPECT_EQ(toInt(w[after(w, "distance")]), distance) << "truck " << w[1];
    total += distance;
  }
  for (std::size_t i = 1; i < visits.size(); ++i) EXPECT_EQ(visits[i], 1) << "visits of customer " << i;
  EXPECT_EQ(printedNumber(run.outcome.out, "distance"), static_cast<double>(total));
  // The optimum the solve proves on this instance.
  expectWithinGap(static_cast<double>(total), 636);
  expectSvg(run, "routes.svg", {{"circle", 25}, {"rect", 1}, {"polyline", static_cast<int>(trucks.size())}});
}

void checkSetCover(const ExampleRun& run) {
  const SetCover s = readSetCover(kData / "setcover.txt");
  const long long optimum = bruteForceCover(s);
  ASSERT_GT(optimum, 0);
  std::vector<bool> covered(static_cast<std::size_t>(s.elements), false);
  long long cost = 0;
  for (const auto& w : linesOf(run.outcome.out, "candidate")) {
    const std::size_t c = static_cast<std::size_t>(toInt(w[1]));
    ASSERT_LT(c, s.cost.size());
    cost += s.cost[c];
    for (const int e : s.members[c]) covered[static_cast<std::size_t>(e)] = true;
  }
  for (std::size_t e = 0; e < covered.size(); ++e) EXPECT_TRUE(covered[e]) << "element " << e << " is not covered";
  EXPECT_EQ(printedNumber(run.outcome.out, "cost"), static_cast<double>(cost));
  EXPECT_EQ(cost, optimum);
}

void checkBinPacking(const ExampleRun& run) {
  long long capacity = 0;
  const std::vector<long long> weights = readBinPacking(kData / "binpack1.txt", "u120_00", capacity);
  ASSERT_EQ(weights.size(), 120u);
  std::vector<int> packed(weights.size(), 0);
  const auto bins = linesOf(run.outcome.out, "bin");
  for (const auto& w : bins) {
    long long load = 0;
    for (std::size_t p = after(w, "weight") + 1; p < w.size(); ++p) {
      const std::size_t item = static_cast<std::size_t>(toInt(w[p]));
      ASSERT_LT(item, weights.size());
      ++packed[item];
      load += weights[item];
    }
    EXPECT_LE(load, capacity) << "bin " << w[1];
    EXPECT_EQ(toInt(w[after(w, "weight")]), load) << "bin " << w[1];
  }
  for (std::size_t i = 0; i < packed.size(); ++i) EXPECT_EQ(packed[i], 1) << "item " << i;
  EXPECT_EQ(printedNumber(run.outcome.out, "bins"), static_cast<double>(bins.size()));
  EXPECT_EQ(bins.size(), 48u);
}

void checkNonlinear(const ExampleRun& run) {
  std::vector<double> x;
  for (const char* name : {"x1", "x2", "x3", "x4"}) x.push_back(printedNumber(run.outcome.out, name));
  for (const double v : x) {
    EXPECT_GE(v, 1 - 1e-6);
    EXPECT_LE(v, 5 + 1e-6);
  }
  // The published point may be one the model's feasibility tolerance (a
  // relative 2e-6) accepts a little outside the rows, its objective a hair
  // below the optimum, as a point of the mixed-integer tree may be.
  EXPECT_GE(x[0] * x[1] * x[2] * x[3], 25 * (1 - 2e-6));
  EXPECT_NEAR(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3], 40, 40 * 2e-6);
  const double objective = printedNumber(run.outcome.out, "objective");
  EXPECT_NEAR(objective, x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2], 1e-9);
  EXPECT_LE(objective, 17.0140173 + 1e-6);
  EXPECT_GE(objective, 17.0140173 * (1 - 1e-4));
}

void checkBlackBox(const ExampleRun& run) {
  const double x1 = printedNumber(run.outcome.out, "point", 1);
  const double x2 = printedNumber(run.outcome.out, "point", 2);
  EXPECT_TRUE(x1 >= -5 && x1 <= 10 && x2 >= 0 && x2 <= 15) << x1 << " " << x2;
  const double value = printedNumber(run.outcome.out, "value");
  EXPECT_NEAR(value, branin(x1, x2), 1e-9);
  EXPECT_GE(value, 0.397887 - 1e-6);
  EXPECT_LE(value, 0.397887 * 1.01);
  EXPECT_LE(printedNumber(run.outcome.out, "evaluations"), 40);
}

void checkLpFile(const ExampleRun& run) {
  std::map<std::string, double> v;
  for (const char* name : {"chairs", "tables", "desks", "rent", "overtime"}) v[name] = printedNumber(run.outcome.out, name);
  for (const char* name : {"chairs", "tables", "desks", "rent"}) EXPECT_EQ(v[name], std::round(v[name])) << name;
  EXPECT_TRUE(v["rent"] == 0 || v["rent"] == 1);
  EXPECT_GE(v["overtime"], 0);
  EXPECT_LE(v["overtime"], 10);
  EXPECT_LE(v["desks"], 6);
  // The engine's comparisons allow a relative error of a few millionths.
  constexpr double kTolerance = 1e-4;
  EXPECT_LE(2 * v["chairs"] + 4 * v["tables"] + 3 * v["desks"] - v["overtime"], 40 + kTolerance);
  EXPECT_LE(3 * v["chairs"] + 2 * v["tables"] + 4 * v["desks"] - 20 * v["rent"], 30 + kTolerance);
  EXPECT_LE(4 * v["chairs"] + 6 * v["tables"] + 5 * v["desks"], 80 + kTolerance);
  const double profit = printedNumber(run.outcome.out, "objective", 2);
  EXPECT_NEAR(profit, 12 * v["chairs"] + 20 * v["tables"] + 18 * v["desks"] - 30 * v["rent"] - 2.5 * v["overtime"],
              1e-9);
  EXPECT_NEAR(profit, 231, 231 * 1e-5);
  EXPECT_EQ(linesOf(run.outcome.out, "status").at(0).at(1), "OPTIMAL");
}

struct ExampleCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program; data files from examples/data
  Check check;
};

std::ostream& operator<<(std::ostream& os, const ExampleCase& c) { return os << c.name; }

const ExampleCase kCases[] = {
    {"tsp", {"inFileName=@berlin52.tsp", "svgFileName=tour.svg", "vnTimeLimit=5"}, checkTsp},
    {"jobshop", {"inFileName=@ft06.txt", "svgFileName=gantt.svg", "vnTimeLimit=3"}, checkJobShop},
    {"cvrp", {"inFileName=@E-n13-k4.vrp", "svgFileName=routes.svg", "vnTimeLimit=3"}, checkCvrp},
    {"vrptw", {"inFileName=@vrptw25.txt", "svgFileName=routes.svg", "vnTimeLimit=5"}, checkVrptw},
    {"setcover", {"inFileName=@setcover.txt", "vnTimeLimit=3"}, checkSetCover},
    {"binpacking", {"inFileName=@binpack1.txt", "vnTimeLimit=10"}, checkBinPacking},
    {"nonlinear", {"vnTimeLimit=3"}, checkNonlinear},
    // The evaluation budget ends this one: a refit that falls back to least
    // squares is an inner solve of up to 5 s, so a time limit would cut the
    // search short on a slow machine.
    {"blackbox", {"vnTimeLimit=120"}, checkBlackBox},
    {"lpfile", {"inFileName=@production.lp", "timeLimit=5", "verbosity=0"}, checkLpFile},
};

class ExamplesTest : public ::testing::TestWithParam<ExampleCase> {
protected:
  void SetUp() override {
    // The process id keeps apart two runs of the suite at once.
    directory_ = fs::path(::testing::TempDir()) /
                 ("ExamplesTest_" + std::string(GetParam().name) + "_" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(directory_);
  }
  fs::path directory_;
};

// The example runs to its end, prints no error, and what it prints is a
// solution of its instance of the expected quality.
TEST_P(ExamplesTest, PrintsAGoodSolutionOfItsInstance) {
  const ExampleCase& c = GetParam();
  std::vector<std::string> arguments = {(kExamples / (std::string(c.name) + ".vnm")).string()};
  for (std::string a : c.arguments) {
    const std::size_t at = a.find('@');
    if (at != std::string::npos) a = a.substr(0, at) + (kData / a.substr(at + 1)).string();
    arguments.push_back(a);
  }
  ExampleRun run{runVnrun(directory_, arguments), directory_};
  ASSERT_EQ(run.outcome.status, 0) << "stdout:\n" << run.outcome.out << "stderr:\n" << run.outcome.err;
  EXPECT_EQ(run.outcome.err, "");
  c.check(run);
  if (HasFailure()) std::cerr << "output of " << c.name << ":\n" << run.outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExampleCase>& info) { return std::string(info.param.name); });

// scripts/run-example.sh runs every program of examples/ by its name: asked
// for a name it does not know, it lists the names it knows (and stops before
// building anything).
TEST(ExampleScriptTest, KnowsEveryExampleProgram) {
  const fs::path directory = fs::path(::testing::TempDir()) / ("ExampleScriptTest_" + std::to_string(::getpid()));
  fs::create_directories(directory);
  const fs::path errPath = directory / "script.err";
  const std::string command = "bash '" + (kExamples.parent_path() / "scripts" / "run-example.sh").string() +
                              "' no-such-example 2>'" + errPath.string() + "' >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string err = readFile(errPath);
  const std::string lead = "the examples are: ";
  const std::size_t at = err.find(lead);
  ASSERT_NE(at, std::string::npos) << err;
  std::set<std::string> known;
  std::istringstream names(err.substr(at + lead.size()));
  for (std::string n; names >> n;) known.insert(n);
  for (const fs::directory_entry& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".vnm") continue;
    EXPECT_TRUE(known.count(e.path().stem().string())) << e.path().stem() << " is not run by the script: " << err;
  }
  fs::remove_all(directory);
}

}  // namespace examples_test
}  // namespace vorlan::test
