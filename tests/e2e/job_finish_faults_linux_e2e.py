"""A finish answered 404 is tried once; one answered 503 three times."""

import os

import harness
import job_support


def finish_failures(outcome):
    return [t for t in outcome.log_texts() if t.startswith("  finish failed: ")]


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "finish:404:always"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        harness.check(len(outcome.finish_requests) == 1, "a 4xx finish must not be retried", outcome)
        failures = finish_failures(outcome)
        harness.check(len(failures) == 1 and failures[0].startswith("  finish failed: 404 "),
                      "one finish-failed line with the service's error expected", outcome)

    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "finish:503:always"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        harness.check(len(outcome.finish_requests) == 3, "a 503 finish is tried three times", outcome)
        harness.check(len(finish_failures(outcome)) == 3, "three finish-failed lines expected", outcome)
        harness.check(all(r["body"] == outcome.finish for r in outcome.finish_requests),
                      "every attempt sends the same body", outcome)

    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "finish:503:2"])
        harness.check(len(outcome.finish_requests) == 3, "the third attempt is the one that works", outcome)
        job_support.check_summary_line(outcome, "succeeded", 0, 0)


harness.main(test)
