// Gap objects of the search: for one variable (an integer variable, or one
// part of an interval), the windows of values it may still take, and the
// watches that keep its bounds inside them.
//
// A range domain cannot hold a hole; the search can. It keeps the values a
// variable may take as windows of a gap tree and, whenever the variable's
// bounds move, pulls them onto the nearest allowed values. Windows are
// half-open: a range [start, end] of the tree allows start .. end - 1, so
// cutting [lo, hi) out of the tree leaves [start, lo) and [hi, end).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "scheduling/engine/structures/SGapTree.h"
#include "scheduling/search/SWatch.h"

namespace vorlan {
class SIntegerVar;
class SIntervalVar;
class SModel;
}  // namespace vorlan

namespace vorlan::scheduling {

class SGapsWatch;
class SRestraint;

class SVarGaps {
 public:
  // The windows start as all of time.
  explicit SVarGaps(SModel& model) : model(&model) {}
  // Takes every watch out of the lists it sits in; the model keeps owning
  // the watch objects.
  virtual ~SVarGaps();
  SVarGaps(const SVarGaps&) = delete;
  SVarGaps& operator=(const SVarGaps&) = delete;

  // Moves the variable's bounds onto allowed values; nothing while the
  // model propagates from scratch.
  virtual void apply() = 0;
  // Makes a watch (owned by the model) that applies this object whenever
  // the variable's bounds move, and subscribes it where the variable can
  // report such moves.
  virtual void attach() = 0;
  // Counts one engine step, then makes the windows the variable's current
  // range again; a present variable whose range is empty is failed and
  // becomes the model's conflict.
  virtual void reset() = 0;
  virtual bool isIntegerGaps() const { return false; }
  virtual bool isIntervalGaps() const { return false; }

  // The smallest allowed value >= v, plus infinity when there is none; v is
  // first clamped into [minus infinity + 1, plus infinity - 1].
  std::int64_t nextAllowed(std::int64_t v) const;
  // The largest allowed value <= v, minus infinity when there is none.
  std::int64_t prevAllowed(std::int64_t v) const;
  // Forbids the closed range [lo, hi]: every window loses its overlap with
  // it, a window around it splitting in two. Nothing for an empty range.
  void exclude(std::int64_t lo, std::int64_t hi);
  // Allows every value again, as a new object does: the watches then keep
  // nothing off any bound.
  void allowAll() { windows = SGapTree(); }

  SModel* model;
  SGapTree windows;
  // The watches subscribed to the variable's lists (owned by the model).
  std::vector<SGapsWatch*> watches;

 protected:
  // A new watch of this object, handed to the model.
  SGapsWatch* makeWatch();
  bool propagatingFromScratch() const;
  // The windows become the one window holding [lo, hi] (kept off the
  // infinities); false, with nothing changed, when the range is empty.
  bool resetTo(std::int64_t lo, std::int64_t hi);
};

class SIntegerGaps final : public SVarGaps {
 public:
  SIntegerGaps(SModel& model, SIntegerVar* var) : SVarGaps(model), var(var) {}

  void apply() override;
  // Range and bool variables report bound moves; a variable of any other
  // kind gets a watch that is never subscribed.
  void attach() override;
  void reset() override;
  bool isIntegerGaps() const override { return true; }

  SIntegerVar* var;
};

class SIntervalGaps final : public SVarGaps {
 public:
  static constexpr std::uint8_t kStart = 2;
  static constexpr std::uint8_t kEnd = 3;
  static constexpr std::uint8_t kLength = 4;

  // part: kStart, kEnd or kLength (any other code is read as the end by
  // apply, and subscribes only to the fixed and lazy lists).
  SIntervalGaps(SModel& model, SIntervalVar* var, std::uint8_t part) : SVarGaps(model), var(var), part(part) {}

  void apply() override;
  void attach() override;
  // Nothing for an absent interval; the range is the part's (the end for
  // any code but kStart and kLength).
  void reset() override;
  bool isIntervalGaps() const override { return true; }

  SIntervalVar* var;
  std::uint8_t part;
};

// The gap objects of one model: one per integer range variable, and one for
// the start and one for the length of each interval variable, each found by
// the variable's index in its list of the model. The objects never move, so
// the watches that point at them stay valid.
class SVarGapsSet {
 public:
  // Makes every object and subscribes it: the integer ones first, then the
  // starts, then the lengths.
  explicit SVarGapsSet(SModel& model);
  SVarGapsSet(const SVarGapsSet&) = delete;
  SVarGapsSet& operator=(const SVarGapsSet&) = delete;

  // Resets every object in the order of construction.
  void resetAll();
  // Every object allows every value again.
  void allowAll();
  // Records a literal the search refuted: the values it allows become
  // gaps of its variable. Only integer range restraints on range
  // variables and start or length restraints of intervals have an object to
  // record into; any other restraint (an end restraint among them) is left
  // out, as it says nothing about a start or a length on its own.
  // Nothing while recording is off.
  void excludeRestraint(const SRestraint& restraint);

  SIntegerGaps& integerGaps(std::uint32_t integerIndex) { return integers[integerIndex]; }
  SIntervalGaps& startGaps(std::uint32_t intervalIndex) { return starts[intervalIndex]; }
  SIntervalGaps& lengthGaps(std::uint32_t intervalIndex) { return lengths[intervalIndex]; }

  std::deque<SIntegerGaps> integers;
  std::deque<SIntervalGaps> starts;
  std::deque<SIntervalGaps> lengths;
  // Whether excludeRestraint records; the windows are kept as they are
  // either way.
  bool recording = true;
};

class SGapsWatch final : public SWatch {
 public:
  explicit SGapsWatch(SVarGaps* gaps) : gaps(gaps) {}
  // Applies the gap object; reports no change of its own.
  bool call() override;
  std::string print() const override { return "Gaps watch"; }

  SVarGaps* gaps;
};

}  // namespace vorlan::scheduling
