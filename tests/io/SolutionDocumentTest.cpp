/*
 * Round-trips solutions through the document writer and reader, and feeds the reader hand-built
 * documents, in the encoding given by the test parameter. The main suite shares one model, a
 * source solution to write from and a target to read into; a document travels between them as a
 * byte string. Round trips compare decisions bit for bit, while hand-built documents pin what a
 * reader skips, converts or refuses. A second suite reads the blob encodings item by item, so the
 * layout is checked without calling the solution reader. The model is closed in its constructor,
 * before a solution is made over it.
 */
#include "io/SolutionDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CVMReader.h"
#include "core/CVMWriter.h"
#include "io/DocumentTestSolver.h"
#include "io/ModelDocumentTestSupport.h"
#include "model/BCollection.h"
#include "model/BDecisions.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace solution_document_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Decisions of every kind, with runs of booleans around them: 3 booleans,
// an integer, 130 booleans, a float, a list, a set, an interval, an
// optional interval and 2 booleans. Objectives: the integer (maximized) and
// the float plus the integer (minimized, double). The integer is at most 50.
struct DecisionModel {
  BModel model;
  // Expression numbers in creation order, 135 in all. An index here is not a decision position:
  // bools[3] stands at position 4, because the integer comes between.
  std::vector<std::uint32_t> bools;
  // The sum is the one expression here that is not a decision; it is computed and serves as the
  // second objective.
  std::uint32_t integer = 0, real = 0, list = 0, set = 0, interval = 0, optional = 0, sum = 0;

  // Creation order fixes the positions the tests count on: booleans at 0 to 2, the integer at 3,
  // booleans at 4 to 133, the float at 134, list, set, interval and optional interval at 135 to
  // 138, booleans at 139 and 140. Moving a decision shifts them, and writeLeadingBools relies on
  // the first three.
  DecisionModel() {
    const std::uint32_t zero = model.intConstant(0);
    const std::uint32_t hundred = model.intConstant(100);
    const auto addBools = [this](int n) {
      for (int k = 0; k < n; ++k) bools.push_back(model.createExpression(op::kBool));
    };
    // Gives a new decision the range 0 to 100 through two constant operands, lower bound first;
    // the float shares the same integer constants.
    const auto bounded = [&](std::uint8_t code) {
      const std::uint32_t e = model.createExpression(code);
      model.addOperand(e, zero);
      model.addOperand(e, hundred);
      return e;
    };
    addBools(3);
    integer = bounded(op::kInt);
    // 130 is two full 64-bit words and two bits, so a packed run has to cross word boundaries and
    // end in a partial word.
    addBools(130);
    real = bounded(op::kFloat);
    list = model.createExpression(op::kList);
    model.addOperand(list, model.intConstant(10));
    set = model.createExpression(op::kSet);
    model.addOperand(set, model.intConstant(10));
    interval = bounded(op::kInterval);
    optional = bounded(op::kOptionalInterval);
    addBools(2);
    sum = model.createExpression(op::kSum);
    model.addOperand(sum, real);
    model.addOperand(sum, integer);
    // The 50 is a constraint, not a bound of the decision, whose own range still reaches 100.
    const std::uint32_t limit = model.createExpression(op::kLeq);
    model.addOperand(limit, integer);
    model.addOperand(limit, model.intConstant(50));
    model.addConstraint(limit);
    model.addObjective(integer, ObjectiveDirection::Maximize);
    model.addObjective(sum, ObjectiveDirection::Minimize);
    model.close();
  }

  // Linear search in the model's list. An expression that is not a decision, such as sum, gives
  // the size of the list, one past the last valid position.
  std::uint32_t position(std::uint32_t decision) const {
    const std::vector<std::uint32_t>& d = model.decisions();
    return static_cast<std::uint32_t>(std::find(d.begin(), d.end(), decision) - d.begin());
  }
};

// Copies a list or set out in stored order. A slot without a collection gives an empty vector, so
// it compares equal to an empty collection.
std::vector<std::int64_t> elements(const BSolution& solution, std::uint32_t e) {
  const BCollection* c = solution.slotCollection(e);
  std::vector<std::int64_t> values(c == nullptr ? 0 : c->count());
  if (c != nullptr) c->copy(values.data(), 0, c->count());
  return values;
}

