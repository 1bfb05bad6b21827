// SPDX-License-Identifier: GPL-3.0-or-later
// The disks being read, and what writing to a file system would reach, both
// told as sets of places that hold bytes: block devices and files. The host
// tells the places below a block device in /sys/dev/block/MAJOR:MINOR: its
// whole disk (`partition`, `../dev`), the devices it is made of (`slaves/`:
// device-mapper, LVM, dm-crypt, md) and a loop device's backing file
// (`loop/backing_file`).
//
// A disk's own bytes live in the disk itself and in every place below it:
// a partition's in the places below its whole disk (not in its whole disk's
// other partitions), a loop device's in its backing file, a mapped device's
// in the devices it is made of. Writing a file on a file system reaches its
// device, that device's whole disk, and everything below them; writing a
// backing file reaches the file system that file lies on, and so on down.
// Writing never reaches another file of the same file system. A write would
// touch a disk being read when what it reaches meets the disk's own places.
// A file system with no block device of its own (btrfs, FUSE, overlay...)
// reaches what anonymous_file_systems finds it stands on; one whose ground
// cannot be told counts as meeting every disk.
#include "platform/disk/posix/open_disks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/posix/anonymous_file_systems.h"
#include "platform/disk/posix/mount_table.h"
#include "platform/disk/posix/sysfs.h"

namespace sarvelt {

namespace {

// A place that holds bytes: a block device (by its number) or a file.
struct Place {
  bool file = false;
  dev_t device = 0;  // the block device; for a file, the device of its file system
  ino_t inode = 0;   // a file's inode
  bool operator==(const Place&) const = default;
};

// A fixed set of places. One that ran out of room counts as meeting every
// other set: a write it cannot rule out is refused.
struct Places {
  static constexpr int kMax = 48;
  Place places[kMax];
  int count = 0;  // invariant: 0 <= count <= kMax
  bool overflowed = false;
  // A file system on the way whose ground could not be told, and what was
  // found of it: such a set meets every other.
  bool undecided = false;
  char why[320] = "";

  // False when `place` was there already (nothing more to follow).
  bool add(const Place& place) {
    for (int i = 0; i < count; ++i)
      if (places[i] == place) return false;
    if (count == kMax) {
      overflowed = true;
      return false;
    }
    places[count++] = place;
    return true;
  }
  // True when the sets share a place, which goes to `met`.
  bool meets(const Places& other, Place* met) const {
    if (overflowed || other.overflowed) {
      *met = places[0];
      return true;
    }
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < other.count; ++j) {
        if (places[i] == other.places[j]) {
          *met = places[i];
          return true;
        }
      }
    }
    return false;
  }
};

// Loops of loop devices, or a host that lies: the walk stops this deep.
constexpr int kMaxDepth = 8;

// The paths of the files met as places (the disks' images, the backing
// files), so that a refusal can name what it found: the last few.
struct FileName {
  Place place;
  char path[256] = "";
};
constexpr int kNamedFiles = 8;
FileName named_files[kNamedFiles];
int next_named = 0;

void name_file(const Place& place, const char* path) {
  for (const FileName& known : named_files)
    if (known.path[0] != '\0' && known.place == place) return;
  FileName& entry = named_files[next_named];
  next_named = (next_named + 1) % kNamedFiles;
  entry.place = place;
  std::snprintf(entry.path, sizeof entry.path, "%s", path);
}

// What the last refusal found, for describe_last_meeting.
struct Meeting {
  bool found = false;
  dev_t written_on = 0;    // the device of the file system written to
  uint64_t mount_id = 0;   // and its mount
  Place place;             // the place where it met the disk
  bool same_file = false;  // the file written is the disk itself
  bool undecided = false;  // where the write would go could not be told
  char why[320] = "";      // then what was found
};
Meeting last_meeting;

Place device_place(dev_t device) { return Place{false, device, 0}; }
Place file_place(const struct stat& file) { return Place{true, file.st_dev, file.st_ino}; }

bool read_device_number(const char* path, dev_t* device) {
  char text[32];
  unsigned high = 0;
  unsigned low = 0;
  if (!read_sysfs_line(path, text, sizeof text) || std::sscanf(text, "%u:%u", &high, &low) != 2)
    return false;
  *device = makedev(high, low);
  return true;
}

// The whole disk of a partition; false for a device that is none.
bool whole_disk_of(dev_t device, dev_t* whole) {
  char path[96];
  sysfs_path(device, "partition", path, sizeof path);
  if (access(path, F_OK) != 0) return false;
  sysfs_path(device, "../dev", path, sizeof path);
  return read_device_number(path, whole);
}

