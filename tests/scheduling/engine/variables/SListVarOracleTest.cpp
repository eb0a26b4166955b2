// Random request sequences on a list variable, with save and restore, against
// a plain model of the list: the head as a vector, one block tag per element,
// the flags, and the chains as vectors. Block order inside the candidates and
// the rest is not modelled (it carries no meaning); the plain model finds
// the place of an unranked element by its tag alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan::slistoracle {

// Doubles as the predecessor of the first place: last() gives it for an empty head, and after()
// maps it to position 0.
constexpr std::uint32_t kNone = kSListNoElement;
// The values are compared as numbers with the variable's blockOf(), so they must stay in step with
// its block numbering. kR holds elements barred from the next place only; an append turns them
// back into kC. kA holds the excluded ones.
enum Tag : int { kH = 0, kC = 1, kR = 2, kA = 3 };

// Elements that must directly follow one another, so they are in the list together or out of it
// together. A set absent flag means the successions contradict each other and no element of the
// chain can be in the list.
struct Chain {
  std::vector<std::uint32_t> elems;
  bool absent = false;
};

struct State {
  std::vector<std::uint32_t> head;
  std::vector<int> tag;
  std::vector<bool> req, exc;
  int reqCount = 0;
  std::vector<Chain> chains;
};

// A recorded request. Kind 0 appends e, 2 removes it from the candidates, 3 excludes it, 4
// requires it, and 5 makes o its successor. For kinds 0 and 2, o is the predecessor the request
// refers to; kinds 3 and 4 ignore it when applied.
struct Change {
  int kind;
  std::uint32_t e, o;
};

// Takes the vector by value, so sorting leaves the caller's delta alone. Sorting is for deltas
// whose order is not to be compared.
std::string listOracleJoin(std::vector<std::uint32_t> v, bool sorted) {
  if (sorted) std::sort(v.begin(), v.end());
  std::string s;
  for (auto x : v) s += std::to_string(x) + ",";
  return s;
}

class Plain {
 public:
  explicit Plain(std::uint32_t n) : n_(n) {
    cur.tag.assign(n, kC);
    cur.req.assign(n, false);
    cur.exc.assign(n, false);
    // A restore before the first save then returns to the initial state.
    saved = cur;
  }

  State cur, saved;
  std::vector<Change> pending;
  bool conflict = false;
  std::vector<std::string> log;

  // --- helpers
  bool ranked(std::uint32_t e) const { return cur.tag[e] == kH; }
  std::uint32_t last() const { return cur.head.empty() ? kNone : cur.head.back(); }
  // An unranked e yields the head's size, which looks like a real position, so callers test
  // ranked() first.
  std::uint32_t pos(std::uint32_t e) const {
    return static_cast<std::uint32_t>(std::find(cur.head.begin(), cur.head.end(), e) - cur.head.begin());
  }
  // Position right after p; an unranked p lies beyond every ranked element.
  std::uint32_t after(std::uint32_t p) const {
    if (p == kNone) return 0;
    // With head [3, 1], after(3) is 1 and after(1) is 2. The value n_ + 1 exceeds every position,
    // so for an unranked p the test pos(e) <= after(p) holds for each ranked e and an equality
    // test fails.
    return ranked(p) ? pos(p) + 1 : n_ + 1;
  }
  // Emptied chains match nothing, so an element of a dissolved chain counts as free (-1).
  int chainOf(std::uint32_t e) const {
    for (std::size_t c = 0; c < cur.chains.size(); ++c) {
      for (auto x : cur.chains[c].elems)
        if (x == e) return static_cast<int>(c);
    }
    return -1;
  }
  int chainPos(std::uint32_t e) const {
    const int c = chainOf(e);
    if (c < 0) return -1;
    const auto& el = cur.chains[static_cast<std::size_t>(c)].elems;
    return static_cast<int>(std::find(el.begin(), el.end(), e) - el.begin());
  }
  // The flag lasts until restore(). The counter keeps growing, which lets propagateChains() tell a
  // failure of its own from one raised before it started.
  void fail() {
    conflict = true;
    ++conflicts_;
  }
  int candidateCount() const { return static_cast<int>(std::count(cur.tag.begin(), cur.tag.end(), kC)); }

