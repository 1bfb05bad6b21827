/*
 * Waits for input on a descriptor and reads it, retrying interrupted calls unless a pending signal
 * ends the program by throwing.
 */
#include "platform/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program_end.h"

namespace sarvelt {

short wait_readable(int fd, int timeout_ms) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int result = ::poll(&waiting, 1, timeout_ms);
    // May lack POLLIN: poll also reports POLLHUP, POLLERR and POLLNVAL unasked.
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
      // A non-blocking descriptor has nothing yet: sleep in poll, not spin; the next read tells
      // the outcome.
      wait_readable(fd, -1);
    } else {
      return 0;  // a read error ends the input like its end
    }
  }
}

}  // namespace sarvelt
