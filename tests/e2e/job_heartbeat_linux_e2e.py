"""While a slow build runs, the heartbeat keeps saying hello to the service, and stops with the job."""

import harness
import job_support

# The fake compiler sleeps past one heartbeat period (20 s) and then succeeds.
PROJECT = {"Slow.dpr": "program Slow; begin end.\n{fake sleep 23000}\n"}


def test(ctx):
    with harness.TempHome(ctx) as home:
        fpc = job_support.fake_fpc(ctx, home)
        project = job_support.write_project(home, "slow", PROJECT)
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": "Linux64"}]})
        outcome = job_support.run_job(ctx, home, ["--script", script], ["--fpc", fpc])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        endpoints = outcome.endpoints()
        harness.check("start" in endpoints and "finish" in endpoints, "the job was not run", outcome)
        during = endpoints[endpoints.index("start"):endpoints.index("finish")]
        harness.check(during.count("hello") >= 1, "no heartbeat reached the service during the build", outcome)
        heartbeats = [r for r in outcome.requests if r.get("endpoint") == "hello"]
        harness.check(all(r.get("token_ok") for r in heartbeats), "a heartbeat carried no valid token", outcome)
        harness.check(heartbeats[-1]["body"] == heartbeats[0]["body"],
                      "the heartbeat repeats the hello body", outcome)
        harness.check(endpoints[-1] == "finish", "the service was called after the finish", outcome)


harness.main(test)
