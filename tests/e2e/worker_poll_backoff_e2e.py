"""Polls answered 500 three times, then 200: the connector pauses 2, 4 and 8 seconds, then
polls again without pausing; every call carries the three headers and "{}"."""

import time

import harness


def test(ctx):
    with harness.TempHome(ctx) as home, \
            harness.DevService(ctx, home, "--fault", "poll:500:3", "--poll-hold", "1") as svc:
        args = ["run", "--server", svc.url + "/", "--delphi", "off", "--fpc", "off"]
        with harness.Connector(ctx, home, args, env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}) as c:
            for delay in (2, 4, 8):
                c.wait_for(r"  Poll failed: 500 scripted_fault: Scripted fault 500\. Retrying in %d s\.$"
                           % delay, timeout=30)
            deadline = time.monotonic() + 30
            while len(svc.requests("poll")) < 6 and time.monotonic() < deadline:
                time.sleep(0.2)
        polls = svc.requests("poll")
        harness.check(len(polls) >= 6, "polls go on after the failures", polls)
        gaps = [b["time"] - a["time"] for a, b in zip(polls, polls[1:])]
        # The record time is when a request ended: a failed poll ends at once, a good one
        # after the 1 s hold.
        for i, pause in enumerate((2, 4, 8)):
            harness.check(pause - 0.2 <= gaps[i] < pause + 1.9,
                          "pause %d s expected before poll %d, saw %.2f s" % (pause, i + 2, gaps[i]), gaps)
        for gap in gaps[3:5]:
            harness.check(gap < 1 + 1.9, "good polls follow each other without a pause", gaps)
        harness.check([p["status"] for p in polls[:4]] == [500, 500, 500, 200], "statuses", polls)
        for call in svc.requests():
            h = call["headers"]
            harness.check(h.get("Authorization") == "Bearer " + harness.MASKED_TOKEN and call["token_ok"],
                          "bearer token on every call", call)
            harness.check(h.get("Content-Type") == "application/json" and h.get("Accept") == "application/json",
                          "JSON headers on every call", call)
            harness.check(call["path"] in ("/relay/hello", "/relay/poll"), "trailing slash trimmed", call)
        for poll in polls:
            harness.check(poll["body"] == {}, "a poll sends {}", poll)
        harness.check(harness.TOKEN not in c.output, "the token shows in clear", c.output)


harness.main(test)
