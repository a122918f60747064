"""A build over its time limit is stopped with every process it started, and says so."""

import glob
import os
import re

import harness
import job_support

def test(ctx):
    with harness.TempHome(ctx) as home:
        # Builds are confined to their job folder, so the compiler's child writes its process
        # id there (the job is kept to read it back).
        fpc = job_support.fake_fpc(ctx, home)
        project = job_support.write_project(home, "slow", job_support.SLOW_PROJECT)
        # A budget of 0 minutes leaves the build its least time, 5 seconds.
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": "Linux64",
                                                           "start_timeout_minutes": 0}]})
        outcome = job_support.run_job(ctx, home, ["--script", script], ["--fpc", fpc, "--keep"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        lines = outcome.finish["lines"]
        harness.check(len(lines) == 1 and re.fullmatch(
            r"error: The build was stopped after [5-9] seconds \(the relay's time limit\)\.", lines[0]),
            "the time-limit line is missing", outcome)
        job_support.check_result_json(outcome, exit_code=-1, error_count=1, timed_out=True, compiler="fpc")
        harness.check(outcome.finish["exit_code"] == -1, "exit code -1 expected in the finish", outcome)
        harness.check(outcome.zip_member("build.log").decode().rstrip().endswith(lines[0]),
                      "build.log does not end with the time-limit line", outcome)
        pid_files = glob.glob(os.path.join(home.work_dir, "*", "build", "src", "fake-child.pid"))
        harness.check(len(pid_files) == 1, "no process id of the compiler's child in the job folder", outcome)
        pid_file = pid_files[0]
        job_support.wait_until_no_build_processes(home)
        harness.check(not job_support.build_processes(home), "processes of the build are still running", outcome)
        harness.check(not os.path.exists(pid_file + ".survived"), "the child finished its sleep", outcome)


harness.main(test)
