// The solution document. Decisions are classified by operator, which is
// known whether or not the model's types were inferred; the blob form packs
// booleans, the largest group of decisions in most models, 64 to a word.
#include "io/SolutionDocument.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "core/Errors.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// What the decision's operator lets it hold. Both writers refuse Other with a FileError, so no
// finished document has a value of that kind.
enum class DecisionKind : std::uint8_t { Bool, Int, Double, Collection, Interval, Other };

DecisionKind decisionKind(const BModel& model, std::uint32_t e) {
  switch (model.op(e)) {
    case op::kBool:
      return DecisionKind::Bool;
    case op::kInt:
      return DecisionKind::Int;
    case op::kFloat:
      return DecisionKind::Double;
    case op::kList:
    case op::kSet:
      return DecisionKind::Collection;
    case op::kInterval:
    case op::kOptionalInterval:
      return DecisionKind::Interval;
    default:
      return DecisionKind::Other;
  }
}

[[noreturn]] void throwNotSupported() { throw FileError("Decision type not supported"); }

[[noreturn]] void throwNotCompatible(std::uint32_t e) {
  throw FileError("Value of expression #" + std::to_string(e) + " is not compatible with its type.");
}

// A slot without an interval object is written as a pair of undefined bounds, so the decision
// still takes its place in the document.
IntervalPair intervalOf(const BSolution& solution, std::uint32_t e) {
  const BInterval* interval = solution.slotInterval(e);
  return interval != nullptr ? IntervalPair{interval->start, interval->end} : IntervalPair{kIntUndefined, kIntUndefined};
}

// A slot without a collection gives an empty list, the same as an empty collection.
std::vector<std::int64_t> elementsOf(const BSolution& solution, std::uint32_t e) {
  std::vector<std::int64_t> values;
  if (const BCollection* collection = solution.slotCollection(e)) {
    values.resize(collection->count());
    collection->copy(values.data(), 0, collection->count());
  }
  return values;
}

// --- writing ---

void writeDecisionMap(CVMWriter& writer, const BSolution& solution) {
  const BModel& model = solution.model();
  writer.beginMap();
  for (std::uint32_t e : model.decisions()) {
    switch (decisionKind(model, e)) {
      case DecisionKind::Bool:
      case DecisionKind::Int:
        writer.writeLongLong(solution.slotInt(e));
        break;
      case DecisionKind::Double:
        writer.writeDouble(solution.slotDouble(e));
        break;
      case DecisionKind::Collection:
        writer.beginMap();
        for (std::int64_t v : elementsOf(solution, e)) writer.writeLongLong(v);
        writer.endMap();
        break;
      case DecisionKind::Interval: {
        const IntervalPair value = intervalOf(solution, e);
        writer.beginMap();
        writer.writeLongLong(value.first);
        writer.writeLongLong(value.second);
        writer.endMap();
        break;
      }
      case DecisionKind::Other:
        throwNotSupported();
    }
  }
  writer.endMap();
}

// Collects boolean decisions into 64-bit words.
class BitPacker {
public:
  explicit BitPacker(BlobWriter& blob) : blob_(blob) {}

  void add(bool bit) {
    if (bit) word_ |= std::uint64_t{1} << used_;
    if (++used_ == 64) flush();
  }
  // Writes the word begun, if any; the next bit starts a new word.
  void flush() {
    if (used_ == 0) return;
    blob_.writeInt64(static_cast<std::int64_t>(word_));
    word_ = 0;
    used_ = 0;
  }

private:
  BlobWriter& blob_;
  std::uint64_t word_ = 0;
  std::uint32_t used_ = 0;
};

