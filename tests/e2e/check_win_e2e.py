#!/usr/bin/env python3
"""Check mode under Wine with a fake Delphi installation registered where Delphi registers."""
import argparse
import os
import subprocess
import sys
import tempfile
import uuid

BDS_KEY = r"HKCU\Software\Embarcadero\BDS"
VENDOR_KEY = r"HKCU\Software\Embarcadero"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def reg(emulator, *args):
    return subprocess.run([emulator, "reg"] + list(args), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode


def remove_if_empty(emulator, key, existed):
    """Removes a key this test created, unless another run has put sub-keys in it since."""
    if existed:
        return
    listing = subprocess.run([emulator, "reg", "query", key], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=120).stdout.decode("utf-8", "replace")
    if (key.split("\\", 1)[1] + "\\").lower() not in listing.lower():
        reg(emulator, "delete", key, "/f")


def make_installation(root, version):
    """Studio/VERSION with the Win32 and Win64 compilers and an MSBuild.exe that rsvars.bat names."""
    install = os.path.join(root, "Studio", version)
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

    # Names of their own: other test runs may share the Wine prefix and register theirs at the
    # same time; --delphi with the folder's name keeps ours alone in the report.
    name = "BrimtallowRelayE2e-" + uuid.uuid4().hex[:12]
    key = BDS_KEY + "\\" + name
    bds_existed = reg(args.emulator, "query", BDS_KEY) == 0
    vendor_existed = reg(args.emulator, "query", VENDOR_KEY) == 0
    with tempfile.TemporaryDirectory() as root:
        install = make_installation(root, name)
        try:
            expect(reg(args.emulator, "add", key, "/v", "RootDir", "/t", "REG_SZ", "/d", wine_path(install) + "\\",
                       "/f") == 0, "registering the fake installation", "")

            code, out = run_check(args, root, ["--fpc", "off", "--delphi", name])
            lines = out.splitlines()
            expect(code == 3, "no token: exit code %d" % code, out)
            expect(lines[:4] == ["Compilers:", "  Delphi %s (RAD Studio %s, BDS %s): Win32, Win64" % (name, name, name),
                                 "    " + wine_path(install) + "\\", "Settings: " + wine_path(root) + "\\relay.ini"],
                   "the registered installation alone, its MSBuild.exe found through rsvars.bat", out)

            # A given rsvars.bat is the only place looked at: the registry is not read.
            missing = wine_path(os.path.join(root, "missing", "rsvars.bat"))
            code, out = run_check(args, root, ["--fpc", "off", "--rsvars", missing])
            expect(out.splitlines()[:3] == ["Compilers:", "  No compiler found.",
                                            "  Note: rsvars.bat not found: " + missing], "--rsvars alone", out)
        finally:
            reg(args.emulator, "delete", key, "/f")
            remove_if_empty(args.emulator, BDS_KEY, bds_existed)
            remove_if_empty(args.emulator, VENDOR_KEY, vendor_existed)
    expect(reg(args.emulator, "query", key) != 0, "the test key is removed", "")
    print("check mode shows the registered installation")
    return 0


if __name__ == "__main__":
    sys.exit(main())
