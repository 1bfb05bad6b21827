// SPDX-License-Identifier: GPL-3.0-or-later
// The processors of a POSIX host: the affinity mask, and the CPU quota of
// the process's control group, version 2 (cpu.max: "QUOTA PERIOD" or "max
// PERIOD") or version 1 (cpu.cfs_quota_us, -1 for none, and
// cpu.cfs_period_us), from the group /proc/self/cgroup names.
#include <sched.h>

#include <cstdio>
#include <cstring>

#include "platform/program/usable_cpus.h"

namespace sarvelt {

namespace {

// The group of `controller` ("" for version 2's single line "0::PATH") in
// /proc/self/cgroup, into `out`; false when there is none.
bool group_of(const char* controller, char* out, size_t out_size) {
  std::FILE* groups = std::fopen("/proc/self/cgroup", "re");
  if (groups == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, groups) != nullptr) {
    // "ID:CONTROLLERS:PATH"; CONTROLLERS is a comma-separated list.
    char* first = std::strchr(line, ':');
    char* second = first == nullptr ? nullptr : std::strchr(first + 1, ':');
    if (second == nullptr) continue;
    *second = '\0';
    const char* controllers = first + 1;
    bool matches = controller[0] == '\0' ? controllers[0] == '\0' : false;
    for (const char* at = controllers; !matches && *at != '\0';) {
      const size_t length = std::strcspn(at, ",");
      matches = length == std::strlen(controller) && std::strncmp(at, controller, length) == 0;
      at += length;
      if (*at == ',') ++at;
    }
    if (!matches) continue;
    char* path = second + 1;
    path[std::strcspn(path, "\n")] = '\0';
    std::snprintf(out, out_size, "%s", path);
    found = true;
  }
  std::fclose(groups);
  return found;
}

bool read_numbers(const char* path, const char* format, long long* a, long long* b) {
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  const int count = b == nullptr ? std::fscanf(file, format, a) : std::fscanf(file, format, a, b);
  std::fclose(file);
  return count == (b == nullptr ? 1 : 2);
}

// The quota's processors; 0 for none found.
unsigned quota_cpus() {
  char group[400];
  char path[512];
  if (group_of("", group, sizeof group)) {
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group);
    if (std::FILE* file = std::fopen(path, "re")) {
      char quota[32] = "";
      long long period = 0;
      const bool read = std::fscanf(file, "%31s %lld", quota, &period) == 2;
      std::fclose(file);
      long long value = 0;
      if (read && std::strcmp(quota, "max") != 0 && std::sscanf(quota, "%lld", &value) == 1)
        return cpus_of_quota(value, period);
      if (read) return 0;
    }
  }
  if (group_of("cpu", group, sizeof group)) {
    long long quota = 0;
    long long period = 0;
    std::snprintf(path, sizeof path, "/sys/fs/cgroup/cpu%s/cpu.cfs_quota_us", group);
    const bool has_quota = read_numbers(path, "%lld", &quota, nullptr);
    std::snprintf(path, sizeof path, "/sys/fs/cgroup/cpu%s/cpu.cfs_period_us", group);
    if (has_quota && read_numbers(path, "%lld", &period, nullptr))
      return cpus_of_quota(quota, period);
  }
  return 0;
}

}  // namespace

unsigned usable_cpus() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  unsigned cpus = sched_getaffinity(0, sizeof usable, &usable) == 0
                      ? static_cast<unsigned>(CPU_COUNT(&usable))
                      : 1;
  const unsigned quota = quota_cpus();
  if (quota != 0 && quota < cpus) cpus = quota;
  return cpus == 0 ? 1 : cpus;
}

}  // namespace sarvelt