  // --- requests
  void rec(int kind, std::uint32_t e, std::uint32_t o) { pending.push_back({kind, e, o}); }
  void appendHead(std::uint32_t e) {
    if (cur.tag[e] != kC) return fail();
    // The current last element is stored with the request, so applyAppend() can tell whether the
    // head has grown since.
    rec(0, e, last());
  }
  void appendSeq(const std::vector<std::uint32_t>& v) {
    if (cur.tag[v[0]] != kC) return fail();
    rec(0, v[0], last());
    // Each later element names the one before it as predecessor, so only the first is checked
    // against the present state. For {2, 2} the first change ranks 2, and the second finds it no
    // longer a candidate and conflicts.
    for (std::size_t i = 1; i < v.size(); ++i) rec(0, v[i], v[i - 1]);
  }
  void removeCandidate(std::uint32_t e) {
    if (cur.exc[e] || cur.tag[e] == kR) return;
    if (ranked(e)) return fail();
    rec(2, e, last());
  }
  // Bars e from the place right after p. It acts on the candidates if p is last and is recorded if
  // p is unranked. If p is ranked earlier, that place is already filled and the head alone
  // decides: with head [0, 1, 2] and p = 0, e = 1 conflicts (1 <= 1) and e = 2 does not (2 > 1).
  void removeCandidateAfter(std::uint32_t e, std::uint32_t p) {
    if (cur.exc[e]) return;
    if (p == last()) return removeCandidate(e);
    if (p != kNone && !ranked(p)) {
      if (ranked(e)) return fail();
      return rec(2, e, p);
    }
    if (ranked(e) && pos(e) <= after(p)) fail();
  }
  void require(std::uint32_t e) {
    if (cur.req[e]) return;
    if (cur.exc[e]) return fail();
    rec(4, e, last());
  }
  void exclude(std::uint32_t e) {
    if (cur.exc[e]) return;
    if (cur.req[e]) return fail();
    rec(3, e, last());
  }
  bool isSucc(std::uint32_t a, std::uint32_t b) const {
    if (ranked(a) && ranked(b) && pos(b) == pos(a) + 1) return true;
    const int ca = chainOf(a);
    return ca >= 0 && ca == chainOf(b) && chainPos(b) == chainPos(a) + 1;
  }
  // Tells whether b can still come right after a, first by where both stand and then by their
  // chains: a must end its chain and b must start its own, unless the two are already neighbours
  // in one chain.
  bool canSucc(std::uint32_t a, std::uint32_t b) const {
    bool ok = false;
    if (ranked(b)) {
      ok = ranked(a) && pos(b) == pos(a) + 1;
    } else if (!ranked(a)) {
      // With both unranked, being in the rest is no obstacle, because that bars an element from
      // the next place only.
      ok = !cur.exc[a] && !cur.exc[b];
    } else {
      // A ranked a that is not last already has another successor, and b must be allowed at the
      // very next place.
      ok = a == last() && cur.tag[b] == kC;
    }
    if (!ok) return false;
    const int ca = chainOf(a), cb = chainOf(b);
    if (ca >= 0 && ca == cb) return chainPos(b) == chainPos(a) + 1;
    const bool aEnds = ca < 0 || chainPos(a) + 1 == static_cast<int>(cur.chains[static_cast<std::size_t>(ca)].elems.size());
    return aEnds && (cb < 0 || chainPos(b) == 0);
  }
  // Leaving both elements out also satisfies the request. So an impossible succession is a
  // conflict at once only if one of them is required; otherwise it is recorded, and propagation
  // settles the chain.
  void requireOrder(std::uint32_t a, std::uint32_t b) {
    if (isSucc(a, b) || (cur.exc[a] && cur.exc[b])) return;
    if ((cur.req[a] || cur.req[b]) && !canSucc(a, b)) return fail();
    rec(5, a, b);
  }

  // --- apply level
  std::vector<std::uint32_t> hD, rD, xD, nD;
  bool changed = false;

