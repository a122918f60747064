#!/usr/bin/env python3
"""Checks ZipCreate's ZIP64 sizes and offsets with a file over 4 GiB (sparse, so cheap on disk).

Too slow for the test command; run by hand: bench/zip64_check.py [--build build/linux]
Our zip of a 4.1 GiB file plus a small one after it (whose offset then needs ZIP64) must pass
unzip -t, 7z t and Python's testzip, Python must see the sizes, and ZipExtractAll must give
them back (this writes 4 GiB under the build folder for a moment).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    opts = parser.parse_args()
    tests = os.path.join(opts.build, "tests", "relay_tests")
    work = os.path.join(opts.build, "zip64-check")
    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(work, "in")
    os.makedirs(folder)
    big = os.path.join(folder, "a-big.bin")
    with open(big, "wb") as f:
        f.truncate((4 << 30) + 12345)
    with open(os.path.join(folder, "b-small.txt"), "w") as f:
        f.write("after the big one\n")
    zip_path = os.path.join(work, "big.zip")
    start = time.perf_counter()
    subprocess.run([tests, "--child=zip_create", zip_path, "1", folder], check=True)
    print(f"ZipCreate: {time.perf_counter() - start:.1f} s, zip {os.path.getsize(zip_path) / 1e6:.1f} MB")
    ok = True
    for args in (["unzip", "-t", "-q", zip_path], ["7z", "t", "-bd", zip_path]):
        result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        print(f"{args[0]}: exit {result.returncode}")
        ok = ok and result.returncode == 0
    with zipfile.ZipFile(zip_path) as z:
        sizes = {i.filename: i.file_size for i in z.infolist()}
        bad = z.testzip()
    print(f"python: sizes {sizes}, testzip {bad}")
    ok = ok and bad is None and sizes == {"a-big.bin": (4 << 30) + 12345, "b-small.txt": 18}
    # Our own reader on the same zip: sizes over 4 GiB, CRC over all of it, the late offset.
    out = os.path.join(work, "out")
    shutil.rmtree(folder)
    result = subprocess.run([tests, "--child=zip_extract", zip_path, out])
    extracted = {n: os.path.getsize(os.path.join(out, n)) for n in sorted(os.listdir(out))} if result.returncode == 0 else {}
    print(f"ZipExtractAll: exit {result.returncode}, sizes {extracted}")
    ok = ok and extracted == {"a-big.bin": (4 << 30) + 12345, "b-small.txt": 18}
    shutil.rmtree(work, ignore_errors=True)
    print("ZIP64 sizes and offsets: " + ("ok" if ok else "FAILED"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
