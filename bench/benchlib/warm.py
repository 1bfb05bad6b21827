# SPDX-License-Identifier: GPL-3.0-or-later
"""The warm scenario: the corpus disk read from the page cache, every tool
at the speed of memory; the JPEG-free ranges paired with dd over the same
sectors; a disk of many small photos paired with cat, for the cost of each
image; the instruction counts and the peak RSS at several sizes; and one
run with --reassemble, its photos in pieces judged in JPEGJOIN."""
import re
import shutil
import statistics
import subprocess

from . import commands as c
from .disks import CACHE, SMALL_PHOTOS, Disk, cached, corpus, corpus_ranges, image_size, sparse_64g
from .host import machine_lines, size_name
from .recall import KINDS, recall, sha256_of
from .table import Table, fixed, report, verdict
from .timing import Results

MAIN = Table(26, [("wall s", 8), ("MB/s", 8), ("x cat", 7), ("CPU s", 7), ("RSS MiB", 8),
                  ("identical", 9), ("decodes", 7), ("files", 6), ("contig", 9), ("frag", 8),
                  ("<12KB", 7), ("12KB-10MB", 9), (">10MB", 7)])
RANGES = Table(26, [("wall s", 8), ("MB/s", 8), ("CPU s", 7), ("RSS MiB", 8), ("x dd", 7)])
SHORT = Table(26, [("wall s", 8), ("MB/s", 8), ("x cat", 7), ("CPU s", 7), ("RSS MiB", 8),
                   ("identical", 9), ("files", 6)])
PAIRS = 3   # pairs of each short run per round


