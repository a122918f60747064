#!/usr/bin/env python3
"""Benchmark: does the connector's overhead per file stay flat as projects grow? Jobs of
made-up projects with 1, 100, 1,000 and 10,000 small Pascal files (100 to a folder), and of
1,000, 4,000 and 16,000 folders of one file each, each job measured as in job_overhead.py
(poll reply to finish, minus the build), beside bsdtar + grep + zip -r -6 doing the same work.

The cost per file is the job's overhead above the one-file job's, divided by the files added;
the goal is that it stays within 2x of its smallest value over all sizes (no step that grows
with files x folders). Every figure is the minimum and the median of --runs rounds, in turns.

Usage: bench/job_scaling.py [--build build/linux] [--runs 5]
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import job_overhead  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CASES = [  # label, files, files per folder
    ("1 file", 1, 100), ("100 files", 100, 100), ("1,000 files", 1000, 100), ("10,000 files", 10000, 100),
    ("1,000 folders", 1000, 1), ("4,000 folders", 4000, 1), ("16,000 folders", 16000, 1),
]


def make_project(work, files, per_folder, output):
    tree = job_overhead.fresh(os.path.join(work, "tree"))
    for i in range(files):
        folder = os.path.join(tree, "f%05d" % (i // per_folder))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "u%05d.pas" % i), "w") as f:
            f.write("unit u%05d;\n{$mode objfpc}{$H+}\ninterface\nprocedure P%d;\nimplementation\n"
                    "procedure P%d;\nbegin\n  WriteLn('%d');\nend;\nend.\n" % (i, i, i, i))
    return job_overhead.make_job_zip(work, "scaling", tree, ".", output, None)


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    fake = os.path.join(opts.build, "tests", "fakes", "fake_compiler")
    if not os.access(os.path.join(opts.build, "BrimtallowRelay"), os.X_OK) or not os.access(fake, os.X_OK):
        sys.exit("build the connector and its tests first: scripts/build linux")
    work = job_overhead.fresh(os.path.join(opts.build, "bench-scaling"))
    output = job_overhead.fresh(os.path.join(work, "output"))
    with open(os.path.join(output, "Bench"), "w") as f:
        f.write("a program\n")
    with open("/proc/loadavg") as f:
        print("load average at the start: %s" % " ".join(f.read().split()[:3]))
    rows = []
    for label, files, per_folder in CASES:
        project_zip = make_project(work, files, per_folder, output)
        ours, peer = [], []
        for _ in range(opts.runs):
            result = job_overhead.one_job(opts, work, project_zip, fake)
            # The overhead is still all there when the compiler cannot start (a command line
            # of every source folder can outgrow the system's limit); say so and go on.
            if result[3]["error_count"] != 0 and len(ours) == 0:
                print("note: the %s job failed: %s" % (label, "; ".join(result[3]["lines"])))
            ours.append(result[0])
            peer.append(sum(job_overhead.peers(work, project_zip, output)))
        rows.append((label, files, min(ours), median(ours), min(peer), median(peer)))
        print("  %s: ours min %.3f s, peers min %.3f s" % (label, min(ours), min(peer)), flush=True)
    base = rows[0]
    print("%-16s %10s %10s %10s %10s %8s %14s %14s" % ("project", "ours min", "ours med", "peers min", "peers med",
                                                       "ratio", "ours ms/file", "peers ms/file"))
    per_file = []
    for label, files, ours_min, ours_med, peer_min, peer_med in rows:
        ours_pf = peer_pf = float("nan")
        if files > 1:
            ours_pf = (ours_min - base[2]) / (files - 1) * 1000
            peer_pf = (peer_min - base[4]) / (files - 1) * 1000
            per_file.append(ours_pf)
        print("%-16s %9.3fs %9.3fs %9.3fs %9.3fs %7.2fx %14.4f %14.4f" % (label, ours_min, ours_med, peer_min, peer_med,
                                                                          ours_min / peer_min, ours_pf, peer_pf))
    positive = [v for v in per_file if v > 0]
    if positive:
        spread = max(positive) / min(positive)
        print("our cost per file, largest over smallest: %.2fx (goal: within 2x)" % spread)
    with open("/proc/loadavg") as f:
        print("load average at the end: %s" % " ".join(f.read().split()[:3]))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
