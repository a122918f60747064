#!/usr/bin/env python3
"""Benchmark: what an idle connector costs. Run mode against a local service that holds each
poll for 30 s; prints the CPU time the connector used over the window and its resident
memory (current and peak). Linux build only (reads /proc). Goals: under 10 ms of CPU over
30 s, at most 12 MiB resident.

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
RSS_GOAL_KIB = 12 * 1024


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


def memory_kib(pid):
    """VmRSS, VmHWM, RssAnon and RssFile of a process, in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                values[name] = int(rest.split()[0])
    return values


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exe", default=os.path.join(SOURCE_DIR, "build", "linux", "BrimtallowRelay"))
    p.add_argument("--seconds", type=float, default=30.0)
    a = p.parse_args()
    ctx = harness.Context(a.exe, "", SOURCE_DIR, os.path.join(SOURCE_DIR, "build", "linux"))
    hold = a.seconds
    with harness.TempHome(ctx) as home, \
            harness.DevService(ctx, home, "--poll-hold", str(hold)) as svc:
        args = ["run", "--server", svc.url, "--delphi", "off", "--fpc", "off"]
        with harness.Connector(ctx, home, args, env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}) as c:
            c.wait_for(r"Waiting for compile jobs", timeout=30)
            time.sleep(0.5)  # the first poll is on its way and held from here on
            pid = c.process.pid
            cpu_before = cpu_ms(pid)
            start = time.monotonic()
            time.sleep(a.seconds)
            elapsed = time.monotonic() - start
            cpu_used = cpu_ms(pid) - cpu_before
            memory = memory_kib(pid)
            rss, peak = memory["VmRSS"], memory["VmHWM"]
            polls = len(svc.requests("poll"))
    print("idle run mode, poll held %.0f s, window %.1f s" % (hold, elapsed))
    print("  CPU used while waiting: %.3f ms (goal < %.0f ms)" % (cpu_used, CPU_GOAL_MS))
    print("  resident memory: %.1f MiB now, %.1f MiB peak (goal <= %.0f MiB)"
          % (rss / 1024.0, peak / 1024.0, RSS_GOAL_KIB / 1024.0))
    # File-backed pages are the shared libraries' code, shared with every other process
    # that maps them; the anonymous part is the connector's own memory.
    print("  of which anonymous %.1f MiB, file-backed (shared libraries) %.1f MiB"
          % (memory["RssAnon"] / 1024.0, memory["RssFile"] / 1024.0))
    print("  polls answered in the window: %d" % polls)
    ok = cpu_used < CPU_GOAL_MS and peak <= RSS_GOAL_KIB
    print("  " + ("within the goals" if ok else "OUTSIDE the goals"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
