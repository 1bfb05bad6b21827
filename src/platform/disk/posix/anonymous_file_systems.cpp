// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/posix/anonymous_file_systems.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/posix/mount_table.h"
#include "platform/disk/posix/sysfs.h"

namespace sarvelt {

namespace {

bool starts_with(const char* text, const char* start) {
  return std::strncmp(text, start, std::strlen(start)) == 0;
}

bool is_one_of(const char* type, const char* const* types) {
  for (; *types != nullptr; ++types)
    if (std::strcmp(type, *types) == 0) return true;
  return false;
}

// Kept in memory or made up by the kernel: a write there reaches no disk.
const char* const kMemoryTypes[] = {
    "tmpfs",    "ramfs",     "devtmpfs",    "proc",    "sysfs",      "devpts",   "mqueue", "cgroup",
    "cgroup2",  "hugetlbfs", "debugfs",     "tracefs", "securityfs", "configfs", "bpf",    "pstore",
    "efivarfs", "fusectl",   "binfmt_misc", "autofs",  "nsfs",       nullptr};
// Served by another machine over the network.
const char* const kNetworkTypes[] = {"nfs",   "nfs4", "cifs", "smb3",
                                     "smbfs", "ceph", "afs",  nullptr};

bool is_fuse(const char* type) {
  return std::strcmp(type, "fuse") == 0 || std::strcmp(type, "fuseblk") == 0 ||
         starts_with(type, "fuse.");
}

// A device, a file or a directory `found` at `path`: tells the visitor.
void visit_found(const FileIdentity& found, const char* path, GroundVisitor& visitor) {
  if (S_ISBLK(found.info.st_mode))
    visitor.block_device(found.info.st_rdev);
  else if (S_ISREG(found.info.st_mode))
    visitor.file(found, path);
  else if (S_ISDIR(found.info.st_mode))
    visitor.directory(found);
}

// Where a path names a device, a file or a directory: tells the visitor.
void visit_path(const char* path, GroundVisitor& visitor) {
  FileIdentity found;
  if (identify(AT_FDCWD, path, true, &found)) visit_found(found, path, visitor);
}

// btrfs: every device of the file system mounted from `source`.
bool trace_btrfs(const char* source, GroundVisitor& visitor) {
  FileIdentity named;
  if (!identify(AT_FDCWD, source, true, &named) || !S_ISBLK(named.info.st_mode)) return false;
  const dev_t mounted = named.info.st_rdev;
  bool listed = false;
  if (DIR* file_systems = opendir("/sys/fs/btrfs")) {
    while (const dirent* file_system = readdir(file_systems)) {
      if (file_system->d_name[0] == '.') continue;
      char path[512];
      std::snprintf(path, sizeof path, "/sys/fs/btrfs/%s/devices", file_system->d_name);
      DIR* devices = opendir(path);
      if (devices == nullptr) continue;
      // Its devices, kept until it is known to be the one mounted.
      constexpr int kMaxDevices = 16;
      dev_t found[kMaxDevices];
      int count = 0;
      bool ours = false;
      while (const dirent* device = readdir(devices)) {
        if (device->d_name[0] == '.') continue;
        char number_path[800];
        char text[32];
        unsigned high = 0;
        unsigned low = 0;
        std::snprintf(number_path, sizeof number_path, "%s/%s/dev", path, device->d_name);
        if (!read_sysfs_line(number_path, text, sizeof text) ||
            std::sscanf(text, "%u:%u", &high, &low) != 2)
          continue;
        const dev_t number = makedev(high, low);
        if (number == mounted) ours = true;
        if (count < kMaxDevices) found[count++] = number;
      }
      closedir(devices);
      if (!ours) continue;
      for (int i = 0; i < count; ++i) visitor.block_device(found[i]);
      listed = true;
    }
    closedir(file_systems);
  }
  if (!listed) visitor.block_device(mounted);
  return true;
}

// The number of the FUSE connection the descriptor `fd_name` of process
// `pid` holds, from its fdinfo; -1 when the kernel does not show it.
long fuse_connection_of(const char* pid, const char* fd_name) {
  char path[320];
  std::snprintf(path, sizeof path, "/proc/%s/fdinfo/%s", pid, fd_name);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* line = std::strstr(text, "fuse_connection:");
  return line == nullptr ? -1 : std::strtol(line + 16, nullptr, 10);
}

// What was learnt of the processes that hold /dev/fuse open.
struct ServerSearch {
  int found = 0;        // servers of the connection
  bool unseen = false;  // a process whose descriptors could not be read
};

bool is_fuse_device(const char* fd_dir, const char* fd_name) {
  char link[320];
  char target[64];
  std::snprintf(link, sizeof link, "%s/%s", fd_dir, fd_name);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return std::strcmp(target, "/dev/fuse") == 0;
}

// Tells the visitor what the server `pid` holds open: devices, files and
// directories (a server that passes its files through to another file
// system holds that one's directories).
void visit_open_files(const char* pid, GroundVisitor& visitor) {
  char fd_dir[64];
  std::snprintf(fd_dir, sizeof fd_dir, "/proc/%s/fd", pid);
  DIR* fds = opendir(fd_dir);
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char link[320];
    std::snprintf(link, sizeof link, "%s/%s", fd_dir, entry->d_name);
    FileIdentity held;
    if (!identify(AT_FDCWD, link, true, &held)) continue;
    char path[1024] = "";
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    visit_found(held, path, visitor);
  }
  closedir(fds);
}

// FUSE: the servers of connection `connection`, found by the connection
// their /dev/fuse shows where the kernel shows it, otherwise by the user
// who mounted it (`user`, -1 when the mount does not say).
ServerSearch trace_fuse_servers(unsigned connection, long user, GroundVisitor& visitor) {
  ServerSearch search;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) {
    search.unseen = true;
    return search;
  }
  // Whether any /dev/fuse showed its connection: on a kernel that shows
  // none, the servers are told by their user instead.
  bool connections_shown = false;
  constexpr int kMaxCandidates = 32;
  char candidates[kMaxCandidates][16];
  int candidate_count = 0;
  while (const dirent* process = readdir(processes)) {
    const char* pid = process->d_name;
    if (pid[0] < '0' || pid[0] > '9' || std::strlen(pid) >= 16) continue;
    char fd_dir[64];
    std::snprintf(fd_dir, sizeof fd_dir, "/proc/%s/fd", pid);
    DIR* fds = opendir(fd_dir);
    if (fds == nullptr) {
      // A process that ended meanwhile is gone; one of another user is not.
      if (errno != ENOENT) search.unseen = true;
      continue;
    }
    bool server = false;
    bool holds_fuse = false;
    while (const dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.' || !is_fuse_device(fd_dir, entry->d_name)) continue;
      holds_fuse = true;
      const long shown = fuse_connection_of(pid, entry->d_name);
      if (shown >= 0) connections_shown = true;
      if (shown == static_cast<long>(connection)) server = true;
    }
    closedir(fds);
    if (server) {
      ++search.found;
      visit_open_files(pid, visitor);
    } else if (holds_fuse && candidate_count < kMaxCandidates) {
      std::snprintf(candidates[candidate_count++], 16, "%s", pid);
    }
  }
  closedir(processes);
  if (connections_shown || user < 0) return search;
  for (int i = 0; i < candidate_count; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%.15s", candidates[i]);
    struct stat owner {};
    if (stat(path, &owner) != 0 || static_cast<long>(owner.st_uid) != user) continue;
    ++search.found;
    visit_open_files(candidates[i], visitor);
  }
  return search;
}

}  // namespace

