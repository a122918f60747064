#!/usr/bin/env python3
"""Soak: many jobs of a mix through one run-mode process, watching what grows.

The local service hands out N jobs in turn: a build that works, a compile error, a project
the scan refuses, and a download answered 404. Every half second the connector's resident
memory, open files, threads and child processes are sampled, with the jobs reported so far.
Prints the growth per 100 jobs (a least-squares line over the samples after the first 50
jobs; goals: 0 for files, threads and children, under 64 KiB for memory) and the
connector's CPU time per job. Linux build only (reads /proc); needs fpc.

    python3 bench/soak.py [--exe build/linux/BrimtallowRelay] [--jobs 1000]
"""

import argparse
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402
import job_support  # noqa: E402
from idle_run import cpu_ms  # noqa: E402

MIX = [
    ("builds", {"P.dpr": "program P;\nbegin\n  WriteLn('soak');\nend.\n"}),
    ("compile error", {"P.dpr": "program P;\nbegin\n  Undeclared := 1;\nend.\n"}),
    ("refused", {"P.dpr": "program P;\n{$I /etc/hostname}\nbegin\nend.\n"}),
    ("404", {"P.dpr": "program P;\nbegin\nend.\n"}),
]


def status_value(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def children(pid):
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        count += 1
            except (OSError, ValueError, IndexError):
                pass
    return count


def sample(pid, jobs):
    return {"jobs": jobs, "rss_kib": status_value(pid, "VmRSS"), "threads": status_value(pid, "Threads"),
            "files": len(os.listdir("/proc/%d/fd" % pid)), "children": children(pid), "cpu_ms": cpu_ms(pid)}


def slope_per_100(samples, key):
    xs = [s["jobs"] for s in samples]
    ys = [s[key] for s in samples]
    n = len(xs)
    if n < 2:
        return 0.0
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return 0.0
    return 100.0 * sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx


def make_script(home, jobs):
    folders = [job_support.write_project(home, "mix%d" % i, files) for i, (_, files) in enumerate(MIX)]
    entries, faults = [], []
    for n in range(jobs):
        kind = n % len(MIX)
        entries.append({"project": folders[kind], "platform": "Linux64"})
        if MIX[kind][0] == "404":
            # Faults are taken in order per endpoint: let the downloads before this one through.
            faults.append({"endpoint": "download", "status": 404, "after": len(MIX) - 1})
    return job_support.write_script(home, {"faults": faults, "jobs": entries})


def run(exe, jobs):
    ctx = harness.Context(exe, "", SOURCE_DIR, os.path.dirname(os.path.dirname(exe)))
    with harness.TempHome(ctx) as home:
        script = make_script(home, jobs)
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN, "TMPDIR": home.path}
        with harness.DevService(ctx, home, "--script", script, "--poll-hold", "1") as svc, \
                harness.Connector(ctx, home, ["run", "--server", svc.url], env=env) as c:
            c.wait_for(r"Waiting for compile jobs", timeout=60)
            samples, started = [], time.monotonic()
            while True:
                done = sum(1 for line in c.lines if harness.log_text(line) and
                           (harness.log_text(line).startswith("  succeeded: ") or
                            harness.log_text(line).startswith("  failed: ")))
                samples.append(sample(c.process.pid, done))
                if done >= jobs or c.process.poll() is not None:
                    break
                time.sleep(0.5)
            elapsed = time.monotonic() - started
            c.stop()
        finishes = len(svc.requests("finish"))
    steady = [s for s in samples if s["jobs"] >= 50] or samples
    last = samples[-1]
    print("jobs %d reported, %d finish calls, %.0f s" % (last["jobs"], finishes, elapsed))
    for key, unit, goal in (("rss_kib", "KiB", "< 64"), ("files", "", "0"), ("threads", "", "0"),
                            ("children", "", "0")):
        print("%-9s first %6d  last %6d  growth per 100 jobs %+8.2f %s  (goal %s)"
              % (key, steady[0][key], last[key], slope_per_100(steady, key), unit, goal))
    print("cpu per job %.1f ms (the connector's own; compilers not counted)" % (last["cpu_ms"] / max(last["jobs"], 1)))
    return samples


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", default=os.path.join(SOURCE_DIR, "build", "linux", "BrimtallowRelay"))
    p.add_argument("--jobs", type=int, default=1000)
    p.add_argument("--samples", help="also write the samples as JSON lines to this file")
    a = p.parse_args()
    if shutil.which("fpc") is None:
        sys.exit("soak: fpc is not on PATH")
    samples = run(os.path.abspath(a.exe), a.jobs)
    if a.samples:
        with open(a.samples, "w") as f:
            for s in samples:
                f.write(json.dumps(s) + "\n")


if __name__ == "__main__":
    main()
