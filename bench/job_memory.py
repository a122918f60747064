#!/usr/bin/env python3
"""Benchmark: the connector's memory around one large job. Run mode against the local
stand-in; idle memory is read before any job, then one job of Free Pascal's whole source tree
as the project (its 27 MB of compiled rtl and fcl-db units as the output) is dropped in, and
idle memory is read again once it is finished, with the peak over the whole run.
Linux build only (reads /proc).

Goals: idle resident memory after the job within 0.5 MiB of before; peak at most 20 MiB;
the connector's own memory (RssAnon) idle at most 2 MiB. Each run starts a fresh connector
(memory "before any job" needs one); the minimum and median of the runs are shown beside the
goals, which are judged by the medians.

    python3 bench/job_memory.py [--build build/linux] [--settle 3] [--runs 3]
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
sys.path.insert(0, HERE)

import harness  # noqa: E402
import job_overhead  # noqa: E402
from idle_run import memory_kib  # noqa: E402

MIB = 1024.0


GOAL_GROWTH_MIB = 0.5
GOAL_PEAK_MIB = 20.0
GOAL_IDLE_ANON_MIB = 2.0


def show(label, memory):
    print("  %-26s VmRSS %6.2f MiB   RssAnon %6.2f MiB   RssFile %6.2f MiB   peak (VmHWM) %6.2f MiB"
          % (label, memory["VmRSS"] / MIB, memory["RssAnon"] / MIB, memory["RssFile"] / MIB, memory["VmHWM"] / MIB))


def one_run(a, exe, fake, project_zip, work):
    """Idle memory of a fresh connector before any job and after the whole-tree job."""
    drop = os.path.join(work, "drop")
    shutil.rmtree(drop, ignore_errors=True)
    ctx = harness.Context(exe, "", SOURCE_DIR, a.build)
    with harness.TempHome(ctx) as home, \
            harness.DevService(ctx, home, "--poll-hold", "2", "--drop-dir", drop, "--max-bytes", str(1 << 30)) as svc:
        # The fake compiler copies the output from outside the job folder, which a confined
        # build may not read; the benchmark is about the connector's own memory.
        args = ["run", "--server", svc.url, "--delphi", "off", "--fpc", fake, "--no-confine"]
        with harness.Connector(ctx, home, args, env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}) as c:
            c.wait_for(r"Waiting for compile jobs", timeout=30)
            time.sleep(a.settle)
            pid = c.process.pid
            before = memory_kib(pid)
            with open(os.path.join(drop, "tree.json.part"), "w") as f:
                json.dump({"project_file": "Bench.dpr", "platform": "Linux64"}, f)
            os.replace(os.path.join(drop, "tree.json.part"), os.path.join(drop, "tree.json"))
            shutil.copyfile(project_zip, os.path.join(drop, "tree.zip.part"))
            os.replace(os.path.join(drop, "tree.zip.part"), os.path.join(drop, "tree.zip"))
            deadline = time.monotonic() + 600
            while not svc.requests("finish"):
                if time.monotonic() > deadline:
                    sys.exit("the job did not finish:\n" + c.output)
                time.sleep(0.2)
            finish = svc.requests("finish")[0]["body"]
            time.sleep(a.settle)
            after = memory_kib(pid)
    if finish.get("error_count"):
        sys.exit("the job failed: %s" % json.dumps(finish))
    return before, after


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "linux"))
    p.add_argument("--settle", type=float, default=3.0, help="seconds idle before each reading")
    p.add_argument("--runs", type=int, default=3, help="connectors started, one job each")
    a = p.parse_args()
    # The project zip is made from inside the source tree, so the paths must not be relative.
    a.build = os.path.abspath(a.build)
    exe = os.path.join(a.build, "BrimtallowRelay")
    fake = os.path.join(a.build, "tests", "fakes", "fake_compiler")
    sources, units = job_overhead.fpc_tree()
    work = job_overhead.fresh(os.path.join(a.build, "bench-memory"))
    output = job_overhead.compiled_output(work, units)
    project_zip = job_overhead.make_job_zip(work, "tree", sources, ".", output, a.build)
    zip_size = os.path.getsize(project_zip)
    print("load average at the start: %s" % job_overhead.load_average())
    print("whole-tree job (project zip %.1f MB), run mode, %d runs" % (zip_size / 1e6, a.runs))
    growth, peak, anon = [], [], []
    for run in range(a.runs):
        before, after = one_run(a, exe, fake, project_zip, work)
        print("run %d" % (run + 1))
        show("idle before any job", before)
        show("idle after the job", after)
        growth.append((after["VmRSS"] - before["VmRSS"]) / MIB)
        peak.append(after["VmHWM"] / MIB)
        anon.append(after["RssAnon"] / MIB)
    shutil.rmtree(work, ignore_errors=True)
    print("load average at the end: %s" % job_overhead.load_average())
    rows = [("idle growth", growth, GOAL_GROWTH_MIB), ("peak (VmHWM)", peak, GOAL_PEAK_MIB),
            ("idle RssAnon after", anon, GOAL_IDLE_ANON_MIB)]
    ok = True
    for label, values, goal in rows:
        low, median = job_overhead.summary(values)
        met = median <= goal
        ok = ok and met
        print("  %-20s min %6.2f MiB  median %6.2f MiB   goal <= %.1f MiB  %s"
              % (label, low, median, goal, "met" if met else "NOT met"))
    print("  " + ("within the goals (medians)" if ok else "OUTSIDE the goals (medians)"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