bool served_by_this_machine(const char* source) {
  char host[256] = "";
  const char* start = source;
  while (*start == '/') ++start;
  size_t length = 0;
  if (*start == '[') {
    ++start;
    length = std::strcspn(start, "]");
  } else {
    length = std::strcspn(start, start == source ? ":" : "/");
  }
  if (length == 0 || length >= sizeof host) return true;  // no server named: it cannot be told
  std::memcpy(host, start, length);
  host[length] = '\0';
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) == 0 && std::strcmp(host, name) == 0) return true;
  return std::strcmp(host, "localhost") == 0 || starts_with(host, "127.") ||
         std::strcmp(host, "::1") == 0 || std::strcmp(host, "0.0.0.0") == 0;
}

bool is_anonymous(const FileIdentity& file_system) { return major(file_system.info.st_dev) == 0; }

bool trace_anonymous(const FileIdentity& file_system, GroundVisitor& visitor, char* why,
                     size_t why_size) {
  const dev_t device = file_system.info.st_dev;
  MountEntry mount;
  if (!find_mount(file_system.mount_id, device, &mount)) {
    std::snprintf(why, why_size, "the file system on %u:%u, which no mount lists", major(device),
                  minor(device));
    return false;
  }
  if (is_one_of(mount.type, kMemoryTypes)) return true;
  if (std::strcmp(mount.type, "btrfs") == 0) {
    if (trace_btrfs(mount.source, visitor)) return true;
    std::snprintf(why, why_size, "the btrfs file system mounted from %s, which is no block device",
                  mount.source);
    return false;
  }
  if (std::strcmp(mount.type, "overlay") == 0) {
    // Its lower layers are only read; its writes go to the upper one.
    char directory[1024];
    if (mount_option(mount.options, "upperdir", directory, sizeof directory))
      visit_path(directory, visitor);
    if (mount_option(mount.options, "workdir", directory, sizeof directory))
      visit_path(directory, visitor);
    return true;
  }
  if (is_one_of(mount.type, kNetworkTypes)) {
    if (!served_by_this_machine(mount.source)) return true;
    std::snprintf(why, why_size, "the %s file system mounted from %s, which this machine serves",
                  mount.type, mount.source);
    return false;
  }
  if (is_fuse(mount.type)) {
    if (mount.source[0] == '/') visit_path(mount.source, visitor);
    char user_text[32];
    const long user = mount_option(mount.options, "user_id", user_text, sizeof user_text)
                          ? std::strtol(user_text, nullptr, 10)
                          : -1;
    const ServerSearch search = trace_fuse_servers(minor(mount.device), user, visitor);
    if (search.found > 0) return true;
    std::snprintf(why, why_size, "the %s file system mounted from %s: %s", mount.type, mount.source,
                  search.unseen ? "its server cannot be seen" : "no server of it can be seen");
    return false;
  }
  std::snprintf(why, why_size, "the %s file system mounted from %s, whose storage cannot be told",
                mount.type, mount.source);
  return false;
}

}  // namespace sarvelt
