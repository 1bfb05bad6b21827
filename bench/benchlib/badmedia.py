# SPDX-License-Identifier: GPL-3.0-or-later
"""The bad-media scenario: what a damaged spot of a disk costs a run. A
64 MiB photo disk whose reads fail with EIO over 64 KiB (16 blocks), each
failing read slowed down as a dying medium's are, scanned whole and
extracted; then the same disk healthy. The damage comes from
tests/support/failing_reads.c, loaded with LD_PRELOAD: a read starting in the
region fails, one running into it ends short in front of it, as a device's
reads do, and the failing reads are counted. (bench/bad-media sets the same
case against an earlier build.)"""
import os
import subprocess

from . import commands as c
from .disks import BAD_MEDIA, cached, image_size
from .host import TOP, die, machine_lines
from .recall import recall, same_files
from .table import Table, report, verdict
from .timing import Results

OFFSET = 48 * 1048576 + 4096    # where the bad region starts
BAD_BYTES = 65536
DELAY_MS = 20                   # each failing read, as a memory card's
MOST_READS = 16 * (5 + 8)       # 16 blocks, each tried at most 5 + 8 times
TABLE = Table(28, [("wall s", 8), ("failing reads", 14), ("identical", 10), ("files", 6),
                   ("same as healthy", 16)])


def run(bench):
    disk = cached(*BAD_MEDIA)
    disk_bytes = image_size(disk.image)
    work = c.new_work(BAD_MEDIA[0])
    results = Results(work / "times.tsv")
    shim = work / "failing_reads.so"
    if subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(shim),
                       str(TOP / "tests" / "support" / "failing_reads.c"), "-ldl"]).returncode != 0:
        die("cannot build tests/support/failing_reads.c")
    print(f"\nBad media: {disk.image}, reads failing on {BAD_BYTES} bytes at byte {OFFSET} ...", flush=True)
    reads, recalls = {}, {}
    for name, ranges in (("healthy", ""), ("damaged", f"{OFFSET}:{BAD_BYTES}")):
        d = work / name
        c.prepare(d, disk.image, 0, disk_bytes // 512)
        env = dict(os.environ, LD_PRELOAD=str(shim), FAILING_READS_FILE="HD0.IMG",
                   FAILING_READS_RANGES=ranges, FAILING_READS_DELAY_MS=str(DELAY_MS),
                   FAILING_READS_COUNT=str(d / "count"))
        bench.timed(results, name, (1, 0), **c.sarvelt_from_file(bench, d), env=env)
        count = d / "count"
        reads[name] = int(count.read_text()) if count.is_file() else None
        recalls[name] = recall(c.sarvelt_files(d), disk.manifest)
    bench.goals.sarvelt_rss(results.samples("healthy") + results.samples("damaged"), "bad media")

    equal, total, extra = same_files(work / "healthy", work / "damaged")
    same = f"{equal}/{total}" + (f" (+{extra})" if extra else "")
    lines = ["", f"Bad media: {disk_bytes // 1048576} MiB disk ({disk_bytes} bytes), {disk.photos} photos; "
                 f"reads failing (EIO, {DELAY_MS} ms each) on {BAD_BYTES} bytes (16 blocks) at byte {OFFSET};",
             "the whole disk scanned and extracted, one run each", *machine_lines(bench.opts.cpus), "",
             TABLE.header()]
    for name, label in (("healthy", "healthy disk"), ("damaged", "64 KiB unreadable")):
        r = recalls[name]
        lines.append(TABLE.row(label, [f"{results.median(name):.3f}", str(reads[name]),
                                       f"{r.identical}/{r.total}", str(r.files),
                                       same if name == "damaged" else "-"]))
    lines += ["", "failing reads: reads of the disk that failed (EIO), as the library counts them;",
              "same as healthy: the healthy run's files written alike (name and bytes) on the damaged disk.",
              "", "Goals:"]
    n = reads["damaged"]
    ok = n is not None and n <= MOST_READS
    text = f"{n} failing reads" + (f" ({n / MOST_READS:.2f} x {MOST_READS})" if n is not None else "")
    bench.goals.add("bad-media", ok, text)
    lines.append(verdict(ok, f"at most 16 x (5 + 8) = {MOST_READS} failing device reads: {text}"))
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")
