#!/usr/bin/env python3
"""Check mode under Wine with a fake Delphi installation registered where Delphi registers."""
import argparse
import os
import subprocess
import sys
import tempfile

BDS_KEY = r"HKCU\Software\Embarcadero\BDS"
VENDOR_KEY = r"HKCU\Software\Embarcadero"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def reg(emulator, *args):
    return subprocess.run([emulator, "reg"] + list(args), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode


def make_installation(root):
    """Studio/23.0 with the Win32 and Win64 compilers and an MSBuild.exe that rsvars.bat names."""
    install = os.path.join(root, "Studio", "23.0")
    os.makedirs(os.path.join(install, "bin"))
    framework = os.path.join(root, "Framework")
    os.makedirs(framework)
    for name in ("dcc32.exe", "dcc64.exe"):
        with open(os.path.join(install, "bin", name), "wb") as f:
            f.write(b"MZ")
    with open(os.path.join(framework, "MSBuild.exe"), "wb") as f:
        f.write(b"MZ")
    with open(os.path.join(install, "bin", "rsvars.bat"), "wb") as f:
        f.write(b"@SET BDSINCLUDE=%BDS%\\include\r\n@SET FrameworkDir=" + wine_path(framework).encode() + b"\r\n")
    return install


def run_check(args, root, extra):
    command = [args.emulator, os.path.abspath(args.exe), "--config", wine_path(os.path.join(root, "relay.ini")),
               "check"] + extra
    env = dict(os.environ)
    env.pop("BRIMTALLOW_RELAY_TOKEN", None)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=root, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def expect(condition, message, output):
    if not condition:
        print("FAILED: " + message)
        print("--- output ---")
        print(output)
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="wine")
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--binary-dir", default="")
    args = parser.parse_args()
    args.emulator = args.emulator or "wine"

    key = BDS_KEY + "\\BrimtallowRelayE2e-%d" % os.getpid()
    vendor_existed = reg(args.emulator, "query", VENDOR_KEY) == 0
    with tempfile.TemporaryDirectory() as root:
        install = make_installation(root)
        try:
            expect(reg(args.emulator, "add", key, "/v", "RootDir", "/t", "REG_SZ", "/d", wine_path(install) + "\\",
                       "/f") == 0, "registering the fake installation", "")

            code, out = run_check(args, root, ["--fpc", "off"])
            lines = out.splitlines()
            expect(code == 0, "exit code %d" % code, out)
            expect(lines[:3] == ["Compilers:", "  Delphi 12 (RAD Studio 12 Athens, BDS 23.0): Win32, Win64",
                                 "    " + wine_path(install) + "\\"], "the registered installation", out)
            expect("Note:" not in out, "no notes: MSBuild.exe was found through rsvars.bat", out)

            code, out = run_check(args, root, ["--fpc", "off", "--delphi", "22.0"])
            expect(out.splitlines()[:2] == ["Compilers:", "  No compiler found."], "--delphi 22.0 keeps nothing", out)
        finally:
            reg(args.emulator, "delete", key, "/f")
            if not vendor_existed:
                reg(args.emulator, "delete", VENDOR_KEY, "/f")
    expect(reg(args.emulator, "query", key) != 0, "the test key is removed", "")
    print("check mode shows the registered installation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
