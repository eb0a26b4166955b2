// Interval variables of the engine: an interval that is present or absent
// and, when present, has a start, an end and a length within ranges.
//
// This is the least form the model needs (its shared absent interval): the
// domain record, presence narrowing, save and restore and the print.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"
#include "scheduling/engine/SValues.h"

namespace vorlan {

class SLogNetNode;

// The domain of an interval, a plain value record copied whole. present and
// absent both set means the domain is inconsistent.
struct SIntervalDomain {
  SIntervalDomain() = default;
  // present = not optional; an empty range is stored as [1, -1] and makes
  // the domain absent.
  SIntervalDomain(bool optional, std::int64_t startMin, std::int64_t startMax, std::int64_t endMin,
                  std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax) noexcept;

  // "absent"; else "optional, " when not present, then "start=", ",
  // length=", ", end=" with their ranges ("lo..hi", or the single value).
  std::string toString() const;

  std::uint8_t present = 0;
  std::uint8_t absent = 0;
  std::int64_t startMin = kSMinusInf;
  std::int64_t startMax = kSPlusInf;
  std::int64_t endMin = kSMinusInf;
  std::int64_t endMax = kSPlusInf;
  std::int64_t lengthMin = 0;
  std::int64_t lengthMax = kSPlusInf;

  friend bool operator==(const SIntervalDomain&, const SIntervalDomain&) = default;
};

class SIntervalVar : public SVar {
 public:
  SIntervalVar(SModel& owner, bool optional, std::int64_t startMin, std::int64_t startMax, std::int64_t endMin,
               std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax);

  SVarType type() const override { return SVarType::Interval; }
  bool isDynamic() const override { return true; }
  void save() override { savedDomain = domain; }
  void restore() override;
  // Absent, or present with a fixed start and a fixed end.
  bool isFixed() const override;
  // "v" + id; verbose adds blanks that align the names of all objects, then
  // "e" + intervalIndex + " interval(" + the domain text + ")".
  std::string print(bool verbose) const override;

  bool isPresent() const noexcept { return domain.present != 0; }
  bool isAbsent() const noexcept { return domain.absent != 0; }
  // absent := 1; false when already absent. A present interval fails (the
  // failed flag and the model's conflict) and the call still reports true.
  bool setAbsent();

  SIntervalDomain domain;
  SIntervalDomain lastDomain;
  SIntervalDomain savedDomain;
  SLogNetNode* logNode = nullptr;
  std::uint32_t intervalIndex = UINT32_MAX;
};

}  // namespace vorlan
