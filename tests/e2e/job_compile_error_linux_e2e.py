"""A project that does not compile: its error lines come back relative to the project."""

import harness
import job_support

BROKEN = {
    "Broken.dpr": "program Broken;\n\nuses\n  Util;\n\nbegin\n  Writeln(Answer);\nend.\n",
    "lib/Util.pas": ("unit Util;\n\ninterface\n\nfunction Answer: Integer;\n\nimplementation\n\n"
                     "function Answer: Integer;\nbegin\n  Result := Undefined;\nend;\n\nend.\n"),
}


def test(ctx):
    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "broken", BROKEN)
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        finish = outcome.finish
        lines = finish["lines"]
        harness.check('Util.pas(11,13) Error: Identifier not found "Undefined"' in lines,
                      "the compiler's error line is missing", outcome)
        harness.check(finish["exit_code"] == 1 and finish["error_count"] == len(lines) and len(lines) >= 2,
                      "counts do not match the lines", outcome)
        harness.check(all(line.startswith(("Util.pas", "Fatal:", "Error:")) for line in lines),
                      "unexpected lines", outcome)
        job_support.check_summary_line(outcome, "failed", finish["error_count"], 0)
        job_support.check_result_json(outcome, exit_code=1, error_count=finish["error_count"], compiler="fpc")
        harness.check(outcome.zip_names() == ["build.log", "result.json"], "no output expected", outcome)
        log = outcome.zip_member("build.log").decode("utf-8")
        harness.check("Compiling Broken.dpr" in log, "the project's own path is not hidden:\n" + log)
        job_support.check_no_local_paths(outcome, log + "\n".join(lines))


harness.main(test)
