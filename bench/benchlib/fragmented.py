# SPDX-License-Identifier: GPL-3.0-or-later
"""The fragmented scenario: a camera card made by
scripts/make-fragmented-card, shot full in rounds with photos deleted
between them, so that the later photos lie in pieces, and at the end every
photo deleted. First the card in the page cache: Sarvelt --whole-disk
--reassemble and --whole-disk alone, in pairs, the first of the pair
alternating from round to round, then photorec's normal pass; each run's
files scored photo by photo against the card's manifest. Then the same card
through the device scenario's card reader: --reassemble against one read of
the device. Each Sarvelt run has a fresh folder, HD0.IMG a link to the card
and no standard input."""
import shutil
import subprocess

from . import commands as c
from .device import attach, detach, missing_needs
from .disks import fragmented_card, image_size
from .fragscore import by_content, by_name, keep_report, photos_of
from .host import machine_lines, size_name
from .table import Table, report, verdict
from .timing import Results

SHARE = 0.8         # of the photos in pieces, identical in JPEGJOIN
OF_PHOTOREC = 0.5   # the warm --reassemble run against photorec's pass
OF_CAT = 2.0        # off the card, against one read of the device
RSS_MIB = 32        # Sarvelt's peak RSS with --reassemble


def table(ratio_title):
    return Table(28, [("wall s", 8), ("MB/s", 6), (ratio_title, 7), ("CPU s", 7), ("RSS MiB", 8),
                      ("whole", 7), ("identical", 9), ("wrong", 6), ("missing", 7), ("anywhere", 8),
                      ("files", 6)])


LABELS = {"cat": "cat of the device", "sarvelt-join": "sarvelt --reassemble",
          "sarvelt-plain": "sarvelt (no --reassemble)", "photorec": c.LABELS["photorec"]}


def fresh(directory, image):
    """DIRECTORY as new: nothing of an earlier run, HD0.IMG a link to IMAGE."""
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    (directory / "HD0.IMG").symlink_to(image)


def sarvelt(bench, directory, reassemble):
    """The whole disk, no questions, standard input /dev/null; what Sarvelt
    says on standard error kept in summary.txt."""
    return dict(argv=[str(bench.sarvelt), "--whole-disk", *(["--reassemble"] if reassemble else [])],
                cwd=directory, stderr=directory / "summary.txt")


def run(bench):
    o = bench.opts
    card = fragmented_card(o.frag_mib, o.frag_seed)
    photos = photos_of(card)
    joined = warm(bench, card, photos)
    joined += off_the_card(bench, card, photos)
    if joined:
        kib = max(s.rss_kib for s in joined)
        bench.goals.add("frag-rss", kib <= RSS_MIB * 1024,
                        f"{kib / 1024:.1f} MiB, {kib / 1024 / RSS_MIB:.2f} x {RSS_MIB} MiB (the most of "
                        f"{len(joined)} runs)")


