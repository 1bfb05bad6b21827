# SPDX-License-Identifier: GPL-3.0-or-later
"""The cold scenario: the corpus disk with every cache dropped before each
run, and all the memory the machine has: what a first run on a disk the
kernel has not seen costs. cat, Sarvelt and the quick peers. Also the short
table and goal lines that the cold and device scenarios share."""
from . import commands as c
from .disks import corpus, image_size
from .host import can_drop_caches, drop_caches, machine_lines, size_name
from .table import Table, report, verdict
from .timing import Results

SHORT = Table(28, [("wall s", 8), ("MB/s", 8), ("x cat", 7), ("CPU s", 7), ("RSS MiB", 8),
                   ("identical", 9), ("files", 6)])


def run(bench):
    o = bench.opts
    if not can_drop_caches():
        print("Cold scenario skipped: it drops the caches (/proc/sys/vm/drop_caches), "
              "which needs root and a writable /proc/sys.")
        return
    disk = corpus(o.size_mib)
    disk_bytes = image_size(disk.image)
    work = c.new_work(f"{size_name(o.size_mib)}-cold")
    results = Results(work / "times.tsv")
    peers = [p for p in bench.peers if p in ("recoverjpeg", "foremost")]
    print(f"\nCold corpus: {disk.image} ({disk_bytes // 1048576} MiB), caches dropped before each run")
    bench.launcher.prepare = drop_caches
    try:
        for r in range(1, o.runs + 1):
            print(f"Cold round {r} of {o.runs} ...", flush=True)
            key = (r, 0)
            bench.timed(results, "cat", key, ["cat", str(disk.image)], work)
            text = c.prepare(work / "sarvelt", disk.image, 0, disk_bytes // 512)
            bench.timed(results, "sarvelt", key, **c.sarvelt_piped(bench, work / "sarvelt", text))
            for p in peers:
                bench.timed(results, p, key, **c.peer_run(p, work / p, disk.image))
    finally:
        bench.launcher.prepare = None
    bench.goals.sarvelt_rss(results.samples("sarvelt"), "cold")
    lines = ["", f"Cold: {size_name(o.size_mib)} disk ({disk_bytes} bytes), caches dropped before each run, "
                 f"unlimited cache, {o.runs} runs each, medians", *machine_lines(o.cpus), ""]
    lines += short_table(results, disk_bytes, ["cat", "sarvelt", *peers], "cat HD0.IMG (cold)", {})
    lines += ["", *short_goals(results, 1.25, "cold full run")[0]]
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")


def short_table(results, disk_bytes, tools, cat_label, recalls):
    """One row per tool: medians of wall time, MB/s of the disk, the wall
    time over cat's of the same round (median of the rounds), CPU time, peak
    RSS, and the photos recovered byte for byte where there is a recall."""
    labels = dict(c.LABELS, cat=cat_label, sarvelt="sarvelt (scan + extract)")
    lines = [SHORT.header()]
    for name in tools:
        if name not in results:
            continue
        w = results.median(name)
        cells = [f"{w:.3f}", f"{disk_bytes / w / 1e6:.0f}", f"{results.ratio(name, 'cat'):.2f}",
                 f"{results.median(name, 'cpu'):.2f}", f"{results.median(name, 'rss_kib') / 1024:.1f}"]
        r = recalls.get(name)
        if r:
            cells += [f"{r.identical}/{r.total}", str(r.files)]
        lines.append(SHORT.row(labels[name], cells))
    return lines


def short_goals(results, limit, what, peers=(), recall=None):
    """Sarvelt at most LIMIT x cat, and (when asked) faster than every peer
    that ran, and every photo back. Returns (the lines, the ratio's text,
    whether it is met)."""
    x = results.ratio("sarvelt", "cat")
    s, cat = results.median("sarvelt"), results.median("cat")
    text = f"{x:.2f} x cat ({s:.3f} s against {cat:.3f} s)"
    lines = ["Goals:", verdict(x <= limit, f"{what} at most {limit:.2f}x cat: {text}")]
    ran = [p for p in peers if p in results]
    if ran:
        best = min(ran, key=results.median)
        bw = results.median(best)
        lines.append(verdict(s < bw, f"{what} faster than every peer (the fastest: {best}, {bw:.3f} s): "
                                     f"{results.ratio(best, 'sarvelt'):.2f}x"))
    if recall:
        lines.append(verdict(recall.identical == recall.total,
                             f"every photo of the card back byte for byte: {recall.identical}/{recall.total}"))
    return lines, text, x <= limit
