"""A real Free Pascal project goes through the whole job: built, packed, uploaded, reported."""

import os
import stat
import subprocess

import harness
import job_support


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--config", "Debug"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        harness.check(outcome.endpoints() == ["hello", "poll", "start", "download", "upload", "finish"],
                      "unexpected requests", outcome)
        texts = outcome.log_texts()
        harness.check("Job %s: Hello.dpr, Linux64 Debug" % outcome.job_id[:8] in texts, "no job line", outcome)
        job_support.check_summary_line(outcome, "succeeded", 0, 0)

        harness.check(outcome.zip_names() == ["build.log", "result.json", "output/Hello"],
                      "result.zip entries: %r" % outcome.zip_names(), outcome)
        data = job_support.check_result_json(outcome, exit_code=0, error_count=0, warning_count=0,
                                             compiler="fpc", compiler_version="3.2.2", timed_out=False)
        harness.check(data["duration_ms"] > 0, "no duration", outcome)
        finish = outcome.finish
        harness.check(list(finish) == ["exit_code", "error_count", "warning_count", "duration_ms", "lines"],
                      "finish members out of order", outcome)
        harness.check(finish["exit_code"] == 0 and finish["error_count"] == 0 and finish["lines"] == [],
                      "finish does not say exit 0 and 0 errors", outcome)
        harness.check(finish["duration_ms"] == data["duration_ms"], "finish and result.json disagree", outcome)

        log = outcome.zip_member("build.log").decode("utf-8")
        harness.check("Compiling Hello.dpr" in log and "Compiling Greeting.pas" in log,
                      "build.log is not the compiler's:\n" + log, outcome)
        job_support.check_no_local_paths(outcome, log)

        # The program that came back runs.
        program = os.path.join(home.path, "Hello")
        with open(program, "wb") as f:
            f.write(outcome.zip_member("output/Hello"))
        os.chmod(program, stat.S_IRWXU)
        said = subprocess.run([program, "relay"], capture_output=True, text=True, timeout=30).stdout
        harness.check(said.startswith("Hello, relay!"), "the program said %r" % said)

        harness.check(job_support.job_folders(home) == [], "the job folder was left behind: %r"
                      % job_support.job_folders(home), outcome)


harness.main(test)