// Every decision's value, bit for bit, and its touched flag.
void expectSameDecisions(const BSolution& expected, const BSolution& actual) {
  // The expression numbers of this model are used on both solutions, so both must be over the same
  // model.
  const BModel& m = expected.model();
  for (std::uint32_t e : m.decisions()) {
    SCOPED_TRACE("decision " + std::to_string(e));
    EXPECT_EQ(actual.isAssigned(e), expected.isAssigned(e));
    // Collections and intervals are reached through pointers, so their contents are compared. The
    // rest are compared as 64 bits, which tells -0.0 from 0.0.
    switch (m.op(e)) {
      case op::kList:
      case op::kSet:
        EXPECT_EQ(elements(actual, e), elements(expected, e));
        break;
      case op::kInterval:
      case op::kOptionalInterval:
        EXPECT_EQ(*actual.slotInterval(e), *expected.slotInterval(e));
        break;
      default:
        EXPECT_EQ(actual.slotInt(e), expected.slotInt(e));  // double bits for floats
    }
  }
}

class SolutionDocumentTest : public testing::TestWithParam<Encoding> {
protected:
  // dm_ is declared before both solutions, so it is built first and destroyed last, and the model
  // they are given outlives them. Declaring it after them would hand them a model not yet built.
  SolutionDocumentTest() : source_(std::make_unique<BSolution>(dm_.model)), target_(std::make_unique<BSolution>(dm_.model)) {}

  // Booleans 1 at every third position, the integer 42, the float 0.1, the
  // list (3 1 4), an empty set, the interval [2, 7), the optional interval
  // absent; every decision touched except the float and the set.
  void fillSource() {
    for (std::size_t k = 0; k < dm_.bools.size(); ++k) source_->setIntChecked(dm_.bools[k], k % 3 == 0 ? 1 : 0);
    source_->setIntChecked(dm_.integer, 42);
    source_->setDoubleChecked(dm_.real, 0.1);
    source_->setCollectionChecked(dm_.list, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{3, 1, 4}));
    source_->setCollectionChecked(dm_.set, std::make_unique<BDynamicCollection>());
    source_->setIntervalChecked(dm_.interval, {2, 7});
    source_->setIntervalChecked(dm_.optional, {0, -1});
    // Clearing these flags has to follow the setters, since setting a value marks the decision as
    // touched.
    source_->setAssigned(dm_.real, false);
    source_->setAssigned(dm_.set, false);
  }

  std::string write(const std::function<void(CVMWriter&)>& f) const { return writeDocument(GetParam(), f); }
  void read(const std::string& bytes, const std::function<void(CVMReader&)>& f) const {
    readDocument(GetParam(), bytes, f);
  }

  DecisionModel dm_;
  std::unique_ptr<BSolution> source_;
  std::unique_ptr<BSolution> target_;
};

TEST_P(SolutionDocumentTest, DocumentRoundTripsValuesTouchedSetBoundsAndObjectives) {
  fillSource();
  // Index 0 is the maximized integer and index 1 the minimized sum, so one bound is an integer
  // cell and the other a double cell.
  BDualBounds dual(dm_.model);
  dual.setInt(0, 50);
  dual.setDouble(1, -0.0);
  source_->setDualBounds(dual);
  const std::string bytes = write([&](CVMWriter& w) { writeSolutionDocument(w, *source_); });

  read(bytes, [&](CVMReader& r) { readSolutionDocument(r, *target_); });

  expectSameDecisions(*source_, *target_);
  EXPECT_EQ(target_->dualBounds().intCell(0), 50);
  // -0.0 equals 0.0 in an ordinary comparison, so the bits are compared to see that the sign
  // survives.
  EXPECT_EQ(bitsOf(target_->dualBounds().doubleCell(1)), bitsOf(-0.0));
  EXPECT_EQ(target_->infeasibility(), source_->infeasibility());
  EXPECT_EQ(target_->slotInt(dm_.integer), 42);
  // The sum of 0.1 and 42 is no decision, so expectSameDecisions does not reach it.
  EXPECT_EQ(target_->slotDouble(dm_.sum), source_->slotDouble(dm_.sum));
}

