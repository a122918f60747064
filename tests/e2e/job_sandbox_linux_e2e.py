"""Builds in the sandbox with the real Free Pascal: a project builds under the default settings
and on a kernel without Landlock, and on a machine without user namespaces no build runs and
the finish says why."""

import harness
import job_support

HELLO = {"Hello.dpr": "program Hello;\n\nuses\n  SysUtils;\n\nbegin\n  Writeln(IntToStr(6 * 7));\nend.\n"}

REFUSAL = ("error: Builds cannot be confined on this machine: user namespaces are not allowed. "
           "Switch confinement off with --no-confine (confine_builds=0) to build without it.")


def test(ctx):
    with harness.TempHome(ctx) as home:
        project = job_support.write_project(home, "hello", HELLO)
        for missing in ("", "landlock"):
            outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"],
                                          env={"RELAY_TEST_MISSING": missing})
            harness.check(outcome.finish is not None and outcome.finish["exit_code"] == 0,
                          "the build failed (taken away: %r)" % missing, outcome)
            harness.check("output/Hello" in outcome.zip_names(), "the program is not returned", outcome)

        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"],
                                      env={"RELAY_TEST_MISSING": "user-namespaces"})
        harness.check(outcome.finish is not None, "no finish", outcome)
        harness.check(outcome.finish["lines"] == [REFUSAL], "the finish does not carry the refusal", outcome)
        harness.check(outcome.finish["exit_code"] != 0 and outcome.finish["error_count"] == 1,
                      "the refusal is not counted", outcome)
        log = outcome.zip_member("build.log").decode("utf-8")
        harness.check("Compiling" not in log, "the compiler ran:\n" + log)
        warnings = [t for t in outcome.log_texts() if t.startswith("Warning: every build will be refused.")]
        harness.check(len(warnings) == 1 and "(fix: " not in warnings[0] and "To confine builds here: " in warnings[0],
                      "the run does not say it once at start", outcome)


harness.main(test)
