"""A job whose download or compiler output does not fit the disk is still reported: what it
wrote is freed first, and its finish goes out. Needs root for a small tmpfs as the disk."""

import os
import random
import subprocess
import sys
import zipfile

import harness
import job_support

DISK = "2m"


def mount_small_disk(folder):
    os.makedirs(folder, exist_ok=True)
    if os.geteuid() != 0:
        return False
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + DISK, "tmpfs", folder],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def incompressible(size):
    return random.Random(7).randbytes(size)


def check_reported(outcome, words):
    harness.check(outcome.finish is not None, "the job must be reported", outcome)
    harness.check(outcome.finish["exit_code"] == 1, "a job that did not fit failed", outcome)
    harness.check(any(words in line for line in outcome.finish["lines"]),
                  "the finish must say why (%s)" % words, outcome)
    harness.check("upload" in outcome.endpoints(), "build.log still goes back", outcome)


def test(ctx):
    with harness.TempHome(ctx) as home:
        if not mount_small_disk(home.work_dir):
            print("SKIPPED: a small tmpfs cannot be mounted here (needs root)")
            sys.exit(0)
        try:
            big = os.path.join(home.path, "big.zip")
            with zipfile.ZipFile(big, "w", zipfile.ZIP_STORED) as z:
                z.writestr("P.dpr", "program P; begin end.\n")
                z.writestr("data.bin", incompressible(3 * 1024 * 1024))
            outcome = job_support.run_job(ctx, home, ["--zip", big, "--platform", "Linux64"])
            check_reported(outcome, "No space left on device")

            fpc = job_support.fake_fpc(ctx, home)
            project = job_support.write_project(home, "huge", {
                "P.dpr": "program P; begin end.\n{fake output 3000000}\n"})
            outcome = job_support.run_job(ctx, home, ["--project", project, "--platform", "Linux64"],
                                          ["--fpc", fpc])
            check_reported(outcome, "No space left on device")
            harness.check(job_support.job_folders(home) == [], "nothing of the jobs is left",
                          job_support.job_folders(home))
        finally:
            subprocess.run(["umount", home.work_dir])


harness.main(test)