  void requireNow(std::uint32_t e) {
    if (cur.exc[e]) return fail();
    if (cur.req[e]) return;
    cur.req[e] = true;
    ++cur.reqCount;
    rD.push_back(e);
    changed = true;
  }
  // Needs no test for ranked elements: applyAppend() makes each one required, so the first line
  // turns excluding it into a conflict.
  void excludeNow(std::uint32_t e) {
    if (cur.req[e]) return fail();
    if (cur.exc[e]) return;
    cur.tag[e] = kA;
    cur.exc[e] = true;
    xD.push_back(e);
    changed = true;
  }
  // Empties the chain but keeps its slot, because nD and the comparison with the variable refer to
  // chains by index. Slots disappear only in compact().
  void dissolve(std::size_t c) {
    cur.chains[c].elems.clear();
    cur.chains[c].absent = false;
  }
  // Draws conclusions from the number of candidates left for the next place. They are recorded as
  // requests, so they take effect when the pending changes are next worked through.
  void checkCandidates() {
    const int k = candidateCount();
    if (k == 1) {
      std::uint32_t c = 0;
      while (cur.tag[c] != kC) ++c;
      // Each ranked element is required, so a head shorter than reqCount means a required element
      // is still waiting and the list must go on. With head [2], 0 required but in the rest, and 1
      // the only candidate, 1 < 2 forces 1 to be ranked.
      if (cur.req[c] || static_cast<int>(cur.head.size()) < cur.reqCount) appendHead(c);
    } else if (k == 0) {
      // Nothing can take the next place, so the list ends here and the rest can no longer enter; a
      // required element among them makes exclude() fail.
      for (std::uint32_t e = 0; e < n_; ++e)
        if (cur.tag[e] == kR) exclude(e);
    }
  }
  void applyAppend(std::uint32_t e, std::uint32_t p) {
    // The head has moved on since the request. It still holds if e sits right after p, for
    // instance when the same append was recorded twice.
    if (p != last()) {
      if (!(ranked(e) && pos(e) == after(p))) fail();
      return;
    }
    if (cur.tag[e] != kC) return fail();
    cur.tag[e] = kH;
    cur.head.push_back(e);
    hD.push_back(e);
    for (auto& t : cur.tag)
      if (t == kR) t = kC;
    changed = true;
    // Must come before checkCandidates(), which compares the head's size with reqCount. If e
    // becomes the first ranked element while another is required, the count has to be 2 by then
    // for 1 < 2 to hold.
    requireNow(e);
    checkCandidates();
  }
  void applyRemove(std::uint32_t e, std::uint32_t p) {
    // p is no longer last, or not yet ranked, so the candidates stay as they are and only a
    // contradiction with the head counts.
    if (p != last()) {
      if (ranked(e) && pos(e) <= after(p)) fail();
      return;
    }
    if (cur.tag[e] != kC) return;
    cur.tag[e] = kR;
    changed = true;
    checkCandidates();
  }
  // Joins a and b in one chain and returns its index for nD. Contradictions only set the absent
  // flag here; propagateChains() then excludes the elements, or conflicts if one is required.
  std::uint32_t addSucc(std::uint32_t a, std::uint32_t b) {
    auto& ch = cur.chains;
    const int ca = chainOf(a), cb = chainOf(b);
    // An element cannot follow itself, so its whole chain has to stay out, or a new chain of one
    // is made for it.
    if (a == b) {
      std::size_t c = ca >= 0 ? static_cast<std::size_t>(ca) : ch.size();
      if (ca < 0) ch.push_back({{a}, false});
      ch[c].absent = true;
      return static_cast<std::uint32_t>(c);
    }
    if (ca >= 0 && ca == cb) {
      if (chainPos(b) != chainPos(a) + 1) ch[static_cast<std::size_t>(ca)].absent = true;
      return static_cast<std::uint32_t>(ca);
    }
    // a already has another successor, or b another predecessor. The chains are still joined, so
    // that all their elements leave together: chain [0, 1] with 2 requested after 0 becomes [0, 1,
    // 2], marked absent.
    bool bad = (ca >= 0 && chainPos(a) + 1 != static_cast<int>(ch[static_cast<std::size_t>(ca)].elems.size())) ||
               (cb >= 0 && chainPos(b) != 0);
    std::size_t r = 0;
    if (ca >= 0 && cb >= 0) {
      r = static_cast<std::size_t>(ca);
      auto& from = ch[static_cast<std::size_t>(cb)];
      ch[r].elems.insert(ch[r].elems.end(), from.elems.begin(), from.elems.end());
      bad = bad || from.absent;
      // The elements now belong to the chain of a. The old slot is left empty, and
      // propagateChains() drops it if it is listed in nD.
      from.elems.clear();
      from.absent = false;
    } else if (cb >= 0) {
      r = static_cast<std::size_t>(cb);
      ch[r].elems.insert(ch[r].elems.begin(), a);
    } else if (ca >= 0) {
      r = static_cast<std::size_t>(ca);
      ch[r].elems.push_back(b);
    } else {
      r = ch.size();
      ch.push_back({{a, b}, false});
    }
    if (bad) ch[r].absent = true;
    return static_cast<std::uint32_t>(r);
  }
  void applyPending() {
    // Applying a change can record further ones, which this same loop picks up because the size is
    // read again each time. For the same reason the change is copied: a push_back may move the
    // vector's storage.
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const Change c = pending[i];
      if (c.kind == 0) {
        applyAppend(c.e, c.o);
      } else if (c.kind == 2) {
        applyRemove(c.e, c.o);
      } else if (c.kind == 3 || c.kind == 4) {
        const bool ex = c.kind == 3;
        if (ex ? cur.exc[c.e] : cur.req[c.e]) continue;
        if (ex ? cur.req[c.e] : cur.exc[c.e]) {
          fail();
          continue;
        }
        // Members of a chain share their presence, so the change goes to all of them. An excluded
        // chain has nothing left to say and is dissolved; a required one still fixes the order.
        const int k = chainOf(c.e);
        if (k >= 0) {
          const auto el = cur.chains[static_cast<std::size_t>(k)].elems;
          for (auto x : el) ex ? excludeNow(x) : requireNow(x);
          if (ex) dissolve(static_cast<std::size_t>(k));
        } else {
          ex ? excludeNow(c.e) : requireNow(c.e);
        }
        checkCandidates();
      } else {
        // Only the chain structure changes here. Its consequences wait for propagateChains(),
        // which sees the chains after all pending changes are merged.
        nD.push_back(addSucc(c.e, c.o));
      }
    }
    pending.clear();
  }
  // Settles each chain touched in this pass. Chains that are emptied, absent or ranked leave nD,
  // and the others stay in it to be reported.
  void propagateChains() {
    const int before = conflicts_;
    auto bad = [&] { return conflicts_ != before; };
    std::vector<std::uint32_t> u;
    for (auto c : nD)
      if (std::find(u.begin(), u.end(), c) == u.end()) u.push_back(c);
    nD = u;
    std::size_t s = 0;
    // The last entry takes the freed place and s does not advance, so that entry is looked at
    // next. The resulting order shows in the log: dropping 4 from [4, 7, 9] leaves [9, 7].
    auto drop = [&] {
      nD[s] = nD.back();
      nD.pop_back();
    };
    while (s < nD.size()) {
      const std::size_t c = nD[s];
      const auto el = cur.chains[c].elems;
      if (el.empty()) {
        drop();
        continue;
      }
      if (cur.chains[c].absent) {
        for (auto x : el) excludeNow(x);
        dissolve(c);
        if (bad()) return;
        drop();
        continue;
      }
      std::size_t firstRanked = el.size();
      for (std::size_t j = 0; j < el.size(); ++j)
        if (ranked(el[j])) {
          firstRanked = j;
          break;
        }
      if (firstRanked < el.size()) {
        // An unranked element ahead of a ranked one could no longer be placed before it, since the
        // head grows only at its end.
        if (firstRanked != 0) return fail();
        const std::uint32_t p0 = pos(el[0]);
        for (std::size_t j = 1; j < el.size(); ++j) {
          if (ranked(el[j])) {
            if (pos(el[j]) != p0 + j) return fail();
          } else {
            // The chain goes on from the end of the head. With head [3, 0] and chain [0, 1, 2], p0
            // is 1, then 1 is ranked at position 2 and 2 at position 3. If something else already
            // follows el[j - 1], the chain is broken.
            if (el[j - 1] != last()) return fail();
            applyAppend(el[j], last());
            if (bad()) return;
          }
        }
        dissolve(c);
        drop();
        continue;
      }
      std::size_t d = 0;
      while (d < el.size() && !cur.exc[el[d]] && !cur.req[el[d]]) ++d;
      // The first decided element fixes the whole chain. If it is excluded, a required element
      // further on makes excludeNow() fail; if it is required, the loop below fails on an excluded
      // one.
      if (d < el.size() && cur.exc[el[d]]) {
        for (auto x : el) excludeNow(x);
        dissolve(c);
        if (bad()) return;
        ++s;
        continue;
      }
      if (d < el.size()) {
        for (auto x : el) {
          if (cur.exc[x]) return fail();
          if (!cur.req[x]) requireNow(x);
        }
      }
      // No element of the chain is ranked here, so only its first can take the next place; the
      // others have to wait for their predecessor.
      for (std::size_t j = 1; j < el.size(); ++j) {
        applyRemove(el[j], last());
        if (bad()) return;
      }
      ++s;
    }
    checkCandidates();
  }
  // Matches the elements ranked in this pass with the chains they belong to. A chain must be
  // entered at its first element and followed without a gap.
  void checkHeadChains() {
    std::size_t i = 0;
    while (i < hD.size()) {
      const int k = chainOf(hD[i]);
      if (k < 0) {
        ++i;
        continue;
      }
      const auto el = cur.chains[static_cast<std::size_t>(k)].elems;
      if (el[0] != hD[i]) return fail();
      for (std::size_t j = 1; j < el.size(); ++j) {
        if (++i >= hD.size()) {
          // The head ended inside the chain, so the remainder is requested. With hD [4] and chain
          // [4, 5, 6], 5 and 6 are recorded and ranked in the next pass.
          appendSeq(std::vector<std::uint32_t>(el.begin() + static_cast<std::ptrdiff_t>(j), el.end()));
          break;
        }
        if (hD[i] != el[j]) return fail();
      }
      dissolve(static_cast<std::size_t>(k));
    }
    // An append makes the whole rest candidates again, including inner elements of chains not yet
    // started, so these are removed once more.
    for (std::size_t c = 0; c < cur.chains.size(); ++c) {
      const auto el = cur.chains[c].elems;
      for (std::size_t j = 1; j < el.size(); ++j) applyRemove(el[j], last());
    }
  }
  // One pass: direct changes first, then the chains, then the log. The entries are written in the
  // order presence, head, next, change, which has to match the calls of the variable's listeners,
  // and a pass that conflicts logs nothing.
  void notify() {
    applyPending();
    if (!cur.chains.empty()) {
      if (!nD.empty()) propagateChains();
      if (!hD.empty()) checkHeadChains();
    }
    if (!conflict) {
      if (!rD.empty() || !xD.empty()) log.push_back("P " + listOracleJoin(rD, true) + " / " + listOracleJoin(xD, true));
      if (!hD.empty()) log.push_back("H " + listOracleJoin(hD, false));
      if (!nD.empty()) log.push_back("N " + listOracleJoin(nD, false));
      if (changed) log.push_back("C");
    }
    // Cleared after a conflict too, since restore() does not touch the deltas and they would leak
    // into the next pass.
    hD.clear();
    rD.clear();
    xD.clear();
    nD.clear();
    changed = false;
  }
  void run() {
    while (!conflict && !pending.empty()) notify();
  }
  // Fills each hole with the last chain. The index stays put after a move because the moved chain
  // may be empty as well: slots [A, empty, B, empty] first become [A, empty, B] and then [A, B].
  static void compact(State& s) {
    for (std::size_t c = 0; c < s.chains.size();) {
      if (!s.chains[c].elems.empty()) {
        ++c;
        continue;
      }
      s.chains[c] = s.chains.back();
      s.chains.pop_back();
    }
  }
  // Only the copy is compacted. The current state keeps its empty slots, so chain indices change
  // at restore() and not at save().
  void save() {
    saved = cur;
    compact(saved);
  }
  void restore() {
    cur = saved;
    compact(cur);
    // A conflict stops run() with changes possibly still queued; they belong to the abandoned
    // state.
    pending.clear();
    conflict = false;
  }

 private:
  std::uint32_t n_;
  int conflicts_ = 0;
};

