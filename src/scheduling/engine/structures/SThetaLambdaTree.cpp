#include "scheduling/engine/structures/SThetaLambdaTree.h"

#include <algorithm>
#include <numeric>

#include "core/NumericHelpers.h"

namespace vorlan {

// a + b where an empty aggregate (minus infinity) absorbs the other operand,
// even plus infinity: an envelope over no task stays empty. Otherwise the
// saturating sum of the value space.
static std::int64_t thetaLambdaAdd(std::int64_t a, std::int64_t b) noexcept {
  if (a == kIntUndefined || b == kIntUndefined) return kIntUndefined;
  if (a == kIntMinusInfinity || b == kIntMinusInfinity) return kIntMinusInfinity;
  return addInt64Saturated(a, b);
}

// Stable sort of order[from, to) by est: insertion sort for short ranges,
// merge sort through the buffer beyond.
static void thetaLambdaSort(std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& buffer,
                            const std::vector<SIntervalSnapshotEntry>& list, std::size_t from,
                            std::size_t to) noexcept {
  if (to - from <= 32) {
    for (std::size_t j = from + 1; j < to; ++j) {
      const std::uint32_t task = order[j];
      const std::int64_t key = list[task].est;
      std::size_t k = j;
      while (k > from && list[order[k - 1]].est > key) {
        order[k] = order[k - 1];
        --k;
      }
      order[k] = task;
    }
    return;
  }
  const std::size_t mid = from + (to - from) / 2;
  thetaLambdaSort(order, buffer, list, from, mid);
  thetaLambdaSort(order, buffer, list, mid, to);
  // Merge: the left half goes to the buffer, ties take the left element.
  std::copy(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(mid),
            buffer.begin());
  std::size_t l = 0;
  const std::size_t lEnd = mid - from;
  std::size_t r = mid;
  std::size_t out = from;
  while (l < lEnd && r < to) {
    if (list[order[r]].est < list[buffer[l]].est)
      order[out++] = order[r++];
    else
      order[out++] = buffer[l++];
  }
  while (l < lEnd) order[out++] = buffer[l++];
}

SThetaLambdaTree::SThetaLambdaTree(const std::vector<SIntervalSnapshotEntry>& taskList, std::int64_t cap)
    : tasks(&taskList), capacity(cap) {
  const auto n = static_cast<std::uint32_t>(taskList.size());
  order.resize(n);
  std::iota(order.begin(), order.end(), 0U);
  position = order;
  std::uint32_t leaves = 1;
  while (leaves < n) leaves *= 2;
  innerCount = std::max<std::uint32_t>(leaves - 1, 1);
  nodes.assign(2 * static_cast<std::size_t>(innerCount) + 1, emptyNode());
  sortBuffer_.resize(n / 2 + 1);
}

SThetaLambdaNode SThetaLambdaTree::emptyNode() const noexcept {
  return {0, kIntMinusInfinity, capacity == 1 ? 0 : kIntMinusInfinity, kIntMinusInfinity, kNoTask, kNoTask,
          kIntMinusInfinity};
}

bool SThetaLambdaTree::isThetaEmpty(std::uint32_t node) const noexcept {
  return nodes[node].energy == 0 && nodes[node].envelope == kIntMinusInfinity;
}

bool SThetaLambdaTree::isLambdaEmpty(std::uint32_t node) const noexcept {
  const std::int64_t none = capacity == 1 ? 0 : kIntMinusInfinity;
  return nodes[node].grayEnergy == none && nodes[node].grayEnvelope == kIntMinusInfinity;
}

void SThetaLambdaTree::reset() noexcept {
  const auto& list = *tasks;
  thetaLambdaSort(order, sortBuffer_, list, 0, order.size());
  for (std::uint32_t j = 0; j < order.size(); ++j) position[order[j]] = j;
  std::fill(nodes.begin(), nodes.end(), emptyNode());
}

void SThetaLambdaTree::insert(std::uint32_t i, std::int64_t h, std::int64_t c) noexcept {
  const std::uint32_t x = leafOf(i);
  if (!isThetaEmpty(x)) return;
  const SIntervalSnapshotEntry& task = (*tasks)[i];
  SThetaLambdaNode& leaf = nodes[x];
  leaf.energy = multiplyInt64Saturated(h, task.p);
  leaf.envelope = thetaLambdaAdd(multiplyInt64Saturated(capacity, task.est), leaf.energy);
  leaf.envelopeC = thetaLambdaAdd(multiplyInt64Saturated(subIntValues(capacity, c), task.est), leaf.energy);
  updatePath(x);
}

void SThetaLambdaTree::insertGray(std::uint32_t i) noexcept {
  const std::uint32_t x = leafOf(i);
  if (!isLambdaEmpty(x)) return;
  const SIntervalSnapshotEntry& task = (*tasks)[i];
  SThetaLambdaNode& leaf = nodes[x];
  leaf.grayEnergy = task.p;
  leaf.grayEnvelope = thetaLambdaAdd(task.est, task.p);
  leaf.grayEnergyTask = i;
  leaf.grayEnvelopeTask = i;
  updatePath(x);
}

void SThetaLambdaTree::removeTheta(std::uint32_t i) noexcept {
  const std::uint32_t x = leafOf(i);
  const SThetaLambdaNode empty = emptyNode();
  nodes[x].energy = empty.energy;
  nodes[x].envelope = empty.envelope;
  nodes[x].envelopeC = empty.envelopeC;
  updatePath(x);
}

void SThetaLambdaTree::removeGray(std::uint32_t i) noexcept {
  const std::uint32_t x = leafOf(i);
  const SThetaLambdaNode empty = emptyNode();
  nodes[x].grayEnergy = empty.grayEnergy;
  nodes[x].grayEnvelope = empty.grayEnvelope;
  nodes[x].grayEnergyTask = kNoTask;
  nodes[x].grayEnvelopeTask = kNoTask;
  updatePath(x);
}

// The gray values of a node as its parent reads them: with at most one gray
// task added, a subtree is never worse than its Theta tasks alone. A leaf
// keeps its gray part empty until a gray task is put there, so without this
// reading a Theta-only subtree would offer no gray energy or envelope and
// its parent would lose the Theta tasks on the far side of a gray task. A
// Theta value that is not beaten strictly has no responsible gray task.
struct SThetaLambdaGray {
  std::int64_t energy;
  std::int64_t envelope;
  std::uint32_t energyTask;
  std::uint32_t envelopeTask;
};

static SThetaLambdaGray thetaLambdaGray(const SThetaLambdaNode& x) noexcept {
  SThetaLambdaGray g{x.energy, x.envelope, SThetaLambdaTree::kNoTask, SThetaLambdaTree::kNoTask};
  if (x.grayEnergy > x.energy) {
    g.energy = x.grayEnergy;
    g.energyTask = x.grayEnergyTask;
  }
  if (x.grayEnvelope > x.envelope) {
    g.envelope = x.grayEnvelope;
    g.envelopeTask = x.grayEnvelopeTask;
  }
  return g;
}

void SThetaLambdaTree::updatePath(std::uint32_t v) noexcept {
  while (v != 0) {
    v = (v - 1) / 2;
    const SThetaLambdaNode& l = nodes[2 * v + 1];
    const SThetaLambdaNode& r = nodes[2 * v + 2];
    const SThetaLambdaGray gl = thetaLambdaGray(l);
    const SThetaLambdaGray gr = thetaLambdaGray(r);
    SThetaLambdaNode& f = nodes[v];
    f.energy = addInt64Saturated(l.energy, r.energy);
    f.envelope = std::max(r.envelope, thetaLambdaAdd(l.envelope, r.energy));

    const std::int64_t grayLeft = thetaLambdaAdd(gl.energy, r.energy);
    const std::int64_t grayRight = thetaLambdaAdd(l.energy, gr.energy);
    if (grayLeft > grayRight) {
      f.grayEnergy = grayLeft;
      f.grayEnergyTask = gl.energyTask;
    } else {
      f.grayEnergy = grayRight;
      f.grayEnergyTask = gr.energyTask;
    }

    const std::int64_t viaRightEnergy = thetaLambdaAdd(l.envelope, gr.energy);
    const std::int64_t viaLeftEnvelope = thetaLambdaAdd(gl.envelope, r.energy);
    if (gr.envelope >= viaRightEnergy && gr.envelope >= viaLeftEnvelope) {
      f.grayEnvelope = gr.envelope;
      f.grayEnvelopeTask = gr.envelopeTask;
    } else if (viaRightEnergy >= viaLeftEnvelope) {
      f.grayEnvelope = viaRightEnergy;
      f.grayEnvelopeTask = gr.energyTask;
    } else {
      f.grayEnvelope = viaLeftEnvelope;
      f.grayEnvelopeTask = gl.envelopeTask;
    }

    f.envelopeC = std::max(r.envelopeC, thetaLambdaAdd(l.envelopeC, r.energy));
  }
}

std::int64_t SThetaLambdaTree::envelopeBound(std::uint32_t i, std::int64_t c) const noexcept {
  const SIntervalSnapshotEntry& task = (*tasks)[i];
  const std::int64_t height = subIntValues(capacity, c);
  const std::int64_t bound =
      multiplyInt64Saturated(height, task.isPresent() || task.isAbsent() ? task.lct : kIntPlusInfinity);

  // Descend to the split: go right while the c-envelope of the right
  // subtree, with the energy already passed on its right, exceeds the bound.
  std::uint32_t d = 0;
  std::int64_t e = 0;
  while (d < innerCount) {
    const std::uint32_t r = 2 * d + 2;
    const std::int64_t rightEnvelope = thetaLambdaAdd(nodes[r].envelopeC, e);
    if (bound >= rightEnvelope) {
      e = addInt64Saturated(e, nodes[r].energy);
      d = 2 * d + 1;
    } else {
      d = r;
    }
  }

  // The first Theta leaf at or after the split, then over the leaves of
  // equal est to the last Theta leaf among them. The scan stops at the last
  // leaf: with no Theta task left there is nothing to bound.
  const std::uint32_t lastLeaf = 2 * innerCount;
  const auto n = static_cast<std::uint32_t>(order.size());
  while (isThetaEmpty(d)) {
    if (d == lastLeaf) return kIntMinusInfinity;
    ++d;
  }
  const auto& list = *tasks;
  for (std::uint32_t j = d - innerCount + 1; j < n && list[order[j]].est == list[order[j - 1]].est; ++j)
    if (!isThetaEmpty(innerCount + j)) d = innerCount + j;

  // Up to the root: h gathers the Theta energy right of d, l the envelope
  // of the Theta tasks up to d with m their energy.
  std::int64_t h = 0;
  std::int64_t l = nodes[d].envelope;
  std::int64_t m = nodes[d].energy;
  for (std::uint32_t v = d; v != 0; v = (v - 1) / 2) {
    if (v % 2 == 1) {
      h = addInt64Saturated(h, nodes[v + 1].energy);
    } else {
      l = std::max(l, thetaLambdaAdd(nodes[v - 1].envelope, m));
      m = addInt64Saturated(m, nodes[v - 1].energy);
    }
  }
  return addInt64Saturated(h, l == kIntMinusInfinity ? 0 : l);
}

}  // namespace vorlan
