# SPDX-License-Identifier: GPL-3.0-or-later
"""The disks of the benchmark, built once by scripts/make-photo-disk (the
card of photos in pieces by scripts/make-fragmented-card) and kept in
bench/cache/<name>/ (HD0.IMG, manifest.tsv, and the key: the builder's
checksum and its options); the same options always give the same bytes."""
import hashlib
import json
import shutil
import subprocess
import sys

from .host import TOP, die, size_name

CACHE = TOP / "bench" / "cache"
BUILDER = TOP / "scripts" / "make-photo-disk"
CARD_MAKER = TOP / "scripts" / "make-fragmented-card"


def corpus_plan(s):
    """Everything scales with the size S (MiB); at 2 GiB: 300 photos from 4 KB
    to 14 MB in the FAT32 partition (every 2nd deleted, every 8th in two
    pieces), two logical partitions of 128 MiB left empty (zeros), then
    512 MiB of pseudo-random bytes and 20 photos at raw sector offsets."""
    photos = max(s * 300 // 2048, 12)
    raw = max(s * 20 // 2048, 2)
    random = s // 4
    rawarea = max(raw * 8, 40)
    return (f"--size-mib {s} --photos {photos} --min-kb 4 --max-kb 14336 --seed 2008"
            f" --delete-every 2 --fragment-every 8 --logical 2 --logical-mib {s // 16}"
            f" --free-mib {random + rawarea} --random-mib {random} --raw-photos {raw}")


def card_plan(s):
    """A camera card of S MiB nearly full of photos of 0.5 to 2 MiB (860 on
    1 GiB), quick-formatted over them. The FATs of a small card take a
    larger share of it: 24 MiB are left for them whatever the size."""
    return (f"--size-mib {s} --photos {(s - 24) * 860 // 1000} --min-kb 512 --max-kb 2048"
            " --seed 2011 --delete-every 0 --logical 0 --quick-format")


def large_card_plan(s):
    """A card of today's camera: photos of 12 to 40 MiB, quick-formatted over."""
    return (f"--size-mib {s} --photos {s // 32} --min-kb 12288 --max-kb 40960 --seed 2012"
            " --delete-every 0 --logical 0 --quick-format")


# A card of many small photos (3000 of 20 to 60 KiB, every second one
# deleted): what each image costs beyond the read of the disk.
SMALL_PHOTOS = ("photos-3000", "--size-mib 192 --photos 3000 --min-kb 20 --max-kb 60"
                " --seed 2014 --delete-every 2 --logical 0")
# The disk of the bad-media case, as bench/bad-media builds it.
BAD_MEDIA = ("bad-media-64M", "--size-mib 64 --photos 12")


class Disk:
    def __init__(self, directory, image=None):
        self.dir = directory
        self.image = image or directory / "HD0.IMG"
        self.manifest = read_manifest(directory / "manifest.tsv")

    @property
    def photos(self):
        return len(self.manifest)

    @property
    def photo_bytes(self):
        return sum(p["size"] for p in self.manifest)


def read_manifest(path):
    lines = path.read_text().splitlines()
    names = lines[0].split("\t")
    photos = [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]
    for p in photos:
        p["size"] = int(p["size"])
    return photos


def cached(name, plan):
    """bench/cache/NAME/, built unless it is there for these very options and
    this very builder."""
    built(name, BUILDER, plan, lambda new: [
        str(BUILDER), "--quiet", "--out", str(new / "HD0.IMG"), *plan.split(), "--manifest", str(new / "manifest.tsv")])
    return Disk(CACHE / name)


def built(name, builder, plan, command):
    """bench/cache/NAME/ with its HD0.IMG, made by COMMAND (the argv, given
    the folder to fill) unless it is there for PLAN and this very BUILDER;
    the builder's standard output kept in numbers.txt."""
    directory = CACHE / name
    with open(builder, "rb") as f:
        key = f"{hashlib.sha256(f.read()).hexdigest()} {plan}"
    keyfile = directory / "key"
    if keyfile.is_file() and keyfile.read_text().rstrip("\n") == key and (directory / "HD0.IMG").is_file():
        return directory
    print(f"Building the {name} disk in {directory} (once) ...", file=sys.stderr, flush=True)
    new = directory.with_name(name + ".new")
    shutil.rmtree(directory, ignore_errors=True)
    shutil.rmtree(new, ignore_errors=True)
    new.mkdir(parents=True)
    with open(new / "numbers.txt", "w") as out:
        done = subprocess.run(command(new), stdout=out, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        die(f"{builder.name} failed")
    (new / "key").write_text(key + "\n")
    new.rename(directory)
    return directory


def fragmented_card(size_mib, seed):
    """bench/cache/fragmented-<size>-<seed>/: a camera card shot full in
    rounds, photos deleted between them, so that the later ones lie in
    pieces; HD0.IMG, manifest.tsv and shots.tsv. The maker's other options
    are its defaults. Its first card fetches the photographs (Debian
    wallpaper packages) into its own cache, bench/cache/card-photos."""
    plan = f"--size {size_mib}M --seed {seed}"
    return built(f"fragmented-{size_name(size_mib)}-{seed}", CARD_MAKER, plan,
                 lambda new: [str(CARD_MAKER), "--out", str(new / "HD0.IMG"), *plan.split(),
                              "--manifest", str(new / "manifest.tsv"), "--shots", str(new / "shots.tsv")])


def corpus(size_mib):
    return cached(size_name(size_mib), corpus_plan(size_mib))


def corpus_ranges(disk, size_mib):
    """The sectors of the corpus disk with no photo, from its partition
    table: (FAT32 start, zeroed start, zeroed sectors, random start, random
    sectors). The zeroed range runs over the logical partitions (zeros, and
    the one partition table between them); the random range lies right
    behind the last partition, where a few sectors start with FF D8 by chance
    and are scanned as images."""
    table = json.loads(subprocess.run(["sfdisk", "-J", str(disk.image)], check=True,
                                      capture_output=True, text=True).stdout)
    fat_start = zero_start = zero_end = None
    end = 0
    for part in table["partitiontable"]["partitions"]:
        start, size, kind = part["start"], part["size"], part["type"]
        if kind == "c" and fat_start is None:
            fat_start = start
        if kind == "83":
            zero_start = start if zero_start is None else zero_start
            zero_end = start + size
        end = max(end, start + size)
    random_mib = int(corpus_plan(size_mib).split("--random-mib ")[1].split()[0])
    if fat_start is None or zero_start is None or zero_end - zero_start <= 8 or random_mib * 2048 <= 8:
        die(f"{disk.image} has not the layout of a corpus disk")
    return fat_start, zero_start, zero_end - zero_start, end, random_mib * 2048


def sparse_64g(small):
    """The 256 MiB corpus followed by holes up to 64 GiB: a sparse file of
    256 MiB on the disk, remade when the corpus is."""
    huge = CACHE / "sparse-64G.img"
    key = CACHE / "sparse-64G.img.key"
    if not huge.is_file() or not key.is_file() or key.read_bytes() != (small.dir / "key").read_bytes():
        new = CACHE / "sparse-64G.img.new"
        subprocess.run(["cp", "--sparse=always", str(small.image), str(new)], check=True)
        subprocess.run(["truncate", "-s", "64G", str(new)], check=True)
        new.rename(huge)
        shutil.copyfile(small.dir / "key", key)
    return huge


def image_size(path):
    """Bytes of a disk image or of a block device."""
    with open(path, "rb") as f:
        return f.seek(0, 2)