// "/dev/NAME" of a block device, as its uevent names it, or "M:m".
void device_name(dev_t device, char* out, size_t out_size) {
  char path[96];
  sysfs_path(device, "uevent", path, sizeof path);
  std::snprintf(out, out_size, "%u:%u", major(device), minor(device));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return;
  text[got] = '\0';
  const char* name = std::strstr(text, "DEVNAME=");
  if (name == nullptr) return;
  name += 8;
  const size_t length = std::strcspn(name, "\n");
  std::snprintf(out, out_size, "/dev/%.*s", static_cast<int>(length), name);
}

// Which way a walk goes: a disk's own places, or what a write reaches.
enum class Walk { kOwn, kReach };

void add_device(dev_t device, Walk walk, int depth, Places& out);
void add_file_system(const FileIdentity& on, int depth, Places& out);

// A loop device's backing file: its own place, and for a write the places
// below the file system it lies on.
void add_backing_file(dev_t device, Walk walk, int depth, Places& out) {
  char path[96];
  sysfs_path(device, "loop/backing_file", path, sizeof path);
  char backing[4096];
  if (!read_sysfs_line(path, backing, sizeof backing)) return;
  FileIdentity file;
  // Gone (deleted): nothing left to write to.
  if (!identify(AT_FDCWD, backing, true, &file)) return;
  name_file(file_place(file.info), backing);
  if (!out.add(file_place(file.info))) return;
  if (walk == Walk::kReach) add_file_system(file, depth + 1, out);
}

// The places below `device`: its whole disk's below a partition's, the
// devices it is made of, a loop device's backing file.
void add_below(dev_t device, Walk walk, int depth, Places& out) {
  if (depth > kMaxDepth) {
    out.overflowed = true;
    return;
  }
  dev_t whole = 0;
  if (whole_disk_of(device, &whole)) add_below(whole, walk, depth + 1, out);
  add_backing_file(device, walk, depth, out);
  char path[96];
  sysfs_path(device, "slaves", path, sizeof path);
  DIR* slaves = opendir(path);
  if (slaves == nullptr) return;
  while (const dirent* entry = readdir(slaves)) {
    if (entry->d_name[0] == '.') continue;
    char slave[320];
    std::snprintf(slave, sizeof slave, "/sys/class/block/%s/dev", entry->d_name);
    dev_t made_of = 0;
    if (read_device_number(slave, &made_of)) add_device(made_of, walk, depth + 1, out);
  }
  closedir(slaves);
}

// `device` and the places below it; for a write also its whole disk.
void add_device(dev_t device, Walk walk, int depth, Places& out) {
  if (!out.add(device_place(device))) return;
  dev_t whole = 0;
  if (walk == Walk::kReach && whole_disk_of(device, &whole)) out.add(device_place(whole));
  add_below(device, walk, depth, out);
}

// What a write reaches on a file system of no block device: the places its
// ground is told to be, each followed as a write follows it.
class ReachedGround : public GroundVisitor {
 public:
  ReachedGround(int depth, Places& out) : depth_(depth), out_(out) {}
  void block_device(dev_t device) override { add_device(device, Walk::kReach, depth_ + 1, out_); }
  void file(const FileIdentity& file, const char* path) override {
    name_file(file_place(file.info), path);
    if (out_.add(file_place(file.info))) add_file_system(file, depth_ + 1, out_);
  }
  void directory(const FileIdentity& directory) override {
    add_file_system(directory, depth_ + 1, out_);
  }

 private:
  int depth_;
  Places& out_;
};

// What a write on the file system that holds `on` reaches.
void add_file_system(const FileIdentity& on, int depth, Places& out) {
  if (depth > kMaxDepth) {
    out.overflowed = true;
    return;
  }
  if (!is_anonymous(on)) {
    add_device(on.info.st_dev, Walk::kReach, depth, out);
    return;
  }
  if (!out.add(device_place(on.info.st_dev))) return;
  ReachedGround ground(depth, out);
  char why[sizeof out.why];
  if (trace_anonymous(on, ground, why, sizeof why) || out.undecided) return;
  out.undecided = true;
  std::snprintf(out.why, sizeof out.why, "%s", why);
}

struct OpenDisk {
  int fd = -1;  // -1: a free entry
  Places own;   // the disk's own places
};

// At most one entry per drive; a few more for tests holding two services.
constexpr int kEntries = 16;
OpenDisk disks[kEntries];

