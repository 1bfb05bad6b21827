// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted console of the tests; see memory_console.h.
#include "testing/memory_console.h"

#include "platform/program/program_end.h"

namespace sarvelt {

// The base is handed stream_ before that member is constructed, so its constructor must not read
// from it. input_ must stay declared ahead of stream_, which is built on it.
MemoryConsole::MemoryConsole(std::string input, uint16_t columns, uint16_t rows)
    : Console(columns, rows, stream_), input_(std::move(input)), stream_(input_) {}

int MemoryConsole::read_key() {
  const int byte = stream_.read_byte();
  return byte == kEndOfInput ? kNoKey : byte;
}

bool MemoryConsole::key_waiting() {
  // Counted first, so the count includes a call that end_if_signalled() does not return from.
  ++key_tests_;
  end_if_signalled();
  return stream_.byte_waiting();
}

void MemoryConsole::emit(const char* bytes, size_t count) { output_.append(bytes, count); }

}  // namespace sarvelt
