"""verify against the local service: accepted (0), refused (2), settings wrong (3) and the
service unreachable (4), each with its one line; check never contacts the service and says
3 without a token."""

import re
import socket

import harness

NO_COMPILERS = ["--delphi", "off", "--fpc", "off"]
REFUSED = ("The service at %s refused this machine's token (%s). Copy the current machine token from the "
           "relay's page and run \"BrimtallowRelay setup\".")


def closed_port():
    # A port that was free a moment ago: nothing listens there, so connecting fails at once.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def verify(ctx, home, server, token=None):
    env = {"BRIMTALLOW_RELAY_TOKEN": token} if token else None
    return harness.run_connector(ctx, home, ["verify", "--server", server] + NO_COMPILERS, env=env)


def accepted(ctx, home):
    with harness.DevService(ctx, home, "--relay-name", "Build farm 7") as svc:
        run = verify(ctx, home, svc.url, harness.TOKEN)
        harness.check(run.returncode == 0, "accepted: exit code 0 expected", run)
        harness.check(run.lines == ["The service at %s accepts this machine's token (relay \"Build farm 7\")."
                                    % svc.url], "accepted: the one line expected", run)
        calls = svc.requests()
        harness.check([c["endpoint"] for c in calls] == ["hello"], "accepted: one hello and nothing else", calls)
        body = calls[0]["body"]
        harness.check(isinstance(body, dict) and list(body) == ["connector_version", "compiler_info"],
                      "accepted: the run mode's hello body", calls)
        harness.check(calls[0]["headers"].get("Authorization") == "Bearer " + harness.MASKED_TOKEN,
                      "accepted: the bearer token is sent", calls)


def refused(ctx, home):
    wrong = harness.TOKEN[:-4] + "beef"
    with harness.DevService(ctx, home) as svc:
        run = verify(ctx, home, svc.url, wrong)
        harness.check(run.returncode == 2, "401: exit code 2 expected", run)
        harness.check(run.lines == [REFUSED % (svc.url, "401 invalid_token: The machine token is not valid.")],
                      "401: the one line expected", run)
        harness.check(wrong not in run.output and "beef" not in run.output, "401: the token is never shown", run)
    with harness.DevService(ctx, home, "--fault", "hello:403") as svc:
        run = verify(ctx, home, svc.url, harness.TOKEN)
        harness.check(run.returncode == 2, "403: exit code 2 expected", run)
        harness.check(run.lines == [REFUSED % (svc.url, "403 scripted_fault: Scripted fault 403")],
                      "403: the one line expected", run)


def settings_wrong(ctx, home):
    with harness.DevService(ctx, home) as svc:
        run = verify(ctx, home, svc.url)
        harness.check(run.returncode == 3, "no token: exit code 3 expected", run)
        harness.check(run.lines == ['No machine token. Run "BrimtallowRelay setup" first.'],
                      "no token: the one line expected", run)
        with_password = svc.url.replace("http://", "http://relay:secret@")
        cases = [(with_password, "Error: The server address must not hold a user name or password."),
                 ("ftp://nowhere", "Error: The server address must start with http:// or https://.")]
        for server, line in cases:
            run = verify(ctx, home, server, harness.TOKEN)
            harness.check(run.returncode == 3, "%s: exit code 3 expected" % server, run)
            harness.check(run.lines == [line], "%s: the one line expected" % server, run)
            harness.check("secret" not in run.output, "the password is never shown", run)
        for token, code in ((None, 3), (harness.TOKEN, 0)):
            run = harness.run_connector(ctx, home, ["check", "--server", svc.url] + NO_COMPILERS,
                                        env={"BRIMTALLOW_RELAY_TOKEN": token} if token else None)
            harness.check(run.returncode == code, "check: exit code %d expected" % code, run)
        harness.check(svc.requests() == [], "nothing reaches the service", svc.requests())


def unreachable(ctx, home):
    server = "http://127.0.0.1:%d" % closed_port()
    run = verify(ctx, home, server, harness.TOKEN)
    harness.check(run.returncode == 4, "unreachable: exit code 4 expected", run)
    # The Windows build names WinHTTP's number, the libcurl build libcurl's reason.
    reason = r"\(12029\)" if ctx.is_windows else r"\((?!\d+\))[^()]+\)"
    pattern = r"Cannot reach %s: Sending the request failed: cannot connect %s\.$" % (re.escape(server), reason)
    harness.check(len(run.lines) == 1 and re.match(pattern, run.lines[0]),
                  "unreachable: the one line with the reason expected", run)


def test(ctx):
    with harness.TempHome(ctx) as home:
        accepted(ctx, home)
        refused(ctx, home)
        settings_wrong(ctx, home)
        unreachable(ctx, home)


harness.main(test)
