"""A zip with an entry that climbs out of the folder is refused before anything is extracted."""

import os

import harness
import job_support

PROGRAM = b"program Hello; begin end.\n"


def test(ctx):
    with harness.TempHome(ctx) as home:
        zip_path = job_support.write_zip(home, "slip.zip", [("Hello.dpr", PROGRAM),
                                                            ("../evil.pas", b"unit evil; end.\n"),
                                                            ("../../evil2.pas", b"unit evil2; end.\n")])
        script = job_support.write_script(home, {"jobs": [{"zip": zip_path, "project_file": "Hello.dpr",
                                                           "platform": "Linux64"}]})
        outcome = job_support.run_job(ctx, home, ["--script", script], ["--keep"])
        line = 'error: Zip entry "../evil.pas" has a path segment that is not allowed.'
        harness.check(outcome.finish["lines"] == [line], "finish lines", outcome)
        harness.check(outcome.zip_names() == ["build.log", "result.json"], "result.zip entries", outcome)
        harness.check(outcome.zip_member("build.log") == (line + "\r\n").encode(), "build.log", outcome)
        job_support.check_result_json(outcome, exit_code=1, error_count=1, compiler="")
        job_support.check_summary_line(outcome, "failed", 1, 0)
        # Kept job folder: nothing was extracted, inside it or beside it.
        folder = os.path.join(home.work_dir, outcome.job_id[:8])
        harness.check(os.listdir(os.path.join(folder, "build", "src")) == [], "something was extracted", outcome)
        for root, _dirs, files in os.walk(home.path):
            harness.check("evil.pas" not in files and "evil2.pas" not in files,
                          "an entry was written to %s" % root, outcome)


harness.main(test)
