// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "control/run_sequence.h"
#include "control/usage.h"

int main(int argc, char** argv) {
  // The help and the version come before anything touches the screen.
  if (const char* text = sarvelt::information_for(argc, argv))
    return sarvelt::write_information(stdout, text);
  return sarvelt::run(argc, argv);
}
