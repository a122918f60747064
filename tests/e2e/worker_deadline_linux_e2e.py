"""A poll reply that drips a byte now and then is cut off at the poll's deadline of 60 s."""

import time

import harness
import job_support


def test(ctx):
    with harness.TempHome(ctx) as home:
        script = job_support.write_script(home, {"faults": [
            {"endpoint": "poll", "status": 200, "body_text": "{" + " " * 400 + "}", "drip": 0.5}]})
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
        with harness.DevService(ctx, home, "--script", script, "--poll-hold", "1") as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url], env=env) as c:
                waiting = c.wait_for(r"Waiting for compile jobs", timeout=60)
                started = c.stamps[waiting]
                failed = c.wait_for(r"Poll failed: .*timed out \(the call took longer than", timeout=120, start=waiting)
                took = c.stamps[failed] - started
                harness.check(55 <= took <= 75, "the poll must end at its deadline, not after %.0f s" % took,
                              c.output)


harness.main(test)
