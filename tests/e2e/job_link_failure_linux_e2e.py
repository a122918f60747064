"""A failed link leaves Free Pascal's link script in the output folder, with the job
folder's path and the machine's library folders in it; it never reaches result.zip."""

import os

import harness
import job_support

PROJECT = {"P.dpr": "program P;\nprocedure Foo; cdecl; external name 'no_such_symbol_anywhere';\nbegin\n  Foo;\nend.\n"}


def test(ctx):
    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "p", PROJECT)
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"], ["--keep"])
        out = os.path.join(home.work_dir, outcome.job_id[:8], "build", "out")
        left = [n for n in os.listdir(out) if n.startswith("link") and n.endswith(".res")]
        harness.check(left, "the failed link must leave its script (fpc's behaviour this test relies on)",
                      sorted(os.listdir(out)))
        with open(os.path.join(out, left[0]), encoding="utf-8", errors="replace") as f:
            harness.check(home.work_dir in f.read(), "the script names the job folder")
        harness.check(outcome.finish["exit_code"] != 0, "the link failed", outcome)
        names = outcome.zip_names()
        harness.check(not [n for n in names if n.startswith("output/link") or n.startswith("output/ppas")],
                      "the link script must not be returned: %r" % names, outcome)


harness.main(test)
