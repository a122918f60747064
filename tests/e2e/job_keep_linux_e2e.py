"""--keep leaves the job folder with everything but input.zip; the next start removes it."""

import os

import harness
import job_support


def test(ctx):
    project = os.path.join(ctx.source_dir, "examples", "hello")
    with harness.TempHome(ctx) as home:
        outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"], ["--keep"])
        harness.check(outcome.run.returncode == 0, "exit code 0 expected", outcome)
        name = outcome.job_id[:8]
        harness.check(job_support.job_folders(home) == [name], "the job folder is not kept", outcome)
        folder = os.path.join(home.work_dir, name)
        harness.check(sorted(os.listdir(folder)) == [".relay-job", "build", "build.log", "result.json", "result.zip"],
                      "kept folder holds %r" % sorted(os.listdir(folder)), outcome)
        area = os.path.join(folder, "build")
        harness.check(sorted(os.listdir(area)) == ["dcu", "out", "src", "tmp"],
                      "the build's area holds %r" % sorted(os.listdir(area)), outcome)
        harness.check(os.path.isfile(os.path.join(area, "src", "Hello.dpr")), "src is not kept", outcome)
        with open(os.path.join(folder, "result.zip"), "rb") as f:
            harness.check(f.read() == outcome.result_zip, "the kept result.zip is not the uploaded one")

        # An unrelated folder and file in the jobs folder stay; the leftover job goes.
        os.makedirs(os.path.join(home.work_dir, "mine"))
        with open(os.path.join(home.work_dir, "0a1b2c3d"), "w") as f:
            f.write("a file, not a job folder")
        with harness.DevService(ctx, home, "--fault", "hello:401:always") as svc:
            run = harness.run_connector(ctx, home, ["run", "--server", svc.url, "--once"],
                                        env={"BRIMTALLOW_RELAY_TOKEN": harness.TOKEN})
        harness.check(run.returncode == 2, "exit code 2 expected after the refused hello", run)
        harness.check(job_support.job_folders(home) == ["mine"],
                      "the next start did not remove the kept job: %r" % job_support.job_folders(home), run)
        harness.check(os.path.isfile(os.path.join(home.work_dir, "0a1b2c3d")), "the file must stay", run)


harness.main(test)
