# SPDX-License-Identifier: GPL-3.0-or-later
"""What is timed: Sarvelt over a range of a disk, dd and cat reading it, and
the carvers a user would pick instead. Each tool runs in a folder of its own,
its files beside it."""
import os
import shutil

from .cgroups import Cgroups
from .host import TOP
from .recall import files_under
from .table import Goals

# The runs of Sarvelt, and of the tools they are set against, whose failure
# is told.
TOLD = ("cat", "cat-small", "dd-random", "dd-zero", "sarvelt", "past-end", "scan-random", "scan-zero",
        "other", "huge", "sarvelt-small", "healthy", "damaged", "sarvelt-join", "sarvelt-plain")


class Bench:
    """What every scenario shares: the options, the build, the launcher, the
    peers found, the goals gathered and the reports written."""

    def __init__(self, opts, sarvelt, launcher, peers, callgrind):
        self.opts = opts
        self.sarvelt = sarvelt
        self.launcher = launcher
        self.peers = peers
        self.callgrind = callgrind
        self.goals = Goals()
        self.cgroups = Cgroups(launcher)
        self.reports = []
        self.device = None      # the loop device attached, while one is
        self.card_link = None   # the HD0.IMG link to it

    def timed(self, results, name, key, argv, cwd, **how):
        sample = self.launcher.run(argv, cwd, **how)
        results.add(name, key, sample)
        if sample.status != 0 and name in TOLD:
            print(f"  ({name} ended with status {sample.status} in round {key[0]})", flush=True)
        return sample


def answers(start, sectors):
    """The range in the dialogue's form: the start sector, the sector count
    (the offset of the last 4 KB block: SECTORS sectors in all), three yeses."""
    return f"{start:x}\ny{sectors - 8:x}\nyy".encode()


def prepare(directory, image, start, sectors):
    """DIRECTORY made ready for a run over SECTORS sectors of IMAGE from
    START: no files of an earlier run, HD0.IMG a link to the image, the
    answers in the file 'answers'. Returns the answers."""
    directory.mkdir(parents=True, exist_ok=True)
    for d in ("JPEGFIND", "JPEGFAIL"):
        shutil.rmtree(directory / d, ignore_errors=True)
    for log in directory.glob("*.LOG"):
        log.unlink()
    link = directory / "HD0.IMG"
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(image)
    text = answers(start, sectors)
    (directory / "answers").write_bytes(text)
    return text


def sarvelt_piped(bench, directory, text, options=()):
    """The whole run: the answers through a pipe, as a script would give
    them; what Sarvelt says on standard error kept in summary.txt."""
    return dict(argv=[str(bench.sarvelt), *options], cwd=directory, feed=text,
                stderr=directory / "summary.txt")


def sarvelt_from_file(bench, directory):
    """A range scan: the answers from a file, so that it is one process, as
    the dd it is set against."""
    return dict(argv=[str(bench.sarvelt)], cwd=directory, stdin=directory / "answers",
                stderr=directory / "summary.txt")


def dd_range(image, start, sectors):
    """The same sectors as a range scan, read as cat reads them."""
    return ["dd", f"if={image}", "of=/dev/null", "bs=128K", "iflag=skip_bytes,count_bytes",
            f"skip={start * 512}", f"count={sectors * 512}", "status=none"]


def sarvelt_files(directory):
    return files_under(directory / "JPEGFIND", directory / "JPEGFAIL")


# --- the peers ----------------------------------------------------------------
LABELS = {
    "recoverjpeg": "recoverjpeg -m 20m",
    "photorec": "photorec (jpg, whole disk)",
    "foremost": "foremost -q -t jpg",
    "scalpel": "scalpel (JPEG rules)",
}
# The two JPEG rules of the scalpel.conf that Debian ships, and nothing else.
SCALPEL_CONF = ("jpg\ty\t5242880\t\\xff\\xd8\\xff???Exif\t\\xff\\xd9\tREVERSE\n"
                "jpg\ty\t5242880\t\\xff\\xd8\\xff???JFIF\t\\xff\\xd9\tREVERSE\n")


def peer_run(peer, directory, image, scalpel_conf=None):
    """The peer's command, run in DIRECTORY, its files into out/ (emptied
    first)."""
    # The peer's own folder, made where a scenario did not make it first.
    directory.mkdir(parents=True, exist_ok=True)
    out = directory / "out"
    shutil.rmtree(out, ignore_errors=True)
    for session in directory.glob("*.ses"):
        session.unlink()
    image = str(image)
    quiet = dict(stderr=os.devnull)
    if peer == "recoverjpeg":
        out.mkdir()
        return dict(argv=["recoverjpeg", "-q", "-m", "20m", "-o", "out", image], cwd=directory)
    if peer == "photorec":
        out.mkdir()
        return dict(argv=["photorec", "/d", "out/r", "/cmd", image,
                          "partition_none,fileopt,everything,disable,jpg,enable,wholespace,search"],
                    cwd=directory, **quiet)
    if peer == "foremost":
        return dict(argv=["foremost", "-q", "-t", "jpg", "-i", image, "-o", "out"], cwd=directory, **quiet)
    return dict(argv=["scalpel", "-c", str(scalpel_conf), "-o", "out", image], cwd=directory, **quiet)


def peer_images(peer, directory):
    """The image files the peer wrote."""
    files = files_under(directory / "out")
    if peer == "photorec":
        return [f for f in files if f.name.endswith(".jpg")]
    if peer == "foremost":
        return [f for f in files if f.parent.name == "jpg"]
    if peer == "scalpel":
        return [f for f in files
                if any(part.startswith("jpg-") for part in f.relative_to(directory / "out").parts[:-1])]
    return files




def new_work(name):
    """bench/work/NAME/, emptied: a scenario's folders and its report."""
    work = TOP / "bench" / "work" / name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    return work