TEST_P(SolutionDocumentTest, DecisionValuesRoundTripAndLeaveObjectivesAlone) {
  fillSource();
  const std::string bytes = write([&](CVMWriter& w) { writeDecisionValues(w, *source_); });
  read(bytes, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  expectSameDecisions(*source_, *target_);
}

TEST_P(SolutionDocumentTest, ClearedSolutionRoundTripsWithEmptyCollections) {
  source_->clear();
  // The target starts with a filled list, so the test passes only if reading replaces it by the
  // empty one.
  target_->setCollectionChecked(dm_.list, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{5}));
  const std::string bytes = write([&](CVMWriter& w) { writeDecisionValues(w, *source_); });
  read(bytes, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  expectSameDecisions(*source_, *target_);
  EXPECT_TRUE(elements(*target_, dm_.list).empty());
}

TEST_P(SolutionDocumentTest, DecisionValuesDocumentSkipsBoundsAndObjectives) {
  // The bounds hold a map with one value per objective, then the infeasibility count 3. There is
  // no decisions property, and both readers accept that.
  const std::string bytes = write([&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "bounds");
    w.beginMap();
    w.beginMap();
    w.writeLongLong(7);
    w.writeDouble(2.5);
    w.endMap();
    w.writeLong(3);
    w.endMap();
    writePropertyName(w, "unknown");
    w.writeString("ignored");
    w.endMap();
  });
  // The same bytes are read twice into one target. This reader has to pass over the bounds,
  // leaving the count at 0; the second one picks up 3, 7 and 2.5.
  read(bytes, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  EXPECT_EQ(target_->dualBounds().infeasibility(), 0u);

  read(bytes, [&](CVMReader& r) { readSolutionDocument(r, *target_); });
  EXPECT_EQ(target_->dualBounds().infeasibility(), 3u);
  EXPECT_EQ(target_->dualBounds().intCell(0), 7);
  EXPECT_EQ(target_->dualBounds().doubleCell(1), 2.5);
}

TEST_P(SolutionDocumentTest, ObjectivesNotInEffectAreWrittenAtTheirWorstValue) {
  // With a count of 0 neither objective is in effect, yet each still gets its cell in the
  // document.
  source_->setObjectiveCount(0);
  const std::string bytes = write([&](CVMWriter& w) { writeSolutionDocument(w, *source_); });
  std::int64_t integer = 0;
  double real = 0;
  read(bytes, [&](CVMReader& r) {
    // Walks to the property by skipping each earlier one with its value, so the test does not
    // depend on what is written first.
    r.readMapBegin();
    while (!r.isProperty("objectives")) r.skip();
    r.readProperty();
    r.readMapBegin();
    r.readMapBegin();
    integer = r.readLongLong();
    real = r.readDouble();
    r.readMapEnd();
    EXPECT_EQ(r.readInt(), 0);  // the infeasibility count
  });
  // Worst is the low end for the maximized integer, one above the smallest 64-bit integer, and
  // plus infinity for the minimized double.
  EXPECT_EQ(integer, -9223372036854775807);
  EXPECT_EQ(real, kInf);
}

TEST_P(SolutionDocumentTest, ReadingDecisionsKeepsTouchedFlagsAndTouchedSetReplacesThem) {
  // Setting marks the integer as touched and the next line clears the first boolean's flag, so the
  // two enter the read with opposite flags.
  target_->setIntChecked(dm_.integer, 5);
  target_->setAssigned(dm_.bools[0], false);
  // Values for only the first four of the 141 decisions: three booleans and the integer. A list
  // shorter than the model is accepted.
  const std::string decisions = write([&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "decisions");
    w.beginMap();
    for (int k = 0; k < 3; ++k) w.writeLongLong(1);
    w.writeLongLong(9);
    w.endMap();
    w.endMap();
  });
  read(decisions, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  EXPECT_EQ(target_->slotInt(dm_.bools[0]), 1);
  EXPECT_EQ(target_->slotInt(dm_.integer), 9);
  // The boolean took its new value but not the flag: without a touchedDecisions property the flags
  // stay as they were.
  EXPECT_FALSE(target_->isAssigned(dm_.bools[0]));
  EXPECT_TRUE(target_->isAssigned(dm_.integer));

  // Position 0 is the first boolean and the float is at 134; this document carries flags and no
  // values.
  const std::string touched = write([&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "touchedDecisions");
    w.beginMap();
    w.writeLong(0);
    w.writeLong(static_cast<std::int32_t>(dm_.position(dm_.real)));
    w.endMap();
    w.endMap();
  });
  read(touched, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  // The listed positions replace the old flags as a whole: the integer loses its flag, and the
  // float gains one without receiving a value.
  for (std::uint32_t e : dm_.model.decisions()) {
    EXPECT_EQ(target_->isAssigned(e), e == dm_.bools[0] || e == dm_.real) << "decision " << e;
  }
}

TEST_P(SolutionDocumentTest, IntegerValueOfFloatDecisionIsConverted) {
  const std::string bytes = write([&](CVMWriter& w) {
    w.beginMap();
    writePropertyName(w, "decisions");
    w.beginMap();
    // Zeros fill the 134 positions before the float, so the 3 lands on it and has to become 3.0.
    // The reverse, a double for an integer decision, is refused in failureCases.
    for (std::uint32_t p = 0; p < dm_.position(dm_.real); ++p) w.writeLongLong(0);
    w.writeLongLong(3);
    w.endMap();
    w.endMap();
  });
  read(bytes, [&](CVMReader& r) { readDecisionValues(r, *target_); });
  EXPECT_EQ(target_->slotDouble(dm_.real), 3.0);
  EXPECT_EQ(target_->slotInt(dm_.integer), 0);
}

// A document of one property whose value `value` writes; the reader's
// failure, by kind and message.
struct FailureCase {
  const char* name;
  // Writes one complete value, its map included, because the test has already written the property
  // name.
  std::function<void(CVMWriter&, const DecisionModel&)> value;
  const char* property;
  // Computed from the model, since some messages carry the number of an expression.
  std::function<std::string(const DecisionModel&)> expected;
};

// A list is a map without property names; with no values it is an empty map, which stands for an
// empty list or set.
void writeInts(CVMWriter& w, std::initializer_list<std::int64_t> values) {
  w.beginMap();
  for (std::int64_t v : values) w.writeLongLong(v);
  w.endMap();
}

// The three booleans before the integer, as 0.
void writeLeadingBools(CVMWriter& w) {
  for (int k = 0; k < 3; ++k) w.writeLongLong(0);
}

const std::vector<FailureCase>& failureCases() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<FailureCase> cases = {
      {"DoubleForInteger",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         // The zeros take positions 0 to 2, so the 1.5 meets the integer at position 3.
         writeLeadingBools(w);
         w.writeDouble(1.5);
         w.endMap();
       },
       "decisions",
       [](const DecisionModel& dm) {
         return "FileError: Value of expression #" + std::to_string(dm.integer) + " is not compatible with its type.";
       }},
      {"MapForBoolean",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         w.beginMap();
         w.endMap();
         w.endMap();
       },
       "decisions",
       [](const DecisionModel& dm) {
         return "FileError: Value of expression #" + std::to_string(dm.bools[0]) + " is not compatible with its type.";
       }},
      {"MoreValuesThanDecisions",
       [](CVMWriter& w, const DecisionModel& dm) {
         w.beginMap();
         // All 141 decisions first get a value of a fitting kind, so the extra zero, at position
         // 141, is the one thing to refuse.
         for (std::uint32_t e : dm.model.decisions()) {
           if (dm.model.op(e) == op::kFloat) {
             w.writeDouble(0);
           } else if (dm.model.op(e) == op::kBool || dm.model.op(e) == op::kInt) {
             w.writeLongLong(0);
           } else if (dm.model.op(e) == op::kList || dm.model.op(e) == op::kSet) {
             writeInts(w, {});
           } else {
             writeInts(w, {0, 0});
           }
         }
         w.writeLongLong(0);
         w.endMap();
       },
       "decisions",
       [](const DecisionModel&) {
         return std::string("FileError: Trying to set the value of a decision with index out of bounds");
       }},
      {"ValueOutsideBounds",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         writeLeadingBools(w);
         // One past the integer's upper bound of 100.
         w.writeLongLong(101);
         w.endMap();
       },
       "decisions",
       [](const DecisionModel&) { return std::string("FileError: Cannot set a decision outside of its bounds"); }},
      {"RepeatedElement",
       [](CVMWriter& w, const DecisionModel& dm) {
         w.beginMap();
         // Fills positions 0 to 134 so that the next value reaches the list at 135. The element 4
         // is below the list's operand of 10, so only its repetition is wrong.
         for (std::uint32_t p = 0; p < dm.position(dm.list); ++p) {
           if (dm.model.op(dm.model.decisions()[p]) == op::kFloat) {
             w.writeDouble(0);
           } else {
             w.writeLongLong(0);
           }
         }
         writeInts(w, {4, 4});
         w.endMap();
       },
       "decisions", [](const DecisionModel&) { return std::string("FileError: Value 4 is already included."); }},
      {"TouchedPositionPastTheEnd",
       [](CVMWriter& w, const DecisionModel& dm) {
         // Valid positions run from 0 to 140, so the size, 141, is the first one out of range.
         writeInts(w, {0, static_cast<std::int64_t>(dm.model.decisions().size())});
       },
       "touchedDecisions",
       [](const DecisionModel&) {
         return std::string("FileError: Trying to set the value of a decision with index out of bounds");
       }},
      {"NegativeTouchedPosition", [](CVMWriter& w, const DecisionModel&) { writeInts(w, {-1}); }, "touchedDecisions",
       [](const DecisionModel&) {
         return std::string("FileError: Trying to set the value of a decision with index out of bounds");
       }},
      {"MoreObjectiveValuesThanObjectives",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         w.beginMap();
         // The 1 fits the integer objective and the 2 the double one, so the third value is what
         // fails.
         w.writeLongLong(1);
         w.writeDouble(2);
         w.writeDouble(3);
         w.endMap();
         w.writeLong(0);
         w.endMap();
       },
       "objectives",
       [](const DecisionModel&) { return std::string("FileError: Trying to get an objective with index out of bounds"); }},
      {"DoubleForIntegerObjective",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         w.beginMap();
         // Even a whole number is refused here when written as a double: the token kind decides,
         // not the value.
         w.writeDouble(1);
         w.endMap();
         w.writeLong(0);
         w.endMap();
       },
       "objectives",
       [](const DecisionModel& dm) {
         return "FileError: Value of expression #" + std::to_string(dm.integer) + " is not compatible with its type.";
       }},
      {"IntegerForDoubleBound",
       [](CVMWriter& w, const DecisionModel&) {
         w.beginMap();
         // The 1 fits the integer objective. The 2 is refused for the sum, because bounds do not
         // get the integer-to-double conversion that float decisions get.
         writeInts(w, {1, 2});
         w.writeLong(0);
         w.endMap();
       },
       "bounds",
       [](const DecisionModel& dm) {
         return "FileError: Value of expression #" + std::to_string(dm.sum) + " is not compatible with its type.";
       }},
  };
  return cases;
}

