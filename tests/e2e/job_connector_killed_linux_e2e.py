"""However the connector ends during a build (SIGKILL, SIGTERM, Ctrl+C to its process group),
no process of the build survives it: confined (namespaces where the kernel has them) and with
--no-confine (process group, subreaper and the guardian)."""

import glob
import os
import signal
import time

import harness
import job_support

PROJECT = {"Slow.dpr": "program Slow; begin end.\n{fake child 600000}\n{fake sleep 600000}\n"}


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except FileNotFoundError:
        return False


def build_processes(home, connector_pid=None):
    """Live processes whose command line names the jobs folder: the compiler and its child.
    Found through /proc because a pid written inside the build's own PID namespace is not
    ours."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if (home.work_dir.encode() in f.read() and alive(int(entry))
                        and int(entry) != connector_pid):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_for_pid_file(home, connector):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        files = glob.glob(os.path.join(home.work_dir, "*", "src", "fake-child.pid"))
        if files and os.path.getsize(files[0]) > 0:
            return files[0]
        time.sleep(0.05)
    raise AssertionError("the build's grandchild never started:\n" + connector.output)


def one_run(ctx, confine, sig, how):
    fake = os.path.join(ctx.binary_dir, "tests", "fakes", "fake_compiler")
    with harness.TempHome(ctx) as home:
        fpc = os.path.join(home.path, "tools", "fpc")
        os.makedirs(os.path.dirname(fpc))
        os.symlink(fake, fpc)
        project = job_support.write_project(home, "slow", PROJECT)
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": "Linux64"}]})
        temp = os.path.join(home.path, "tmp")
        os.makedirs(temp)
        env = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN, "TMPDIR": temp}
        args = ["--fpc", fpc] + ([] if confine else ["--no-confine"])
        with harness.DevService(ctx, home, "--poll-hold", "5", "--script", script) as svc:
            with harness.Connector(ctx, home, ["run", "--server", svc.url, "--once"] + args, env) as c:
                pid_file = wait_for_pid_file(home, c)
                running = build_processes(home, c.process.pid)
                harness.check(len(running) >= 2, "not the compiler and its child: %r" % running, c.output)
                if how == "group":
                    os.killpg(c.process.pid, sig)  # as Ctrl+C does
                else:
                    os.kill(c.process.pid, sig)
                c.process.wait(30)
                deadline = time.monotonic() + 10
                while build_processes(home, c.process.pid) and time.monotonic() < deadline:
                    time.sleep(0.05)
                label = "%s, %s (%s)" % ("confined" if confine else "--no-confine", signal.Signals(sig).name, how)
                harness.check(not build_processes(home, c.process.pid), "%s: processes of the build survived" % label, c.output)
                harness.check(not os.path.exists(pid_file + ".survived"), "%s: the child finished" % label)
            svc.stop()


def test(ctx):
    for confine in (True, False):
        for sig, how in ((signal.SIGKILL, "process"), (signal.SIGTERM, "process"), (signal.SIGINT, "group")):
            one_run(ctx, confine, sig, how)


harness.main(test)
