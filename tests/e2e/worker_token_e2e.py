"""Run mode and the machine token: missing (exit 3, nothing sent), refused at hello (exit 2
with the log line, no poll), and never shown in clear, even when the service echoes it."""

import json
import os

import harness

NO_COMPILERS = ["--delphi", "off", "--fpc", "off"]


def test(ctx):
    with harness.TempHome(ctx) as home:
        with harness.DevService(ctx, home) as svc:
            run = harness.run_connector(ctx, home, ["run", "--server", svc.url] + NO_COMPILERS)
            harness.check(run.returncode == 3, "no token: exit code 3 expected", run)
            harness.check(run.lines == ['No machine token. Run "BrimtallowRelay setup" first.'],
                          "no token: the one plain line expected", run)
            harness.check(svc.requests() == [], "no token: nothing may reach the service")

        # A wrong token: the service's own 401 ends the run at the hello, with the warnings
        # of the risky options logged before.
        wrong = harness.TOKEN[:-4] + "beef"
        with harness.DevService(ctx, home) as svc:
            run = harness.run_connector(
                ctx, home, ["run", "--server", svc.url, "--no-scan", "--allow-build-events"] + NO_COMPILERS,
                env={"BRIMTALLOW_RELAY_TOKEN": wrong})
            harness.check(run.returncode == 2, "refused token: exit code 2 expected", run)
            texts = [harness.log_text(line) for line in run.lines]
            harness.check(None not in texts, "every line is a time-stamped log line", run)
            expected = [
                "Warning: the source scan is off, so projects can pull in files from outside their folder.",
                "Build events are allowed on this machine when the relay allows them too.",
                "The machine token was refused (401 invalid_token: The machine token is not valid.). "
                "Copy the current machine token from the relay's page and run \"BrimtallowRelay setup\".",
            ]
            # Tests may run as root, which adds the administrator warning first.
            if texts and texts[0].startswith("Warning: running as administrator."):
                texts = texts[1:]
            # Where builds are only partly confined (no Landlock, or Windows), that is said too.
            if len(texts) > 1 and texts[1].startswith("Warning: builds are not fully confined: "):
                expected.insert(1, texts[1])
            harness.check(texts == expected, "refused token: unexpected log", run)
            calls = svc.requests()
            harness.check([c["endpoint"] for c in calls] == ["hello"], "only the hello is sent", calls)
            hello = calls[0]
            harness.check(hello["headers"].get("Authorization") == "Bearer " + harness.MASKED_TOKEN,
                          "the bearer token is sent", hello)
            harness.check(hello["token_ok"] is False, "the wrong token reached the service", hello)
            body = hello["body"]
            harness.check(isinstance(body, dict) and list(body) == ["connector_version", "compiler_info"]
                          and body["connector_version"] == "1.0.0", "hello body", hello)

        # A service that echoes the token in its reply: the log masks it.
        script = home.file("echo.json")
        with open(script, "w") as f:
            json.dump({"faults": [{"endpoint": "hello", "status": 401, "body": {
                "error": "revoked", "message": "token %s was revoked" % harness.TOKEN}}]}, f)
        with harness.DevService(ctx, home, "--script", script) as svc:
            run = harness.run_connector(ctx, home, ["run", "--server", svc.url] + NO_COMPILERS,
                                        env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN})
            harness.check(run.returncode == 2, "echoed token: exit code 2 expected", run)
            harness.check(harness.TOKEN not in run.output + run.stderr, "the token shows in clear", run)
            harness.check(any("(401 revoked: token %s was revoked)" % harness.MASKED_TOKEN in line
                              for line in run.lines), "the masked token is expected in the log", run)


harness.main(test)
