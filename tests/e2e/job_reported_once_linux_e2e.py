"""Every started job is reported: a result that could not be uploaded is an error, a start
reply that is not JSON is a refused start, and a finish outlives the service and the
connector itself."""

import os
import time

import harness
import job_support

HELLO = {"P.dpr": "program P;\nbegin\nend.\n"}


def test(ctx):
    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "p", HELLO)
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "upload:500:always"])
        harness.check(outcome.finish is not None, "the job must be reported", outcome)
        harness.check("error: The result could not be uploaded: HTTP 500" in outcome.finish["lines"],
                      "the upload failure must be in the finish", outcome)
        harness.check(outcome.finish["exit_code"] == 1, "a result that never arrived is no success", outcome)

    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "p", HELLO)
        for body in ("<html>proxy login</html>", '{"result_upload_url": "http://127.0.0.1:1/x'):
            script = job_support.write_script(home, {
                "faults": [{"endpoint": "start", "status": 200, "body_text": body}],
                "jobs": [{"project": project, "platform": "Linux64"}]})
            outcome = job_support.run_job(ctx, home, ["--script", script])
            harness.check("  not started: the reply is not JSON." in outcome.log_texts(),
                          "a start reply that is not JSON refuses the start", outcome)
            harness.check(outcome.endpoints().count("download") == 0 and outcome.finish is None,
                          "the refused job must not be built or reported", outcome)

    check_finish_survives_restarts(ctx)


def check_finish_survives_restarts(ctx):
    """The service dies on reading the finish; the connector is killed while it retries. At
    its next start the kept report goes out before the first poll."""
    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "p", HELLO)
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
        with harness.DevService(ctx, home, "--poll-hold", "5", "--project", project, "--platform", "Linux64",
                                "--fault", "finish:die") as svc:
            port = svc.port
            with harness.Connector(ctx, home, ["run", "--server", svc.url, "--once"], env=env) as c:
                c.wait_for(r"  finish failed: ", timeout=120)
                kept = [n for n in os.listdir(home.work_dir) if n.startswith("finish-")]
                harness.check(len(kept) == 1, "the report must be kept on disk while it is not delivered",
                              c.output)
                c.stop()
        with harness.DevService(ctx, home, "--poll-hold", "1", port=port) as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url], env=env) as c:
                c.wait_for(r"Waiting for compile jobs", timeout=60)
                deadline = time.monotonic() + 30
                while not svc.requests("poll") and time.monotonic() < deadline:
                    time.sleep(0.2)
                c.stop()
            endpoints = [r["endpoint"] for r in svc.requests()]
            harness.check(endpoints[:3] == ["hello", "finish", "poll"],
                          "the kept report goes out before the first poll: %s" % endpoints, c.output)
            # The new service does not know the job: that answer is final, and it is logged.
            harness.check(not [n for n in os.listdir(home.work_dir) if n.startswith("finish-")],
                          "a final answer removes the kept report", c.output)
            harness.check(any("finish failed: 404" in line for line in c.lines), "the 404 is logged", c.output)


harness.main(test)
