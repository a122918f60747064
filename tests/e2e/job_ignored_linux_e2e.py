"""Jobs that are not compile jobs, or whose id gives no plain folder name, are ignored:
nothing is sent back and no folder is touched."""

import os

import harness
import job_support

CASES = [
    ({"job": {"kind": "lint"}}, "lint"),
    ({"job": {"request": None}}, "compile"),
    ({"id": ""}, "compile"),
    ({"id": "..\\x0000000"}, "compile"),
    ({"id": "../x00000"}, "compile"),
    ({"id": "a/b"}, "compile"),
    ({"id": ".."}, "compile"),
    ({"id": "c:x"}, "compile"),
    ({"id": "..."}, "compile"),
    ({"job": {"kind": 7}}, ""),
]


def own_entries(home):
    """The home's entries, without the service's and the run's temporary folders."""
    return [n for n in sorted(os.listdir(home.path)) if not n.startswith("devservice-") and n != "tmp"]


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    for fields, kind in CASES:
        with harness.TempHome(ctx) as home:
            job = dict(fields, project=project, platform="Linux64")
            if "id" in fields and fields["id"] == "":
                job["job"] = {"id": ""}
                del job["id"]
            script = job_support.write_script(home, {"jobs": [job]})
            before = own_entries(home)
            outcome = job_support.run_job(ctx, home, ["--script", script])
            harness.check(outcome.run.returncode == 0, "exit code 0 expected for %r" % fields, outcome)
            harness.check('Ignoring a job of kind "%s".' % kind in outcome.log_texts(),
                          "no ignore line for %r" % fields, outcome)
            harness.check(outcome.endpoints() == ["hello", "poll"], "the service was called for %r" % fields,
                          outcome)
            harness.check(job_support.job_folders(home) == [], "a job folder was made for %r" % fields, outcome)
            after = own_entries(home)
            harness.check(after == before, "the home changed for %r: %r" % (fields, after), outcome)


harness.main(test)
