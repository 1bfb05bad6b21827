// SPDX-License-Identifier: GPL-3.0-or-later
/* A damaged disk for a real run of the program, loaded with LD_PRELOAD:
 * reads of one file fail with EIO on chosen byte ranges, as a device's
 * bad sectors do, after an optional delay (a drive's own retries).
 *
 * Like a device, a read that starts before a bad range returns the bytes in
 * front of it (a short read); a read that starts inside one fails. Every
 * failing read is counted, and the count is written to a file at exit.
 *
 *   FAILING_READS_FILE    the file whose reads fail (the disk image)
 *   FAILING_READS_RANGES  offset:length[,offset:length...] in bytes (decimal)
 *   FAILING_READS_DELAY_MS  milliseconds each failing read takes (default 0)
 *   FAILING_READS_COUNT   file that receives the count of failing reads
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define MAX_RANGES 16

typedef ssize_t (*pread_function)(int, void*, size_t, off_t);
typedef ssize_t (*read_function)(int, void*, size_t);

static struct {
  int ready;
  int active;
  dev_t device;
  ino_t inode;
  uint64_t start[MAX_RANGES];
  uint64_t end[MAX_RANGES];
  int ranges;
  long delay_ms;
  unsigned long failures;
  pread_function real_pread;
  read_function real_read;
} shim;

static void write_count(void) {
  const char* path = getenv("FAILING_READS_COUNT");
  if (path == NULL || !shim.active) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%lu\n", shim.failures);
  fclose(out);
}

static void set_up(void) {
  if (shim.ready) return;
  shim.ready = 1;
  shim.real_pread = (pread_function)dlsym(RTLD_NEXT, "pread");
  shim.real_read = (read_function)dlsym(RTLD_NEXT, "read");
  const char* file = getenv("FAILING_READS_FILE");
  const char* ranges = getenv("FAILING_READS_RANGES");
  const char* delay = getenv("FAILING_READS_DELAY_MS");
  struct stat info;
  if (file == NULL || ranges == NULL || stat(file, &info) != 0) return;
  shim.device = info.st_dev;
  shim.inode = info.st_ino;
  shim.delay_ms = delay != NULL ? atol(delay) : 0;
  const char* at = ranges;
  while (*at != '\0' && shim.ranges < MAX_RANGES) {
    char* rest;
    const unsigned long long offset = strtoull(at, &rest, 10);
    if (*rest != ':') break;
    const unsigned long long length = strtoull(rest + 1, &rest, 10);
    shim.start[shim.ranges] = offset;
    shim.end[shim.ranges] = offset + length;
    ++shim.ranges;
    if (*rest != ',') break;
    at = rest + 1;
  }
  shim.active = 1;
  atexit(write_count);
}

static int is_disk(int fd) {
  struct stat info;
  return shim.active && fstat(fd, &info) == 0 && info.st_dev == shim.device &&
         info.st_ino == shim.inode;
}

/* 1 when a read at `offset` fails; otherwise `*count` shortened so that the
 * read stops in front of the next bad range. */
static int check(uint64_t offset, size_t* count) {
  for (int i = 0; i < shim.ranges; ++i) {
    if (offset >= shim.start[i] && offset < shim.end[i]) return 1;
    if (offset < shim.start[i] && shim.start[i] - offset < *count)
      *count = (size_t)(shim.start[i] - offset);
  }
  return 0;
}

static ssize_t fail(void) {
  ++shim.failures;
  if (shim.delay_ms > 0) {
    struct timespec pause = {shim.delay_ms / 1000, (shim.delay_ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  errno = EIO;
  return -1;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  set_up();
  if (count > 0 && is_disk(fd)) {
    if (check((uint64_t)offset, &count)) return fail();
  }
  return shim.real_pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
  set_up();
  if (count > 0 && is_disk(fd)) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset >= 0 && check((uint64_t)offset, &count)) return fail();
  }
  return shim.real_read(fd, buffer, count);
}