// Differences between the variable and the plain model, empty when equal.
std::string listOracleCompare(const SListVar& v, const Plain& p) {
  std::ostringstream out;
  const SListDomain& d = v.domain;
  const std::uint32_t n = d.size();
  for (std::uint32_t i = 0; i < n; ++i) {
    // Checks that the element order and the position table are inverse to each other.
    if (d.elementAt(d.position(i)) != i) out << "position of " << i << " broken; ";
  }
  std::vector<std::uint32_t> head;
  for (std::uint32_t i = 0; i < d.headSize(); ++i) head.push_back(d.elementAt(i));
  if (head != p.cur.head) out << "head " << listOracleJoin(head, false) << " vs " << listOracleJoin(p.cur.head, false) << "; ";
  for (std::uint32_t e = 0; e < n; ++e) {
    if (static_cast<int>(d.blockOf(e)) != p.cur.tag[e]) out << "block of " << e << "; ";
    if (d.isRequired(e) != p.cur.req[e]) out << "required " << e << "; ";
    if (d.isExcluded(e) != p.cur.exc[e]) out << "excluded " << e << "; ";
  }
  if (d.requiredCount != p.cur.reqCount) out << "requiredCount; ";
  const auto& ch = d.chains.chains;
  // Empty slots count too, so both sides must merge into, dissolve and compact the same slots.
  if (ch.size() != p.cur.chains.size()) {
    out << "chain records " << ch.size() << " vs " << p.cur.chains.size() << "; ";
  } else {
    for (std::size_t c = 0; c < ch.size(); ++c) {
      if (ch[c].elements != p.cur.chains[c].elems || (ch[c].absent != 0) != p.cur.chains[c].absent) {
        out << "chain " << c << "; ";
      }
      for (std::size_t j = 0; j < ch[c].elements.size(); ++j) {
        const std::uint32_t e = ch[c].elements[j];
        // The variable looks up chain and position through a locator per element, which every
        // merge, dissolve and compaction has to keep current.
        if (d.chains.chainOf(e) != static_cast<int>(c) || d.chains.positionOf(e) != static_cast<int>(j)) {
          out << "locator of " << e << "; ";
        }
      }
    }
  }
  return out.str();
}

