"""Standard output whose reader has gone (as with `BrimtallowRelay run | head -2`): the
failed write is an error like any other, so the program ends with exit code 3, never by a
signal, and an empty option value is refused as a missing one."""

import os
import subprocess

import harness


def run_with_output_closed_after(ctx, home, args, lines_read, timeout=90):
    """Starts the connector with standard output and error on one pipe (as `2>&1 | head`:
    the poll failures below are warnings, which go to standard error), reads lines_read
    lines from it, closes the reading end and returns the exit code and the lines read."""
    env = harness.connector_env(ctx, home, {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN})
    process = subprocess.Popen(ctx.command(list(args) + home.isolation_args()), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                               start_new_session=True)
    read = [process.stdout.readline() for _ in range(lines_read)]
    process.stdout.close()
    try:
        code = process.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        process.wait()
        raise AssertionError("the connector did not end after its reader went; lines read: %r" % read)
    return code, read


def run_with_output_closed_from_start(ctx, home, args, timeout=90):
    """The exit code of the connector started with standard output on a pipe that nobody
    reads any more."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run(ctx.command(list(args) + home.isolation_args()), stdin=subprocess.DEVNULL,
                              stdout=write_end, stderr=subprocess.DEVNULL, env=harness.connector_env(ctx, home),
                              timeout=timeout)
    finally:
        os.close(write_end)
    return done.returncode


def test(ctx):
    with harness.TempHome(ctx) as home:
        # The usage text cannot be written at all.
        code = run_with_output_closed_from_start(ctx, home, ["--help"])
        harness.check(code == 3, "--help into a closed output: exit code 3 expected, got %d" % code)

        run = harness.run_connector(ctx, home, ["--work", ""], isolate=False)
        harness.check(run.returncode == 3 and run.lines == ["Error: --work needs a value"],
                      "an empty --work is refused", run)

    with harness.TempHome(ctx) as home, harness.DevService(ctx, home, "--fault", "poll:500:always") as svc:
        # Two log lines read (the first of "Connected ...", "Waiting ..." and, as root, the
        # administrator warning), then every poll failure is logged.
        code, read = run_with_output_closed_after(
            ctx, home, ["run", "--server", svc.url, "--fpc", "off", "--delphi", "off"], 2)
        harness.check(all(harness.LOG_LINE.match(line.decode().rstrip("\r\n")) for line in read),
                      "the first lines arrived", read)
        harness.check(code == 3, "run into a closed output: exit code 3 expected, got %d" % code)


harness.main(test)