TEST_P(SolutionDocumentTest, ReaderRefusesWhatDoesNotFitTheModel) {
  // The target is not reset after a failure, so a case has to fail through its own document and
  // not through values left by an earlier one.
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = write([&](CVMWriter& w) {
      w.beginMap();
      writePropertyName(w, c.property);
      c.value(w, dm_);
      w.endMap();
    });
    EXPECT_EQ(failureOf([&] { read(bytes, [&](CVMReader& r) { readSolutionDocument(r, *target_); }); }), c.expected(dm_));
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SolutionDocumentTest, testing::ValuesIn(allEncodings()), encodingName);

// The blob layout itself, read item by item: a mistake made the same way by
// the writer and the reader does not pass.
class SolutionBlobLayoutTest : public testing::TestWithParam<Encoding> {};

TEST_P(SolutionBlobLayoutTest, BooleansArePackedIntoWordsThatRestartAfterOtherDecisions) {
  DecisionModel dm;
  BSolution solution(dm.model);
  // The set is never given a value below, so it is the one decision left untouched; the float
  // stays touched, unlike in fillSource.
  for (std::size_t k = 0; k < dm.bools.size(); ++k) solution.setIntChecked(dm.bools[k], k % 3 == 0 ? 1 : 0);
  solution.setIntChecked(dm.integer, 42);
  solution.setDoubleChecked(dm.real, 0.25);
  solution.setCollectionChecked(dm.list, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{3, 1, 4}));
  solution.setIntervalChecked(dm.interval, {2, 7});
  solution.setIntervalChecked(dm.optional, {0, -1});
  // Bit k of the run that starts at bool index `first`.
  const auto word = [](std::size_t first, std::size_t count) {
    // For example, word(0, 3) has only bit 0 and is 1, word(131, 2) has bit 1 for index 132 and is
    // 2, and word(133, 2) is 0.
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if ((first + k) % 3 == 0) w |= std::uint64_t{1} << k;
    }
    // The blob is read as signed integers: word(3, 64) has its top bit set, as index 66 is a
    // multiple of 3, and so is negative.
    return static_cast<std::int64_t>(w);
  };
  const std::string bytes = writeDocument(GetParam(), [&](CVMWriter& w) { writeDecisionValues(w, solution); });

  readDocument(GetParam(), bytes, [&](CVMReader& r) {
    r.readMapBegin();
    r.readProperty("decisions");
    std::unique_ptr<BlobReader> blob = r.openBlob();
    // Three booleans fill a word of their own, because the integer after them ends the run.
    EXPECT_EQ(blob->readInt64(), word(0, 3));
    EXPECT_EQ(blob->readInt64(), 42);
    // The run of 130 takes three words: indexes 3 to 66, 67 to 130, then 131 and 132.
    EXPECT_EQ(blob->readInt64(), word(3, 64));
    EXPECT_EQ(blob->readInt64(), word(67, 64));
    EXPECT_EQ(blob->readInt64(), word(131, 2));
    EXPECT_EQ(blob->readDouble(), 0.25);
    // A collection is its element count followed by the elements, all in 32 bits; intervals are
    // two 64-bit ends without a count.
    EXPECT_EQ(blob->readInt32(), 3);
    EXPECT_EQ(blob->readInt32(), 3);
    EXPECT_EQ(blob->readInt32(), 1);
    EXPECT_EQ(blob->readInt32(), 4);
    EXPECT_EQ(blob->readInt32(), 0);  // the empty set
    EXPECT_EQ(blob->readInt64(), 2);
    EXPECT_EQ(blob->readInt64(), 7);
    EXPECT_EQ(blob->readInt64(), 0);
    EXPECT_EQ(blob->readInt64(), -1);
    EXPECT_EQ(blob->readInt64(), word(133, 2));
    blob->close();

    // Positions XOR the previous one.
    r.readProperty("touchedDecisions");
    blob = r.openBlob();
    const auto touched = static_cast<std::int32_t>(dm.model.decisions().size() - 1);  // all but the set
    EXPECT_EQ(blob->readInt32(), touched);
    std::int32_t previous = 0;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(dm.model.decisions().size()); ++p) {
      // Skipping leaves previous at 135, as the chain runs over written positions only.
      if (dm.model.decisions()[static_cast<std::size_t>(p)] == dm.set) continue;
      // Positions 0, 1, 2, 3 are stored as 0, 1, 3, 1. After the skipped set, the interval is
      // stored as 137 ^ 135 = 14.
      EXPECT_EQ(blob->readInt32(), p ^ previous);
      previous = p;
    }
    blob->close();
    r.readMapEnd();
  });
}

// The layout test needs openBlob, which the text reader refuses, so only encodings with blobs are
// listed.
std::vector<Encoding> blobEncodings() { return {{"v2", 2}, {"v3", 3}}; }

INSTANTIATE_TEST_SUITE_P(BlobEncodings, SolutionBlobLayoutTest, testing::ValuesIn(blobEncodings()), encodingName);

}  // namespace
}  // namespace vorlan