struct Fixture {
  SModel model;
  SListVar* var = nullptr;
  std::vector<std::string> log;
};

// The listeners write the log in the format of Plain::notify(). They hold a reference to the
// fixture's log, so the fixture must stay in place while its model can still call them.
void listOracleSubscribe(Fixture& f) {
  SListVar* v = f.var;
  auto& log = f.log;
  v->presenceListeners.push_back(stest::makeListener(f.model, [v, &log] {
    log.push_back("P " + listOracleJoin(v->requiredDelta, true) + " / " + listOracleJoin(v->excludedDelta, true));
    return false;
  }));
  v->headListeners.push_back(stest::makeListener(f.model, [v, &log] {
    log.push_back("H " + listOracleJoin(v->headDelta, false));
    return false;
  }));
  v->nextListeners.push_back(stest::makeListener(f.model, [v, &log] {
    log.push_back("N " + listOracleJoin(v->nextDelta, false));
    return false;
  }));
  v->changeListeners.push_back(stest::makeListener(f.model, [&log] {
    log.push_back("C");
    return false;
  }));
}

TEST(SListVarOracle, RandomRequestsWithSaveRestoreMatchThePlainModel) {
  // The fixed seed makes a failing trace repeatable.
  std::mt19937 rng(20261229);
  int conflictsSeen = 0, chainsSeen = 0, headsSeen = 0;
  for (int instance = 0; instance < 400; ++instance) {
    const auto n = static_cast<std::uint32_t>(2 + rng() % 6);
    Fixture f;
    f.var = f.model.createListVar(n);
    listOracleSubscribe(f);
    stest::openForPropagation(f.model);
    Plain p(n);
    std::ostringstream trace;
    trace << "n=" << n << ":";
    for (int step = 0; step < 40; ++step) {
      const int what = static_cast<int>(rng() % 100);
      if (what < 6) {
        trace << " save";
        if (f.model.conflict == nullptr) {
          f.var->save();
          p.save();
        }
      } else if (what < 14 || f.model.conflict != nullptr) {
        trace << " restore";
        f.var->restore();
        // The conflict and the queues belong to the model, so they are reset here separately from
        // the variable.
        f.model.conflict = nullptr;
        f.model.clearQueues();
        p.restore();
      } else {
        // About a third of the steps record one to three requests while propagation is suspended.
        // Each is then checked against the state before the batch, and the plain model likewise
        // runs only once at the end.
        const bool batch = rng() % 3 == 0;
        const int count = batch ? 1 + static_cast<int>(rng() % 3) : 1;
        if (batch) {
          f.model.setFlag(SModel::kSuspended);
          trace << " {";
        }
        for (int r = 0; r < count; ++r) {
          const auto a = static_cast<std::uint32_t>(rng() % n);
          const auto b = static_cast<std::uint32_t>(rng() % n);
          switch (rng() % 8) {
            case 0:
            case 1:
              trace << " app" << a;
              f.var->appendHead(a);
              p.appendHead(a);
              break;
            case 2:
              trace << " seq" << a << "," << b;
              // a and b may be equal, which tests a sequence that contradicts itself.
              f.var->appendHeadSequence({a, b});
              p.appendSeq({a, b});
              break;
            case 3:
              trace << " rem" << a;
              f.var->removeCandidate(a);
              p.removeCandidate(a);
              break;
            case 4: {
              const std::uint32_t q = rng() % 4 == 0 ? kNone : b;
              trace << " remAfter" << a << "," << static_cast<std::int64_t>(q == kNone ? -1 : q);
              f.var->removeCandidateAfter(a, q);
              p.removeCandidateAfter(a, q);
              break;
            }
            case 5:
              trace << " req" << a;
              f.var->require(a);
              p.require(a);
              break;
            case 6:
              trace << " exc" << a;
              f.var->exclude(a);
              p.exclude(a);
              break;
            default:
              trace << " ord" << a << "," << b;
              f.var->requireOrder(a, b);
              p.requireOrder(a, b);
              break;
          }
          if (!batch) p.run();
        }
        if (batch) {
          trace << " }";
          f.model.clearFlag(SModel::kSuspended);
          f.model.propagate();
          p.run();
        }
      }
      const bool realConflict = f.model.conflict != nullptr;
      ASSERT_EQ(realConflict, p.conflict) << trace.str();
      ASSERT_EQ(realConflict, f.var->isFailed()) << trace.str();
      conflictsSeen += realConflict ? 1 : 0;
      chainsSeen += f.var->domain.chains.hasChains() ? 1 : 0;
      headsSeen += f.var->domain.headSize() > 1 ? 1 : 0;
      // After a conflict the two sides may have stopped at different points, so their states are
      // compared only without one.
      if (!realConflict) {
        ASSERT_EQ(listOracleCompare(*f.var, p), "") << trace.str();
        ASSERT_TRUE(f.var->pending.empty()) << trace.str();
      }
      // The logs grow over the whole instance, so this also checks that a conflicting step
      // reported the same passes before it failed.
      ASSERT_EQ(f.log, p.log) << trace.str();
    }
  }
  // The sequences reach the interesting states.
  EXPECT_GT(conflictsSeen, 100);
  // Counted per step. If the random mix changes and chains or longer heads become rare, these
  // bounds fail instead of letting the test pass on trivial states.
  EXPECT_GT(chainsSeen, 100);
  EXPECT_GT(headsSeen, 100);
}

}  // namespace vorlan::slistoracle
