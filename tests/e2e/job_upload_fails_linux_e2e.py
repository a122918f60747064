"""Uploads that fail three times, with pauses of 2 and 4 s between them: the finish is sent
anyway, and says that the result could not be uploaded."""

import os

import harness
import job_support


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "upload:500:3"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        texts = outcome.log_texts()
        harness.check(texts.count("  upload failed: HTTP 500") == 1 and "(the same line 2 more times)" in texts,
                      "three upload failures expected, the repeats counted", outcome)
        harness.check(outcome.endpoints()[-4:] == ["upload", "upload", "upload", "finish"],
                      "the finish must follow three uploads", outcome)
        harness.check(outcome.finish["exit_code"] == 1 and outcome.finish["error_count"] == 1 and
                      outcome.finish["lines"] == ["error: The result could not be uploaded: HTTP 500"],
                      "the finish must tell that the result never arrived", outcome)
        # The pauses really happen.
        times = [r["time"] for r in outcome.requests if r.get("endpoint") == "upload"]
        harness.check(times[1] - times[0] >= 1.5 and times[2] - times[1] >= 3.5,
                      "the pauses between attempts are missing: %r" % times, outcome)
        harness.check(job_support.job_folders(home) == [], "the job folder was left behind", outcome)

    # An upload address that is not http(s) is never used, and the finish still comes.
    with harness.TempHome(ctx) as home:
        script = job_support.write_script(home, {
            "faults": [{"endpoint": "start", "status": 200,
                        "body": {"result_upload_url": "file:///etc/passwd", "max_bytes": 1000000000}}],
            "jobs": [{"project": project, "platform": "Linux64"}]})
        outcome = job_support.run_job(ctx, home, ["--script", script])
        texts = outcome.log_texts()
        harness.check(sum(1 for t in texts if t.startswith("  upload failed: Only http:// and https://")) == 1 and
                      "(the same line 2 more times)" in texts, "three refused uploads expected", outcome)
        harness.check(len(outcome.finish_requests) >= 1, "no finish after the uploads", outcome)
        harness.check(any(line.startswith("error: The result could not be uploaded: Only http:// and https://")
                          for line in outcome.finish["lines"]), "the finish must tell why", outcome)


harness.main(test)
