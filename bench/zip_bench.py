#!/usr/bin/env python3
"""Zip benchmarks: our extraction against bsdtar, our zip creation against Info-ZIP zip.

Usage: bench/zip_bench.py [--build build/linux] [--runs 3]
Needs the Linux build (its relay_tests runs the zip operations as child modes), zip, bsdtar,
the Free Pascal sources (/usr/share/fpcsrc) and Free Pascal's compiled units.
Every figure is the minimum and the median of --runs runs, taken in turns with its peer's, in the
same file system. Creation is measured on the output folder and on one large file alone (a
program of the kind a build links), each on 1 thread and on one per processor (0).
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(args, cwd=None):
    start = time.perf_counter()
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def best_pair(runs, ours, peer):
    """(min, median) of ours and of its peer, run in turns so both see the same machine load.
    Each side is (prepare, args, cwd)."""
    times = ([], [])
    for _ in range(runs):
        for side, (prepare, args, cwd) in enumerate((ours, peer)):
            prepare()
            times[side].append(timed(args, cwd))
    return tuple((min(t), sorted(t)[len(t) // 2]) for t in times)


def folder_size(path):
    total = 0
    for root, _, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    return total


def line(label, ours, peer_name, peer):
    """ours and peer are (min, median) pairs."""
    print(f"{label:<42} ours {ours[0]:6.3f} / {ours[1]:6.3f} s   {peer_name} {peer[0]:6.3f} / {peer[1]:6.3f} s"
          f"   ratio {ours[0] / peer[0]:5.2f}x / {ours[1] / peer[1]:5.2f}x   (min / median)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--create-only", action="store_true", help="skip the extraction figures")
    opts = parser.parse_args()
    tests = os.path.join(opts.build, "tests", "relay_tests")
    if not os.access(tests, os.X_OK):
        sys.exit(f"{tests} is missing: run scripts/build linux first")
    sources = sorted(glob.glob("/usr/share/fpcsrc/*"))
    if not sources:
        sys.exit("the Free Pascal sources are missing (Debian package fpc-source)")
    fpcsrc = sources[-1]
    work = fresh(os.path.join(opts.build, "bench-zip"))

    # Extraction: the whole source tree and its compiler/ folder, zipped by Info-ZIP at -6.
    zips = {
        "fpc source tree": (os.path.join(work, "fpcsrc.zip"), "."),
        "fpc compiler/ folder": (os.path.join(work, "compiler.zip"), "compiler"),
    }
    with open("/proc/loadavg") as f:
        print("load average at the start: %s" % " ".join(f.read().split()[:3]))
    for name, (zip_path, what) in ({} if opts.create_only else zips).items():
        subprocess.run(["zip", "-r", "-6", "-q", zip_path, what], cwd=fpcsrc, check=True)
        size = os.path.getsize(zip_path) / 1e6
        ours_dir, peer_dir = os.path.join(work, "x-ours"), os.path.join(work, "x-bsdtar")
        ours, peer = best_pair(opts.runs,
                               (lambda: fresh(ours_dir), [tests, "--child=zip_extract", zip_path, ours_dir], None),
                               (lambda: fresh(peer_dir), ["bsdtar", "-xf", zip_path, "-C", peer_dir], None))
        line(f"extract {name} ({size:.0f} MB zip)", ours, "bsdtar -xf", peer)
        same = subprocess.run(["diff", "-r", "-q", ours_dir, peer_dir], stdout=subprocess.DEVNULL).returncode == 0
        if not same:
            print("  warning: the two extracted trees differ")

    # Creation: a folder of compiler output (Free Pascal's compiled RTL and database units).
    units = sorted(glob.glob("/usr/lib/*/fpc/*/units/*"))
    if not units:
        sys.exit("Free Pascal's compiled units are missing (Debian package fpc)")
    output = fresh(os.path.join(work, "output"))
    for part in ("rtl", "fcl-db"):
        shutil.copytree(os.path.join(units[-1], part), os.path.join(output, part))
    size = folder_size(output) / 1e6
    ours_zip, peer_zip = os.path.join(work, "ours.zip"), os.path.join(work, "peer.zip")

    def remove(path):
        return lambda: os.path.exists(path) and os.remove(path)

    # One large file: pieces of it are what keeps both cores busy.
    large = fresh(os.path.join(work, "large"))
    with open(os.path.join(large, "program"), "wb") as out:
        objects = sorted(glob.glob(os.path.join(output, "*", "*.o")), key=os.path.getsize, reverse=True)
        for path in objects:
            with open(path, "rb") as f:
                out.write(f.read())
            if out.tell() >= 16 << 20:
                break
    large_size = folder_size(large) / 1e6
    for folder, label in ((output, f"{size:.0f} MB output"), (large, f"one {large_size:.0f} MB file")):
        for threads in (1, 0):
            ours, peer = best_pair(opts.runs,
                                   (remove(ours_zip), [tests, "--child=zip_create", ours_zip, str(threads), folder], None),
                                   (remove(peer_zip), ["zip", "-r", "-6", "-q", peer_zip, "."], folder))
            line(f"create from {label}, {threads or 'all'} thread(s)", ours, "zip -r -6", peer)
        ours_size, peer_size = os.path.getsize(ours_zip), os.path.getsize(peer_zip)
        print(f"  zip sizes: ours {ours_size / 1e6:.2f} MB, zip -r -6 {peer_size / 1e6:.2f} MB"
              f" ({ours_size / peer_size:.3f}x)")
    with open("/proc/loadavg") as f:
        print("load average at the end: %s" % " ".join(f.read().split()[:3]))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
