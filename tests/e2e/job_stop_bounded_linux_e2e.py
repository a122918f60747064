"""However the service stalls, a stop ends the connector within 15 s with one "Stopped.":
during an upload the service never takes, during a finish it holds, while it holds the first
of several kept reports, and during the hello retries while it is down. A stopped job's upload
and finish get 10 s from the stop; what is not delivered then is kept and reported by the
next start, and no kept report goes out after the stop."""

import os
import signal
import time

import harness
import job_support

QUICK = {"P.dpr": "program P; begin end.\n"}
LIMIT_S = 15


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def stop_and_time(c):
    """SIGTERM; the seconds until the process ended (fails after LIMIT_S) and its exit code."""
    began = time.monotonic()
    c.process.send_signal(signal.SIGTERM)
    try:
        code = c.process.wait(LIMIT_S)
    except Exception:
        raise AssertionError("still running %d s after the stop:\n%s" % (LIMIT_S, c.output))
    c.wait(5)
    return time.monotonic() - began, code


def check_stopped_once(c, label):
    texts = [harness.log_text(line) for line in c.lines]
    harness.check(texts.count("Stopped.") == 1, "%s: \"Stopped.\" %d times" % (label, texts.count("Stopped.")),
                  c.output)


def job_stopped_while_held(ctx, fault, wait_for, label):
    """A job whose upload or finish the service holds, stopped there; then the next start."""
    with harness.TempHome(ctx) as home:
        temp = os.path.join(home.path, "tmp")
        os.makedirs(temp)
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN, "TMPDIR": temp}
        project = job_support.write_project(home, "project", QUICK)
        arrivals = home.file("arrivals.jsonl")
        args = ["--fpc", job_support.fake_fpc(ctx, home)]
        with harness.DevService(ctx, home, "--poll-hold", "2", "--project", project, "--platform", "Linux64",
                                "--arrivals", arrivals,
                                "--fault", fault) as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url] + args, env) as c:
                deadline = time.monotonic() + 60
                while wait_for not in read_text(arrivals):
                    harness.check(time.monotonic() < deadline, "%s: never came" % label, c.output)
                    time.sleep(0.02)
                took, code = stop_and_time(c)
                harness.check(code == 0, "%s: exit code %r" % (label, code), c.output)
                check_stopped_once(c, label)
                harness.check(took >= 9, "%s: the job's last steps did not get their grace (%.1f s)" % (label, took),
                              c.output)
                kept = [n for n in os.listdir(home.work_dir) if n.startswith("finish-")]
                harness.check(len(kept) == 1, "%s: the report is not kept: %r" % (label, kept), c.output)
            # The next start sends it; the service has not had it (the upload case) or holds
            # it still (the finish case: it takes it after its delay, and a repeat is a 409).
            with harness.Connector(ctx, home, ["run", "--server", svc.url] + args, env) as c:
                c.wait_for(r"Job \w+: the finish report was delivered|finish failed: 409", timeout=90)
                c.stop()
            svc.stop()
            taken = [r for r in svc.requests("finish") if r.get("status") == 200]
            harness.check(len(taken) == 1, "%s: the service took %d reports" % (label, len(taken)), svc.requests())


def kept_reports_stalled(ctx):
    with harness.TempHome(ctx) as home:
        os.makedirs(home.work_dir)
        for i in range(3):
            with open(os.path.join(home.work_dir, "finish-%02x.pending" % i), "w") as f:
                kept_at = int(time.time() * 1000) - 1000 + i
                f.write("finish\njob%d\n/relay/jobs/job%d/finish\n%d\n{}" % (i, i, kept_at))
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
        with harness.DevService(ctx, home, "--poll-hold", "2", "--fault", "finish:delay=60:always") as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url], env) as c:
                c.wait_for(r"Waiting for compile jobs", timeout=60)
                time.sleep(1)  # the first report is held by the service now
                took, code = stop_and_time(c)
                harness.check(took < 3, "kept reports held the stop for %.1f s" % took, c.output)
                check_stopped_once(c, "kept reports")
            arrived = [a for a in svc.requests() if a.get("endpoint") == "finish"]
            kept = sorted(n for n in os.listdir(home.work_dir) if n.startswith("finish-"))
            harness.check(len(arrived) <= 1 and len(kept) == 3,
                          "a kept report went out after the stop, or one was lost: %r" % kept, c.output)


def hello_retries(ctx):
    with harness.TempHome(ctx) as home:
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
        with harness.DevService(ctx, home, "--down-for", "60") as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url], env) as c:
                c.wait_for(r"Cannot reach .* Retrying in 2 s\.", timeout=60)
                took, code = stop_and_time(c)
                harness.check(took < 2 and code == 0, "a stop in the hello retries took %.1f s" % took, c.output)
                check_stopped_once(c, "hello retries")
                harness.check(not any("Waiting for compile jobs" in line for line in c.lines),
                              "a stop during the hello is no connection", c.output)


def test(ctx):
    job_stopped_while_held(ctx, "upload:delay=120", '"upload"', "upload never taken")
    job_stopped_while_held(ctx, "finish:delay=40", '"finish"', "finish held")
    kept_reports_stalled(ctx)
    hello_retries(ctx)


harness.main(test)
