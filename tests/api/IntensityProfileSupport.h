// Helpers of the api tests whose four jobs may only run where a calendar
// or an efficiency profile over [0, 24) lets them: the instance, its random
// drawing and the least makespan an enumeration of the job orders gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vorlan::test::intensity_profile_support {

// A job runs while the calendar is open, and(I, t => C[t]); while the
// profile is at least 2, min(I, t => E[t]) >= 2; or where the profile's
// work over the job reaches its amount, sum(I, t => E[t]) >= w.
enum class ProfileForm { OpenCalendar, EfficiencyAtLeastTwo, WorkAtLeast };

struct ProfileJobs {
  ProfileForm form = ProfileForm::OpenCalendar;
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> releases;
  std::vector<std::int64_t> work;     // the sum form's amounts
  std::vector<std::int64_t> profile;  // kHorizon values: 0/1 for the calendar, 0..3 otherwise
  static constexpr std::int64_t kHorizon = 24;

  // Whether job j may occupy [s, s + length).
  bool fits(std::size_t j, std::int64_t s) const {
    const std::int64_t e = s + lengths[j];
    if (s < releases[j] || e > kHorizon) return false;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    std::int64_t sum = 0;
    for (std::int64_t t = s; t < e; ++t) {
      least = std::min(least, profile[static_cast<std::size_t>(t)]);
      sum += profile[static_cast<std::size_t>(t)];
    }
    switch (form) {
      case ProfileForm::OpenCalendar: return least >= 1;
      case ProfileForm::EfficiencyAtLeastTwo: return least >= 2;
      default: return sum >= work[j];
    }
  }
};

// Four jobs of lengths 1 to 3 released at 0 to 5, each amount its length
// plus 0 to 2; a calendar closed a quarter of the time, or a profile of 0
// to 3.
inline void drawProfileJobs(std::mt19937& draw, ProfileForm form, ProfileJobs& p) {
  p.form = form;
  for (int j = 0; j < 4; ++j) {
    p.lengths.push_back(1 + static_cast<std::int64_t>(draw() % 3));
    p.releases.push_back(static_cast<std::int64_t>(draw() % 6));
    p.work.push_back(p.lengths.back() + static_cast<std::int64_t>(draw() % 3));
  }
  for (std::int64_t t = 0; t < ProfileJobs::kHorizon; ++t) {
    p.profile.push_back(form == ProfileForm::OpenCalendar ? (draw() % 4 == 0 ? 0 : 1)
                                                          : static_cast<std::int64_t>(draw() % 4));
  }
}

// The least makespan over the job orders, each order scheduled with every
// job at its earliest fitting start after the one before it (optimal for
// that order: a job's fit depends on its own span only); -1 when no order
// fits.
inline std::int64_t leastMakespan(const ProfileJobs& p) {
  std::vector<std::size_t> order(p.lengths.size());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::int64_t best = -1;
  do {
    std::int64_t time = 0;
    bool placed = true;
    for (const std::size_t j : order) {
      std::int64_t s = time;
      while (s <= ProfileJobs::kHorizon && !p.fits(j, s)) ++s;
      if (s > ProfileJobs::kHorizon) {
        placed = false;
        break;
      }
      time = s + p.lengths[j];
    }
    if (placed && (best < 0 || time < best)) best = time;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

}  // namespace vorlan::test::intensity_profile_support
