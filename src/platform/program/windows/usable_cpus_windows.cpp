// SPDX-License-Identifier: GPL-3.0-or-later
// The processors of a Windows host: the process's affinity mask.
#include <windows.h>

#include "platform/program/usable_cpus.h"

namespace sarvelt {

unsigned usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned cpus = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++cpus;
  return cpus == 0 ? 1 : cpus;
}

}  // namespace sarvelt
