#pragma once
// The multi-period block selection problem handed to the critical-multiplier
// algorithm: every block is taken in one of T periods or never, a block only
// when the blocks it depends on are taken no later, each period's cumulative
// consumption of every resource bounded by its capacities, and the block
// values weighted by one factor per period.
//
// `Instance` is a view: the caller owns every vector it points to and keeps
// them alive while an algorithm object uses the record.

#include <cstdint>
#include <memory>
#include <vector>

namespace vorlan::CPIT {

// Consumption of one resource by every block.
class ResourceWeights {
 public:
  virtual ~ResourceWeights() = default;
  // Number of blocks covered (the viewed vector's length, cut to 32 bits).
  virtual uint32_t size() const = 0;
  // Consumption of block `index`; std::out_of_range when index >= size().
  virtual double weight(uint32_t index) const = 0;
};

// Integer consumptions viewed in the caller's model data (not owned).
class IntWeights : public ResourceWeights {
 public:
  explicit IntWeights(const std::vector<int64_t>* weights) : weights_(weights) {}
  uint32_t size() const override { return static_cast<uint32_t>(weights_->size()); }
  double weight(uint32_t index) const override { return static_cast<double>(weights_->at(index)); }

 private:
  const std::vector<int64_t>* weights_;
};

// Floating-point consumptions viewed in the caller's model data (not owned).
class DoubleWeights : public ResourceWeights {
 public:
  explicit DoubleWeights(const std::vector<double>* weights) : weights_(weights) {}
  uint32_t size() const override { return static_cast<uint32_t>(weights_->size()); }
  double weight(uint32_t index) const override { return weights_->at(index); }

 private:
  const std::vector<double>* weights_;
};

// N blocks (the length of `values`), T periods (the length of `discounts`),
// K resources (the length of `resources`).
struct Instance {
  // Per block b, the blocks that must be taken, no later, whenever b is.
  const std::vector<std::vector<uint32_t>>* precedences = nullptr;
  // One value per block: profits when `maximize`, costs otherwise.
  const std::vector<double>* values = nullptr;
  // Row t, entry r: capacity of resource r in period t.
  const std::vector<std::vector<double>>* capacities = nullptr;
  // Resource r is entry r; the list owns its weight objects.
  const std::vector<std::unique_ptr<ResourceWeights>>* resources = nullptr;
  // One factor per period.
  const std::vector<double>* discounts = nullptr;
  bool maximize = true;
};

// Whether the capacities have T rows of K non-negative entries and every
// resource covers N blocks with non-negative weights. Precedences and values
// are not checked; NaN passes (it never compares below zero).
bool validate(const Instance& instance);

}  // namespace vorlan::CPIT
