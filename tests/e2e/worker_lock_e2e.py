"""One connector per jobs folder: a second one on the same folder ends at once with code 3."""

import harness

ENV = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}


def test(ctx):
    with harness.TempHome(ctx) as home, harness.DevService(ctx, home, "--poll-hold", "5") as svc:
        with harness.Connector(ctx, home, ["run", "--server", svc.url], env=ENV) as first:
            first.wait_for(r"Waiting for compile jobs", timeout=60)
            second = harness.run_connector(ctx, home, ["run", "--server", svc.url], env=ENV, timeout=60)
            harness.check(second.returncode == 3, "the second connector must end with 3", second)
            expected = "Error: Another connector is already using the job folder %s." % ctx.native(home.work_dir)
            harness.check(expected in second.lines, "the second connector must say why", second)
            harness.check(first.process.poll() is None, "the first connector goes on", first.output)


harness.main(test)
