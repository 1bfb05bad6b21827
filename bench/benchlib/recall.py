# SPDX-License-Identifier: GPL-3.0-or-later
"""Recall against the manifest: a recovered file counts for a photo when its
bytes are the photo's own (by sha256). djpeg's verdict on each file (exit
status 0: no error, no warning) is kept by checksum in bench/cache/djpeg.tsv,
so a file is decoded once whatever tool wrote it."""
import hashlib
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

from .disks import CACHE

KINDS = ("contiguous", "fragmented", "small", "middle", "large")


@dataclass
class Recall:
    identical: int = 0
    decodes: int = 0
    files: int = 0
    total: int = 0
    kinds: dict = field(default_factory=dict)   # kind -> (identical, photos)


def files_under(*directories):
    """Every file below the directories (those that are there)."""
    found = []
    for d in directories:
        for root, _, names in os.walk(d):
            found.extend(Path(root) / n for n in names)
    return sorted(found)


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def decodes(path):
    return subprocess.run(["djpeg", "-outfile", "/dev/null", str(path)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def kind_of(photo):
    size = photo["size"]
    band = "small" if size < 12288 else ("large" if size > 10485760 else "middle")
    return band, "contiguous" if photo["contiguous"] == "yes" else "fragmented"


def recall(files, manifest):
    known_file = CACHE / "djpeg.tsv"
    known = {}
    if known_file.is_file():
        for line in known_file.read_text().splitlines():
            sha, _, ok = line.partition("\t")
            known[sha] = ok == "1"
    workers = os.cpu_count() or 1
    with ThreadPoolExecutor(workers) as pool:
        sums = list(pool.map(sha256_of, files))
        first = {}
        for sha, path in zip(sums, files):
            if sha not in known:
                first.setdefault(sha, path)
        verdicts = list(pool.map(decodes, first.values()))
    if first:
        with open(known_file, "a") as out:
            for sha, ok in zip(first, verdicts):
                known[sha] = ok
                out.write(f"{sha}\t{1 if ok else 0}\n")

    got = set(sums)
    r = Recall(files=len(files), decodes=sum(1 for s in sums if known[s]), total=len(manifest))
    counts = {k: [0, 0] for k in KINDS}
    for photo in manifest:
        hit = photo["sha256"] in got
        r.identical += hit
        for k in kind_of(photo):
            counts[k][0] += hit
            counts[k][1] += 1
    r.kinds = {k: tuple(v) for k, v in counts.items()}
    return r


def same_files(a, b):
    """Of the files of run A (a directory), how many B wrote alike (same name,
    same bytes), and how many B wrote that A did not."""
    def sums(d):
        return {(str(p.relative_to(d)), sha256_of(p)) for p in files_under(d / "JPEGFIND", d / "JPEGFAIL")}
    mine, theirs = sums(a), sums(b)
    return len(mine & theirs), len(mine), len(theirs - mine)
