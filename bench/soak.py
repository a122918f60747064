#!/usr/bin/env python3
"""Soak: many jobs of a mix through one run-mode process, watching what grows.

The local service hands out N jobs in turn: a build that works, a compile error, a project
the scan refuses, and a download answered 404. Every half second the connector's resident
memory, open files, threads and child processes are sampled, with the jobs reported so far.
Prints the growth per 100 jobs (a least-squares line over the samples after the first 50
jobs; goals: 0 for files, threads and children, under 64 KiB for memory) and the
connector's CPU time per job. Linux build only (reads /proc); needs fpc.

    python3 bench/soak.py [--exe build/linux/BrimtallowRelay] [--jobs 1000]

With --faults, the connector is killed (SIGKILL) at a random step of about a third of the jobs
(download, build, upload, finish) and started again, while the service misbehaves at random
(polls answered 500, downloads and uploads dropped, finishes answered 503, dropped, or acted on
with the answer lost). It prints the jobs started, those reported once, those whose report came
again after the service had it (possible only when the answer was lost), those never reported,
and what is left in the jobs folder. Goals: 0 never reported, nothing left.

    python3 bench/soak.py --faults [--jobs 200] [--seed N]
"""

import argparse
import json
import os
import random
import shutil
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402
import job_support  # noqa: E402
from idle_run import cpu_ms, status_values  # noqa: E402

