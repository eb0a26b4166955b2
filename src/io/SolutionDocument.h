// The solution document: a solution's decision values, which decisions were
// set explicitly (touched), its objective values and its dual bounds, written
// and read through the token-stream interfaces.
//
// Decisions are addressed by their position in the model's decision list.
// Values by decision kind, map form (any writer) / blob form (writers that
// support blobs):
//   bool            integer 0 or 1  / one bit, 64 to a word (below)
//   int             integer         / int64
//   float           double          / double
//   list, set       map of elements / int32 count, then int32 elements
//   interval        map {start end} / int64 start, int64 end
// Blob booleans: consecutive boolean decisions share 64-bit words, the first
// of a run in bit 0; a word is written when it is full, before the next
// non-boolean decision and after the last decision (never empty).
// The touched set: map form, the touched positions in order; blob form, an
// int32 count and the positions, each XOR the position before it (the first
// XOR 0).
// Objective values and bounds: a map holding a map of one value per objective
// (int64 or double, by the objective's type) and the infeasibility count.
//
// Readers check every position and value against the model before storing
// it; values stored before a failure stay in the solution.
#pragma once

#include <cstdint>

namespace vorlan {

class BModel;
class BObjectiveBounds;
class BSolution;
class CVMReader;
class CVMWriter;

// The map {"decisions", "bounds", "objectives", "touchedDecisions"}.
// "objectives" holds the worst value of each objective, then the values of
// the objectives in effect (BSolution::objectiveCount), and the solution's
// infeasibility count, computed when unknown. Precondition: the solution's
// model is closed.
void writeSolutionDocument(CVMWriter& writer, BSolution& solution);
// The map {"decisions", "touchedDecisions"}.
void writeDecisionValues(CVMWriter& writer, const BSolution& solution);

// Read the maps above in any order of their properties, skipping unknown
// ones. readSolutionDocument also applies "bounds" (the solution's dual
// bounds) and "objectives" (its objective values and infeasibility count);
// readDecisionValues skips them.
void readSolutionDocument(CVMReader& reader, BSolution& solution);
void readDecisionValues(CVMReader& reader, BSolution& solution);
// The decision values and the dual bounds, without the objective values
// (the solution evaluates those from the values).
void readDecisionValuesAndBounds(CVMReader& reader, BSolution& solution);

// The decision values, as a blob when the writer supports blobs, else a map.
// FileError "Decision type not supported" for a decision of another kind.
void writeDecisions(CVMWriter& writer, const BSolution& solution);
// The touched set, as a blob when the writer supports blobs, else a map.
void writeTouchedDecisions(CVMWriter& writer, const BSolution& solution);
// Reads decision values in either form, through the solution's checked
// setters (their refusal of a value outside the decision's domain becomes a
// FileError with the same message, as every failure of a reader). Each
// decision keeps its touched flag; decisions after the last value read keep
// their values. FileError "Value of expression #<e> is not compatible with
// its type." for a value of the wrong kind.
void readDecisions(CVMReader& reader, BSolution& solution);
// Replaces the touched set with the one read, in either form.
void readTouchedDecisions(CVMReader& reader, BSolution& solution);

// A map of the first `count` objective values of `bounds`.
void writeObjectiveValues(CVMWriter& writer, const BObjectiveBounds& bounds, std::uint32_t count);
// Reads such a map into `bounds`: FileError "Trying to get an objective with
// index out of bounds" past the last objective, and the not-compatible
// message for a double of an integer objective or the reverse.
void readObjectiveValues(CVMReader& reader, BObjectiveBounds& bounds);

// `position` when it addresses a decision of `model`; else FileError "Trying
// to set the value of a decision with index out of bounds".
std::uint32_t checkDecisionPosition(const BModel& model, std::int64_t position);

}  // namespace vorlan
