"""Replies that come back at once never make the connector poll in a tight loop, and a line
that repeats is written once with a count."""

import signal
import time

import harness
import job_support

ENV = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}


def polls_in(ctx, home, fault, seconds):
    """Runs the connector for a while against a poll fault; its polls and log texts."""
    script = job_support.write_script(home, {"faults": [dict(fault, endpoint="poll", times="always")]})
    with harness.DevService(ctx, home, "--script", script) as svc:
        with harness.Connector(ctx, home, ["run", "--server", svc.url], env=ENV) as c:
            c.wait_for(r"Waiting for compile jobs", timeout=60)
            time.sleep(seconds)
            c.process.send_signal(signal.SIGTERM)
            code = c.wait(10)
            harness.check(code == 0, "a stop ends the run with 0", c.output)
            texts = [t for t in (harness.log_text(line) for line in c.lines) if t is not None]
        return len(svc.requests("poll")), texts, c.output


def test(ctx):
    with harness.TempHome(ctx) as home:
        polls, texts, output = polls_in(ctx, home, {"status": 200, "body_text": "<html>login</html>"}, 9)
        harness.check(polls <= 4, "a reply that is not JSON backs off (%d polls in 9 s)" % polls, output)
        harness.check("Poll failed: the reply is not JSON. Retrying in 2 s." in texts, "the failed poll is logged",
                      output)

    with harness.TempHome(ctx) as home:
        polls, texts, output = polls_in(ctx, home, {"status": 200, "body": {"job": "x"}}, 9)
        harness.check(3 <= polls <= 6, "an empty poll that is quick waits for 2 s (%d polls in 9 s)" % polls, output)

    with harness.TempHome(ctx) as home:
        job = {"id": "0a1b2c3d", "kind": "lint", "request": {}}
        polls, texts, output = polls_in(ctx, home, {"status": 200, "body": {"job": job}}, 9)
        harness.check(polls <= 6, "an ignored job offered again waits too (%d polls)" % polls, output)
        ignoring = [t for t in texts if t.startswith("Ignoring a job")]
        harness.check(len(ignoring) == 1, "the repeated line is written once", output)
        harness.check(any(t.startswith("(the same line ") and t.endswith(" more times)") for t in texts),
                      "the repeats are counted when another line comes", output)


harness.main(test)
