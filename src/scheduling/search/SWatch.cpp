#include "scheduling/search/SWatch.h"

namespace vorlan::scheduling {

void SWatch::attach(SListenerList& list) {
  registrations.push_back(Registration{&list, static_cast<std::uint32_t>(list.size())});
  list.push_back(this);
}

void SWatch::detach() {
  for (const Registration& registration : registrations) {
    SListenerList& list = *registration.list;
    // The last entry of a list holding a watch is a watch (watches come
    // after the ordinary listeners).
    auto* last = static_cast<SWatch*>(list.back());
    if (last != this) {
      for (Registration& other : last->registrations) {
        if (other.list == registration.list && other.position == list.size() - 1) {
          other.position = registration.position;
          break;
        }
      }
      list[registration.position] = last;
    }
    list.pop_back();
  }
  registrations.clear();
}

}  // namespace vorlan::scheduling