def warm(bench, card, photos):
    """The card in the page cache. Returns the runs of --reassemble."""
    o = bench.opts
    image = card / "HD0.IMG"
    card_bytes = image_size(image)
    work = c.new_work(card.name)
    results = Results(work / "times.tsv")
    photorec = "photorec" in bench.peers
    print(f"\nFragmented card: {image} ({card_bytes // 1048576} MiB, {len(photos)} photos, "
          f"{sum(int(p['pieces']) > 1 for p in photos)} of them in pieces)")
    print("Warming the page cache ...", flush=True)
    for _ in range(2):
        subprocess.run(["cat", str(image)], stdout=subprocess.DEVNULL, check=True)
    for r in range(1, o.runs + 1):
        print(f"Fragmented round {r} of {o.runs} ...", flush=True)
        key = (r, 0)
        pair = ("sarvelt-join", "sarvelt-plain") if r % 2 else ("sarvelt-plain", "sarvelt-join")
        for name in pair:
            fresh(work / name, image)
            bench.timed(results, name, key, **sarvelt(bench, work / name, name == "sarvelt-join"))
        if photorec:
            (work / "photorec").mkdir(exist_ok=True)
            bench.timed(results, "photorec", key, **c.peer_run("photorec", work / "photorec", image))

    print("Scoring what each tool recovered ...", flush=True)
    scores = {name: by_name(photos, work / name) for name in ("sarvelt-join", "sarvelt-plain")}
    for name in scores:
        keep_report(card, work / name, work / name / "score.txt")
    if photorec:
        scores["photorec"] = by_content(photos, c.peer_images("photorec", work / "photorec"))
        keep_report(card, work / "photorec" / "out", work / "photorec" / "score.txt", any_file=True)
    bench.goals.sarvelt_rss(results.samples("sarvelt-plain"), f"{card.name}, no --reassemble")

    lines = ["", f"Fragmented card: {size_name(o.frag_mib)} camera card ({card_bytes} bytes, "
                 f"scripts/make-fragmented-card --seed {o.frag_seed}), {heading(photos)}, in the page cache, "
                 f"{o.runs} runs each (the two Sarvelt runs in pairs, the first alternating), medians",
             *machine_lines(o.cpus), ""]
    lines += rows(results, scores, card_bytes, ["sarvelt-join", "sarvelt-plain", "photorec"],
                  "x plain", "sarvelt-plain")
    lines += ["", "x plain: wall time over the run without --reassemble of the same pair, median of the pairs.",
              "whole: photos in one piece back byte for byte (Sarvelt: JPEGFIND/<start>.JPG; photorec: any",
              "of its files). identical / wrong / missing: photos in pieces in JPEGJOIN/<start>.JPG, its",
              "bytes, other bytes, no file. anywhere: photos in pieces whose bytes any file written holds.",
              f"JPEGJOIN files at no photo in pieces' start: {scores['sarvelt-join'].other}. Each run's "
              "score-reassembly report: score.txt beside its files.", "", "Goals:"]
    j = scores["sarvelt-join"]
    share = j.identical / j.pieces_total if j.pieces_total else 0
    ok = j.pieces_total > 0 and share >= SHARE and j.wrong == 0
    text = (f"{j.identical}/{j.pieces_total} identical ({100 * share:.0f} %, {share / SHARE:.2f} x "
            f"{100 * SHARE:.0f} %), {j.wrong} wrong")
    bench.goals.add("frag-pieces", ok, text)
    lines.append(verdict(ok, f"photos in pieces: at least {100 * SHARE:.0f} % identical in JPEGJOIN, "
                             f"none wrong: {text}"))
    s = results.median("sarvelt-join")
    if "photorec" in results:
        x = results.ratio("sarvelt-join", "photorec")
        text = (f"{x:.2f} x photorec's ({s:.3f} s against {results.median('photorec'):.3f} s), "
                f"{x / OF_PHOTOREC:.2f} x the goal")
        bench.goals.add("frag-photorec", x <= OF_PHOTOREC, text)
        lines.append(verdict(x <= OF_PHOTOREC, f"--reassemble at most {OF_PHOTOREC} x photorec's normal "
                                               f"pass: {text}"))
    else:
        lines.append(verdict(None, "--reassemble against photorec: photorec did not run (not installed, "
                                   "or not in --peers)"))
    rss = max(x.rss_kib for x in results.samples("sarvelt-join")) / 1024
    lines.append(verdict(rss <= RSS_MIB, f"peak RSS with --reassemble at most {RSS_MIB} MiB: {rss:.1f} MiB"))
    lines.append(f"  (--reassemble costs {results.ratio('sarvelt-join', 'sarvelt-plain'):.2f} x the run "
                 f"without it: {s:.3f} s against {results.median('sarvelt-plain'):.3f} s)")
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")
    return results.samples("sarvelt-join")


