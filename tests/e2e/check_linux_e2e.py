#!/usr/bin/env python3
"""Check mode against the real Free Pascal compiler of the machine (Linux build)."""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile

FPC = "/usr/bin/fpc"


def run_check(exe, extra, home, cwd, tmpdir, missing=None):
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "TMPDIR": tmpdir,
        "LANG": "C.UTF-8",
    }
    if missing:
        env["RELAY_TEST_MISSING"] = missing
    config = os.path.join(home, "relay.ini")
    proc = subprocess.run([exe, "check", "--config", config] + extra, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


def expect(condition, message, output):
    if not condition:
        print("FAILED: " + message)
        print("--- output ---")
        print(output)
        sys.exit(1)


def landlock_abi():
    """The kernel's Landlock ABI, asked directly (landlock_create_ruleset with the version flag)."""
    libc = ctypes.CDLL(None, use_errno=True)
    abi = libc.syscall(444, None, 0, 1)
    return abi if abi > 0 else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--binary-dir", default="")
    args = parser.parse_args()

    if not os.path.isfile(FPC):
        print("FAILED: %s is missing; scripts/install-deps installs Debian's fpc" % FPC)
        return 1
    version = subprocess.run([FPC, "-iV"], stdout=subprocess.PIPE, check=True).stdout.decode().strip()

    with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as cwd, \
            tempfile.TemporaryDirectory() as tmpdir:
        exe = os.path.abspath(args.exe)
        code, out, err = run_check(exe, ["--delphi", "off"], home, cwd, tmpdir)
        lines = out.splitlines()
        expect(code == 3, "no token: exit code %d" % code, out + err)
        expect(err == "", "nothing goes to standard error", err)
        expect(lines[:1] == ["Compilers:"], "the report starts with the compilers", out)
        expected = "  Free Pascal %s: Linux64 (Delphi mode)  %s" % (version, FPC)
        expect(expected in lines, "the line %r" % expected, out)
        expect("Note:" not in out, "no notes", out)
        expect("  machine token       not set (run \"BrimtallowRelay setup\")" in lines, "no token", out)
        expect(os.listdir(tmpdir) == [], "the query file is removed", out)
        # The confinement line follows the scan line: the sandbox, then the kernel's own Landlock ABI.
        scan = [i for i, line in enumerate(lines) if line.startswith("  scan sources        ")]
        expect(len(scan) == 1 and lines[scan[0] + 1].startswith("  confine builds      "), "the confine line", out)
        abi = landlock_abi()
        wanted = "namespaces, private root, system-call filter, limits; " + (
            ("Landlock %d: files" % abi) if abi > 0 else "no Landlock (this kernel has none;")
        expect(lines[scan[0] + 1][22:].startswith(wanted), "confine line begins %r" % wanted, out)
        expect("  max build minutes   60" in lines, "the time cap", out)
        expect("  build memory limit  4 GiB per process" in lines, "the memory limit", out)
        # A machine without user namespaces: check names the missing part and the fix.
        code, out, err = run_check(exe, ["--delphi", "off"], home, cwd, tmpdir, missing="user-namespaces")
        refused = [line for line in out.splitlines() if line.startswith("  confine builds      refused: ")]
        expect(len(refused) == 1 and "user namespaces are not allowed" in refused[0] and "(fix: " in refused[0],
               "the missing part and its fix", out)
        # What would refuse every build: check says it and exits 3, the run stops at its start.
        with open(os.path.join(home, "relay.ini"), "w", encoding="utf-8") as f:
            f.write("[safety]\nallow_read=/nonexistent-units\n")
        refusal = ("The allow_read folder /nonexistent-units does not exist. "
                   "Create it or remove it from allow_read (section safety).")
        code, out, err = run_check(exe, ["--delphi", "off"], home, cwd, tmpdir)
        expect(code == 3 and "  every build refused " + refusal in out.splitlines(), "the refusal in check", out)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "TMPDIR": tmpdir, "LANG": "C.UTF-8",
               "XDG_CACHE_HOME": os.path.join(home, "cache"),
               "BRIMTALLOW_RELAY_TOKEN": "brt_m_0123456789abcdefghijklmnopqrstuv"}
        proc = subprocess.run([exe, "run", "--config", os.path.join(home, "relay.ini"), "--delphi", "off", "--once"],
                              cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        run_out = proc.stdout.decode("utf-8")
        expect(proc.returncode == 3 and ("Error: " + refusal) in run_out, "the run stops at its start", run_out)
        os.remove(os.path.join(home, "relay.ini"))
        # Without Landlock the sandbox stands, and check says so.
        code, out, err = run_check(exe, ["--delphi", "off"], home, cwd, tmpdir, missing="landlock")
        expect("no Landlock (this kernel has none; the private root holds without it)" in out,
               "builds without Landlock", out)
        code, out, err = run_check(exe, ["--delphi", "off", "--no-confine"], home, cwd, tmpdir)
        expect("  confine builds      no (switched off; builds can read and write every file this user can)"
               in out.splitlines(), "--no-confine is shown", out)

        code, out, err = run_check(exe, ["--delphi", "off", "--fpc", "off"], home, cwd, tmpdir)
        lines = out.splitlines()
        expect(code == 3, "no token: exit code %d" % code, out + err)
        expect(lines[:2] == ["Compilers:", "  No compiler found."], "nothing found with both off", out)
        expect(lines[2].startswith("Settings: "), "the settings follow", out)

    print("check mode shows " + expected.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
