#!/usr/bin/env python3
"""Benchmark: does the connector's overhead per file stay flat as projects grow? Jobs of
made-up projects with 100, 1,000 and 10,000 small Pascal files (100 to a folder), and of
1,000, 4,000 and 16,000 folders of one file each, each job measured as in job_overhead.py
(poll reply to finish, minus the build), beside the peers doing the same work: bsdtar + grep +
zip -r -6 as in job_overhead.py, and rm -rf of the tree bsdtar made, since the connector's
overhead holds the removal of its job folder too.

The cost per file is a job's overhead above a one-file job's, divided by the files added;
ours and the peers' alike. The one-file job runs in every round of every project, in turns
with it, so that a change of the machine's load between projects does not enter the
difference. Per folder the file system pays far more than per file (a folder is made and
removed with a block of its own, which this machine's disk discards at once on removal), so
in the one-file-per-folder projects everyone's cost per file is several times that of the
projects of 100 files to a folder: the peers' own spread shows it. The goal is therefore set
beside the peers: our cost per file divided by the peers' in the same project stays within
2x of its smallest value over the projects of 1,000 files and more (no step of ours that
grows with files x folders). The 100-file project adds 1 to 4 ms to a job, which the
stand-in's millisecond time stamps and the build's millisecond duration cannot turn into a
cost per file to better than about half of it: its figures are printed, and its spread with
the others too, but the goal is judged without it. The plain spread of our cost per file, and
the peers', are printed as well.

Every figure is the minimum and the median of --runs rounds, ours and the peers' in turns;
the 100-file project gets five times as many, since its figure is a difference of a few
milliseconds, well within one round's jitter (removing a single folder can take 1 to 4 ms on
a disk that discards what is freed).

Usage: bench/job_scaling.py [--build build/linux] [--runs 5]
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import job_overhead  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Projects this small run SMALL_ROUNDS times --runs rounds.
SMALL_FILES = 100
SMALL_ROUNDS = 5
# The goal is judged over projects of at least this many files (see above).
GOAL_FILES = 1000
CASES = [  # label, files, files per folder
    ("100 files", 100, 100), ("1,000 files", 1000, 100), ("10,000 files", 10000, 100),
    ("1,000 folders", 1000, 1), ("4,000 folders", 4000, 1), ("16,000 folders", 16000, 1),
]


def make_project(work, name, files, per_folder, output):
    tree = job_overhead.fresh(os.path.join(work, "tree"))
    for i in range(files):
        folder = os.path.join(tree, "f%05d" % (i // per_folder))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "u%05d.pas" % i), "w") as f:
            f.write("unit u%05d;\n{$mode objfpc}{$H+}\ninterface\nprocedure P%d;\nimplementation\n"
                    "procedure P%d;\nbegin\n  WriteLn('%d');\nend;\nend.\n" % (i, i, i, i))
    return job_overhead.make_job_zip(work, name, tree, ".", output, None)


def median(values):
    return job_overhead.summary(values)[1]


def per_file(seconds, base, files):
    """Milliseconds per file above the one-file job."""
    return (seconds - base) / (files - 1) * 1000


def spread(values):
    """Largest over smallest of the positive values (a cost at or below the one-file job's
    is noise, not a cost per file)."""
    positive = [v for v in values if v > 0]
    return max(positive) / min(positive) if positive else float("nan")


class Timings:
    """Seconds of each round: ours, the peers' with the removal, and the peers' without it."""

    def __init__(self):
        self.ours, self.peer, self.bare = [], [], []

    def add(self, opts, work, project_zip, output, fake, label):
        result = job_overhead.one_job(opts, work, project_zip, fake)
        # The overhead is still all there when the compiler cannot start (a command line
        # of every source folder can outgrow the system's limit); say so and go on.
        if result[3]["error_count"] != 0 and len(self.ours) == 0:
            print("note: the %s job failed: %s" % (label, "; ".join(result[3]["lines"])))
        self.ours.append(result[0])
        self.bare.append(sum(job_overhead.peers(work, project_zip, output)))
        self.peer.append(self.bare[-1] + job_overhead.timed(["rm", "-rf", os.path.join(work, "peer-x")]))


def run_case(opts, work, zips, output, fake, label, rounds):
    """Rounds in turns: the one-file project, then the project itself, each as one job of
    ours, then the peers over the same zip and output, then the removal of the tree the peers
    extracted. Returns the Timings of the one-file project and of the project."""
    base, case = Timings(), Timings()
    for _ in range(rounds):
        base.add(opts, work, zips[0], output, fake, "1 file")
        case.add(opts, work, zips[1], output, fake, label)
    return base, case


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    # The project zips are made from inside their tree, so a relative build folder would
    # name another place there.
    opts.build = os.path.abspath(opts.build)
    fake = os.path.join(opts.build, "tests", "fakes", "fake_compiler")
    if not os.access(os.path.join(opts.build, "BrimtallowRelay"), os.X_OK) or not os.access(fake, os.X_OK):
        sys.exit("build the connector and its tests first: scripts/build linux")
    work = job_overhead.fresh(os.path.join(opts.build, "bench-scaling"))
    output = job_overhead.fresh(os.path.join(work, "output"))
    with open(os.path.join(output, "Bench"), "w") as f:
        f.write("a program\n")
    print("load average at the start: %s" % job_overhead.load_average())
    one_file = make_project(work, "one-file", 1, 100, output)
    rows = []
    for label, files, per_folder in CASES:
        project_zip = make_project(work, "scaling", files, per_folder, output)
        rounds = opts.runs * (SMALL_ROUNDS if files <= SMALL_FILES else 1)
        base, case = run_case(opts, work, (one_file, project_zip), output, fake, label, rounds)
        rows.append((label, files, base, case))
        print("  %s: ours min %.3f s, peers min %.3f s; one file: ours min %.3f s, peers min %.3f s (%d rounds)"
              % (label, min(case.ours), min(case.peer), min(base.ours), min(base.peer), rounds), flush=True)
    print_table(rows)
    print("load average at the end: %s" % job_overhead.load_average())
    shutil.rmtree(work, ignore_errors=True)


def print_table(rows):
    print("%-16s %9s %9s %9s %9s %9s %7s %9s %9s %9s %9s" % (
        "project", "ours min", "ours med", "peers min", "peers med", "no rm -rf", "ratio",
        "ours/file", "(median)", "peers/f", "ours/peers"))
    ours_pf, ours_med_pf, peer_pf, peer_bare_pf, relative, judged = [], [], [], [], [], []
    for label, files, base, case in rows:
        ours_pf.append(per_file(min(case.ours), min(base.ours), files))
        ours_med_pf.append(per_file(median(case.ours), median(base.ours), files))
        peer_pf.append(per_file(min(case.peer), min(base.peer), files))
        peer_bare_pf.append(per_file(min(case.bare), min(base.bare), files))
        relative.append(ours_pf[-1] / peer_pf[-1] if peer_pf[-1] > 0 else float("nan"))
        if files >= GOAL_FILES:
            judged.append(relative[-1])
        print("%-16s %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %6.2fx %9.4f %9.4f %9.4f %9.2f" % (
            label, min(case.ours), median(case.ours), min(case.peer), median(case.peer), min(case.bare),
            min(case.ours) / min(case.peer), ours_pf[-1], ours_med_pf[-1], peer_pf[-1], relative[-1]))
    print("(peers: bsdtar + grep + zip + rm -rf; no rm -rf: their minimum without the removal; per file: ms above"
          " the one-file job of the same rounds, from the minimums, and ours from the medians too)")
    print("our cost per file, largest over smallest: %.2fx (from the medians: %.2fx)"
          % (spread(ours_pf), spread(ours_med_pf)))
    print("the peers' cost per file, largest over smallest: %.2fx (without rm -rf: %.2fx)"
          % (spread(peer_pf), spread(peer_bare_pf)))
    print("our cost per file over the peers', largest over smallest: %.2fx over the projects of %s files and more"
          " (goal: within 2x); %.2fx with the 100-file project" % (spread(judged), format(GOAL_FILES, ","),
                                                                  spread(relative)))


if __name__ == "__main__":
    main()
