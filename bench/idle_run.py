#!/usr/bin/env python3
"""Benchmark: what an idle connector costs. Run mode against a local service that holds each
poll for 30 s; prints the CPU time the connector used over the window, how often its threads
woke up, and its resident memory (current and peak). Then the same while the service answers
every poll at once (a poll cycle of 2 s) and while it is down (the hello retries). Linux build
only (reads /proc). Goals: under 10 ms of CPU over 30 s and at most 5 ms a minute while polls
are held and while the service is down (a short poll cycle costs a request every 2 s and is
only shown), at most 1.5 wake-ups a second while polls are held or short, at most 1 while the
service is down, at most 12 MiB resident.

    python3 bench/idle_run.py [--exe build/linux/BrimtallowRelay] [--seconds 30]
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402

CPU_GOAL_MS = 10.0
CPU_PER_MINUTE_GOAL_MS = 5.0
WAKEUPS_GOAL = {"polls held": 1.5, "short poll cycle": 1.5, "service down": 1.0}
IDLE = ("polls held", "service down")  # the cases the CPU goals are for
RSS_GOAL_KIB = 12 * 1024


def wakeups(pid):
    """How often the process's threads were switched in so far: every wake-up of a thread
    that slept counts once (voluntary and forced switches of all its threads)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def cpu_ms(pid):
    """CPU time of a process so far (all its threads), in milliseconds: from the scheduler's
    nanosecond counts where the kernel keeps them, else from the clock-tick counts."""
    try:
        total_ns = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total_ns += int(f.read().split()[0])
        return total_ns / 1e6
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def status_values(pid, names):
    """The named numeric fields of a process's /proc status (KiB for the memory ones), 0 when absent."""
    values = dict.fromkeys(names, 0)
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in values:
                values[name] = int(rest.split()[0])
    return values


def memory_kib(pid):
    """VmRSS, VmHWM, RssAnon and RssFile of a process, in KiB."""
    return status_values(pid, ("VmRSS", "VmHWM", "RssAnon", "RssFile"))


def measure(ctx, seconds, service_options, ready, label):
    """Runs the connector against devservice with the options, waits for the line ready,
    and measures it for seconds; prints the figures and returns whether they meet the goals."""
    with harness.TempHome(ctx) as home, harness.DevService(ctx, home, *service_options) as svc:
        args = ["run", "--server", svc.url, "--delphi", "off", "--fpc", "off"]
        with harness.Connector(ctx, home, args, env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}) as c:
            c.wait_for(ready, timeout=30)
            time.sleep(0.5)  # the first poll (or pause) is under way from here on
            pid = c.process.pid
            cpu_before, woke_before = cpu_ms(pid), wakeups(pid)
            start = time.monotonic()
            time.sleep(seconds)
            elapsed = time.monotonic() - start
            cpu_used = cpu_ms(pid) - cpu_before
            woke = (wakeups(pid) - woke_before) / elapsed
            memory = memory_kib(pid)
            rss, peak = memory["VmRSS"], memory["VmHWM"]
            polls = len(svc.requests("poll"))
    per_minute = cpu_used * 60.0 / elapsed
    print("idle run mode, %s, window %.1f s" % (label, elapsed))
    print("  CPU used while waiting: %.3f ms, %.3f ms a minute (goal < %.0f ms, <= %.0f ms a minute)"
          % (cpu_used, per_minute, CPU_GOAL_MS, CPU_PER_MINUTE_GOAL_MS))
    print("  wake-ups: %.2f a second (goal <= %.1f)" % (woke, WAKEUPS_GOAL[label]))
    print("  resident memory: %.1f MiB now, %.1f MiB peak (goal <= %.0f MiB)"
          % (rss / 1024.0, peak / 1024.0, RSS_GOAL_KIB / 1024.0))
    # File-backed pages are the shared libraries' code, shared with every other process
    # that maps them; the anonymous part is the connector's own memory.
    print("  of which anonymous %.1f MiB, file-backed (shared libraries) %.1f MiB"
          % (memory["RssAnon"] / 1024.0, memory["RssFile"] / 1024.0))
    print("  polls answered in the window: %d" % polls)
    cpu_ok = label not in IDLE or (cpu_used < CPU_GOAL_MS * seconds / 30.0 and per_minute <= CPU_PER_MINUTE_GOAL_MS)
    ok = cpu_ok and woke <= WAKEUPS_GOAL[label] and peak <= RSS_GOAL_KIB
    print("  " + ("within the goals" if ok else "OUTSIDE the goals"))
    return ok


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exe", default=os.path.join(SOURCE_DIR, "build", "linux", "BrimtallowRelay"))
    p.add_argument("--seconds", type=float, default=30.0)
    a = p.parse_args()
    ctx = harness.Context(a.exe, "", SOURCE_DIR, os.path.join(SOURCE_DIR, "build", "linux"))
    waiting = r"Waiting for compile jobs"
    cases = [
        (["--poll-hold", str(a.seconds)], waiting, "polls held"),
        (["--poll-hold", "0"], waiting, "short poll cycle"),
        (["--down-for", str(a.seconds + 60)], r"Cannot reach", "service down"),
    ]
    results = [measure(ctx, a.seconds, options, ready, label) for options, ready, label in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
