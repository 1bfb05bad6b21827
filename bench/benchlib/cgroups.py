# SPDX-License-Identifier: GPL-3.0-or-later
"""The limits of a scenario, in cgroups made for the run: below the ones
bench/run runs in (cgroup v1), or one cgroup below the root of the v2 tree.
Every tool the launcher starts joins them; remove() takes them away, at the
latest when bench/run ends."""
import os
import time


def _mounts():
    with open("/proc/mounts") as f:
        return [line.split() for line in f]


def _has(path, word):
    try:
        with open(path) as f:
            return word in f.read().split()
    except OSError:
        return False


def _write(path, text):
    try:
        with open(path, "w") as f:
            f.write(text)
        return True
    except OSError:
        return False


class Cgroups:
    def __init__(self, launcher):
        self.launcher = launcher
        self.made = []

    def _dir_for(self, controller):
        """The cgroup of CONTROLLER (memory or io), made if need be: (its
        directory, whether it is v2), or None."""
        name = f"sarvelt-bench.{os.getpid()}"
        v2 = next((m[1] for m in _mounts() if m[2] == "cgroup2"), None)
        if v2 and _has(f"{v2}/cgroup.controllers", controller) and (
                _has(f"{v2}/cgroup.subtree_control", controller)
                or _write(f"{v2}/cgroup.subtree_control", f"+{controller}")):
            directory, is_v2 = f"{v2}/{name}", True
        else:
            v1 = "blkio" if controller == "io" else controller
            at = next((m[1] for m in _mounts() if m[2] == "cgroup" and v1 in m[3].split(",")), None)
            if not at:
                return None
            below = ""
            with open("/proc/self/cgroup") as f:
                for line in f:
                    _, controllers, path = line.rstrip("\n").split(":", 2)
                    if v1 in controllers.split(","):
                        below = path
                        break
            directory, is_v2 = f"{at}{below.rstrip('/')}/{name}", False
        if directory not in self.made:
            try:
                os.mkdir(directory)
            except OSError:
                return None
            self.made.insert(0, directory)
            self.launcher.cgroup_procs.append(f"{directory}/cgroup.procs")
        return directory, is_v2

    def limit_memory(self, mib):
        """The memory, page cache included, of every tool, held to MIB."""
        found = self._dir_for("memory")
        if not found:
            return False
        directory, v2 = found
        if v2:
            if not _write(f"{directory}/memory.max", str(mib * 1048576)):
                return False
            _write(f"{directory}/memory.swap.max", "0")
            return True
        return _write(f"{directory}/memory.limit_in_bytes", str(mib * 1048576))

    def limit_reads(self, majmin, bytes_per_second):
        """The reads of the device MAJMIN throttled to that speed."""
        found = self._dir_for("io")
        if not found:
            return False
        directory, v2 = found
        if v2:
            return _write(f"{directory}/io.max", f"{majmin} rbps={bytes_per_second}")
        return _write(f"{directory}/blkio.throttle.read_bps_device", f"{majmin} {bytes_per_second}")

    def remove(self):
        for directory in self.made:
            # A tool that has just ended may still be leaving it.
            for _ in range(50):
                try:
                    os.rmdir(directory)
                    break
                except FileNotFoundError:
                    break
                except OSError:
                    time.sleep(0.1)
        self.made = []
        self.launcher.cgroup_procs = []
