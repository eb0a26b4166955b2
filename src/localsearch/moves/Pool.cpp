/*
 * Owns the elements and derives from their rates a flat list of pointers for weighted random
 * choice. The rates live in each element's statistics, so the list is a snapshot that must be
 * rebuilt after they change. The reporting functions either print the current period as a table,
 * add up counts since the search started, or publish getters that read the live records on demand.
 */
#include "localsearch/moves/Pool.h"

#include <cstdint>
#include <functional>
#include <iomanip>
#include <ostream>
#include <string>

#include "core/Errors.h"
#include "localsearch/moves/MoveStatistics.h"
#include "solver/attributes/BFunctionalAttributes.h"

namespace vorlan {

namespace {

std::uint64_t sumCounter(const std::vector<std::unique_ptr<PoolElement>>& elements,
                         RelaxedCounter MoveCounters::*field) {
  std::uint64_t sum = 0;
  // Each element's count is consistent in itself, but the elements are read one after another.
  // While the search runs, the sum is therefore not a snapshot of a single moment.
  for (const auto& element : elements) sum += element->statistics().sinceStart(field);
  return sum;
}

}  // namespace

Pool::~Pool() = default;

void Pool::add(std::unique_ptr<PoolElement> element) {
  elements_.push_back(std::move(element));
  // An old list would silently leave the new element out of the draws.
  drawList_.clear();
}

PoolElement& Pool::at(std::size_t index) const {
  if (index >= elements_.size()) {
    throw KernelError("The asked element (idx " + std::to_string(index) + ") is not in the pool");
  }
  return *elements_[index];
}

void Pool::rebuildDrawList() {
  drawList_.clear();
  for (const auto& element : elements_) {
    // Rates of 2, 0 and 3 give five entries: the first element twice, the third three times. The
    // second gets no entry and cannot be drawn.
    drawList_.insert(drawList_.end(), element->statistics().rate, element.get());
  }
}

void Pool::resetPeriods() {
  for (const auto& element : elements_) element->resetPeriod();
  // Closing the periods put the rates back to their initial values, so the old list no longer
  // matches them.
  rebuildDrawList();
}

void Pool::printStatistics(std::ostream& os) const {
  os << "  " << std::left << std::setw(30) << "Move stats" << std::right;
  for (const char* title : {"moves", "accepted", "improved", "infeas", "ratio", "bonus", "score"}) {
    os << ' ' << std::setw(10) << title;
  }
  os << ' ' << std::setw(8) << "rate" << '\n';
  for (const auto& element : elements_) {
    const MoveStatistics& s = element->statistics();
    // Elements that share their name show what tells them apart.
    const std::string tag = element->tableTag();
    // Name and tag are joined before printing because setw applies to the next output only. A
    // longer text is not cut and shifts its row.
    os << "  " << std::left << std::setw(30) << (tag.empty() ? element->name() : element->name() + " " + tag)
       << std::right;
    os << ' ' << std::setw(10) << s.period.attempts << ' ' << std::setw(10) << s.period.accepted << ' '
       << std::setw(10) << s.period.improved << ' ' << std::setw(10) << s.period.infeasible;
    os << ' ' << std::setw(10) << element->ratio() << ' ' << std::setw(10) << element->bonus() << ' '
       << std::setw(10) << s.score * 100;
    os << ' ' << std::setw(8) << s.rate << '\n';
  }
}

std::uint64_t Pool::totalAttempts() const {
  return sumCounter(elements_, &MoveCounters::attempts);
}
std::uint64_t Pool::totalAccepted() const {
  return sumCounter(elements_, &MoveCounters::accepted);
}
std::uint64_t Pool::totalImproved() const {
  return sumCounter(elements_, &MoveCounters::improved);
}
std::uint64_t Pool::totalRejected() const {
  return sumCounter(elements_, &MoveCounters::rejected);
}
// An improved attempt is also an accepted one, so improvements must not be added again when
// outcomes are summed: 10 attempts may be 3 accepted, 1 of them improved, 5 rejected and 2
// infeasible.
std::uint64_t Pool::totalInfeasible() const {
  return sumCounter(elements_, &MoveCounters::infeasible);
}

void registerMoveStatistics(BFunctionalAttributes& statistics, const std::string& prefix, const Pool& pool,
                            const std::string& poolName) {
  FunctionalAttributeRegistrar moves(statistics, "moves");
  // Prefix "p", pool "main" and element "swap" lead to keys such as
  // "p.moves.main.swap.nbAttempted".
  const std::string base = prefix + ".moves." + poolName + ".";
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    const std::string key = base + element.name() + ".";
    const MoveStatistics* s = &element.statistics();
    // Builds one getter per counter. The inner lambda copies the record pointer and the field, so
    // it stays usable after this function returns, and it computes the count at each call.
    const auto sinceStart = [s](RelaxedCounter MoveCounters::*field) {
      return std::function<std::int64_t()>([s, field] { return static_cast<std::int64_t>(s->sinceStart(field)); });
    };
    moves.define<std::int64_t>(key + "nbAttempted", sinceStart(&MoveCounters::attempts))
        .define<std::int64_t>(key + "nbAccepted", sinceStart(&MoveCounters::accepted))
        .define<std::int64_t>(key + "nbRejected", sinceStart(&MoveCounters::rejected))
        .define<std::int64_t>(key + "nbImprovements", sinceStart(&MoveCounters::improved))
        .define<std::int64_t>(key + "nbInfeasibles", sinceStart(&MoveCounters::infeasible))
        .define<std::int64_t>(key + "lastAttemptedImproved",
                              [s] { return static_cast<std::int64_t>(s->lastImprovementAttempt); })
        .define<std::int64_t>(key + "lastAttemptedAccepted",
                              [s] { return static_cast<std::int64_t>(s->lastAcceptanceAttempt); })
        .define<double>(key + "nbPoints", [s] { return s->reward; })
        .define<std::int32_t>(key + "utilRate", [s] { return static_cast<std::int32_t>(s->rate); })
        .define<double>(key + "score", [s] { return s->score; });
  }
}

}  // namespace vorlan
