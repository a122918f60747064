"""A finish answered 404 is final; an outage longer than the old retries is outlasted."""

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
        harness.check(len(outcome.finish_requests) == 1, "a 404 finish is final", outcome)
        failures = finish_failures(outcome)
        harness.check(len(failures) == 1 and failures[0].startswith("  finish failed: 404 "),
                      "one finish-failed line with the service's error expected", outcome)
        harness.check(not [n for n in os.listdir(home.work_dir) if n.startswith("finish-")],
                      "a final answer leaves no kept report", outcome)

    # Three dropped attempts span 2 + 4 + 8 seconds of outage; the fourth gets through.
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64",
                                                  "--fault", "finish:drop:3"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        harness.check(len(outcome.finish_requests) == 4, "the fourth attempt is the one that works", outcome)
        harness.check(all(r["body"] == outcome.finish for r in outcome.finish_requests),
                      "every attempt sends the same body", outcome)
        job_support.check_summary_line(outcome, "succeeded", 0, 0)
        harness.check(not [n for n in os.listdir(home.work_dir) if n.startswith("finish-")],
                      "a delivered report is no longer kept", outcome)


harness.main(test)
