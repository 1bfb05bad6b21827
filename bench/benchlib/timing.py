# SPDX-License-Identifier: GPL-3.0-or-later
"""Every timed run: the tool started on the chosen CPUs and in the
scenario's cgroups, its wall time taken from the clock, its CPU time from
the kernel's account of the process (wait4) and its peak RSS from
/usr/bin/time. (A process started from this one would count this one's
memory as its own: the kernel carries the largest RSS over the exec. The
small time process starts the tool instead; a run that is too short to bear
the cost of starting time as well is started directly, and its RSS left
out.) A scenario's runs
are kept by name and by pair: the runs of one round (and, where a round
repeats a pair, one repetition) are set against each other."""
import atexit
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path
from dataclasses import dataclass


@dataclass
class Sample:
    wall: float     # seconds
    cpu: float      # user + system seconds
    rss_kib: int    # peak resident set size, or None
    status: int     # exit status (negative: the signal)


class Launcher:
    def __init__(self, cpus=None):
        self.cpus = cpus            # set of CPU numbers, or None
        self.cgroup_procs = []      # cgroup.procs files each tool joins
        self.prepare = None         # called before each run (a cold cache)
        scratch = tempfile.mkdtemp(prefix="sarvelt-bench.")
        atexit.register(shutil.rmtree, scratch, True)
        self.rss_file = Path(scratch) / "rss"

    def _enter(self):
        """In the tool's process, before it becomes the tool."""
        for procs in self.cgroup_procs:
            with open(procs, "w") as out:
                out.write(str(os.getpid()))
        if self.cpus:
            os.sched_setaffinity(0, self.cpus)

    def run(self, argv, cwd, stdin=None, feed=None, stderr=None, env=None, rss=True):
        """Runs ARGV in CWD, standard output to /dev/null, after a sync (so no
        earlier run's writes are flushed during this one) and after
        prepare. Standard input: the file STDIN, the bytes FEED through a
        pipe, or /dev/null. STDERR: a file to write, or the terminal. RSS:
        whether to take the peak RSS (through /usr/bin/time)."""
        os.sync()
        if self.prepare:
            self.prepare()
        opened = []
        if stdin is not None:
            opened.append(open(stdin, "rb"))
            stdin_arg = opened[-1]
        else:
            stdin_arg = subprocess.PIPE if feed is not None else subprocess.DEVNULL
        stderr_arg = None
        if stderr is not None:
            opened.append(open(stderr, "wb"))
            stderr_arg = opened[-1]
        enter = self._enter if self.cpus or self.cgroup_procs else None
        command = ["/usr/bin/time", "-f", "%M", "-o", str(self.rss_file), *argv] if rss else list(argv)
        try:
            t0 = time.perf_counter()
            p = subprocess.Popen(command, cwd=cwd, stdin=stdin_arg, stdout=subprocess.DEVNULL,
                                 stderr=stderr_arg, env=env, preexec_fn=enter)
            if feed is not None:
                try:
                    p.stdin.write(feed)
                    p.stdin.close()
                except BrokenPipeError:
                    pass
            _, status, usage = os.wait4(p.pid, 0)
            wall = time.perf_counter() - t0
        finally:
            for f in opened:
                f.close()
        p.returncode = os.waitstatus_to_exitcode(status)
        kib = None
        if rss:
            lines = self.rss_file.read_text().split()
            kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        return Sample(wall, usage.ru_utime + usage.ru_stime, kib, p.returncode)


class Results:
    """The runs of a scenario: name -> {pair key: Sample}, also written to
    times.tsv (name, round, wall s, CPU s, peak RSS KiB)."""

    def __init__(self, tsv):
        self.runs = {}
        self.tsv = tsv
        tsv.write_text("")

    def add(self, name, key, sample):
        self.runs.setdefault(name, {})[key] = sample
        with open(self.tsv, "a") as out:
            out.write(f"{name}\t{key[0]}\t{sample.wall:.6f}\t{sample.cpu:.4f}\t{sample.rss_kib or '-'}\n")

    def __contains__(self, name):
        return bool(self.runs.get(name))

    def samples(self, name):
        return list(self.runs.get(name, {}).values())

    def median(self, name, field="wall"):
        return statistics.median(getattr(s, field) for s in self.samples(name))

    def pairs(self, name, base):
        """(sample, base's sample) of every pair both ran in."""
        mine, theirs = self.runs.get(name, {}), self.runs.get(base, {})
        return [(mine[k], theirs[k]) for k in mine if k in theirs]

    def ratio(self, name, base):
        """Median over the pairs of the wall time over base's."""
        pairs = self.pairs(name, base)
        return statistics.median(a.wall / b.wall for a, b in pairs) if pairs else None

    def sum_of(self, name, first, second):
        """NAME: per pair, the wall times of FIRST and SECOND added up (the
        I/O floor: a read of the disk and a copy of the files)."""
        for key, a in self.runs.get(first, {}).items():
            b = self.runs.get(second, {}).get(key)
            if b:
                self.runs.setdefault(name, {})[key] = Sample(a.wall + b.wall, 0.0, 0, 0)
