// SPDX-License-Identifier: GPL-3.0-or-later
// How many processors this process may keep busy at once: those its
// affinity lets it run on, fewer where its control group's CPU quota allows
// fewer (a container, a systemd slice, `docker --cpus`). For the number of
// threads the work is spread over.
#pragma once

namespace sarvelt {

// At least 1.
unsigned usable_cpus();

// The processors a quota of `quota` per `period` (the same unit) keeps
// busy, rounded up; 0 for no quota (a quota of 0 or less, or no period).
unsigned cpus_of_quota(long long quota, long long period);

}  // namespace sarvelt
