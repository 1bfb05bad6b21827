# SPDX-License-Identifier: GPL-3.0-or-later
"""The tables of the reports, the goal lines, and the reports themselves."""


class Table:
    """A label column and right-aligned columns; a row may stop short."""

    def __init__(self, label_width, columns):
        self.label_width = label_width
        self.columns = columns          # [(title, width)]

    def header(self):
        return self.row("", [title for title, _ in self.columns])

    def row(self, label, cells):
        text = f"{label:<{self.label_width}}"
        for cell, (_, width) in zip(cells, self.columns):
            text += f" {cell:>{width}}"
        return text.rstrip()


def fixed(value, digits):
    return "-" if value is None else f"{value:.{digits}f}"


def verdict(ok, text):
    mark = "-" if ok is None else ("met" if ok else "NOT")
    return f"  {mark:<4} {text}"


class Goals:
    """The goals of the whole run, gathered from the scenarios and printed
    together at the end, each as its ratio to the goal."""

    HEADLINE = (
        ("random", "warm", "JPEG-free random range: sarvelt's throughput at least 0.9 x dd's"),
        ("zeroed", "warm", "JPEG-free zeroed range: sarvelt's throughput at least 0.9 x dd's"),
        ("full", "warm", "warm full run of the corpus at most 1.5 x cat"),
        ("card", "device", "card at most 1.05 x one read of the device"),
        ("large-card", "device", "card of large photos at most 1.05 x one read of the device"),
        ("bad-media", "bad-media", "bad media: at most 208 failing device reads"),
        ("frag-pieces", "fragmented", "photos in pieces: at least 80 % identical in JPEGJOIN, none wrong"),
        ("frag-photorec", "fragmented", "warm --reassemble run at most 0.5 x photorec's normal pass"),
        ("frag-card", "fragmented", "--reassemble off the card at most 2 x one read of the device"),
        ("frag-rss", "fragmented", "Sarvelt's peak RSS with --reassemble at most 32 MiB"),
        ("rss", None, "Sarvelt's peak RSS at most 8 MiB (without --reassemble)"),
    )

    def __init__(self):
        self.met = {}
        self.peak_rss = []      # (KiB, where)

    def add(self, key, ok, text):
        self.met[key] = (ok, text)

    def sarvelt_rss(self, samples, where):
        self.peak_rss.extend((s.rss_kib, where) for s in samples if s.rss_kib is not None)

    def summary(self, scenarios):
        if self.peak_rss:
            kib, where = max(self.peak_rss)
            self.add("rss", kib <= 8 * 1024,
                     f"{kib / 1024:.1f} MiB, {kib / 8192:.2f} x 8 MiB (the most of "
                     f"{len(self.peak_rss)} runs: {where})")
        lines = ["Goals of this run:"]
        for key, scenario, goal in self.HEADLINE:
            if key in self.met:
                ok, text = self.met[key]
                lines.append(verdict(ok, f"{goal}: {text}"))
            elif scenario and scenario not in scenarios:
                lines.append(verdict(None, f"{goal}: not run (--scenario {scenario})"))
            else:
                lines.append(verdict(None, f"{goal}: not measured"))
        return lines


def report(path, lines):
    """Prints the lines and keeps them in PATH."""
    text = "\n".join(lines) + "\n"
    print(text, end="", flush=True)
    path.write_text(text)
