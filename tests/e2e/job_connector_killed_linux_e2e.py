"""However the connector ends during a build (SIGKILL, SIGTERM, Ctrl+C to its process group),
no process of the build survives it: confined (namespaces where the kernel has them) and with
--no-confine (process group, subreaper and the guardian)."""

import os
import signal

import harness
import job_support

def one_run(ctx, confine, sig, how):
    with harness.TempHome(ctx) as home:
        fpc = job_support.fake_fpc(ctx, home)
        project = job_support.write_project(home, "slow", job_support.SLOW_PROJECT)
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": "Linux64"}]})
        temp = os.path.join(home.path, "tmp")
        os.makedirs(temp)
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN, "TMPDIR": temp}
        args = ["--fpc", fpc] + ([] if confine else ["--no-confine"])
        with harness.DevService(ctx, home, "--poll-hold", "5", "--script", script) as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url, "--once"] + args, env) as c:
                pid_file = job_support.wait_for_pid_file(home, c.output)
                running = job_support.build_processes(home, c.process.pid)
                harness.check(len(running) >= 2, "not the compiler and its child: %r" % running, c.output)
                if how == "group":
                    os.killpg(c.process.pid, sig)  # as Ctrl+C does
                else:
                    os.kill(c.process.pid, sig)
                c.process.wait(30)
                job_support.wait_until_no_build_processes(home, c.process.pid)
                label = "%s, %s (%s)" % ("confined" if confine else "--no-confine", signal.Signals(sig).name, how)
                harness.check(not job_support.build_processes(home, c.process.pid),
                              "%s: processes of the build survived" % label, c.output)
                harness.check(not os.path.exists(pid_file + ".survived"), "%s: the child finished" % label)
            svc.stop()


def test(ctx):
    for confine in (True, False):
        for sig, how in ((signal.SIGKILL, "process"), (signal.SIGTERM, "process"), (signal.SIGINT, "group")):
            one_run(ctx, confine, sig, how)


harness.main(test)
