"""Shared helper of the end-to-end scripts: arguments, a throw-away home, the local service
stand-in, and the connector run with a time limit and its output captured.

A script looks like this:

    import harness

    def test(ctx):
        with harness.TempHome(ctx) as home, harness.DevService(ctx, home, "--fault", "hello:401") as svc:
            run = harness.run_connector(ctx, home, ["run", "--server", svc.url],
                                        env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN})
            harness.check(run.returncode == 2, "exit code 2 expected", run)

    harness.main(test)

Every run of the connector gets its own home (HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME on
Linux; APPDATA, LOCALAPPDATA, USERPROFILE as Z:\\ paths under Wine). Wine replaces those
three with its prefix's own folders inside the Windows process, so by default the runs also
pass --config and --work pointing into the home: nothing is read from or left in a real
profile on either platform.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

# The token the devservice accepts unless told otherwise (see tools/devservice/README.md).
TOKEN = "brt_m_devservice0000000000000000"
MASKED_TOKEN = TOKEN[:6] + "***"

LOG_LINE = re.compile(r"^(\d\d)\D(\d\d)\D(\d\d)  (.*)$")


class Context:
    """The arguments CTest passes to every e2e script."""

    def __init__(self, exe, emulator, source_dir, binary_dir):
        self.exe = os.path.abspath(exe)
        self.emulator = [part for part in (emulator or "").split(";") if part]
        self.source_dir = os.path.abspath(source_dir)
        self.binary_dir = os.path.abspath(binary_dir)
        self.is_windows = self.exe.lower().endswith(".exe")
        self.devservice = os.path.join(self.source_dir, "tools", "devservice", "devservice.py")

    def native(self, path):
        """A path in the form the connector understands (Wine maps / to drive Z:)."""
        path = os.path.abspath(path)
        return "Z:" + path.replace("/", "\\") if self.is_windows else path

    def command(self, args):
        return self.emulator + [self.exe] + list(args)


def parse_args(argv=None):
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--emulator", default="")
    p.add_argument("--source-dir", required=True)
    p.add_argument("--binary-dir", required=True)
    a = p.parse_args(argv)
    return Context(a.exe, a.emulator, a.source_dir, a.binary_dir)


class TempHome:
    """A fresh home folder with the settings and cache folders, removed on exit.

    config_file and work_dir are the connector's settings file and jobs folder inside it;
    env holds the environment variables that point the platform's folders there.
    """

    def __init__(self, ctx, keep=False):
        self.ctx = ctx
        self.keep = keep or bool(os.environ.get("RELAY_E2E_KEEP"))
        self.path = tempfile.mkdtemp(prefix="relay-e2e-")
        if ctx.is_windows:
            config_root = os.path.join(self.path, "AppData", "Roaming")
            cache_root = os.path.join(self.path, "AppData", "Local")
            self.env = {
                "USERPROFILE": ctx.native(self.path),
                "APPDATA": ctx.native(config_root),
                "LOCALAPPDATA": ctx.native(cache_root),
            }
        else:
            config_root = os.path.join(self.path, "config")
            cache_root = os.path.join(self.path, "cache")
            self.env = {"HOME": self.path, "XDG_CONFIG_HOME": config_root,
                        "XDG_CACHE_HOME": cache_root}
        os.makedirs(config_root)
        os.makedirs(cache_root)
        self.config_file = os.path.join(config_root, "BrimtallowRelay", "relay.ini")
        self.work_dir = os.path.join(cache_root, "BrimtallowRelay", "jobs")

    def file(self, relative):
        return os.path.join(self.path, relative)

    def isolation_args(self):
        return ["--config", self.ctx.native(self.config_file), "--work",
                self.ctx.native(self.work_dir)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.keep:
            print("kept the home folder " + self.path)
        else:
            shutil.rmtree(self.path, ignore_errors=True)
        return False


def connector_env(ctx, home, extra=None):
    env = dict(os.environ)
    env.pop("BRIMTALLOW_RELAY_TOKEN", None)  # a token only when the script gives one
    env.update(home.env)
    if ctx.is_windows:
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEPREFIX", os.path.expanduser("~/.wine-brimtallow"))
        env["DISPLAY"] = ""
    env.update(extra or {})
    return env


class DevService:
    """tools/devservice on an ephemeral port of 127.0.0.1, recording into the home folder.

    Options are devservice's own (--fault, --script, --project, --poll-hold, ...). url is
    the service address; requests() reads what it recorded so far.
    """

    def __init__(self, ctx, home, *options, port=0, start_timeout=30):
        self.ctx = ctx
        folder = tempfile.mkdtemp(prefix="devservice-", dir=home.path)
        self.record = os.path.join(folder, "requests.jsonl")
        self.results = os.path.join(folder, "results")
        self.log = os.path.join(folder, "devservice.log")
        port_file = os.path.join(folder, "port")
        cmd = [sys.executable, ctx.devservice, "--port", str(port), "--record", self.record,
               "--results", self.results, "--port-file", port_file] + list(options)
        self._log_file = open(self.log, "wb")
        self.process = subprocess.Popen(cmd, stdout=self._log_file, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + start_timeout
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("devservice did not start:\n" + self.output())
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read().strip())
        self.url = "http://127.0.0.1:%d" % self.port

    def requests(self, endpoint=None):
        """The recorded requests (dicts), oldest first; only one endpoint's when given."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        entries.sort(key=lambda e: e.get("seq", 0))
        return [e for e in entries if endpoint is None or e.get("endpoint") == endpoint]

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self, timeout=10):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log_file.close()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class Connector:
    """The connector running in the background, its output collected line by line.

    The run gets home's environment, and home's --config and --work unless isolate is
    False. Stop it with stop(); it is killed (with its process group) at the latest there.
    """

    def __init__(self, ctx, home, args, env=None, isolate=True):
        self.ctx = ctx
        args = list(args) + (home.isolation_args() if isolate else [])
        self.started = time.monotonic()
        # Errors and warnings go to standard error, the rest to standard output; one pipe
        # for both keeps them in the order the console shows them.
        self.process = subprocess.Popen(
            ctx.command(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, env=connector_env(ctx, home, env), start_new_session=True)
        self.lines = []        # standard output and error, line by line, without line ends
        self.stamps = []       # when each line arrived (time.monotonic())
        self.stderr = b""      # kept for callers; everything is in lines
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self._cond:
                self.lines.append(line)
                self.stamps.append(time.monotonic())
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    @property
    def output(self):
        with self._cond:
            return "\n".join(self.lines)

    def wait_for(self, pattern, timeout=60, start=0):
        """Index of the first line from index start on that matches pattern (a regex);
        raises AssertionError when none came within timeout seconds or the program ended."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            i = start
            while True:
                while i < len(self.lines):
                    if regex.search(self.lines[i]):
                        return i
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no line matching %r within %g s; output:\n%s"
                                         % (pattern, timeout, "\n".join(self.lines)))
                self._cond.wait(min(left, 0.2))

    def wait(self, timeout=60):
        """The exit code; kills the program and raises AssertionError after timeout."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise AssertionError("the connector did not end within %g s; output:\n%s"
                                 % (timeout, self.output))
        self._reader.join(5)
        return code

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        self._reader.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class RunResult:
    def __init__(self, returncode, lines, stderr):
        self.returncode = returncode
        self.lines = lines
        self.output = "\n".join(lines)
        self.stderr = stderr

    def __str__(self):
        return "exit code %s; output:\n%s" % (self.returncode, self.output)


def run_connector(ctx, home, args, env=None, timeout=120, isolate=True):
    """Runs the connector to its end (killed after timeout) and returns a RunResult."""
    with Connector(ctx, home, args, env, isolate) as c:
        code = c.wait(timeout)
        return RunResult(code, list(c.lines), c.stderr.decode("utf-8", "replace"))


def log_text(line):
    """The text of a time-stamped log line, or None for a plain line."""
    m = LOG_LINE.match(line)
    return m.group(4) if m else None


def log_seconds(line):
    """Seconds since midnight of a time-stamped log line, or None for a plain line."""
    m = LOG_LINE.match(line)
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3)) if m else None


def check(condition, message, detail=None):
    """Fails the script with message (and the detail, e.g. a RunResult) unless condition."""
    if not condition:
        raise AssertionError(message + ("\n" + str(detail) if detail is not None else ""))


def main(test):
    """Runs test(ctx) with the script's arguments; exit code 0 when it passes, 1 otherwise."""
    ctx = parse_args()
    try:
        test(ctx)
    except Exception:
        traceback.print_exc()
        print("FAILED")
        sys.exit(1)
    print("PASSED")
    sys.exit(0)