// The blob has no tags and no count of decisions; the reader walks the same decision list to know
// what comes next. A run of two booleans, an integer and one more boolean take a word, an int64
// and another word.
void writeDecisionBlob(CVMWriter& writer, const BSolution& solution) {
  const BModel& model = solution.model();
  std::unique_ptr<BlobWriter> blob = writer.openBlob();
  BitPacker bits(*blob);
  for (std::uint32_t e : model.decisions()) {
    const DecisionKind kind = decisionKind(model, e);
    if (kind == DecisionKind::Bool) {
      bits.add(solution.slotInt(e) != 0);
      continue;
    }
    // Puts the bits collected so far before this value, keeping the blob in decision order.
    // Without waiting bits it writes nothing.
    bits.flush();
    switch (kind) {
      case DecisionKind::Int:
        blob->writeInt64(solution.slotInt(e));
        break;
      case DecisionKind::Double:
        blob->writeDouble(solution.slotDouble(e));
        break;
      case DecisionKind::Collection: {
        const std::vector<std::int64_t> values = elementsOf(solution, e);
        // The size comes first because a blob has no end mark for a list. Count and elements are
        // 32-bit, and readDecisionBlob has to read them at that width.
        blob->writeInt32(static_cast<std::int32_t>(values.size()));
        for (std::int64_t v : values) blob->writeInt32(static_cast<std::int32_t>(v));
        break;
      }
      case DecisionKind::Interval: {
        const IntervalPair value = intervalOf(solution, e);
        blob->writeInt64(value.first);
        blob->writeInt64(value.second);
        break;
      }
      default:
        throwNotSupported();
    }
  }
  // A model that ends in booleans still has a partly filled word here, which has to go out before
  // the blob is closed.
  bits.flush();
  blob->close();
}

// --- reading ---

// Stores one value through the checked setters, keeping e's touched flag.
// Nothing changes when the value is refused.
class DecisionStore {
public:
  explicit DecisionStore(BSolution& solution) : solution_(solution) {}

  void setInt(std::uint32_t e, std::int64_t v) { keepTouched(e, [&] { solution_.setIntChecked(e, v); }); }
  void setDouble(std::uint32_t e, double x) { keepTouched(e, [&] { solution_.setDoubleChecked(e, x); }); }
  void setInterval(std::uint32_t e, const IntervalPair& value) {
    keepTouched(e, [&] { solution_.setIntervalChecked(e, value); });
  }
  void setCollection(std::uint32_t e, std::vector<std::int64_t> values) {
    keepTouched(e, [&] {
      solution_.setCollectionChecked(e, std::make_unique<BDynamicCollection>(std::move(values)));
    });
  }

private:
  // A value the decision's domain refuses is a fault of the document.
  template <typename Store>
  void keepTouched(std::uint32_t e, Store store) {
    // The flag is saved before the setter and put back after it, so loading values does not decide
    // which decisions count as touched; that is left to readTouchedDecisions. The two properties
    // can thus come in either order.
    const bool touched = solution_.isAssigned(e);
    try {
      store();
    } catch (const BuilderError& refused) {
      throw FileError(refused.message());
    }
    solution_.setAssigned(e, touched);
  }

  BSolution& solution_;
};

void readDecisionMap(CVMReader& reader, BSolution& solution) {
  const BModel& model = solution.model();
  DecisionStore store(solution);
  reader.readMapBegin();
  // Stops at the first token that cannot start a value. A shorter map leaves the remaining
  // decisions as they were; a longer one fails in checkDecisionPosition. Values stored before a
  // failure stay.
  for (std::int64_t i = 0; reader.isLongLong() || reader.isDouble() || reader.isMapBegin(); ++i) {
    const std::uint32_t e = model.decisions()[checkDecisionPosition(model, i)];
    const DecisionKind kind = decisionKind(model, e);
    if (kind == DecisionKind::Double && reader.isDouble()) {
      store.setDouble(e, reader.readDouble());
    } else if (kind == DecisionKind::Double && reader.isLongLong()) {
      store.setDouble(e, static_cast<double>(reader.readLongLong()));
    } else if ((kind == DecisionKind::Bool || kind == DecisionKind::Int) && reader.isLongLong()) {
      store.setInt(e, reader.readLongLong());
    } else if (kind == DecisionKind::Collection && reader.isMapBegin()) {
      std::vector<std::int64_t> values;
      reader.readMapBegin();
      while (reader.isLongLong()) values.push_back(reader.readLongLong());
      reader.readMapEnd();
      store.setCollection(e, std::move(values));
    } else if (kind == DecisionKind::Interval && reader.isMapBegin()) {
      // An interval is exactly two integers, start then end; both are read and the map is closed
      // before anything is stored.
      reader.readMapBegin();
      const std::int64_t start = reader.readLongLong();
      const std::int64_t end = reader.readLongLong();
      reader.readMapEnd();
      store.setInterval(e, {start, end});
    } else {
      throwNotCompatible(e);
    }
  }
  reader.readMapEnd();
}

// Hands out the booleans of consecutive 64-bit words.
class BitUnpacker {
public:
  explicit BitUnpacker(BlobReader& blob) : blob_(blob) {}

