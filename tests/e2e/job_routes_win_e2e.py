"""The three ways to build on Windows, under Wine, with fake compilers: MSBuild, a Delphi
command-line compiler and Free Pascal each build one job end to end."""

import os
import re
import shutil
import time

import harness
import job_support

PROGRAM = ("program P;\nbegin\nend.\n"
           "{fake print $DIRP.dpr(2) Warning: W1000 Symbol 'x' is deprecated}\n")
BROKEN = ("program P;\nbegin\nend.\n"
          "{fake print $DIRUnit1.pas(12) Error: E2003 Undeclared identifier: 'x'}\n"
          "{fake exit 1}\n")
# MSBuild is given the .dproj, so the fake reads its commands from there.
DPROJ = ("<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
         "<!-- {fake print $DIRP.dpr(2) Warning: W1000 Symbol 'x' is deprecated [$DIRP.dproj]} -->\n</Project>\n")


def fake_install(ctx, home, fake):
    """A Delphi 12 installation of fake tools, found through its rsvars.bat."""
    root = os.path.join(home.path, "Studio", "23.0")
    os.makedirs(os.path.join(root, "bin"))
    os.makedirs(os.path.join(home.path, "Framework"))
    for exe in ("dcc32.exe", "dcc64.exe"):
        shutil.copy(fake, os.path.join(root, "bin", exe))
    shutil.copy(fake, os.path.join(home.path, "Framework", "MSBuild.exe"))
    rsvars = os.path.join(root, "bin", "rsvars.bat")
    with open(rsvars, "w", newline="\r\n") as f:
        f.write("@SET BDS=%s\n" % ctx.native(root))
        f.write("@SET FrameworkDir=%s\n" % ctx.native(os.path.join(home.path, "Framework")))
    return rsvars


def recorded_args(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line[4:].rstrip("\r\n") for line in f if line.startswith("arg=")]


def run(ctx, home, files, platform, connector_args, record, env=None, **job):
    if os.path.exists(record):
        os.remove(record)
    project = job_support.write_project(home, "project-%s-%d" % (platform, len(os.listdir(home.path))), files)
    script = job_support.write_script(home, {"jobs": [dict(job, project=project, platform=platform,
                                                            config="Debug", project_file="P.dpr")]})
    extra = {"FAKE_COMPILER_RECORD": ctx.native(record)}
    extra.update(env or {})
    return job_support.run_job(ctx, home, ["--script", script], connector_args, env=extra, timeout=300)


def test(ctx):
    fake = os.path.join(ctx.binary_dir, "tests", "fakes", "fake_compiler.exe")
    with harness.TempHome(ctx) as home:
        rsvars = fake_install(ctx, home, fake)
        fpc = os.path.join(home.path, "FPC", "fpc.exe")
        os.makedirs(os.path.dirname(fpc))
        shutil.copy(fake, fpc)
        record = os.path.join(home.path, "record.txt")
        delphi = ["--rsvars", ctx.native(rsvars), "--fpc", "off"]

        # MSBuild: a .dproj beside the named program.
        outcome = run(ctx, home, {"P.dpr": PROGRAM, "P.dproj": DPROJ}, "Win32", delphi, record)
        args = recorded_args(record)
        harness.check(args[:2] and args[0].endswith("\\src\\P.dproj") and args[1] == "/t:Build",
                      "MSBuild was not given the .dproj: %r" % args, outcome)
        harness.check(outcome.zip_names() == ["build.log", "result.json", "output/P.exe"], "MSBuild result", outcome)
        job_support.check_result_json(outcome, exit_code=0, compiler="delphi", compiler_version="12", warning_count=1)
        harness.check(outcome.finish["lines"] == ["P.dpr(2) Warning: W1000 Symbol 'x' is deprecated"],
                      "the warning is not reported relative to the project", outcome)

        # The Delphi command-line compiler: a program alone, for Win64.
        outcome = run(ctx, home, {"P.dpr": PROGRAM}, "Win64", delphi, record)
        args = recorded_args(record)
        harness.check(args[:2] == ["-B", "-Q"] and args[-1].endswith("\\src\\P.dpr"), "dcc64 arguments %r" % args,
                      outcome)
        harness.check(outcome.zip_names() == ["build.log", "result.json", "output/P.exe"], "dcc result", outcome)
        job_support.check_summary_line(outcome, "succeeded", 0, 1)

        # A compile error through the Delphi compiler: its line comes back without the job folder.
        outcome = run(ctx, home, {"P.dpr": BROKEN}, "Win32", delphi, record)
        harness.check(outcome.finish["lines"] == ["Unit1.pas(12) Error: E2003 Undeclared identifier: 'x'"],
                      "the error line", outcome)
        job_support.check_result_json(outcome, exit_code=1, error_count=1, compiler="delphi")
        job_support.check_no_local_paths(outcome, outcome.zip_member("build.log").decode("utf-8", "replace"))

        # A build over its time limit (0 minutes: the least, 5 s) is stopped with the child it
        # started, which would otherwise write its mark 8 s after it began.
        pid_file = os.path.join(home.path, "child.pid")
        slow = "program P;\nbegin\nend.\n{fake child 8000}\n{fake sleep 600000}\n"
        outcome = run(ctx, home, {"P.dpr": slow}, "Win32", delphi, record,
                      env={"FAKE_COMPILER_PIDFILE": ctx.native(pid_file)}, start_timeout_minutes=0)
        lines = outcome.finish["lines"]
        harness.check(len(lines) == 1 and re.fullmatch(
            r"error: The build was stopped after [5-9] seconds \(the relay's time limit\)\.", lines[0]),
            "the time-limit line is missing", outcome)
        job_support.check_result_json(outcome, exit_code=-1, error_count=1, timed_out=True)
        harness.check(os.path.exists(pid_file), "the child did not start", outcome)
        time.sleep(max(0.0, os.path.getmtime(pid_file) + 12 - time.time()))
        harness.check(not os.path.exists(pid_file + ".survived"), "the compiler's child outlived the build",
                      outcome)

        # Free Pascal for Win64 when no Delphi is there.
        outcome = run(ctx, home, {"P.dpr": PROGRAM}, "Win64", ["--delphi", "off", "--fpc", ctx.native(fpc)], record)
        args = recorded_args(record)
        harness.check(args[:2] == ["-Mdelphi", "-B"], "fpc arguments %r" % args, outcome)
        harness.check(outcome.zip_names() == ["build.log", "result.json", "output/P.exe"], "fpc result", outcome)
        job_support.check_result_json(outcome, exit_code=0, compiler="fpc", compiler_version="3.2.2")
        harness.check(job_support.job_folders(home) == [], "a job folder was left behind", outcome)


harness.main(test)