MIX = [
    ("builds", {"P.dpr": "program P;\nbegin\n  WriteLn('soak');\nend.\n"}),
    ("compile error", {"P.dpr": "program P;\nbegin\n  Undeclared := 1;\nend.\n"}),
    ("refused", {"P.dpr": "program P;\n{$I /etc/hostname}\nbegin\nend.\n"}),
    ("404", {"P.dpr": "program P;\nbegin\nend.\n"}),
]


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
    status = status_values(pid, ("VmRSS", "Threads"))
    return {"jobs": jobs, "rss_kib": status["VmRSS"], "threads": status["Threads"],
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


KILL_STEPS = ("download", "build", "upload", "finish")


def random_faults(rng, jobs):
    """Faults spread at random over each endpoint's requests: each lets a random number of
    requests through, then applies once."""
    kinds = {"poll": [{"status": 500}], "download": [{"drop": True}], "upload": [{"drop": True}],
             "finish": [{"status": 503}, {"drop": True}, {"lose": True}]}
    faults = []
    for endpoint, actions in kinds.items():
        for _ in range(max(jobs // 10, 1)):
            fault = dict(rng.choice(actions), endpoint=endpoint, after=rng.randint(0, 12))
            faults.append(fault)
    return faults


def read_jsonl(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def job_of(path):
    """The job id in a request path, or None."""
    parts = [p for p in path.split("?")[0].split("/") if p]
    if len(parts) >= 3 and parts[0] == "relay" and parts[1] == "jobs":
        return parts[2]
    if len(parts) == 3 and parts[0] in ("download", "upload"):
        return parts[1]
    return None


class KillPlan:
    """Which job dies at which step, and whether that moment has come."""

    def __init__(self, rng, jobs):
        self.rng = rng
        self.steps = {n: rng.choice(KILL_STEPS) for n in range(jobs) if rng.random() < 0.33}
        self.order = []  # job ids in the order they were started
        self.done = set()
        self.build_at = {}

    def due(self, arrivals, records):
        """The job to kill now, or None."""
        for a in arrivals:
            job = job_of(a["path"])
            if a["endpoint"] == "start" and job not in self.order:
                self.order.append(job)
        downloaded = {job_of(r["path"]) for r in records if r.get("endpoint") == "download" and r.get("status") == 200}
        for index, job in enumerate(self.order):
            step = self.steps.get(index)
            if step is None or job in self.done:
                continue
            if step == "build":
                if job in downloaded:
                    at = self.build_at.setdefault(job, time.monotonic() + self.rng.uniform(0, 0.5))
                    if time.monotonic() >= at:
                        return job
                continue
            endpoint = step
            if any(a["endpoint"] == endpoint and job_of(a["path"]) == job for a in arrivals):
                return job
        return None


def reported_jobs(results):
    """The jobs whose finish the service took (it stored their finish.json)."""
    if not os.path.isdir(results):
        return set()
    return {j for j in os.listdir(results) if os.path.exists(os.path.join(results, j, "finish.json"))}


def watch(c, plan, svc, arrivals, home):
    """Follows one connector run: "killed" when the plan killed it, "done" once every job
    started is reported, no report is kept and nothing but polls came for longer than the
    longest pause between failed polls (the connector is then stopped), "ended" when it ended by itself. A job whose poll reply reached a
    connector killed before its start stays handed out at the stand-in, which never offers
    it again; it was never started, so nothing is owed for it."""
    while c.process.poll() is None:
        arrived = read_jsonl(arrivals)
        victim = plan.due(arrived, svc.requests())
        if victim is not None:
            os.killpg(c.process.pid, signal.SIGKILL)
            c.process.wait(30)
            plan.done.add(victim)
            return "killed"
        kept = [n for n in os.listdir(home.work_dir) if n.startswith("finish-")] if os.path.isdir(home.work_dir) else []
        last = max([a["time"] for a in arrived if a["endpoint"] != "poll"] or [time.time()])
        if not kept and set(plan.order) <= reported_jobs(svc.results) and time.time() - last > 70:
            c.stop()
            return "done"
        time.sleep(0.05)
    return "ended"


def describe_left(work_dir, name):
    """A name left in the jobs folder, with what it holds when it is a folder."""
    path = os.path.join(work_dir, name)
    if not os.path.isdir(path):
        return name
    return "%s/ (%s)" % (name, " ".join(sorted(os.listdir(path))) or "empty")


def run_faults(exe, jobs, seed):
    rng = random.Random(seed)
    ctx = harness.Context(exe, "", SOURCE_DIR, os.path.dirname(os.path.dirname(exe)))
    with harness.TempHome(ctx) as home:
        folder = job_support.write_project(home, "builds", MIX[0][1])
        script = job_support.write_script(home, {"faults": random_faults(rng, jobs),
                                                 "jobs": [{"project": folder, "platform": "Linux64"}] * jobs})
        arrivals = home.file("arrivals.jsonl")
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN, "TMPDIR": home.path}
        plan = KillPlan(rng, jobs)
        kills = 0
        started = time.monotonic()
        with harness.DevService(ctx, home, "--script", script, "--poll-hold", "1", "--arrivals", arrivals) as svc:
            results = svc.results
            while time.monotonic() - started < 40 * 60:
                with harness.Connector(ctx, home, ["run", "--server", svc.url], env=env) as c:
                    outcome = watch(c, plan, svc, arrivals, home)
                if outcome != "killed":
                    break
                kills += 1
            elapsed = time.monotonic() - started
            finishes = svc.requests("finish")
            left = sorted(describe_left(home.work_dir, n) for n in os.listdir(home.work_dir) if n != ".lock")
        reported = reported_jobs(results)
        again = {job_of(r["path"]) for r in finishes if r.get("status") == 409} & reported
        started_jobs = set(plan.order)
    print("fault mode: %d jobs, %d kills and restarts, %d s (seed %d)" % (jobs, kills, elapsed, seed))
    print("  jobs started              %d (of %d queued)" % (len(started_jobs), jobs))
    print("  reported once             %d" % len(reported - again))
    print("  reported twice            %d (the service had it, its answer was lost; answered 409)" % len(again))
    print("  never reported            %d (goal 0)" % len(started_jobs - reported))
    print("  left in the jobs folder   %s (goal nothing)" % (", ".join(left) if left else "nothing"))
    return not (started_jobs - reported) and not left


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", default=os.path.join(SOURCE_DIR, "build", "linux", "BrimtallowRelay"))
    p.add_argument("--jobs", type=int, default=None, help="default 1000, with --faults 200")
    p.add_argument("--faults", action="store_true", help="kill the connector at random steps and inject faults")
    p.add_argument("--seed", type=int, default=1, help="the random choices of --faults")
    p.add_argument("--samples", help="also write the samples as JSON lines to this file")
    a = p.parse_args()
    if shutil.which("fpc") is None:
        sys.exit("soak: fpc is not on PATH")
    if a.faults:
        sys.exit(0 if run_faults(os.path.abspath(a.exe), a.jobs or 200, a.seed) else 1)
    samples = run(os.path.abspath(a.exe), a.jobs or 1000)
    if a.samples:
        with open(a.samples, "w") as f:
            for s in samples:
                f.write(json.dumps(s) + "\n")


if __name__ == "__main__":
    main()