  bool next() {
    if (left_ == 0) {
      word_ = static_cast<std::uint64_t>(blob_.readInt64());
      left_ = 64;
    }
    const bool bit = (word_ & 1) != 0;
    word_ >>= 1;
    --left_;
    return bit;
  }
  // The next boolean starts a new word.
  void restart() { left_ = 0; }

private:
  BlobReader& blob_;
  std::uint64_t word_ = 0;
  std::uint32_t left_ = 0;
};

// Expects a value for each decision of the model, unlike the map form, which may stop early. The
// sequence of reads must match writeDecisionBlob field by field, or later values are taken from
// the wrong bytes.
void readDecisionBlob(CVMReader& reader, BSolution& solution) {
  const BModel& model = solution.model();
  DecisionStore store(solution);
  std::unique_ptr<BlobReader> blob = reader.openBlob();
  BitUnpacker bits(*blob);
  for (std::uint32_t e : model.decisions()) {
    const DecisionKind kind = decisionKind(model, e);
    if (kind == DecisionKind::Bool) {
      store.setInt(e, bits.next() ? 1 : 0);
      continue;
    }
    // Drops the unused high bits of the last word, matching the flush the writer makes before each
    // value that is not a boolean.
    bits.restart();
    switch (kind) {
      case DecisionKind::Int:
        store.setInt(e, blob->readInt64());
        break;
      case DecisionKind::Double:
        store.setDouble(e, blob->readDouble());
        break;
      case DecisionKind::Collection: {
        // Grown as elements arrive, never reserved from the count read.
        const std::int32_t count = blob->readInt32();
        std::vector<std::int64_t> values;
        // A negative count runs no iteration and gives an empty collection.
        for (std::int32_t k = 0; k < count; ++k) values.push_back(blob->readInt32());
        store.setCollection(e, std::move(values));
        break;
      }
      case DecisionKind::Interval: {
        const std::int64_t start = blob->readInt64();
        const std::int64_t end = blob->readInt64();
        store.setInterval(e, {start, end});
        break;
      }
      default:
        // Nothing to step over: the writer throws on such a decision, so it has no bytes in a
        // blob.
        break;
    }
  }
  blob->close();
}

void clearTouched(BSolution& solution) {
  for (std::uint32_t e : solution.model().decisions()) solution.setAssigned(e, false);
}

void markTouched(BSolution& solution, std::int64_t position) {
  const BModel& model = solution.model();
  // The document holds positions in the decision list, not expression indexes; the position is
  // checked before it is used as a subscript.
  solution.setAssigned(model.decisions()[checkDecisionPosition(model, position)], true);
}

// A record of every objective of the solution's model, reset to the worst
// values.
template <typename Bounds>
Bounds worstBounds(const BModel& model) {
  Bounds bounds(model);
  // Objectives the document gives no value for keep the worst value instead of an undefined one.
  bounds.resetToInfinity();
  return bounds;
}

// Reads the map {values, infeasibility count} into `bounds`.
void readBoundsRecord(CVMReader& reader, BObjectiveBounds& bounds) {
  reader.readMapBegin();
  readObjectiveValues(reader, bounds);
  // The count travels as a signed 32-bit number and the casts here and in writeBoundsRecord undo
  // each other: 3000000000 is written as -1294967296 and read back as 3000000000.
  bounds.setInfeasibility(static_cast<std::uint32_t>(reader.readInt()));
  reader.readMapEnd();
}

void writeBoundsRecord(CVMWriter& writer, const BObjectiveBounds& bounds) {
  writer.beginMap();
  writeObjectiveValues(writer, bounds, bounds.objectiveCount());
  writer.writeLong(static_cast<std::int32_t>(bounds.infeasibility()));
  writer.endMap();
}

// The doubles of one list of an exact rows' proof.
void writeDoubleList(CVMWriter& writer, const std::vector<double>& values) {
  writer.beginMap();
  for (const double v : values) writer.writeDouble(v);
  writer.endMap();
}

std::vector<double> readDoubleList(CVMReader& reader) {
  std::vector<double> values;
  reader.readMapBegin();
  while (reader.isDouble()) values.push_back(reader.readDouble());
  reader.readMapEnd();
  return values;
}

// The map {values, exact bounds, reach} of an ExactRowsProof.
void writeExactRowsProof(CVMWriter& writer, const ExactRowsProof& proof) {
  writer.beginMap();
  writeDoubleList(writer, proof.values);
  writeDoubleList(writer, proof.exactBounds);
  writeDoubleList(writer, proof.reach);
  writer.endMap();
}

