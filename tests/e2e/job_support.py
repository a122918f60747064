"""Shared helper of the job end-to-end scripts: one job through the real connector and
tools/devservice, and what came back of it (the log, the finish report, result.zip).

    outcome = job_support.run_job(ctx, home, ["--project", "examples/hello"])
    harness.check(outcome.finish["exit_code"] == 0, "...", outcome)
"""

import glob
import io
import json
import os
import re
import tempfile
import time
import zipfile

import harness

SIZE_LIMIT_LINE = ("error: The compiled output is larger than the 200 MB result limit; "
                   "only build.log was returned.")


class JobOutcome:
    """What one connector run with one job left behind."""

    def __init__(self, run, svc, home):
        self.run = run
        self.home = home
        self.requests = svc.requests()
        self.results = svc.results
        finishes = [r for r in self.requests if r.get("endpoint") == "finish"]
        self.finish_requests = finishes
        self.finish = finishes[0]["body"] if finishes else None
        starts = [r for r in self.requests if r.get("endpoint") == "start"]
        self.job_id = starts[0]["path"].split("/")[3] if starts else None
        self.result_zip = None
        if self.job_id:
            path = os.path.join(self.results, self.job_id, "result.zip")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.result_zip = f.read()

    def endpoints(self):
        return [r.get("endpoint") for r in self.requests]

    def zip_names(self):
        with zipfile.ZipFile(io.BytesIO(self.result_zip)) as z:
            return z.namelist()

    def zip_member(self, name):
        with zipfile.ZipFile(io.BytesIO(self.result_zip)) as z:
            return z.read(name)

    def log_texts(self):
        """The texts of the connector's time-stamped lines."""
        return [t for t in (harness.log_text(line) for line in self.run.lines) if t is not None]

    def __str__(self):
        return "%s\nrequests: %s\nfinish: %s" % (self.run, self.endpoints(), json.dumps(self.finish))


def run_job(ctx, home, service_options, connector_args=(), env=None, timeout=240):
    """Starts devservice with the options, runs the connector with --once against it, and
    returns the JobOutcome once both have ended."""
    extra = {"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN}
    if not ctx.is_windows:
        # A temporary folder of the run's own: the compiler queries' answer file lives there,
        # and runs side by side must not share it.
        temp = os.path.join(home.path, "tmp")
        os.makedirs(temp, exist_ok=True)
        extra["TMPDIR"] = temp
    extra.update(env or {})
    with harness.DevService(ctx, home, "--poll-hold", "5", *service_options) as svc:
        run = harness.run_connector(ctx, home, ["run", "--server", svc.url, "--once"] + list(connector_args),
                                    env=extra, timeout=timeout)
        svc.stop()
        return JobOutcome(run, svc, home)


def write_script(home, script):
    """A devservice script file in the home folder; returns its path."""
    fd, path = tempfile.mkstemp(prefix="script-", suffix=".json", dir=home.path)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(script, f)
    return path


def write_project(home, name, files):
    """A project folder in the home folder from {relative path: text}; returns its path."""
    root = os.path.join(home.path, name)
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    return root


def write_zip(home, name, entries):
    """A zip in the home folder from [(entry name, bytes)] in that order; returns its path."""
    path = os.path.join(home.path, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)
    return path


def job_folders(home):
    """The folders in the connector's jobs folder (empty when it doesn't exist); its lock
    file and kept finish reports are files and not listed."""
    if not os.path.isdir(home.work_dir):
        return []
    return sorted(n for n in os.listdir(home.work_dir) if os.path.isdir(os.path.join(home.work_dir, n)))


def check_summary_line(outcome, status, errors, warnings):
    """The job's summary line: "  <status>: E error(s), W warning(s), S s" (any separator)."""
    pattern = re.compile(r"^  %s: %d error\(s\), %d warning\(s\), \d+[.,]\d s$" % (re.escape(status), errors, warnings))
    harness.check(any(pattern.match(t) for t in outcome.log_texts()),
                  "no summary line %r" % pattern.pattern, outcome)


def check_result_json(outcome, **expected):
    """result.json in result.zip: one line ending in CR LF, members in their order, and the
    values given."""
    raw = outcome.zip_member("result.json")
    harness.check(raw.endswith(b"\r\n") and raw.count(b"\n") == 1, "result.json is not one CR LF line: %r" % raw)
    order = ["exit_code", "error_count", "warning_count", "duration_ms", "compiler", "compiler_version", "timed_out"]
    data = json.loads(raw.decode("utf-8"))
    harness.check(list(data) == order, "result.json members out of order: %r" % raw)
    harness.check(b" " not in raw.replace(b"\r\n", b""), "result.json has blanks: %r" % raw)
    for key, value in expected.items():
        harness.check(data[key] == value, "result.json %s is %r, not %r" % (key, data[key], value), outcome)
    return data


def check_no_local_paths(outcome, text):
    """Nothing that leaves the machine names the home or the jobs folder."""
    for path in (outcome.home.path, outcome.home.work_dir):
        harness.check(path not in text, "a local path %s left the machine:\n%s" % (path, text), outcome)


def process_alive(pid):
    """Whether a process exists and is not a zombie (Linux: reads /proc)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except FileNotFoundError:
        return False


def build_processes(home, connector_pid=None):
    """Live processes whose command line names the jobs folder: a compiler and its children.
    Found through /proc because a pid written inside a build's own PID namespace is not ours."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == connector_pid:
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if home.work_dir.encode() in f.read() and process_alive(int(entry)):
                    found.append(int(entry))
        except OSError:
            pass
    return found


# A build that runs until it is stopped, with a child of its own (for the fake compiler).
SLOW_PROJECT = {"Slow.dpr": "program Slow; begin end.\n{fake child 600000}\n{fake sleep 600000}\n"}


def wait_for_pid_file(home, output):
    """The file the slow project's child writes its process id into once it runs; output (what
    has a printable output) goes into the error when it never does."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        files = glob.glob(os.path.join(home.work_dir, "*", "build", "src", "fake-child.pid"))
        if files and os.path.getsize(files[0]) > 0:
            return files[0]
        time.sleep(0.05)
    raise AssertionError("the build's grandchild never started:\n" + str(output))


def wait_until_no_build_processes(home, connector_pid=None, seconds=10):
    """Waits up to seconds for the build's processes to be gone; the caller checks."""
    deadline = time.monotonic() + seconds
    while build_processes(home, connector_pid) and time.monotonic() < deadline:
        time.sleep(0.05)


def fake_fpc(ctx, home):
    """The fake compiler under the name fpc in the home's tools folder; returns its path. Not
    in a "bin" folder of the home: its parent would be readable by confined builds, and the
    settings folder lies in the home."""
    fpc = os.path.join(home.path, "tools", "fpc")
    os.makedirs(os.path.dirname(fpc))
    os.symlink(os.path.join(ctx.binary_dir, "tests", "fakes", "fake_compiler"), fpc)
    return fpc
