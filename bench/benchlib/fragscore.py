# SPDX-License-Identifier: GPL-3.0-or-later
"""The score of a run over a card of scripts/make-fragmented-card, photo by
photo against the card's manifest, by scripts/score-reassembly's own code:
its reading of the manifest and its verdict on each photo (the file named
after the photo's start sector: its bytes, other bytes, or none). The photos
in one piece are judged in JPEGFIND, those in pieces in JPEGJOIN; another
tool's files, which bear no start sector, by content."""
import importlib.machinery
import importlib.util
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from .host import TOP
from .recall import files_under, sha256_of

SCORER = TOP / "scripts" / "score-reassembly"


def _scorer():
    """scripts/score-reassembly as a module (its name has no .py)."""
    loader = importlib.machinery.SourceFileLoader("score_reassembly", str(SCORER))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


SCORE = _scorer()


@dataclass
class Score:
    whole: int          # photos in one piece back byte for byte
    whole_total: int
    pieces_total: int   # photos in pieces
    anywhere: int       # of them, those whose bytes a file written holds
    files: int          # files written
    identical: int = None   # photos in pieces in JPEGJOIN: its bytes,
    wrong: int = None       # other bytes,
    missing: int = None     # no file (Sarvelt's runs only)
    other: int = None       # JPEGJOIN files at no such photo's start


def photos_of(card):
    """The photos of the card's manifest, as score-reassembly reads it."""
    return SCORE.read_table(str(card / "manifest.tsv"), "manifest")


def _split(photos):
    whole = [p for p in photos if int(p["pieces"]) == 1]
    return whole, [p for p in photos if int(p["pieces"]) > 1]


def _sums(files):
    with ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        return set(pool.map(sha256_of, files))


def by_name(photos, directory):
    """Sarvelt's run in DIRECTORY."""
    whole, broken = _split(photos)
    found, join = (SCORE.folder(str(directory), d) for d in ("JPEGFIND", "JPEGJOIN"))
    verdicts = [SCORE.verdict(join, p) for p in broken]
    files = files_under(*(directory / d for d in ("JPEGFIND", "JPEGFAIL", "JPEGJOIN")))
    sums = _sums(files)
    starts = {p["start"].upper() + ".JPG" for p in broken}
    return Score(whole=sum(SCORE.verdict(found, p) == "identical" for p in whole), whole_total=len(whole),
                 pieces_total=len(broken), anywhere=sum(p["sha256"] in sums for p in broken),
                 files=len(files), identical=verdicts.count("identical"), wrong=verdicts.count("wrong"),
                 missing=verdicts.count("missing"), other=sum(n not in starts for n in join))


def by_content(photos, files):
    """Another tool's image FILES (as score-reassembly --any counts them)."""
    whole, broken = _split(photos)
    sums = _sums(files)
    return Score(whole=sum(p["sha256"] in sums for p in whole), whole_total=len(whole),
                 pieces_total=len(broken), anywhere=sum(p["sha256"] in sums for p in broken),
                 files=len(files))


def keep_report(card, directory, out, any_file=False):
    """score-reassembly's own report of DIRECTORY (with --any: by content),
    kept in the file OUT."""
    argv = [str(SCORER), str(card / "manifest.tsv"), str(directory), "--shots", str(card / "shots.tsv")]
    with open(out, "w") as f:
        subprocess.run(argv + (["--any"] if any_file else []), stdout=f, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL)
