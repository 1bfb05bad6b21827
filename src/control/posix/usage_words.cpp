// SPDX-License-Identifier: GPL-3.0-or-later
// The usage's words on a POSIX host.
#include "control/usage.h"

namespace sarvelt {

const UsageWords kUsageWords = {
    "sarvelt",
    "/dev/sdb",
    "card.img",
    ", or a link to a device",
    "reading it needs root",
    "/",
    "  printf '0\\ny800\\nyy' | sarvelt hd1\n",
    "128 + n\nwhen signal n ended it",
    "The manual: man sarvelt",
};

}  // namespace sarvelt
