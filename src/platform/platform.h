// SPDX-License-Identifier: GPL-3.0-or-later
// The four host services the program's stages call, handed around together.
#pragma once

#include "platform/console/console.h"
#include "platform/disk/disk_service.h"
#include "platform/files/files.h"
#include "platform/program/timer_tick.h"

namespace sarvelt {

struct Platform {
  DiskService& disk;
  TimerTick& timer;
  Console& console;
  FileService& files;
};

}  // namespace sarvelt
