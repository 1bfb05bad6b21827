// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: the check that stops a run when a promise of
// the program is broken, and the in-memory services one input runs on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_program.h"

namespace sarvelt::fuzz {

// A broken promise: says which, then stops with a crash the fuzzer keeps.
inline void require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  __builtin_trap();
}

// A Program on in-memory services, fresh for every input.
using Bench = testing::TestProgram;

}  // namespace sarvelt::fuzz
