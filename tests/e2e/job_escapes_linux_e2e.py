"""Jobs that try to reach outside their folder through the compiler's own side doors are refused
before any compiler runs, each with its own line."""

import harness
import job_support

PROGRAM = "program Hello; begin end.\n"
EVENTS = 'Switch on "Allow build events" for this relay to allow it.'
OUTSIDE = "which is outside the project. A job may only use the files in its zip."

# (what it tries, zip entries, request members, the refusal line)
ATTACKS = [
    ("a Free Pascal configuration file in the tree",
     {"Hello.dpr": PROGRAM, "fpc.cfg": "-FD/tmp\n-Fe/tmp/escaped.txt\n"}, {},
     "error: fpc.cfg is a compiler configuration file, which jobs may not carry."),
    ("a Delphi configuration file named after the project",
     {"Hello.dpr": PROGRAM, "Hello.cfg": "-E/tmp\n"}, {},
     "error: Hello.cfg is a compiler configuration file, which jobs may not carry."),
    ("a deployment project that sets BDS",
     {"Hello.dpr": PROGRAM,
      "Hello.deployproj": "<Project><PropertyGroup><BDS>/tmp/x</BDS></PropertyGroup></Project>\n"}, {},
     "error: Hello.deployproj sets BDS, which steers what MSBuild imports or runs. " + EVENTS),
    ("a project file that reads the registry",
     {"Hello.dpr": PROGRAM,
      "Hello.dproj": "<Project><PropertyGroup><X>$(Registry:HKEY_CURRENT_USER\\Software\\X@Y)</X>"
                     "</PropertyGroup></Project>\n"}, {},
     "error: Hello.dproj reads the registry through an MSBuild property, which jobs may not do. " + EVENTS),
    ("a uses clause naming an outside file",
     {"Hello.dpr": "program Hello; uses X in '../x.pas'; begin end.\n"}, {},
     "error: The uses clause of Hello.dpr refers to \"../x.pas\", " + OUTSIDE),
    ("an include of a text file that includes an outside file",
     {"Hello.dpr": "program Hello; {$I data.txt} begin end.\n", "data.txt": "{$I ../x.inc}\n"}, {},
     "error: {$I} in data.txt refers to \"../x.inc\", " + OUTSIDE),
    ("a macro that holds an include",
     {"Hello.dpr": "program Hello; {$MACRO ON} {$DEFINE P:={$I ../x.inc}} begin end.\n"}, {},
     "error: {$DEFINE} in Hello.dpr defines a macro that holds a compiler directive, which jobs may not do."),
    ("a compiled unit without its source",
     {"Hello.dpr": "program Hello; uses U; begin end.\n", "U.ppu": "PPU160"}, {},
     "error: U.ppu is a compiled unit; a job must send its sources."),
    ("a configuration that adds MSBuild properties",
     {"Hello.dpr": PROGRAM}, {"config": "Debug;BDS=x"},
     "error: The build configuration \"Debug;BDS=x\" has characters that are not allowed."),
]


def test(ctx):
    with harness.TempHome(ctx) as home:
        for number, (attack, files, request, line) in enumerate(ATTACKS):
            entries = [(name, text.encode()) for name, text in files.items()]
            zip_path = job_support.write_zip(home, "attack%d.zip" % number, entries)
            job = {"zip": zip_path, "project_file": "Hello.dpr", "platform": "Linux64", "config": "Debug"}
            job.update(request)
            script = job_support.write_script(home, {"jobs": [job]})
            outcome = job_support.run_job(ctx, home, ["--script", script])
            harness.check(outcome.finish is not None, "no finish for " + attack, outcome)
            harness.check(outcome.finish["lines"] == [line],
                          "%s: finish lines %r, not %r" % (attack, outcome.finish["lines"], [line]), outcome)
            # Nothing was compiled: no compiler named, no output, only the refusal in the log.
            harness.check(outcome.zip_names() == ["build.log", "result.json"],
                          "%s: result.zip entries %r" % (attack, outcome.zip_names()), outcome)
            harness.check(outcome.zip_member("build.log") == (line + "\r\n").encode(),
                          "%s: build.log" % attack, outcome)
            job_support.check_result_json(outcome, exit_code=1, error_count=1, compiler="")


harness.main(test)
