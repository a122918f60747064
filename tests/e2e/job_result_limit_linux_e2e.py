"""A result over max_bytes comes back without its output, one more error and the fixed line."""

import os

import harness
import job_support


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        script = job_support.write_script(home, {"jobs": [{"project": project, "platform": "Linux64",
                                                           "max_bytes": 4000}]})
        outcome = job_support.run_job(ctx, home, ["--script", script])
        harness.check(outcome.zip_names() == ["build.log", "result.json"], "the output was not dropped", outcome)
        harness.check(len(outcome.result_zip) <= 4000, "result.zip is still too large", outcome)
        data = job_support.check_result_json(outcome, exit_code=0, error_count=0, compiler="fpc")
        finish = outcome.finish
        harness.check(finish["error_count"] == data["error_count"] + 1, "the finish lacks the extra error", outcome)
        harness.check(finish["lines"] == [job_support.SIZE_LIMIT_LINE], "finish lines", outcome)
        harness.check(finish["exit_code"] == 0, "the exit code is the compiler's", outcome)
        job_support.check_summary_line(outcome, "failed", 1, 0)


harness.main(test)
