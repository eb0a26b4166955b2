// The solver's configuration through the token-stream interfaces: the
// phases, the parameters set explicitly with the objective thresholds, lists
// of typed attributes and the number of host callbacks of each type.
//
//   phases      { {isEnabled, then, for an enabled phase, each attribute
//                 but "enabled" under its own name} ... }
//   parameters  { <public parameters set explicitly>,
//                 objectiveBounds { one threshold per objective },
//                 advancedParams { <other parameters set explicitly> } }
//   attribute list (read only)
//               { {name, category, type, value} ... }
//   callback counts (written only)
//               { {type, count} for each callback type 0 to 6 }
//
// A few parameters never travel in a document (isParameterLeftOut): those
// that name a file a solve writes, so that a loaded document cannot choose
// where the next solve writes, and those that choose how a document itself
// is saved. The writer leaves them out and the reader skips them.
//
// Attribute values by type: bool, int, long (int64), double, string, and
// maps of those for the array types. A value whose token does not fit the
// attribute's type is skipped and the attribute keeps its value. A value the
// attribute object refuses (out of range, a phase attribute that does not
// exist) ends the read with a FileError carrying the object's message; values
// applied before a failure stay.
#pragma once

#include <string>

#include "solver/attributes/BAttributes.h"

namespace vorlan {

class BMapAttributes;
class BParameters;
class BSolver;
class CVMReader;
class CVMWriter;

void writePhases(CVMWriter& writer, const BSolver& solver);
// Reads phase i into the solver's phase i, appending phases the solver does
// not have yet (FileError "The document holds more than 20000 phases." past
// the most a solver takes). Phases beyond those read stay as they are.
void readPhases(CVMReader& reader, BSolver& solver);

// The "parameters" map. The thresholds are written by objective type (a
// double objective without a double threshold gives the infinity of its
// direction; an integer one BModel::intObjectiveThreshold); in an open
// model, whose types are not known yet, by the kind of threshold stored.
void writeParameters(CVMWriter& writer, const BSolver& solver);
// The "advancedParams" map: parameters set explicitly that have a category.
void writeAdvancedParameters(CVMWriter& writer, const BParameters& parameters);
// Reads the "parameters" map; "objectiveThresholds" is read like
// "objectiveBounds", and names that are no parameter are skipped.
void readParameters(CVMReader& reader, BSolver& solver);
void readAdvancedParameters(CVMReader& reader, BParameters& parameters);

// One value of a defined attribute, by its type.
void writeAttributeValue(CVMWriter& writer, const BAttributes& attributes, const std::string& name);
void readAttributeValue(CVMReader& reader, BAttributes& attributes, const std::string& name);

// Replaces every entry of `attributes` with the attributes of a list.
// FileError "Name of the attribute cannot be empty", the type-name failure
// of attributeTypeCode, and the reader's expected-property failure when a
// record's properties are missing or out of order.
void readAttributeList(CVMReader& reader, BMapAttributes& attributes);

// The type of a stored type name ("bool", "int", "long", "double", "string"
// and those followed by "[]"); FileError "Type of attribute '<name>' not
// supported" for any other name.
AttributeType attributeTypeCode(const std::string& typeName);

// For each callback type 0 to 6, the number of registrations of that type
// whose host flag is clear.
void writeCallbackCounts(CVMWriter& writer, const BSolver& solver);

// Whether a parameter never travels in a document.
bool isParameterLeftOut(const std::string& name);

}  // namespace vorlan
