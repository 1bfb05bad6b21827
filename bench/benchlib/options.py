# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line of bench/run."""
import sys

from .host import die

USAGE = """\
Usage: bench/run [options]

  --scenario LIST   scenarios to run, comma-separated, from
                    warm,cold,device,bad-media,fragmented, or all
                    (default warm)
  --size N[M|G]     corpus disk size (default 2G; e.g. 256M for a quick run)
  --runs N          timed runs of each command, interleaved (default 5)
  --peers LIST      peers to run, comma-separated, from
                    recoverjpeg,photorec,foremost,scalpel (default: all of
                    them that are installed); --peers none runs none
  --build-dir DIR   where Sarvelt is built (default build/bench)
  --no-callgrind    skip the instruction counts
  --cpus LIST       run every timed tool on these CPUs only, as taskset -c
                    LIST would (e.g. 0,1 or 0-3)
  --card-size N[M|G]  the device scenario's card (default 1G)
  --card-rate N     its read speed in MiB/s, and the fragmented card's
                    (default 90)
  --card-cache N    MiB of memory, page cache included, that each tool may
                    use in the device scenario (default: half the card)
                    and in the fragmented one (default: half its card)
  --frag-size N[M|G]  the fragmented scenario's card (default 256M)
  --frag-seed N     the photos deleted between its rounds of shooting
                    (default 1)
  --help            this text

Run as root, it installs what it needs (Debian packages), the peers included;
otherwise it names the missing packages and runs the peers that are there.
The cold and device scenarios need root (to drop the caches); the device
scenario also needs loop devices and, for the speed and the memory limit,
cgroups (v2 io and memory, or v1 blkio and memory). What is missing is
named, and the rest runs. The bad-media scenario builds a small library
with cc that makes the reads of a 64 KiB spot of a disk fail. The
fragmented scenario's card comes from scripts/make-fragmented-card, whose
first card fetches Debian wallpaper packages (apt-get download); its card
reader is the device scenario's.
"""

SCENARIOS = ("warm", "cold", "device", "bad-media", "fragmented")
PEERS = ("recoverjpeg", "photorec", "foremost", "scalpel")
VALUED = {
    "--scenario": "scenario", "--size": "size", "--runs": "runs", "--peers": "peers",
    "--build-dir": "build_dir", "--cpus": "cpus", "--card-size": "card_size",
    "--card-rate": "card_rate", "--card-cache": "card_cache", "--frag-size": "frag_size",
    "--frag-seed": "frag_seed",
}


class Options:
    def __init__(self):
        self.scenario = "warm"
        self.size = "2G"
        self.runs = "5"
        self.peers = "all"
        self.build_dir = None
        self.callgrind = True
        self.cpus = ""
        self.card_size = "1G"
        self.card_rate = "90"
        self.card_cache = ""
        self.frag_size = "256M"
        self.frag_seed = "1"


def whole(text, message, least=0):
    if not text.isdigit() or int(text) < least:
        die(message)
    return int(text)


def mib_of(option, text):
    """256M, 2G or 300 (MiB) as a number of MiB."""
    unit = 1
    if text[-1:] in ("G", "g"):
        text, unit = text[:-1], 1024
    elif text[-1:] in ("M", "m"):
        text = text[:-1]
    if not text.isdigit():
        die(f"{option} wants a number of MiB or GiB, like 256M or 2G")
    return int(text) * unit


def parse(argv):
    o = Options()
    args = list(argv)
    while args:
        arg = args.pop(0)
        if "=" in arg and arg.split("=", 1)[0] in VALUED:
            arg, value = arg.split("=", 1)
            args.insert(0, value)
        if arg in ("--help", "-h"):
            sys.stdout.write(USAGE)
            sys.exit(0)
        elif arg == "--no-callgrind":
            o.callgrind = False
        elif arg in VALUED:
            if not args:
                die(f"{arg} wants a value")
            setattr(o, VALUED[arg], args.pop(0))
        else:
            sys.stderr.write(USAGE)
            die(f"unknown option '{arg}'")

    o.runs = whole(o.runs, "--runs wants a whole number of at least 1", 1)
    o.card_rate = whole(o.card_rate, "--card-rate wants a whole number of MiB/s", 1)
    o.card_cache_given = o.card_cache != ""
    if o.card_cache_given:
        o.card_cache = whole(o.card_cache, "--card-cache wants a whole number of MiB")
    o.frag_seed = whole(o.frag_seed, "--frag-seed wants a whole number")
    o.scenarios = list(SCENARIOS) if o.scenario == "all" else o.scenario.split(",")
    for name in o.scenarios:
        if name not in SCENARIOS:
            die(f"unknown scenario '{name}' (warm, cold, device, bad-media, fragmented or all)")
    o.size_mib = mib_of("--size", o.size)
    if o.size_mib < 192:
        die("--size must be at least 192M")
    if o.size_mib > 1048576:
        die("--size is too large")
    o.card_mib = mib_of("--card-size", o.card_size)
    if o.card_mib < 128:
        die("--card-size must be at least 128M")
    if o.card_mib > 65536:
        die("--card-size is too large")
    if o.card_cache == "":
        o.card_cache = o.card_mib // 2
    o.frag_mib = mib_of("--frag-size", o.frag_size)
    if o.frag_mib < 64:
        die("--frag-size must be at least 64M")
    if o.frag_mib > 65536:
        die("--frag-size is too large")
    if o.peers == "all":
        o.peers = list(PEERS)
    elif o.peers == "none":
        o.peers = []
    else:
        o.peers = o.peers.split(",")
        for peer in o.peers:
            if peer not in PEERS:
                die(f"unknown peer '{peer}'")
    o.cpus_text = o.cpus
    o.cpus = parse_cpus(o.cpus) if o.cpus else None
    return o


def parse_cpus(text):
    """A CPU list as taskset -c takes it: 0,1 or 0-3 or 0-7:2."""
    cpus = set()
    for part in text.split(","):
        step = 1
        if ":" in part:
            part, step_text = part.split(":", 1)
            step = whole(step_text, f"--cpus: '{text}' is not a CPU list", 1)
        first, _, last = part.partition("-")
        first = whole(first, f"--cpus: '{text}' is not a CPU list")
        last = whole(last, f"--cpus: '{text}' is not a CPU list") if last else first
        cpus.update(range(first, last + 1, step))
    return cpus