def run(bench):
    o = bench.opts
    disk = corpus(o.size_mib)
    small = cached(*SMALL_PHOTOS)
    fat_start, zero_start, zero_sectors, random_start, random_sectors = corpus_ranges(disk, o.size_mib)
    ranges = (("random", "random", random_start, random_sectors),
              ("zero", "zeroed", zero_start, zero_sectors))
    disk_bytes = image_size(disk.image)
    small_bytes = image_size(small.image)
    work = c.new_work(size_name(o.size_mib))
    results = Results(work / "times.tsv")
    conf = work / "scalpel.conf"
    conf.write_text(c.SCALPEL_CONF)
    for p in bench.peers:
        (work / p).mkdir()
    (work / "cp").mkdir()

    print(f"Corpus: {disk.image} ({disk_bytes // 1048576} MiB, {disk.photos} photos)")
    print(f"Small photos: {small.image} ({small_bytes // 1048576} MiB, {small.photos} photos)")
    print("Warming the page cache ...", flush=True)
    for image in (disk.image, disk.image, small.image, small.image):
        subprocess.run(["cat", str(image)], stdout=subprocess.DEVNULL, check=True)

    for r in range(1, o.runs + 1):
        print(f"Round {r} of {o.runs} ...", flush=True)
        key = (r, 0)
        text = c.prepare(work / "sarvelt", disk.image, 0, disk_bytes // 512)
        bench.timed(results, "cat", key, ["cat", str(disk.image)], work)
        bench.timed(results, "sarvelt", key, **c.sarvelt_piped(bench, work / "sarvelt", text))
        to = work / "cp" / "to"
        shutil.rmtree(to, ignore_errors=True)
        to.mkdir()
        bench.timed(results, "cp", key, ["cp", "-r", "JPEGFIND", "JPEGFAIL", f"{to}/"], work / "sarvelt")
        # A range 16 times the disk's size: the whole disk, then fifteen times
        # its size past its end, which costs nothing.
        text = c.prepare(work / "past-end", disk.image, 0, 16 * (disk_bytes // 512))
        bench.timed(results, "past-end", key, **c.sarvelt_piped(bench, work / "past-end", text))
        # The short runs, in pairs: dd then the scan over the same sectors,
        # cat then Sarvelt over the disk of small photos, each pair's runs one
        # right after the other. The range scans and their dd are started
        # directly (their RSS is taken once more below), and so is true: what
        # a run costs before the tool does anything.
        for k in range(1, PAIRS + 1):
            bench.timed(results, "start", (r, k), ["true"], work, rss=False)
            for name, _, start, sectors in ranges:
                c.prepare(work / f"scan-{name}", disk.image, start, sectors)
                bench.timed(results, f"dd-{name}", (r, k), c.dd_range(disk.image, start, sectors), work,
                            rss=False)
                bench.timed(results, f"scan-{name}", (r, k), **c.sarvelt_from_file(bench, work / f"scan-{name}"),
                            rss=False)
        for k in range(1, PAIRS + 1):
            text = c.prepare(work / "small", small.image, 0, small_bytes // 512)
            bench.timed(results, "cat-small", (r, k), ["cat", str(small.image)], work)
            bench.timed(results, "sarvelt-small", (r, k), **c.sarvelt_piped(bench, work / "small", text))
        for p in bench.peers:
            bench.timed(results, p, key, **c.peer_run(p, work / p, disk.image, conf))
    results.sum_of("floor", "cat", "cp")
    for name, _, start, sectors in ranges:
        bench.timed(results, f"dd-{name}:rss", (1, 0), c.dd_range(disk.image, start, sectors), work)
        c.prepare(work / f"scan-{name}", disk.image, start, sectors)
        bench.timed(results, f"scan-{name}:rss", (1, 0), **c.sarvelt_from_file(bench, work / f"scan-{name}"))

    print("Checking what each tool recovered ...", flush=True)
    recalls = {"sarvelt": recall(c.sarvelt_files(work / "sarvelt"), disk.manifest)}
    for p in bench.peers:
        recalls[p] = recall(c.peer_images(p, work / p), disk.manifest)
    small_recall = recall(c.sarvelt_files(work / "small"), small.manifest)

    print("Putting the corpus's photos in pieces back together ...", flush=True)
    joined = joined_on_the_corpus(bench, results, work, disk)

    counts = instruction_counts(bench, work / "callgrind", disk.image, random_start, random_sectors, fat_start)
    other_mib, other = other_size(bench, results, work, o.size_mib)
    huge(bench, results, work)

    bench.goals.sarvelt_rss(results.samples("sarvelt"), f"warm, {size_name(o.size_mib)}")
    for name, where in (("past-end", "16x the disk"), ("scan-random:rss", "random range"),
                        ("scan-zero:rss", "zeroed range"), ("sarvelt-small", "small photos"),
                        ("other", size_name(other_mib)), ("huge", "64G sparse")):
        bench.goals.sarvelt_rss(results.samples(name), f"warm, {where}")

    lines = ["", f"Sarvelt benchmark: {size_name(o.size_mib)} disk ({disk_bytes} bytes), "
                 f"{disk.photos} photos, {o.runs} runs each (the range scans and the small photos "
                 f"{PAIRS * o.runs}, in pairs), medians",
             *machine_lines(o.cpus), ""]
    lines += main_table(bench, results, recalls, disk_bytes)
    lines += ["", *range_table(results, ranges, PAIRS * o.runs)]
    lines += ["", *small_table(results, small, small_bytes, small_recall, PAIRS * o.runs)]
    lines += ["", "x cat: wall time over cat's of the same round, median of the rounds.",
              "identical: photos of the manifest recovered byte for byte; decodes: files djpeg decodes",
              "without error or warning; files: image files written. contig .. >10MB: identical by kind."]
    if counts:
        lines.append("Instructions (callgrind, user space) per MiB scanned: "
                     f"{counts[0]} over {counts[1]} MiB of random bytes, {counts[2]} over the first "
                     f"{counts[3]} MiB of the FAT32 partition (photos, extraction included)")
    lines.append(joined_line(results, joined))
    rss = rss_by_size(results, o.size_mib, other_mib, other)
    shown = ", ".join(f"{v:.1f} MiB at {k}" for k, v in rss.items() if k != "64G")
    if not other:
        shown += f" ({size_name(other_mib)} not measured: its corpus is not built)"
    if "64G" in rss:
        shown += f", {rss['64G']:.1f} MiB at 64G (sparse, {results.median('huge'):.1f} s)"
    lines.append(f"Sarvelt peak RSS: {shown}")
    lines += ["", *goals(bench, results, ranges, small_recall, joined, o.size_mib, other_mib, other)]
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")


def joined_on_the_corpus(bench, results, work, disk):
    """One run over the whole corpus with --reassemble. Its photos stored in
    pieces of a kind the decoder takes (baseline) judged in JPEGJOIN against
    the manifest: the photo's bytes, other bytes, no file; and the JPEGJOIN
    files at no such photo's start whose bytes are not the photo's there.
    Returns (identical, wrong, missing, total, others)."""
    d = work / "sarvelt-join"
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir()
    (d / "HD0.IMG").symlink_to(disk.image)
    bench.timed(results, "sarvelt-join", (1, 0), [str(bench.sarvelt), "--whole-disk", "--reassemble"], d,
                stderr=d / "summary.txt")
    by_start = {p["start"].upper(): p for p in disk.manifest}
    in_pieces = {k for k, p in by_start.items() if p["contiguous"] == "no" and p["kind"].startswith("baseline")}
    folder = d / "JPEGJOIN"
    files = {f.name[:8].upper(): f for f in folder.iterdir()} if folder.is_dir() else {}
    same = {k for k, f in files.items() if k in by_start and sha256_of(f) == by_start[k]["sha256"]}
    identical = len(in_pieces & same)
    wrong = len([k for k in in_pieces if k in files and k not in same])
    others = len([k for k in files if k not in in_pieces and k not in same])
    shutil.rmtree(d, ignore_errors=True)
    return identical, wrong, len(in_pieces) - identical - wrong, len(in_pieces), others


def joined_line(results, joined):
    identical, wrong, missing, total, others = joined
    sample = results.samples("sarvelt-join")[0]
    rss = f", {sample.rss_kib / 1024:.1f} MiB" if sample.rss_kib else ""
    return (f"With --reassemble (one run, the whole disk, {results.median('sarvelt-join'):.2f} s{rss}): "
            f"of its {total} baseline photos in pieces, {identical} identical in JPEGJOIN, {wrong} wrong, "
            f"{missing} missing; {others} JPEGJOIN files at no such photo's start that are not its photo")


def recall_cells(r):
    if r is None:
        return []
    return [f"{r.identical}/{r.total}", str(r.decodes), str(r.files),
            *(f"{r.kinds[k][0]}/{r.kinds[k][1]}" for k in KINDS)]


def tool_cells(results, name, nbytes, base, floor=False):
    w = results.median(name)
    cells = [f"{w:.3f}", f"{nbytes / w / 1e6:.0f}" if nbytes else "-", fixed(results.ratio(name, base), 2)]
    if floor:
        return cells + ["-", "-"]
    return cells + [f"{results.median(name, 'cpu'):.2f}", f"{results.median(name, 'rss_kib') / 1024:.1f}"]


def main_table(bench, results, recalls, disk_bytes):
    rows = [("cat HD0.IMG", "cat"), ("sarvelt (scan + extract)", "sarvelt"), ("sarvelt, 16x the disk", "past-end")]
    rows += [(c.LABELS[p], p) for p in bench.peers]
    lines = [MAIN.header()]
    for label, name in rows:
        if name in results:
            lines.append(MAIN.row(label, tool_cells(results, name, disk_bytes, "cat")
                                  + recall_cells(recalls.get(name))))
    lines.append("")
    lines.append(MAIN.row("cp -r JPEGFIND JPEGFAIL", tool_cells(results, "cp", 0, "cat")))
    if "floor" in results:
        lines.append(MAIN.row("I/O floor (cat + cp -r)", tool_cells(results, "floor", disk_bytes, "cat", floor=True)))
    return lines


def throughput_ratio(results, name):
    """Sarvelt's throughput over dd's over the same sectors: the median over
    the pairs of dd's wall time over the scan's."""
    return 1 / results.ratio(f"scan-{name}", f"dd-{name}")


def range_table(results, ranges, pairs):
    lines = [f"JPEG-free ranges, read by dd bs=128K and scanned by Sarvelt over the same sectors: "
             f"{pairs} pairs a range, dd first, medians"]
    for name, label, start, sectors in ranges:
        lines.append(f"  {label} range: sectors {start:#x} to {start + sectors - 1:#x} ({sectors} sectors, "
                     f"{sectors / 2048:.0f} MiB): dd skip={start * 512} count={sectors * 512} (bytes)")
    lines += ["", RANGES.header()]
    lines.append(RANGES.row("start of a run (true)", [f"{results.median('start'):.4f}", "-",
                                                      f"{results.median('start', 'cpu'):.2f}", "-"]))
    for name, label, start, sectors in ranges:
        for tool, ratio in ((f"dd-{name}", None), (f"scan-{name}", throughput_ratio(results, name))):
            w = results.median(tool)
            lines.append(RANGES.row(f"{'dd' if ratio is None else 'scan'}, {label} range", [
                f"{w:.4f}", f"{sectors * 512 / w / 1e6:.0f}", f"{results.median(tool, 'cpu'):.2f}",
                f"{results.median(tool + ':rss', 'rss_kib') / 1024:.1f}", fixed(ratio, 2) if ratio else ""]))
    lines += ["x dd: Sarvelt's throughput over dd's over the same sectors, median of the pairs (goal: 0.9).",
              "These runs are started directly, not through /usr/bin/time, so that its start stays out",
              "of their times; RSS MiB is from one more run of each through it. start of a run: what",
              "each of their wall times holds before the tool's own work."]
    return lines


def per_image(results, images):
    """(images a second, milliseconds an image beyond a read of the disk)."""
    extra = statistics.median(s.wall - base.wall for s, base in results.pairs("sarvelt-small", "cat-small"))
    return images / results.median("sarvelt-small"), 1000 * extra / images


def small_table(results, small, small_bytes, r, pairs):
    sizes = [p["size"] for p in small.manifest]
    lines = [f"Many small photos: {small.dir.name} disk ({small_bytes} bytes), {small.photos} photos of "
             f"{round(min(sizes) / 1024)} to {round(max(sizes) / 1024)} KiB, {pairs} pairs (cat first), medians", "",
             SHORT.header(),
             SHORT.row("cat HD0.IMG", tool_cells(results, "cat-small", small_bytes, "cat-small")),
             SHORT.row("sarvelt (scan + extract)", tool_cells(results, "sarvelt-small", small_bytes, "cat-small")
                       + [f"{r.identical}/{r.total}", str(r.files)])]
    if r.files:
        rate, ms = per_image(results, r.files)
        lines.append(f"Per image: {rate:.0f} images a second ({r.files} images in "
                     f"{results.median('sarvelt-small'):.3f} s); {ms:.3f} ms an image beyond a read of "
                     f"the disk ((sarvelt - cat) / {r.files} images, median of the pairs)")
    return lines


def instruction_counts(bench, directory, image, random_start, random_sectors, fat_start):
    """Instructions per MiB from callgrind: the count over a range less the
    count over one block (start-up, listing and the dialogue), per MiB of the
    range. No noise, user space only. (random, its MiB, photos, their MiB)."""
    if not bench.callgrind:
        return None
    print("Counting instructions (callgrind) ...", flush=True)

    def count(start, sectors):
        c.prepare(directory, image, start, sectors)
        with open(directory / "answers", "rb") as answers:
            done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                   str(bench.sarvelt)], cwd=directory, stdin=answers,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = re.search(r"Collected : *([\d,]+)", done.stderr)
        return int(found.group(1).replace(",", "")) if found else 0

    random_mib = min(random_sectors // 2048, 64)
    photo_mib = 64
    random = (count(random_start, random_mib * 2048) - count(random_start, 8)) // random_mib
    photos = (count(fat_start, photo_mib * 2048) - count(fat_start, 8)) // photo_mib
    return random, random_mib, photos, photo_mib


def other_size(bench, results, work, size_mib):
    """Peak RSS on the other size: 256 MiB, or 2 GiB when the corpus is 256
    MiB (and the 2 GiB one is built)."""
    other_mib = 2048 if size_mib == 256 else 256
    if other_mib != 256 and not (CACHE / "2G" / "HD0.IMG").is_file():
        return other_mib, False
    disk = corpus(other_mib)
    sectors = image_size(disk.image) // 512
    for k in range(1, 4):
        text = c.prepare(work / "other", disk.image, 0, sectors)
        bench.timed(results, "other", (k, 0), **c.sarvelt_piped(bench, work / "other", text))
    for d in ("JPEGFIND", "JPEGFAIL"):
        shutil.rmtree(work / "other" / d, ignore_errors=True)
    return other_mib, True


def huge(bench, results, work):
    """Once over 64 GiB: the 256 MiB corpus followed by holes. Its page cache
    is held in a memory cgroup of 256 MiB where there is one, so the run does
    not empty the machine's cache."""
    if not (CACHE / "256M" / "HD0.IMG").is_file():
        return
    image = sparse_64g(Disk(CACHE / "256M"))
    print("Peak RSS over the 64 GiB sparse disk ...", flush=True)
    if not bench.cgroups.limit_memory(256):
        print("(No memory cgroup: the 64 GiB run goes through the whole page cache.)")
    try:
        text = c.prepare(work / "huge", image, 0, 64 * 2097152)
        bench.timed(results, "huge", (1, 0), **c.sarvelt_piped(bench, work / "huge", text))
    finally:
        bench.cgroups.remove()
    for d in ("JPEGFIND", "JPEGFAIL"):
        shutil.rmtree(work / "huge" / d, ignore_errors=True)
    (work / "huge" / "HD0.IMG").unlink(missing_ok=True)


def rss_by_size(results, size_mib, other_mib, other):
    """Sarvelt's peak RSS (MiB, medians) over the disk of each size."""
    rss = {size_name(size_mib): results.median("sarvelt", "rss_kib") / 1024}
    if other:
        rss[size_name(other_mib)] = results.median("other", "rss_kib") / 1024
    if "huge" in results:
        rss["64G"] = results.median("huge", "rss_kib") / 1024
    return rss


def goals(bench, results, ranges, small_recall, joined, size_mib, other_mib, other):
    lines = ["Goals:"]
    s = results.median("sarvelt")
    ran = [p for p in bench.peers if p in results]
    if ran:
        best = min(ran, key=results.median)
        x = results.ratio(best, "sarvelt")
        lines.append(verdict(x >= 3, f"full run at least 3x faster than the fastest peer ({best}): {x:.2f}x"))
    else:
        lines.append("  -    full run against the peers: no peer ran")
    fl = results.median("floor")
    x = results.ratio("sarvelt", "floor")
    lines.append(verdict(x <= 0.9, f"full run at most 0.9x the I/O floor: {x:.2f}x ({s:.3f} s against {fl:.3f} s)"))
    x = results.ratio("sarvelt", "cat")
    text = f"{x:.2f} x cat ({s:.3f} s against {results.median('cat'):.3f} s)"
    bench.goals.add("full", x <= 1.5, text)
    lines.append(verdict(x <= 1.5, f"full run at most 1.5x cat: {text}"))
    for name, label, _, sectors in ranges:
        x = throughput_ratio(results, name)
        text = (f"{x:.2f} x dd's ({sectors * 512 / results.median(f'scan-{name}') / 1e6:.0f} against "
                f"{sectors * 512 / results.median(f'dd-{name}') / 1e6:.0f} MB/s)")
        bench.goals.add(label, x >= 0.9, text)
        lines.append(verdict(x >= 0.9, f"scan of the {label} range at least 0.9x dd's throughput: {text}"))
    pe = results.median("past-end")
    lines.append(verdict(pe < 1 and pe <= 1.1 * s, "a range 16x the disk in under 1 s and within 1.1x the run "
                         f"over the disk: {pe:.3f} s against {s:.3f} s"))
    lines.append(verdict(small_recall.identical == small_recall.total,
                         f"every photo of the disk of small photos back byte for byte: "
                         f"{small_recall.identical}/{small_recall.total}"))
    _, wrong, _, _, others = joined
    lines.append(verdict(wrong == 0 and others == 0, f"with --reassemble, no wrong photo in JPEGJOIN: {wrong} wrong, "
                         f"{others} at no photo in pieces' start"))

    rss = rss_by_size(results, size_mib, other_mib, other)
    lo, hi = min(rss.values()), max(rss.values())
    if len(rss) > 1:
        lines.append(verdict(hi <= 8 and hi - lo < 0.5,
                             f"peak RSS at most 8 MiB and flat over {', '.join(rss)}: {lo:.1f} to {hi:.1f} MiB"))
    else:
        lines.append(verdict(hi <= 8, f"peak RSS at most 8 MiB: {hi:.1f} MiB (one size only)"))
    return lines
