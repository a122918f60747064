#!/usr/bin/env python3
"""What the connector adds to one job besides the compiler's own run, against the tools that
do the same work by themselves.

The job: Free Pascal's compiler/ folder as the project zip, and 27 MB of compiled units
(Free Pascal's own rtl and fcl-db) as the output, which the fake compiler copies into the
output folder (that copy counts as the compiler's run). Measured from devservice's record:

- overhead: poll reply to finish sent, minus the build's duration_ms; compared with the sum
  of bsdtar -xf of the project zip, grep over its sources and zip -r -6 of the output;
- pick-up: poll to start request, as the stand-in sees them arrive.

Two projects: the typical job above, and Free Pascal's whole source tree with the same output.
Every figure is the minimum and the median of --runs rounds, ours and the peers' in turns.

With --scan-cost, what the source scan adds to the same jobs (a job with it minus one
without, in turns) is printed beside grep's time over the same sources instead.

Usage: bench/job_overhead.py [--build build/linux] [--runs 5] [--project typical|tree|both] [--scan-cost]
"""

import argparse
import glob
import json
import os
import resource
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


def grep_sources(folder):
    """grep over the Pascal sources below folder for directives: (seconds, CPU seconds)."""
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(["grep", "-rc", "--include=*.pas", "--include=*.pp", "--include=*.inc", "{\\$", folder],
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def extract_for_peers(work, project_zip):
    """Seconds of bsdtar -xf putting the project where the peers work on it, and that folder."""
    extracted = fresh(os.path.join(work, "peer-x"))
    return timed(["bsdtar", "-xf", project_zip, "-C", extracted]), extracted


def peers(work, project_zip, output):
    """Seconds of bsdtar -xf, grep and zip -r -6 doing the connector's work."""
    extract, extracted = extract_for_peers(work, project_zip)
    scan = grep_sources(extracted)[0]
    peer_zip = os.path.join(work, "peer-out.zip")
    if os.path.exists(peer_zip):
        os.remove(peer_zip)
    pack = timed(["zip", "-r", "-6", "-q", peer_zip, "."], cwd=output)
    return extract, scan, pack


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def one_job(opts, work, project_zip, fake, scan=True):
    """Runs one job (with the source scan or without); returns (overhead s, pick-up s,
    duration s, finish body, CPU s of the connector and its compiler)."""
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
        cpu = children_cpu()
        subprocess.run([os.path.join(opts.build, "BrimtallowRelay"), "--server", "http://127.0.0.1:" + port,
                        "--once", "--no-confine", "--fpc", fake, "--config", os.path.join(home, "relay.ini"),
                        "--work", os.path.join(home, "jobs")] + ([] if scan else ["--no-scan"]),
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        cpu = children_cpu() - cpu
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
    return finish["time"] - poll["time"] - duration, start["time"] - poll["time"], duration, finish["body"], cpu


def refused_names(build, folder):
    """The files (relative to folder) that the source scan refuses below folder (the whole
    Free Pascal tree holds a few that read the environment), so that a job of the tree can
    pass. The scan's child mode prints "refused: FILE: message" for each."""
    tests = os.path.join(build, "tests", "relay_tests")
    listing = subprocess.run([tests, "--child=scan_project", folder, "--each"], stdout=subprocess.PIPE,
                             text=True).stdout
    names = []
    for line in listing.splitlines():
        if line.startswith("refused: "):
            path = line[len("refused: "):].split(": ", 1)[0]
            names.append(os.path.relpath(path, folder))
    return sorted(set(names))


def make_job_zip(work, name, source, what, output, build):
    """The project zip: `what` below `source` (zipped by Info-ZIP at -6) without the files the
    scan refuses, and a Bench.dpr that has the fake compiler copy `output` into the job's
    output folder."""
    project_zip = os.path.join(work, name + ".zip")
    if os.path.exists(project_zip):
        os.remove(project_zip)
    excluded = refused_names(build, os.path.join(source, what)) if build else []
    if excluded:
        print("left out of the %s project, as the scan refuses them: %s" % (name, ", ".join(excluded)))
    args = ["zip", "-r", "-6", "-q", project_zip, what]
    if excluded:
        args += ["-x"] + [os.path.join(what, n) for n in excluded]
    subprocess.run(args, cwd=source, check=True)
    with open(os.path.join(work, "Bench.dpr"), "w") as f:
        f.write("program Bench; begin end.\n{fake copy %s}\n" % output)
    subprocess.run(["zip", "-q", project_zip, "Bench.dpr"], cwd=work, check=True)
    return project_zip


def compiled_output(work, units):
    """Free Pascal's own compiled rtl and fcl-db units: 27 MB of typical compiler output."""
    output = fresh(os.path.join(work, "output"))
    for part in ("rtl", "fcl-db"):
        shutil.copytree(os.path.join(units, part), os.path.join(output, part))
    return output


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def fpc_tree():
    """Free Pascal's newest source tree and its compiled units' folder, or an exit saying why."""
    sources = sorted(glob.glob("/usr/share/fpcsrc/*"))
    units = sorted(glob.glob("/usr/lib/*/fpc/*/units/*"))
    if not sources or not units:
        sys.exit("Free Pascal's sources and units are missing (Debian packages fpc-source, fpc)")
    return sources[-1], units[-1]


def summary(values):
    ordered = sorted(values)
    return ordered[0], ordered[len(ordered) // 2]


def compare(opts, work, label, project_zip, output, fake):
    """Rounds in turns: one job of ours, then the peers over the same zip and output."""
    ours, peer, parts, pickups = [], [], [], []
    for _ in range(opts.runs):
        result = one_job(opts, work, project_zip, fake)
        if result[3]["error_count"] != 0:
            sys.exit("the job failed: %s" % json.dumps(result[3]))
        ours.append(result[0])
        pickups.append(result[1])
        step = peers(work, project_zip, output)
        parts.append(step)
        peer.append(sum(step))
    (ours_min, ours_med), (peer_min, peer_med) = summary(ours), summary(peer)
    print("%s (%d rounds, in turns)" % (label, opts.runs))
    print("  connector overhead   min %.3f s  median %.3f s" % (ours_min, ours_med))
    best = min(parts, key=sum)
    print("  bsdtar + grep + zip  min %.3f s  median %.3f s   (best: %.3f + %.3f + %.3f)"
          % ((peer_min, peer_med) + best))
    print("  ratio                min %.2fx  median %.2fx" % (ours_min / peer_min, ours_med / peer_med))
    # The stand-in stamps a request when it arrives, so this also holds the stand-in's own
    # answer to the poll and a new connection for the start call.
    print("  pick-up (poll to start at the stand-in): min %.1f ms" % (min(pickups) * 1000))


def scan_cost(opts, work, label, project_zip, output, fake):
    """Rounds in turns: a job with the scan, one without, and grep over the same sources; what
    the scan adds is the difference of the two jobs' overheads. Which job goes first changes
    every round, so that neither is always the one that follows grep's extraction, whose
    files are still being written out."""
    added, greps, added_cpu, grep_cpu = [], [], [], []
    for round_number in range(opts.runs):
        if round_number % 2 == 0:
            with_scan = one_job(opts, work, project_zip, fake)
            without = one_job(opts, work, project_zip, fake, scan=False)
        else:
            without = one_job(opts, work, project_zip, fake, scan=False)
            with_scan = one_job(opts, work, project_zip, fake)
        added.append(with_scan[0] - without[0])
        added_cpu.append(with_scan[4] - without[4])
        # grep's own CPU, without bsdtar's, is what the scan stands beside.
        extracted = extract_for_peers(work, project_zip)[1]
        grep_time, grep_cpu_time = grep_sources(extracted)
        # Removed at once, before the kernel writes the files out during the next job.
        shutil.rmtree(extracted)
        greps.append(grep_time)
        grep_cpu.append(grep_cpu_time)
    print("%s: the scan's added cost (%d rounds, in turns)" % (label, opts.runs))
    for what, ours, theirs in (("time", added, greps), ("CPU", added_cpu, grep_cpu)):
        (ours_min, ours_med), (theirs_min, theirs_med) = summary(ours), summary(theirs)
        print("  %-4s with scan - without  min %.3f s  median %.3f s" % (what, ours_min, ours_med))
        print("  %-4s grep over the tree   min %.3f s  median %.3f s" % (what, theirs_min, theirs_med))
        print("  %-4s ratio                min %.2fx  median %.2fx" % (what, ours_min / theirs_min, ours_med / theirs_med))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--project", choices=("typical", "tree", "both"), default="both",
                        help="typical: Free Pascal's compiler/ folder; tree: its whole source tree")
    parser.add_argument("--scan-cost", action="store_true",
                        help="measure what the source scan adds to a job (with it against without) beside grep")
    opts = parser.parse_args()
    # The project zip is made from inside the source tree, so the paths must not be relative.
    opts.build = os.path.abspath(opts.build)
    fake = os.path.join(opts.build, "tests", "fakes", "fake_compiler")
    if not os.access(os.path.join(opts.build, "BrimtallowRelay"), os.X_OK) or not os.access(fake, os.X_OK):
        sys.exit("build the connector and its tests first: scripts/build linux")
    sources, units = fpc_tree()

    work = fresh(os.path.join(opts.build, "bench-job"))
    output = compiled_output(work, units)
    size_out = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(output) for n in ns) / 1e6
    print("load average at the start: %s" % load_average())
    projects = [("typical", "compiler"), ("tree", ".")] if opts.project == "both" else \
        [(opts.project, "compiler" if opts.project == "typical" else ".")]
    for name, what in projects:
        project_zip = make_job_zip(work, name, sources, what, output, opts.build)
        label = "%s job: project zip %.1f MB, output %.1f MB" % (name, os.path.getsize(project_zip) / 1e6, size_out)
        (scan_cost if opts.scan_cost else compare)(opts, work, label, project_zip, output, fake)
    print("load average at the end: %s" % load_average())
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
