// Program functions that the solver calls as external functions.
//
// intExternalFunction(f), doubleExternalFunction(f) or (f, g),
// intArrayExternalFunction(f) and doubleArrayExternalFunction(f) make a
// modeler function the value (or the gradient) of an external-function
// expression of the active optimizer's model. Each declared function gets an
// ExternalCallRecord, kept by the VModel for its lifetime and handed to the
// solver as the user data of the native callback; a value function with a
// gradient shares one GradientPair of the two records.
//
// The solver evaluates external functions on its worker threads. Every
// callback takes the virtual machine's lock for the whole call of the
// program function and the conversion of its result, so calls into the
// modeler are serialized; errors leave the callback (after the lock is
// released) into the solver's evaluation of the function.
//
// Calling conventions: a record either unpacks the evaluation's arguments
// (one modeler argument per function argument) or hands the function one
// VnExternalArgumentValues object over the argument block. Every call ends
// by bumping the handle's generation, so argument objects, and the arrays
// and collections taken from them, are stale once the call is over.
#pragma once

#include <cstdint>
#include <vector>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BArguments;
class VHandle;
class VModeler;

struct ExternalCallRecord {
  // Counts `function` and `handle`.
  ExternalCallRecord(const Value& function, VHandle& handle, bool unpackArguments) noexcept;
  ~ExternalCallRecord();
  ExternalCallRecord(const ExternalCallRecord&) = delete;
  ExternalCallRecord& operator=(const ExternalCallRecord&) = delete;

  Value function;   // counted
  VHandle* handle;  // counted
  // True: one modeler argument per function argument; false: one
  // VnExternalArgumentValues object.
  bool unpackArguments;
  // The unpacked values of the last call (counted), slot 0 the receiver.
  std::vector<Value> argumentBuffer;
};

// The value function's record and the gradient function's.
struct GradientPair {
  ExternalCallRecord* value;
  ExternalCallRecord* gradient;
};

// The calling convention of `function`: a program function unpacks when its
// module's modeling-set version is below 13.5, and otherwise when the
// module has the pragma altexternalfunction; any other callable does not.
bool unpacksArguments(const VModeler& modeler, const Value& function);

// Calls the record's function with the evaluation's arguments by its
// convention and bumps the handle's generation when the call returns or
// throws. The result carries one reference, which the caller takes over.
// The caller holds the virtual machine's lock.
Value callExternal(const BArguments* arguments, ExternalCallRecord& record);

// The declarations (modeling functions of the module "vorlan"): each checks
// its argument count, then creates the expression in the active optimizer's
// model, marks it "fromPavLanguage" and returns its VnExpression.
void declareIntExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count);
void declareDoubleExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count);
void declareIntArrayExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count);
void declareDoubleArrayExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count);

}  // namespace vorlan
