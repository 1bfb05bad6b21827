# SPDX-License-Identifier: GPL-3.0-or-later
"""The machine bench/run runs on: where the tree is, the packages it needs,
the build of Sarvelt, the caches it drops."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
# The tools of the disks live in /usr/sbin as well.
os.environ["PATH"] += ":/usr/sbin:/sbin"


def die(message):
    print(f"bench/run: {message}", file=sys.stderr)
    sys.exit(2)


def have(command):
    return shutil.which(command) is not None


def is_root():
    return os.geteuid() == 0


def need_packages(*packages):
    """Installs the missing Debian packages as root, or names them and stops
    (scripts/lib.sh, as the other scripts do)."""
    done = subprocess.run(["sh", "-c", '. "$0/scripts/lib.sh"; need_packages "$@"',
                           str(TOP), *packages], stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(done.returncode)


def build_sarvelt(build):
    """Sarvelt built for speed in BUILD; its path."""
    print(f"Building Sarvelt (Release) in {build} ...", flush=True)
    build.mkdir(parents=True, exist_ok=True)
    log = build / "bench-build.log"
    with open(log, "w") as out:
        ok = all(subprocess.run(step, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL).returncode == 0 for step in (
            ["cmake", "-S", str(TOP), "-B", str(build), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DSARVELT_TESTS=OFF"],
            ["cmake", "--build", str(build), "--target", "sarvelt", "-j", str(os.cpu_count())]))
    if not ok:
        sys.stdout.write(log.read_text())
        die(f"the build failed (log: {log})")
    return build / "sarvelt"


def machine_lines(cpus):
    model = ""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    kib = 0
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemTotal:"):
                kib = int(line.split()[1])
    u = os.uname()
    lines = [f"Machine: {len(os.sched_getaffinity(0))} cores, {model}, "
             f"{kib / 1048576:.0f} GiB, {u.sysname} {u.release}"]
    if cpus:
        listed = ",".join(str(c) for c in sorted(cpus))
        lines.append(f"Every tool pinned to CPUs {listed} (as taskset -c {listed})")
    return lines


def drop_caches(device=None):
    """The page cache, the dentries and inodes, and the buffers of the
    device read (when there is one), dropped."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as out:
        out.write("3")
    if device:
        subprocess.run(["blockdev", "--flushbufs", device], check=True)


def can_drop_caches():
    if not is_root():
        return False
    try:
        with open("/proc/sys/vm/drop_caches", "w") as out:
            out.write("1")
        return True
    except OSError:
        return False


def size_name(mib):
    return f"{mib // 1024}G" if mib % 1024 == 0 else f"{mib}M"
