#include "presolve/datasets/CompactArrayDataSet.h"

namespace vorlan {

template <class T>
std::string CompactArrayDataSet<T>::toString() const {
  return {};
}

template <class T>
std::uint64_t CompactArrayDataSet<T>::hash() const {
  return array.hash();
}

template <class T>
bool CompactArrayDataSet<T>::equals(const PDataSet& other) const {
  return array.sameRuns(static_cast<const CompactArrayDataSet&>(other).array);
}

template class CompactArrayDataSet<std::int64_t>;
template class CompactArrayDataSet<double>;

}  // namespace vorlan