def off_the_card(bench, card, photos):
    """The card through the device scenario's card reader: a read-only loop
    device, reads throttled to the card's speed, memory and page cache held
    to half the card (or --card-cache), caches dropped before each run.
    Returns the runs of --reassemble."""
    o = bench.opts
    missing = missing_needs()
    if missing:
        print(f"Fragmented card off the card reader skipped: it needs {', '.join(missing)}.")
        return []
    reader = attach(bench, card / "HD0.IMG", o.card_cache if o.card_cache_given else o.frag_mib // 2)
    if not reader:
        return []
    work = c.new_work(f"{card.name}-device")
    results = Results(work / "times.tsv")
    print(f"\nFragmented card on {bench.device}, read-only, {reader['dio']}; {reader['limits']}", flush=True)
    try:
        for r in range(1, o.runs + 1):
            print(f"Fragmented device round {r} of {o.runs} ...", flush=True)
            key = (r, 0)
            bench.timed(results, "cat", key, ["cat", bench.device], work)
            fresh(work / "sarvelt-join", bench.device)
            bench.card_link = work / "sarvelt-join" / "HD0.IMG"
            bench.timed(results, "sarvelt-join", key, **sarvelt(bench, work / "sarvelt-join", True))
    finally:
        detach(bench)
    scores = {"sarvelt-join": by_name(photos, work / "sarvelt-join")}
    keep_report(card, work / "sarvelt-join", work / "sarvelt-join" / "score.txt")

    lines = ["", f"Fragmented card off the card reader: {size_name(o.frag_mib)} card, {heading(photos)}, "
                 f"{o.runs} runs each, medians",
             f"Read from a read-only loop device, {reader['dio']}; {reader['limits']}; caches dropped "
             "before each run", *machine_lines(o.cpus), ""]
    lines += rows(results, scores, reader["bytes"], ["cat", "sarvelt-join"], "x cat", "cat")
    x = results.ratio("sarvelt-join", "cat")
    text = (f"{x:.2f} x cat ({results.median('sarvelt-join'):.3f} s against {results.median('cat'):.3f} s), "
            f"{x / OF_CAT:.2f} x the goal")
    bench.goals.add("frag-card", x <= OF_CAT, text)
    rss = max(s.rss_kib for s in results.samples("sarvelt-join")) / 1024
    lines += ["", "x cat: wall time over cat's reading the device once in the same round, median of the rounds.",
              "", "Goals:", verdict(x <= OF_CAT, f"--reassemble at most {OF_CAT:.0f} x one read of the device: {text}"),
              verdict(rss <= RSS_MIB, f"peak RSS with --reassemble at most {RSS_MIB} MiB: {rss:.1f} MiB")]
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")
    return results.samples("sarvelt-join")


def heading(photos):
    broken = [int(p["pieces"]) for p in photos if int(p["pieces"]) > 1]
    return (f"{len(photos)} photos ({sum(int(p['size']) for p in photos)} bytes), {len(broken)} in pieces"
            + (f" (2 to {max(broken)} each)" if broken else ""))


def rows(results, scores, nbytes, tools, ratio_title, base):
    """A row per tool that ran: medians of wall time, MB/s of the card, the
    wall time over BASE's of the same round, CPU time, peak RSS, then the
    score of its files."""
    t = table(ratio_title)
    lines = [t.header()]
    for name in tools:
        if name not in results:
            continue
        w = results.median(name)
        cells = [f"{w:.3f}", f"{nbytes / w / 1e6:.0f}", f"{results.ratio(name, base):.2f}",
                 f"{results.median(name, 'cpu'):.2f}", f"{results.median(name, 'rss_kib') / 1024:.1f}"]
        s = scores.get(name)
        if s:
            judged = s.identical is not None
            cells += [f"{s.whole}/{s.whole_total}",
                      f"{s.identical}/{s.pieces_total}" if judged else "-",
                      str(s.wrong) if judged else "-", str(s.missing) if judged else "-",
                      f"{s.anywhere}/{s.pieces_total}", str(s.files)]
        lines.append(t.row(LABELS[name], cells))
    return lines
