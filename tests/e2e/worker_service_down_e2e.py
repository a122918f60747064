"""The service is down when the connector starts: "Cannot reach" lines with real pauses of
2 and 4 seconds, then "Connected" once it is up, then polling."""

import re
import time

import harness

DOWN_SECONDS = 7


def test(ctx):
    with harness.TempHome(ctx) as home, \
            harness.DevService(ctx, home, "--down-for", str(DOWN_SECONDS), "--poll-hold", "2") as svc:
        args = ["run", "--server", svc.url, "--delphi", "off", "--fpc", "off"]
        with harness.Connector(ctx, home, args, env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}) as c:
            reach = r"^\d\d.\d\d.\d\d  Cannot reach %s: .+\. Retrying in %%d s\.$" % re.escape(svc.url)
            first = c.wait_for(reach % 2, timeout=60)
            second = c.wait_for(reach % 4, timeout=30, start=first + 1)
            connected = c.wait_for(r'^\d\d.\d\d.\d\d  Connected to relay "devservice" at %s\.$'
                                   % re.escape(svc.url), timeout=60, start=second + 1)
            c.wait_for(r"  Waiting for compile jobs\. Press Ctrl\+C to stop\.$", timeout=10,
                       start=connected + 1)
            harness.check(second == first + 1, "the 4 s line follows the 2 s line", c.output)
            # The pauses are real: each retry's line comes that many seconds after the last.
            gap1 = c.stamps[second] - c.stamps[first]
            harness.check(1.8 <= gap1 < 3.9, "pause of 2 s expected, saw %.2f s" % gap1, c.output)
            if connected > second + 1:
                gap2 = c.stamps[second + 1] - c.stamps[second]
                harness.check(3.8 <= gap2 < 7.9, "pause of 4 s expected, saw %.2f s" % gap2, c.output)
            for line in c.lines[first:connected]:
                harness.check("Cannot reach" in line, "only retry lines before the connection", c.output)
            # Polling follows the hello.
            deadline = time.monotonic() + 10
            while not svc.requests("poll") and time.monotonic() < deadline:
                time.sleep(0.1)
            harness.check(svc.requests("poll"), "a poll follows the hello", svc.requests())
            harness.check(harness.TOKEN not in c.output, "the token shows in clear", c.output)


harness.main(test)