ExactRowsProof readExactRowsProof(CVMReader& reader) {
  ExactRowsProof proof;
  reader.readMapBegin();
  proof.values = readDoubleList(reader);
  proof.exactBounds = readDoubleList(reader);
  proof.reach = readDoubleList(reader);
  reader.readMapEnd();
  return proof;
}

// withObjectives: also the objective values; withBounds: also the dual
// bounds and the exact rows' proof (which holds only at the values it
// names).
void readDocument(CVMReader& reader, BSolution& solution, bool withObjectives, bool withBounds) {
  std::optional<ExactRowsProof> proof;
  // Done before anything is read, in all three modes: a proof from earlier values must not survive
  // when the document has none or when its proof is skipped.
  solution.setExactRowsProof(std::nullopt);
  reader.readMapBegin();
  // Properties may come in any order. isProperty only looks at the token, and readProperty then
  // consumes the name before the value is read.
  while (!reader.isMapEnd()) {
    if (reader.isProperty("decisions")) {
      reader.readProperty();
      readDecisions(reader, solution);
    } else if (reader.isProperty("touchedDecisions")) {
      reader.readProperty();
      readTouchedDecisions(reader, solution);
    } else if (withBounds && reader.isProperty("bounds")) {
      reader.readProperty();
      // Read into a local record first, so a failure inside it leaves the solution's dual bounds
      // untouched.
      auto dual = worstBounds<BDualBounds>(solution.model());
      readBoundsRecord(reader, dual);
      solution.setDualBounds(dual);
    } else if (withObjectives && reader.isProperty("objectives")) {
      reader.readProperty();
      auto primal = worstBounds<BPrimalBounds>(solution.model());
      readBoundsRecord(reader, primal);
      solution.setObjectiveValues(primal, primal.objectiveCount());
    } else if (withBounds && reader.isProperty("exactRowsProof")) {
      reader.readProperty();
      proof = readExactRowsProof(reader);
    } else {
      // Takes unknown properties as well as "bounds", "objectives" and "exactRowsProof" when the
      // caller did not ask for them, so a full document can be read for its decisions alone.
      reader.skip();
    }
  }
  reader.readMapEnd();
  // After the decisions, whose import drops a proof.
  if (proof) solution.setExactRowsProof(std::move(proof));
}

}  // namespace

std::uint32_t checkDecisionPosition(const BModel& model, std::int64_t position) {
  // Compared as 64-bit before the cast; narrowed first, a position of 4294967296 would wrap to 0
  // and pass.
  if (position < 0 || position >= static_cast<std::int64_t>(model.decisions().size())) {
    throw FileError("Trying to set the value of a decision with index out of bounds");
  }
  return static_cast<std::uint32_t>(position);
}

void writeDecisions(CVMWriter& writer, const BSolution& solution) {
  // The writer's ability picks the form, while readDecisions goes by the token it finds, so either
  // form can be read back without a marker.
  if (writer.supportsBlob()) {
    writeDecisionBlob(writer, solution);
  } else {
    writeDecisionMap(writer, solution);
  }
}

void writeTouchedDecisions(CVMWriter& writer, const BSolution& solution) {
  const std::vector<std::uint32_t>& decisions = solution.model().decisions();
  std::vector<std::int32_t> touched;
  // Positions are collected in ascending order, and the map form lists them as they are.
  for (std::uint32_t p = 0; p < decisions.size(); ++p) {
    if (solution.isAssigned(decisions[p])) touched.push_back(static_cast<std::int32_t>(p));
  }
  if (!writer.supportsBlob()) {
    writer.beginMap();
    for (std::int32_t p : touched) writer.writeLong(p);
    writer.endMap();
    return;
  }
  std::unique_ptr<BlobWriter> blob = writer.openBlob();
  blob->writeInt32(static_cast<std::int32_t>(touched.size()));
  std::int32_t previous = 0;
  for (std::int32_t p : touched) {
    // Each position is stored XORed with the one before: 5, 6, 9 become 5, 6 ^ 5 = 3 and 9 ^ 6 =
    // 15. The reader undoes this by XORing into a running value: 5, then 5 ^ 3 = 6, then 6 ^ 15 =
    // 9.
    blob->writeInt32(p ^ previous);
    previous = p;
  }
  blob->close();
}

void readDecisions(CVMReader& reader, BSolution& solution) {
  if (reader.isBlob()) {
    readDecisionBlob(reader, solution);
  } else {
    readDecisionMap(reader, solution);
  }
}

