# SPDX-License-Identifier: GPL-3.0-or-later
"""The parts of bench/run: its options, the host it runs on, the timing of
each tool, the disks, the recall of the photos, the tables and goals, and
one module per scenario."""
