// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console/posix/input_wait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/input_stream.h"
#include "platform/console/keyboard_lines.h"
#include "platform/program/program_end.h"

namespace sarvelt {

short wait_readable(int fd, int timeout_ms) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int result = ::poll(&waiting, 1, timeout_ms);
    if (result > 0) return waiting.revents;
    if (result == 0) return 0;
    if (errno != EINTR) return POLLERR;
    end_if_signalled();
  }
}

size_t read_waiting(int fd, void* out, size_t capacity) {
  for (;;) {
    const ssize_t count = ::read(fd, out, capacity);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno == EINTR) {
      end_if_signalled();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_readable(fd, -1);
    } else {
      return 0;  // a read error ends the input like its end
    }
  }
}

// Standard input as the stream of input_stream.h.
size_t DescriptorByteSource::read_some(char* out, size_t capacity) {
  if (ended_) return 0;
  const size_t count = read_waiting(fd_, out, capacity);
  if (count == 0) ended_ = true;
  return count;
}

bool DescriptorByteSource::ready(bool* at_end) {
  if (ended_) {
    *at_end = true;
    return true;
  }
  const short events = wait_readable(fd_, 0);
  if (events == 0) {
    *at_end = false;
    return false;
  }
  // A hang-up without data is the end; POLLIN may still be the end of a
  // file, which only a read tells.
  *at_end = (events & POLLIN) == 0;
  if (*at_end) ended_ = true;
  return true;
}

namespace {

// The coarse clock costs a few nanoseconds where the precise one costs
// tens; it is used where it ticks at least every kKeyTestClockResolution.
clockid_t key_test_clock_id() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 && resolution.tv_sec == 0 &&
      resolution.tv_nsec <= std::chrono::nanoseconds(kKeyTestClockResolution).count())
    return CLOCK_MONOTONIC_COARSE;
  return CLOCK_MONOTONIC;
}

}  // namespace

std::chrono::nanoseconds key_test_clock() {
  static const clockid_t id = key_test_clock_id();
  timespec now{};
  clock_gettime(id, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace sarvelt
