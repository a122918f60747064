"""A project zip that cannot be downloaded, or is no zip: a failed result, still uploaded and
reported."""

import harness
import job_support

LINE = "error: Downloading the project zip failed (HTTP 404)."


def test(ctx):
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", ctx.source_dir + "/examples/hello",
                                                  "--platform", "Linux64", "--fault", "download:404"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        harness.check(outcome.zip_names() == ["build.log", "result.json"], "result.zip entries", outcome)
        harness.check(outcome.zip_member("build.log") == (LINE + "\r\n").encode(), "build.log", outcome)
        job_support.check_result_json(outcome, exit_code=1, error_count=1, warning_count=0, compiler="",
                                      compiler_version="", timed_out=False)
        finish = outcome.finish
        harness.check(finish["lines"] == [LINE] and finish["exit_code"] == 1 and finish["error_count"] == 1,
                      "finish report", outcome)
        job_support.check_summary_line(outcome, "failed", 1, 0)
        harness.check(not any(t.startswith("  error") for t in outcome.log_texts()),
                      "the failure belongs in the summary line only", outcome)
        harness.check(job_support.job_folders(home) == [], "the job folder was left behind", outcome)

    with harness.TempHome(ctx) as home:
        not_zip = job_support.write_project(home, "p", {"input.zip": "program P; begin end.\n" * 50})
        script = job_support.write_script(home, {"jobs": [{"zip": not_zip + "/input.zip", "project_file": "P.dpr",
                                                           "platform": "Linux64"}]})
        outcome = job_support.run_job(ctx, home, ["--script", script])
        lines = outcome.finish["lines"]
        harness.check(len(lines) == 1 and lines[0].startswith("error: ") and outcome.finish["error_count"] == 1,
                      "one error line expected for a file that is not a zip", outcome)
        job_support.check_no_local_paths(outcome, lines[0])
        harness.check(outcome.zip_names() == ["build.log", "result.json"], "result.zip entries", outcome)
        harness.check(job_support.job_folders(home) == [], "the job folder was left behind", outcome)


harness.main(test)
