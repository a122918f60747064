"""Uploads that fail three times, with pauses of 2 and 4 s between them: the finish is sent anyway."""

import os

import harness
import job_support


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "upload:500:3"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        failed = [i for i, t in enumerate(outcome.run.lines) if harness.log_text(t) == "  upload failed: HTTP 500"]
        harness.check(len(failed) == 3, "three upload failures expected", outcome)
        harness.check(outcome.endpoints()[-4:] == ["upload", "upload", "upload", "finish"],
                      "the finish must follow three uploads", outcome)
        harness.check(outcome.finish["exit_code"] == 0 and outcome.finish["error_count"] == 0,
                      "the finish does not tell about uploads", outcome)
        # The pauses really happen (whole seconds of the log's time stamps).
        seconds = [harness.log_seconds(outcome.run.lines[i]) for i in failed]
        harness.check(seconds[1] - seconds[0] >= 1 and seconds[2] - seconds[1] >= 3,
                      "the pauses between attempts are missing: %r" % seconds, outcome)
        harness.check(job_support.job_folders(home) == [], "the job folder was left behind", outcome)

    # An upload address that is not http(s) is never used, and the finish still comes.
    with harness.TempHome(ctx) as home:
        script = job_support.write_script(home, {
            "faults": [{"endpoint": "start", "status": 200,
                        "body": {"result_upload_url": "file:///etc/passwd", "max_bytes": 1000000000}}],
            "jobs": [{"project": project, "platform": "Linux64"}]})
        outcome = job_support.run_job(ctx, home, ["--script", script])
        texts = outcome.log_texts()
        harness.check(sum(1 for t in texts if t.startswith("  upload failed: Only http:// and https://")) == 3,
                      "three refused uploads expected", outcome)
        harness.check(len(outcome.finish_requests) >= 1, "no finish after the uploads", outcome)


harness.main(test)