// What a write on the file system of `device` reaches, asked of the host
// once for each of the last few devices: the files of a run lie on one or
// two file systems, and each image file is checked as it is made.
// A file system of no block device is told apart by its mount as well (the
// subvolumes of one btrfs each have a device number of their own).
const Places& reach_of(const FileIdentity& file) {
  constexpr unsigned kKnown = 4;
  struct Known {
    dev_t device;
    uint64_t mount_id;
    Places reach;
  };
  static Known known[kKnown];
  static unsigned known_count = 0;  // invariant: known_count <= kKnown
  static unsigned next = 0;         // the entry replaced next
  const dev_t device = file.info.st_dev;
  const uint64_t mount_id = is_anonymous(file) ? file.mount_id : 0;
  for (unsigned i = 0; i < known_count; ++i)
    if (known[i].device == device && known[i].mount_id == mount_id) return known[i].reach;
  Known& entry = known[next];
  entry.device = device;
  entry.mount_id = mount_id;
  entry.reach = Places{};
  add_file_system(file, 0, entry.reach);
  next = (next + 1) % kKnown;
  if (known_count < kKnown) ++known_count;
  return entry.reach;
}

}  // namespace

bool remember_open_disk(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  for (OpenDisk& disk : disks) {
    if (disk.fd >= 0) continue;
    disk.fd = fd;
    disk.own = Places{};
    disk.own.add(file_place(info));
    char link[32];
    char path[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
      path[length] = '\0';
      name_file(file_place(info), path);
    }
    if (S_ISBLK(info.st_mode)) {
      disk.own.add(device_place(info.st_rdev));
      add_below(info.st_rdev, Walk::kOwn, 0, disk.own);
    }
    return true;
  }
  return false;
}

void forget_open_disk(int fd) {
  for (OpenDisk& disk : disks)
    if (disk.fd == fd) disk = OpenDisk{};
}

bool is_open_disk(const FileIdentity& written_file) {
  const struct stat& file = written_file.info;
  Places written;
  written.add(file_place(file));
  if (S_ISBLK(file.st_mode)) add_device(file.st_rdev, Walk::kReach, 0, written);
  for (const OpenDisk& disk : disks) {
    if (disk.fd < 0) continue;
    Place place;
    if (written.meets(disk.own, &place)) {
      last_meeting = Meeting{true, file.st_dev, written_file.mount_id, place, true};
      return true;
    }
    const Places& reach = reach_of(written_file);
    if (reach.undecided) {
      last_meeting = Meeting{true, file.st_dev, written_file.mount_id, place, false, true};
      std::snprintf(last_meeting.why, sizeof last_meeting.why, "%s", reach.why);
      return true;
    }
    if (reach.meets(disk.own, &place)) {
      last_meeting = Meeting{true, file.st_dev, written_file.mount_id, place, false};
      return true;
    }
  }
  return false;
}

bool describe_last_meeting(char* out, size_t out_size) {
  if (out_size == 0) return true;
  out[0] = '\0';
  if (!last_meeting.found) return true;
  if (last_meeting.undecided) {
    std::snprintf(out, out_size, "%s", last_meeting.why);
    return false;
  }
  char met[256] = "";
  const Place& place = last_meeting.place;
  if (place.file) {
    for (const FileName& known : named_files)
      if (known.path[0] != '\0' && known.place == place)
        std::snprintf(met, sizeof met, "%s", known.path);
  } else {
    device_name(place.device, met, sizeof met);
  }
  if (met[0] == '\0') std::snprintf(met, sizeof met, "the disk");
  if (last_meeting.same_file) {
    std::snprintf(out, out_size, "it is %s", met);
    return true;
  }
  // A file system of no block device is named by what it was mounted from.
  char on[600];
  MountEntry mount;
  if (major(last_meeting.written_on) == 0 &&
      find_mount(last_meeting.mount_id, last_meeting.written_on, &mount))
    std::snprintf(on, sizeof on, "the %.63s file system mounted from %.400s", mount.type,
                  mount.source);
  else {
    std::snprintf(on, sizeof on, "the file system on ");
    device_name(last_meeting.written_on, on + std::strlen(on), sizeof on - std::strlen(on));
  }
  if (!place.file && place.device == last_meeting.written_on)
    std::snprintf(out, out_size, "%s", on);
  else
    std::snprintf(out, out_size, "%s reaches %s", on, met);
  return true;
}

}  // namespace sarvelt
