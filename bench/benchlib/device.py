# SPDX-License-Identifier: GPL-3.0-or-later
"""The device scenario: a camera card nearly full of photos and
quick-formatted over them (the photos' bytes are all there, their directory
is gone), read as a card reader gives it: a read-only loop device with
direct I/O (no cache of the image file behind it), reads throttled to the
card's speed, every tool's memory (page cache included) held below the
card's size, and every cache dropped before each run. The tools read the
device itself. Then a card of large photos, read the same way."""
import os
import subprocess

from . import commands as c
from .cold import short_goals, short_table
from .disks import cached, card_plan, image_size, large_card_plan
from .host import can_drop_caches, drop_caches, have, is_root, machine_lines, size_name
from .recall import recall
from .table import report, verdict
from .timing import Results


def missing_needs():
    """What a card reader of loop device and cgroups needs that this machine
    lacks (none: an empty list)."""
    missing = []
    if not is_root():
        missing.append("root")
    if not (have("losetup") and have("blockdev")):
        missing.append("losetup and blockdev (util-linux)")
    if not (os.path.exists("/dev/loop-control") or os.path.exists("/dev/loop0")):
        missing.append("loop devices (/dev/loop-control)")
    if not missing and not can_drop_caches():
        missing.append("a writable /proc/sys/vm/drop_caches")
    return missing


