// The model sections of environment documents and remote calls: the
// expression table, the operand lists, the constraints, the objectives and
// the expression names of a BModel, each written as one value through a
// CVMWriter and read back through a CVMReader, so that both encodings carry
// them.
//
// Forms: expressions, operands and constraints are written as blobs when the
// writer supports them and as maps of maps otherwise; the reader follows
// whichever form it meets. Objectives and names have only the map form.
//
// Reading trusts nothing in the document: every operator code goes through
// the operator table, every expression index through checkExpressionIndex,
// every operand count is held to the operator's maximum, and no count read
// from the document reserves memory (values are collected as they are read,
// so a count larger than the data ends in the reader's FileError at the end
// of the data). A model built by these readers therefore closes or fails
// with a BuilderError. Failures throw; what was applied before stays.
#pragma once

#include <cstdint>

namespace vorlan {

class BModel;
class CVMReader;
class CVMWriter;

// Section writers: each writes one value (a blob, or a map).
void writeExpressions(CVMWriter& writer, const BModel& model);
void writeOperands(CVMWriter& writer, const BModel& model);
void writeConstraints(CVMWriter& writer, const BModel& model);
void writeObjectives(CVMWriter& writer, const BModel& model);
void writeNames(CVMWriter& writer, const BModel& model);

// Appends the document's expressions to the model. Records at positions the
// model already holds create nothing; their names still apply.
void readExpressions(CVMReader& reader, BModel& model);
// Replaces the operands of every expression of the model, in index order.
void readOperands(CVMReader& reader, BModel& model);
// Each replaces the model's whole list (names: every name).
void readConstraints(CVMReader& reader, BModel& model);
void readObjectives(CVMReader& reader, BModel& model);
void readNames(CVMReader& reader, BModel& model);

// The index when it lies in [0, number of expressions); otherwise FileError
// "Trying to get an expression with index out of bounds".
std::uint32_t checkExpressionIndex(const BModel& model, std::int64_t index);

}  // namespace vorlan
