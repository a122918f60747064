#!/usr/bin/env python3
"""What the connector adds to one job besides the compiler's own run, against the tools that
do the same work by themselves.

The job: Free Pascal's compiler/ folder as the project zip, and 27 MB of compiled units
(Free Pascal's own rtl and fcl-db) as the output, which the fake compiler copies into the
output folder (that copy counts as the compiler's run). Measured from devservice's record:

- overhead: poll reply to finish sent, minus the build's duration_ms; compared with the sum
  of bsdtar -xf of the project zip, grep over its sources and zip -r -6 of the output;
- pick-up: poll to start request, as the stand-in sees them arrive.

Usage: bench/job_overhead.py [--build build/linux] [--runs 3]
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOKEN = "brt_m_devservice0000000000000000"


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def timed(args, cwd=None):
    start = time.perf_counter()
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peers(work, project_zip, output):
    """Seconds of bsdtar -xf, grep and zip -r -6 doing the connector's work."""
    extracted = fresh(os.path.join(work, "peer-x"))
    extract = timed(["bsdtar", "-xf", project_zip, "-C", extracted])
    start = time.perf_counter()
    subprocess.run(["grep", "-rc", "--include=*.pas", "--include=*.pp", "--include=*.inc", "{\\$", extracted],
                   stdout=subprocess.DEVNULL)
    scan = time.perf_counter() - start
    peer_zip = os.path.join(work, "peer-out.zip")
    if os.path.exists(peer_zip):
        os.remove(peer_zip)
    pack = timed(["zip", "-r", "-6", "-q", peer_zip, "."], cwd=output)
    return extract, scan, pack


def one_job(opts, work, project_zip, fake):
    """Runs one job; returns (overhead s, pick-up s, duration s, finish body)."""
    home = fresh(os.path.join(work, "home"))
    temp = fresh(os.path.join(home, "tmp"))
    script = os.path.join(home, "script.json")
    with open(script, "w") as f:
        json.dump({"jobs": [{"zip": project_zip, "project_file": "Bench.dpr", "platform": "Linux64",
                             "max_bytes": 1 << 30}]}, f)
    record = os.path.join(home, "requests.jsonl")
    port_file = os.path.join(home, "port")
    service = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "devservice", "devservice.py"),
                                "--port", "0", "--port-file", port_file, "--record", record, "--script", script,
                                "--results", os.path.join(home, "results"), "--exit-after-finish"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(port_file):
            time.sleep(0.05)
        with open(port_file) as f:
            port = f.read().strip()
        env = dict(os.environ, BRIMTALLOW_RELAY_TOKEN=TOKEN, TMPDIR=temp, HOME=home)
        subprocess.run([os.path.join(opts.build, "BrimtallowRelay"), "--server", "http://127.0.0.1:" + port,
                        "--once", "--fpc", fake, "--config", os.path.join(home, "relay.ini"),
                        "--work", os.path.join(home, "jobs")],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=600)
        service.wait(60)
    finally:
        if service.poll() is None:
            service.kill()
            service.wait()
    with open(record) as f:
        requests = [json.loads(line) for line in f if line.strip()]
    poll = [r for r in requests if r["endpoint"] == "poll"][-1]
    start = next(r for r in requests if r["endpoint"] == "start")
    finish = next(r for r in requests if r["endpoint"] == "finish")
    duration = finish["body"]["duration_ms"] / 1000.0
    return finish["time"] - poll["time"] - duration, start["time"] - poll["time"], duration, finish["body"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()
    fake = os.path.join(opts.build, "tests", "fakes", "fake_compiler")
    if not os.access(os.path.join(opts.build, "BrimtallowRelay"), os.X_OK) or not os.access(fake, os.X_OK):
        sys.exit("build the connector and its tests first: scripts/build linux")
    sources = sorted(glob.glob("/usr/share/fpcsrc/*"))
    units = sorted(glob.glob("/usr/lib/*/fpc/*/units/*"))
    if not sources or not units:
        sys.exit("Free Pascal's sources and units are missing (Debian packages fpc-source, fpc)")

    work = fresh(os.path.join(opts.build, "bench-job"))
    output = fresh(os.path.join(work, "output"))
    for part in ("rtl", "fcl-db"):
        shutil.copytree(os.path.join(units[-1], part), os.path.join(output, part))
    project_zip = os.path.join(work, "project.zip")
    subprocess.run(["zip", "-r", "-6", "-q", project_zip, "compiler"], cwd=sources[-1], check=True)
    with open(os.path.join(work, "Bench.dpr"), "w") as f:
        f.write("program Bench; begin end.\n{fake copy %s}\n" % output)
    subprocess.run(["zip", "-q", project_zip, "Bench.dpr"], cwd=work, check=True)
    size_out = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(output) for n in ns) / 1e6
    print("project zip %.1f MB, output %.1f MB" % (os.path.getsize(project_zip) / 1e6, size_out))

    best = None
    pickups = []
    for _ in range(opts.runs):
        result = one_job(opts, work, project_zip, fake)
        if result[3]["error_count"] != 0:
            sys.exit("the job failed: %s" % json.dumps(result[3]))
        pickups.append(result[1])
        if best is None or result[0] < best[0]:
            best = result
    peer = min((peers(work, project_zip, output) for _ in range(opts.runs)), key=sum)
    overhead, _, duration, _ = best
    print("connector overhead %.3f s (compiler run %.3f s excluded)" % (overhead, duration))
    print("peers: bsdtar -xf %.3f s + grep %.3f s + zip -r -6 %.3f s = %.3f s" % (peer + (sum(peer),)))
    print("ratio %.2f (goal: at most 1.10)" % (overhead / sum(peer)))
    # The stand-in stamps a request when it arrives, so this also holds the stand-in's own
    # answer to the poll and a new connection for the start call.
    print("pick-up, poll arrival to start arrival at the stand-in: best %.1f ms, all %s (goal: under 5 ms)"
          % (min(pickups) * 1000, ", ".join("%.1f" % (p * 1000) for p in pickups)))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
