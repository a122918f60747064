"""A connector killed (SIGKILL: no handler runs) at any step of a job reports that job at its
next start, exactly once: failed with "error: The connector stopped before the job finished."
when the job had not come to its finish, with its own report when the finish was kept but not
delivered; and the next start leaves nothing of the job behind. Both builds (Wine: the fake
compiler stands in for Free Pascal)."""

import glob
import json
import os
import shutil
import signal
import time

import harness
import job_support

STOPPED_LINE = "error: The connector stopped before the job finished."
QUICK = {"P.dpr": "program P; begin end.\n"}
# A build that runs until it is killed, with a child that tells the test it is running.
SLOW = {"P.dpr": "program P; begin end.\n{fake child 60000}\n{fake sleep 60000}\n"}

# Per step: the project, the service's fault that holds the connector there, and what the
# test waits for before the kill.
STEPS = {
    "download": (QUICK, ["--fault", "download:delay=120"], "arrival:download"),
    # Killed as soon as the download ended: in the zip check, the scan or the start of the
    # build, which is a slow one so that the job can never be further.
    "scan": (SLOW, [], "done:download"),
    "build": (SLOW, [], "build"),
    "upload": (QUICK, ["--fault", "upload:delay=120"], "arrival:upload"),
    "finish": (QUICK, ["--fault", "finish:drop"], "arrival:finish"),
}


def compiler(ctx, home):
    """The fake compiler as Free Pascal: the connector's arguments, the job's platform and
    the environment of the runs."""
    if ctx.is_windows:
        fpc = os.path.join(home.path, "FPC", "fpc.exe")
        os.makedirs(os.path.dirname(fpc))
        shutil.copy(os.path.join(ctx.binary_dir, "tests", "fakes", "fake_compiler.exe"), fpc)
        return ["--delphi", "off", "--fpc", ctx.native(fpc)], "Win64", {}
    temp = os.path.join(home.path, "tmp")
    os.makedirs(temp)
    return ["--fpc", job_support.fake_fpc(ctx, home)], "Linux64", {"TMPDIR": temp}


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_until(condition, what, output, seconds=90):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never came: %s\n%s" % (what, output))
        time.sleep(0.02)


def wait_for_step(trigger, svc, arrivals, home, connector):
    kind, _, endpoint = trigger.partition(":")
    if kind == "arrival":
        wait_until(lambda: any(a["endpoint"] == endpoint for a in read_lines(arrivals)), trigger, connector.output)
    elif kind == "done":
        wait_until(lambda: any(r.get("status") == 200 for r in svc.requests(endpoint)), trigger, connector.output)
    else:
        pid_files = os.path.join(home.work_dir, "*", "build", "src", "fake-child.pid")
        wait_until(lambda: any(os.path.getsize(f) > 0 for f in glob.glob(pid_files)), trigger, connector.output)


def delivered(svc):
    """The finish reports the service took (answered 200), oldest first."""
    return [r for r in svc.requests("finish") if r.get("status") == 200]


def one_step(ctx, step):
    project_files, faults, trigger = STEPS[step]
    with harness.TempHome(ctx) as home:
        args, platform, env = compiler(ctx, home)
        env["BRIMTALLOW_RELAY_TOKEN"] = harness.TOKEN
        project = job_support.write_project(home, "project", project_files)
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": platform,
                                                           "project_file": "P.dpr"}]})
        arrivals = home.file("arrivals.jsonl")
        with harness.DevService(ctx, home, "--poll-hold", "2", "--script", script, "--arrivals", arrivals,
                                *faults) as svc:
            run_args = ["run", "--server", svc.url] + args
            with harness.Connector(ctx, home, run_args, env) as first:
                wait_for_step(trigger, svc, arrivals, home, first)
                os.killpg(first.process.pid, signal.SIGKILL)
                first.process.wait(30)
            harness.check(not delivered(svc), "%s: reported before the restart" % step, first.output)
            with harness.Connector(ctx, home, run_args, env) as second:
                second.wait_for(r"Job \w+: the finish report was delivered", timeout=120)
                time.sleep(1)  # a second report would come right after the first
                second.stop()
            reports = delivered(svc)
            label = "%s: %s" % (step, second.output)
            harness.check(len(reports) == 1, "reported %d times" % len(reports), label)
            lines = reports[0]["body"]["lines"]
            if step == "finish":
                harness.check(reports[0]["body"]["exit_code"] == 0 and STOPPED_LINE not in lines,
                              "the kept report is not the job's own", label)
            else:
                harness.check(lines == [STOPPED_LINE] and reports[0]["body"]["exit_code"] == 1 and
                              reports[0]["body"]["error_count"] == 1, "not reported as stopped: %r" % lines, label)
            left = sorted(n for n in os.listdir(home.work_dir) if n != ".lock")
            harness.check(left == [], "left in the jobs folder: %r" % left, label)


def test(ctx):
    for step in STEPS:
        one_step(ctx, step)


harness.main(test)
