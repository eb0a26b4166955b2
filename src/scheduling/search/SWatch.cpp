#include "scheduling/search/SWatch.h"

namespace vorlan::scheduling {

void SWatch::attach(SListenerList& list) {
  registrations.push_back(Registration{&list, static_cast<std::uint32_t>(list.size())});
  list.push_back(this);
}

void SWatch::detach() {
  for (const Registration& registration : registrations) {
    SListenerList& list = *registration.list;
    // The last entry of a list holding a watch is normally a watch (watches
    // come after the ordinary listeners). Should a listener have been
    // registered after the watches, the entry is erased in place instead and
    // the watches behind it told their new positions.
    SWatch* last = list.back()->isWatch() ? static_cast<SWatch*>(list.back()) : nullptr;
    if (last == nullptr) {
      list.erase(list.begin() + registration.position);
      for (std::size_t i = registration.position; i < list.size(); ++i) {
        SWatch* moved = list[i]->isWatch() ? static_cast<SWatch*>(list[i]) : nullptr;
        if (moved == nullptr) continue;
        for (Registration& other : moved->registrations) {
          if (other.list == registration.list && other.position == i + 1) {
            other.position = static_cast<std::uint32_t>(i);
            break;
          }
        }
      }
      continue;
    }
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
