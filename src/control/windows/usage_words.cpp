// SPDX-License-Identifier: GPL-3.0-or-later
// The usage's words on Windows: an Administrator prompt, physical drives,
// cmd and PowerShell.
#include "control/usage.h"

namespace sarvelt {

const UsageWords kUsageWords = {
    "sarvelt.exe",
    "\\\\.\\PhysicalDrive1",
    "D:\\card.img",
    "",
    "\\\\.\\PhysicalDriveN, which needs an Administrator prompt",
    "\\",
    "  cmd:         type answers.txt | sarvelt.exe hd1\n"
    "  PowerShell:  Get-Content answers.txt | .\\sarvelt.exe hd1\n"
    "  (answers.txt: the lines 0, y800, yy)\n",
    "130 for\nCtrl-C or Ctrl-Break, 129 when the window is closed",
    "README-Windows.txt beside sarvelt.exe tells more.",
};

}  // namespace sarvelt