def run(bench):
    o = bench.opts
    missing = missing_needs()
    if missing:
        print(f"Device scenario skipped: it needs {', '.join(missing)}.")
        return
    name = f"card-{size_name(o.card_mib)}"
    disk = cached(name, card_plan(o.card_mib))
    card = attach(bench, disk.image)
    if not card:
        return
    work = c.new_work(name)
    results = Results(work / "times.tsv")
    peers = [p for p in bench.peers if p in ("recoverjpeg", "foremost", "photorec")]
    print(f"\nCard: {disk.image} ({card['bytes'] // 1048576} MiB, {disk.photos} photos, "
          f"{disk.photo_bytes // 1048576} MiB of photos) on {bench.device}, read-only, {card['dio']}; {card['limits']}")
    try:
        for r in range(1, o.runs + 1):
            print(f"Device round {r} of {o.runs} ...", flush=True)
            key = (r, 0)
            bench.timed(results, "cat", key, ["cat", bench.device], work)
            text = c.prepare(work / "sarvelt", bench.device, 0, card["bytes"] // 512)
            bench.card_link = work / "sarvelt" / "HD0.IMG"
            bench.timed(results, "sarvelt", key, **c.sarvelt_piped(bench, work / "sarvelt", text))
            for p in peers:
                bench.timed(results, p, key, **c.peer_run(p, work / p, bench.device))
    finally:
        detach(bench)

    print("Checking what each tool recovered from the card ...", flush=True)
    recalls = {"sarvelt": recall(c.sarvelt_files(work / "sarvelt"), disk.manifest)}
    for p in peers:
        recalls[p] = recall(c.peer_images(p, work / p), disk.manifest)
    bench.goals.sarvelt_rss(results.samples("sarvelt"), name)
    goal_lines, text, ok = short_goals(results, 1.05, "full run of the card", peers, recalls["sarvelt"])
    bench.goals.add("card", ok, f"{text}, {name}")
    lines = ["", f"Device: {size_name(o.card_mib)} FAT32 card quick-formatted over {disk.photos} photos "
                 f"({disk.photo_bytes} bytes of photos), {o.runs} runs each, medians",
             f"Read from a read-only loop device, {card['dio']}; {card['limits']}; caches dropped before each run",
             *machine_lines(o.cpus), ""]
    lines += short_table(results, card["bytes"], ["cat", "sarvelt", *peers], "cat of the device", recalls)
    lines += ["", "x cat: wall time over cat's reading the device once (in the same round, median of the",
              "rounds); identical: photos of the card recovered byte for byte (by sha256); files: image",
              "files written.", "", *goal_lines]
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")
    large_photo_card(bench)


def large_photo_card(bench):
    """A card of today's camera: photos of 12 to 40 MiB, quick-formatted over,
    read like the card above. Sarvelt runs with --max-image=64M, so that every
    photo comes back whole; the goal is the time of one read of the card."""
    o = bench.opts
    large_mib = max(o.card_mib // 2, 256)
    name = f"card-large-{size_name(large_mib)}"
    disk = cached(name, large_card_plan(large_mib))
    card = attach(bench, disk.image)
    if not card:
        return
    work = c.new_work(name)
    results = Results(work / "times.tsv")
    print(f"\nCard of large photos: {disk.image} ({card['bytes'] // 1048576} MiB, {disk.photos} photos, "
          f"{disk.photo_bytes // 1048576} MiB of photos) on {bench.device}, read-only, {card['dio']}; {card['limits']}")
    try:
        for r in range(1, o.runs + 1):
            print(f"Large-photo round {r} of {o.runs} ...", flush=True)
            key = (r, 0)
            bench.timed(results, "cat", key, ["cat", bench.device], work)
            text = c.prepare(work / "sarvelt", bench.device, 0, card["bytes"] // 512)
            bench.card_link = work / "sarvelt" / "HD0.IMG"
            bench.timed(results, "sarvelt", key,
                        **c.sarvelt_piped(bench, work / "sarvelt", text, ["--max-image=64M"]))
    finally:
        detach(bench)
    r = recall(c.sarvelt_files(work / "sarvelt"), disk.manifest)
    bench.goals.sarvelt_rss(results.samples("sarvelt"), f"{name}, --max-image=64M")
    goal_lines, text, ok = short_goals(results, 1.05, "full run with --max-image=64M", (), r)
    bench.goals.add("large-card", ok, f"{text}, {name}")
    rss = results.median("sarvelt", "rss_kib") / 1024
    goal_lines.append(verdict(rss <= 8, f"peak RSS at most 8 MiB with --max-image=64M: {rss:.1f} MiB"))
    lines = ["", f"Device, large photos: {size_name(large_mib)} FAT32 card quick-formatted over {disk.photos} "
                 f"photos of 12 to 40 MiB ({disk.photo_bytes} bytes), sarvelt --max-image=64M, "
                 f"{o.runs} runs each, medians",
             f"Read from a read-only loop device, {card['dio']}; {card['limits']}; caches dropped before each run",
             *machine_lines(o.cpus), ""]
    lines += short_table(results, card["bytes"], ["cat", "sarvelt"], "cat of the device", {"sarvelt": r})
    lines += ["", *goal_lines]
    report(work / "report.txt", lines)
    bench.reports.append(work / "report.txt")


def attach(bench, image, cache=None):
    """The card reader over the disk image IMAGE: a read-only loop device,
    direct I/O where losetup takes it, its reads throttled and every tool's
    memory held (to CACHE MiB, or --card-cache's), caches dropped before each
    run. None, having said why, when no loop device can be attached."""
    def losetup(*options):
        done = subprocess.run(["losetup", "-r", *options, "-f", "--show", str(image)],
                              capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    dio = "direct I/O"
    bench.device = losetup("--direct-io=on")
    if not bench.device:
        bench.device = losetup()
        dio = "NO direct I/O (losetup refused it)"
    if not bench.device:
        print(f"Card reader skipped: losetup cannot attach {image} to a loop device.")
        return None
    rdev = os.stat(bench.device).st_rdev
    rate, cache = bench.opts.card_rate, cache or bench.opts.card_cache
    if bench.cgroups.limit_reads(f"{os.major(rdev)}:{os.minor(rdev)}", rate * 1048576):
        limits = f"reads throttled to {rate} MiB/s"
    else:
        limits = "reads NOT throttled (no io or blkio cgroup)"
    if bench.cgroups.limit_memory(cache):
        limits += f", memory and page cache held to {cache} MiB"
    else:
        limits += ", memory NOT limited (no memory cgroup)"
    bench.launcher.prepare = lambda: drop_caches(bench.device)
    return {"dio": dio, "bytes": image_size(bench.device), "limits": limits}


def detach(bench):
    """The loop device, its cgroups and the link to it, gone."""
    bench.launcher.prepare = None
    bench.cgroups.remove()
    if bench.device:
        subprocess.run(["losetup", "-d", bench.device])
        bench.device = None
    if bench.card_link:
        bench.card_link.unlink(missing_ok=True)
        bench.card_link = None
