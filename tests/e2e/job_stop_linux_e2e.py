"""SIGTERM and Ctrl+C stop the connector cleanly: at once while polling; during a job the
build ends with its whole tree, the job is reported as stopped, and its folder goes. A
second signal ends the process at once."""

import os
import signal
import time

import harness
import job_support

def ended_within(c, seconds):
    try:
        return c.process.wait(seconds)
    except Exception:
        return None


def test(ctx):
    env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
    with harness.TempHome(ctx) as home, harness.DevService(ctx, home, "--poll-hold", "30") as svc:
        with harness.Connector(ctx, home, ["run", "--server", svc.url], env=env) as c:
            c.wait_for(r"Waiting for compile jobs", timeout=60)
            time.sleep(1)  # the poll is held by the service now
            c.process.send_signal(signal.SIGTERM)
            harness.check(ended_within(c, 5) == 0, "a stop while polling ends at once with 0", c.output)
            c.wait_for(r"  Stopped\.$", timeout=1)

    with harness.TempHome(ctx) as home:
        env_job = dict(env, TMPDIR=home.path)
        project = job_support.write_project(home, "slow", job_support.SLOW_PROJECT)
        with harness.DevService(ctx, home, "--poll-hold", "5", "--project", project, "--platform", "Linux64") as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url, "--fpc", job_support.fake_fpc(ctx, home)],
                                   env=env_job) as c:
                job_support.wait_for_pid_file(home, c.output)
                time.sleep(0.5)
                os.killpg(c.process.pid, signal.SIGINT)  # Ctrl+C reaches the whole group
                c.wait_for(r"  Stopped\.$", timeout=20)
                harness.check(ended_within(c, 5) == 0, "the stopped job ends the run with 0", c.output)
            svc.stop()  # its record of a request is written once the request has ended
            finish = svc.requests("finish")[0]["body"]
            harness.check("error: The build was stopped on the worker machine." in finish["lines"],
                          "the finish says the build was stopped", finish)
            harness.check(finish["exit_code"] == 1, "a stopped build has exit code 1", finish)
            harness.check(svc.requests("upload"), "what the job had is uploaded", svc.requests())
            harness.check(job_support.job_folders(home) == [], "the job folder goes",
                          job_support.job_folders(home))
            harness.check(not job_support.build_processes(home), "processes of the build survived the stop")

    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "slow", job_support.SLOW_PROJECT)
        env_job = dict(env, TMPDIR=home.path)
        with harness.DevService(ctx, home, "--poll-hold", "5", "--project", project, "--platform", "Linux64",
                                "--fault", "finish:delay=60") as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url, "--fpc", job_support.fake_fpc(ctx, home)],
                                   env=env_job) as c:
                c.wait_for(r"  Job ", timeout=60)
                time.sleep(1)
                c.process.send_signal(signal.SIGTERM)
                # By now the build is ended and the service holds the finish; the second
                # signal must not wait for it.
                time.sleep(3)
                harness.check(c.process.poll() is None, "the finish is still held", c.output)
                c.process.send_signal(signal.SIGTERM)
                harness.check(ended_within(c, 3) == 128 + signal.SIGTERM,
                              "a second signal ends the process at once", c.output)


harness.main(test)