void readTouchedDecisions(CVMReader& reader, BSolution& solution) {
  // The list replaces the old flags rather than adding to them, so an empty list leaves no
  // decision touched.
  clearTouched(solution);
  if (!reader.isBlob()) {
    reader.readMapBegin();
    while (reader.isInt()) markTouched(solution, reader.readInt());
    reader.readMapEnd();
    return;
  }
  std::unique_ptr<BlobReader> blob = reader.openBlob();
  const std::int32_t count = blob->readInt32();
  std::int32_t previous = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    previous ^= blob->readInt32();
    // The decoded value may be anything when the blob is damaged; markTouched refuses a negative
    // or too large position with a FileError.
    markTouched(solution, previous);
  }
  blob->close();
}

// The caller must keep count within the objectives that `bounds` covers; it is not checked here.
void writeObjectiveValues(CVMWriter& writer, const BObjectiveBounds& bounds, std::uint32_t count) {
  writer.beginMap();
  for (std::uint32_t k = 0; k < count; ++k) {
    if (bounds.isIntObjective(k)) {
      writer.writeLongLong(bounds.intCell(k));
    } else {
      writer.writeDouble(bounds.doubleCell(k));
    }
  }
  writer.endMap();
}

void readObjectiveValues(CVMReader& reader, BObjectiveBounds& bounds) {
  const BModel& model = bounds.model();
  reader.readMapBegin();
  for (std::uint32_t i = 0; reader.isLongLong() || reader.isDouble(); ++i) {
    // Tested before the objective's type is looked up, which needs a valid index. A list that is
    // too short is accepted and the other entries of `bounds` keep their values.
    if (i >= bounds.objectiveCount()) throw FileError("Trying to get an objective with index out of bounds");
    // The token must match the objective's type exactly; unlike a double decision, a double
    // objective does not take an integer token.
    if (bounds.isIntObjective(i) && reader.isLongLong()) {
      bounds.setInt(i, reader.readLongLong());
    } else if (!bounds.isIntObjective(i) && reader.isDouble()) {
      bounds.setDouble(i, reader.readDouble());
    } else {
      throwNotCompatible(model.objectives()[i]);
    }
  }
  reader.readMapEnd();
}

void writeSolutionDocument(CVMWriter& writer, BSolution& solution) {
  const BModel& model = solution.model();
  const auto objectiveCount = static_cast<std::uint32_t>(model.objectives().size());
  auto primal = worstBounds<BPrimalBounds>(model);
  // The solution may cover fewer objectives than the model has, or more, so the smaller count is
  // filled in. Objectives beyond it keep the worst value, and the record still has one value per
  // objective.
  solution.fillObjectiveBounds(primal, std::min(solution.objectiveCount(), objectiveCount));

  writer.beginMap();
  writePropertyName(writer, "decisions");
  writeDecisions(writer, solution);
  writePropertyName(writer, "bounds");
  writeBoundsRecord(writer, solution.dualBounds());
  writePropertyName(writer, "objectives");
  writeBoundsRecord(writer, primal);
  writePropertyName(writer, "touchedDecisions");
  writeTouchedDecisions(writer, solution);
  // Written only when the solution has a proof. Its absence has a meaning on reading too, since
  // readDocument drops the old proof first.
  if (const std::optional<ExactRowsProof>& proof = solution.exactRowsProof()) {
    writePropertyName(writer, "exactRowsProof");
    writeExactRowsProof(writer, *proof);
  }
  writer.endMap();
}

// The short form, without bounds, objectives or proof. All three readers accept it: readDocument
// requires no property, and whatever is absent is not set.
void writeDecisionValues(CVMWriter& writer, const BSolution& solution) {
  writer.beginMap();
  writePropertyName(writer, "decisions");
  writeDecisions(writer, solution);
  writePropertyName(writer, "touchedDecisions");
  writeTouchedDecisions(writer, solution);
  writer.endMap();
}

void readSolutionDocument(CVMReader& reader, BSolution& solution) { readDocument(reader, solution, true, true); }

// Skips the stored objective values and bounds, yet still drops the solution's proof, because the
// decisions it belonged to may change.
void readDecisionValues(CVMReader& reader, BSolution& solution) { readDocument(reader, solution, false, false); }

// Takes the dual bounds and the proof but not the objective values, which are skipped when the
// document has them.
void readDecisionValuesAndBounds(CVMReader& reader, BSolution& solution) {
  readDocument(reader, solution, false, true);
}

}  // namespace vorlan
