// The objects through which a program configures an external function: the
// bounds and surrogate switch of its context (vorlan.VnExternalContext,
// ValueObjects.h), its surrogate parameters (vorlan.VnSurrogateParameters)
// and the known evaluations that seed the surrogate model
// (vorlan.VnEvaluationPoint). ExternalFunctionMembers.cpp implements the
// operations below and binds them as members.
//
// Every operation checks first that the handle still holds its solver
// ("Cannot call this method on an object that is no longer valid.").
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BAttributes;
class BEvaluationPoint;
class VClass;
class VExternalContext;
class VHandle;
class VorlanModule;

// The bound of `context` named by its integer attribute (when the function
// has it) or its double attribute: an integer or a double value; neither:
// ModelerError "This function does not have bounds.".
Value externalBound(VExternalContext& context, const char* intName, const char* doubleName);
// Sets the bound (state Modeling with the model open): a double goes to the
// double attribute, an integer or boolean to the integer attribute when the
// function has one, else to the double attribute converted; anything else:
// "An int or a double is expected but '<type>' was found.".
void setExternalBound(VExternalContext& context, const char* intName, const char* doubleName, const Value& v);

class VSurrogateParameters final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VSurrogateParameters* create(VClass& cls, VHandle& handle, BAttributes* attributes,
                                      std::int32_t expression);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  BAttributes* attributes() const noexcept { return attributes_; }
  std::int32_t expression() const noexcept { return expression_; }

  // The attribute "evaluationLimit" (states Modeling with the model open, or
  // Stopped).
  void setEvaluationLimit(std::int32_t limit);
  // A new point of the function; a new VnEvaluationPoint (count 0).
  Value createEvaluationPoint();
  // Accessors of the evaluationPoints view.
  std::int32_t pointCount();
  Value pointAt(std::int32_t index);

private:
  VSurrogateParameters(VClass& cls, VHandle& handle, BAttributes* attributes, std::int32_t expression) noexcept;
  ~VSurrogateParameters();

  VHandle* handle_;  // counted
  BAttributes* attributes_;
  std::int32_t expression_;
};

class VEvaluationPoint final : public Reference {
public:
  // Count 0; counts its class, the handle and the array class (the class of
  // an array return value).
  static VEvaluationPoint* create(VClass& cls, VHandle& handle, BEvaluationPoint* point, VClass& arrayClass);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  BEvaluationPoint* point() const noexcept { return point_; }

  // The return value by the point's return kind: an integer, a double, a new
  // VnArray over the stored array, nil for any other kind.
  Value returnValue();
  void setReturnValue(const Value& v);
  // Appends an integer (0 and 1 stored as booleans) or a double argument.
  void addArgument(const Value& v);
  void setArgument(std::int32_t position, const Value& v);
  // Accessors of the arguments view: the count and argument k as an integer
  // or a double (nil for another type).
  std::int32_t argumentCount();
  Value argumentAt(std::int32_t position);

private:
  VEvaluationPoint(VClass& cls, VHandle& handle, BEvaluationPoint* point, VClass& arrayClass) noexcept;
  ~VEvaluationPoint();

  VHandle* handle_;  // counted
  BEvaluationPoint* point_;
  VClass* arrayClass_;  // counted
};

// Binds lowerBound, upperBound and enableSurrogateModeling of
// vorlan.VnExternalContext; evaluationLimit, evaluationPoints,
// nbEvaluationPoints and createEvaluationPoint of
// vorlan.VnSurrogateParameters; and the members of vorlan.VnEvaluationPoint.
// Installs the destroy operations of the last two classes.
void installExternalFunctionMembers(VorlanModule& module, VClass& context, VClass& surrogate, VClass& point);

}  // namespace vorlan
