#!/usr/bin/env python3
"""Runs the real connector: usage text, option errors and the setup dialogue."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MACHINE_TOKEN = "brt_m_E2eToken-_0123456789abcdef"
REFUSAL = ("Error: That is not a machine token. Machine tokens start with brt_m_ "
           "(brt_a_ tokens are for AI tools).")


class Connector:
    """Starts the executable (through the emulator when there is one) with a private
    environment whose settings folders all point into one temporary folder."""

    def __init__(self, exe, emulator, root):
        self.exe = os.path.abspath(exe)
        self.emulator = emulator
        self.root = root
        self.windows = bool(emulator) or exe.lower().endswith(".exe")

    def native_path(self, path):
        # Wine shows the Unix file system as drive Z:.
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def config_root(self):
        return os.path.join(self.root, "roaming" if self.windows else "config")

    def settings_file(self):
        return os.path.join(self.config_root(), "BrimtallowRelay", "relay.ini")

    def settings_args(self):
        # Wine sets APPDATA from its own registry whatever the caller says, so on Windows the
        # settings file is named on the command line, ahead of everything else.
        return ["--config", self.native_path(self.settings_file())] if self.windows else []

    def environment(self, extra=None):
        env = dict(os.environ)
        env.pop("BRIMTALLOW_RELAY_TOKEN", None)
        if self.windows:
            env["APPDATA"] = self.native_path(self.config_root())
            env["LOCALAPPDATA"] = self.native_path(os.path.join(self.root, "local"))
        else:
            env["XDG_CONFIG_HOME"] = self.config_root()
            env["XDG_CACHE_HOME"] = os.path.join(self.root, "cache")
            env["HOME"] = os.path.join(self.root, "home")
        env.update(extra or {})
        return env

    def run(self, args, stdin_text="", env=None):
        command = ([self.emulator] if self.emulator else []) + [self.exe] + self.settings_args() + args
        done = subprocess.run(command, input=stdin_text.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment(env), cwd=self.root,
                              timeout=120)
        # Errors go to standard error; the checks read both, as a console shows them.
        out = (done.stdout + done.stderr).decode("utf-8", "replace").replace("\r\n", "\n")
        return done.returncode, out, done.stderr


def expected_usage(default_config, windows):
    # Logon tasks exist on Windows only, and so does the command that makes one.
    autostart = [
        "  BrimtallowRelay autostart on|off",
        "                            start hidden at each logon, with a log file (or no longer)",
    ] if windows else []
    return "\n".join([
        "Brimtallow Relay connector 1.0.0",
        "",
        "Usage:",
        "  BrimtallowRelay setup     save the machine token (and server) for this user",
        "  BrimtallowRelay check     show the compilers found and the settings",
        "  BrimtallowRelay verify    ask the service whether it accepts the machine token",
        "  BrimtallowRelay           connect and compile jobs until stopped",
    ] + autostart + [
        "",
        "Options:",
        "  --config FILE             settings file (default " + default_config + ")",
        "  --server URL              Brimtallow address (default https://brimtallow.example)",
        "  --work DIR                folder for job files",
        "  --delphi VER|off          use only this BDS version (e.g. 23.0), or no Delphi",
        "  --rsvars FILE             use this rsvars.bat",
        "  --fpc PATH|off            Free Pascal compiler to use, or none",
        "  --allow-build-events      let .dproj build events run (the relay must allow them too)",
        "  --no-scan                 skip the source scan for paths outside the project (not advised)",
        "  --no-confine              let builds read and write outside their folder (not advised)",
        "  --keep                    keep job folders after each job",
        "  --once                    exit after one job",
        "  --log FILE                also write the log to FILE (kept below 10 MB, one old file)",
        "  --version                 show the version and exit",
        "",
        "The machine token can also come from the BRIMTALLOW_RELAY_TOKEN environment variable.",
        "",
    ])


class Checks:
    def __init__(self):
        self.failures = 0

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures += 1
            print("FAIL %s\n  expected: %r\n  actual:   %r" % (what, expected, actual))
        else:
            print("ok   %s" % what)

    def true(self, what, condition, detail=""):
        if not condition:
            self.failures += 1
            print("FAIL %s %s" % (what, detail))
        else:
            print("ok   %s" % what)


def read_ini(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--binary-dir", default="")
    opts = parser.parse_args()

    root = tempfile.mkdtemp(prefix="relay-cli-e2e-")
    try:
        relay = Connector(opts.exe, opts.emulator, root)
        checks = Checks()
        settings_file = relay.native_path(relay.settings_file())

        code, out, err = relay.run(["--help"])
        checks.equal("--help exit code", code, 0)
        default_config = settings_file
        if relay.windows:
            # The default lies in the Wine user's own AppData: check its shape, then the rest.
            shown = out.split("settings file (default ", 1)[-1].split(")\n", 1)[0]
            checks.true("--help default settings file", re.match(r"^[A-Za-z]:\\.*\\BrimtallowRelay\\relay\.ini$", shown),
                        repr(shown))
            default_config = shown
        usage = expected_usage(default_config, relay.windows)
        checks.equal("--help usage text", out, usage)
        checks.equal("--help writes nothing to standard error", err, b"")

        for args in (["--version"], ["check", "--version"], ["--version", "--no-such-option"]):
            code, out, err = relay.run(args)
            checks.equal("%s exit code" % " ".join(args), code, 0)
            checks.equal("%s prints the version alone" % " ".join(args), out, "Brimtallow Relay connector 1.0.0\n")
            checks.equal("%s writes nothing to standard error" % " ".join(args), err, b"")
        checks.true("--version saves nothing", not os.path.exists(relay.settings_file()))

        code, out, _ = relay.run(["--help", "check"])
        checks.equal("--help check exit code", code, 0)
        checks.equal("--help check prints only the usage", out, usage)

        missing_log = relay.native_path(os.path.join(root, "no-such-folder", "relay.log"))
        code, out, _ = relay.run(["run", "--once", "--fpc", "off", "--delphi", "off", "--log", missing_log])
        checks.equal("unopenable log file exit code", code, 3)
        checks.true("unopenable log file line",
                    re.match(r"^Error: Cannot open the log file %s: .+\n$" % re.escape(missing_log), out), repr(out))

        code, out, err = relay.run(["--server"])
        checks.equal("--server without value exit code", code, 3)
        checks.equal("--server without value line", out, "Error: --server needs a value\n")
        checks.equal("the error line goes to standard error", err.decode("utf-8", "replace").replace("\r\n", "\n"),
                     "Error: --server needs a value\n")

        code, out, _ = relay.run(["--Server", "x"])
        checks.equal("unknown option exit code", code, 3)
        checks.equal("unknown option line", out, 'Error: Unknown option "--Server". Run with --help.\n')

        code, out, _ = relay.run(["setup"], "brt_a_AiToolToken\n")
        checks.equal("AI-tool token refused exit code", code, 3)
        checks.true("AI-tool token refused message", out.endswith(REFUSAL + "\n"), repr(out))
        checks.true("refused setup saves nothing", not os.path.exists(relay.settings_file()))

        code, out, _ = relay.run(["setup"], "")
        checks.equal("setup at end of input exit code", code, 3)
        checks.true("setup at end of input is refused", out.endswith(REFUSAL + "\n"), repr(out))

        code, out, _ = relay.run(["setup"], "brt_m_E2e Token\n\n")
        checks.equal("token with a blank exit code", code, 3)
        checks.true("token with a blank is refused",
                    out.endswith("Error: That is not a whole machine token: after brt_m_ come only letters, "
                                 "digits, - and _. Copy it again from the relay's page.\n"), repr(out))
        checks.true("refused token shape saves nothing", not os.path.exists(relay.settings_file()))

        # An address with a password is refused at setup and at start, and never shown; another
        # scheme is refused at start at once instead of being tried again and again.
        user_info = "Error: The server address must not hold a user name or password.\n"
        code, out, _ = relay.run(["setup"], MACHINE_TOKEN + "\nhttp://relay:secret@127.0.0.1:9\n")
        checks.equal("address with a password at setup exit code", code, 3)
        checks.true("address with a password at setup line", out.endswith(user_info), repr(out))
        checks.true("address with a password at setup is never shown", "secret" not in out, repr(out))
        checks.true("address with a password saves nothing", not os.path.exists(relay.settings_file()))
        token_env = {"BRIMTALLOW_RELAY_TOKEN": MACHINE_TOKEN}
        for server, line in (("http://relay:secret@127.0.0.1:9", user_info),
                             ("ftp://nowhere", "Error: The server address must start with http:// or https://.\n")):
            code, out, _ = relay.run(["run", "--fpc", "off", "--delphi", "off", "--server", server], env=token_env)
            checks.equal("run with %s exit code" % server, code, 3)
            checks.equal("run with %s prints one line" % server, out, line)

        code, out, _ = relay.run(["setup", "--no-scan", "--no-confine"], "   %s  \n\n" % MACHINE_TOKEN)
        checks.equal("setup exit code", code, 0)
        checks.equal("setup dialogue", out,
                     "Paste the machine token from your relay's page on Brimtallow (it starts with brt_m_):\n"
                     "Brimtallow address [https://brimtallow.example]: Saved to " + settings_file +
                     ". Run BrimtallowRelay to connect.\n")
        ini = read_ini(relay.settings_file()) if os.path.exists(relay.settings_file()) else ""
        checks.true("settings file holds a protected token", "token_protected=" in ini, repr(ini))
        checks.true("settings file holds no clear token", "E2eToken" not in ini, repr(ini))
        checks.true("settings file keeps the address", "server=https://brimtallow.example" in ini, repr(ini))
        checks.true("settings file keeps --no-scan", "scan_sources=0" in ini, repr(ini))
        checks.true("settings file keeps --no-confine", "confine_builds=0" in ini, repr(ini))
        if not relay.windows:
            mode = os.stat(relay.settings_file()).st_mode & 0o777
            checks.equal("settings file is for the owner only", oct(mode), oct(0o600))

        # A second setup with the same settings file: the new address is stored, the hand-
        # written lines stay, and the shown default is the stored address.
        with open(relay.settings_file(), "ab") as f:
            f.write(b"[compilers]\r\nfpc=off\r\n")
        code, out, _ = relay.run(["setup"], MACHINE_TOKEN + "\n  http://127.0.0.1:9  \n")
        checks.equal("second setup exit code", code, 0)
        checks.true("second setup shows the stored address",
                    "Brimtallow address [https://brimtallow.example]: " in out, repr(out))
        ini = read_ini(relay.settings_file())
        checks.true("second setup stores the answer", "server=http://127.0.0.1:9" in ini, repr(ini))
        checks.true("second setup keeps other keys", "fpc=off" in ini, repr(ini))
        checks.true("second setup keeps the stored scan setting", "scan_sources=0" in ini, repr(ini))

        # A --config file with no folder part cannot be created.
        code, out, _ = relay.run(["setup", "--config", "relay.ini"], MACHINE_TOKEN + "\n\n")
        checks.equal("bare --config exit code", code, 3)
        checks.true("bare --config message", out.endswith("Error: Unable to create directory\n"), repr(out))

        if checks.failures:
            print("%d check(s) failed" % checks.failures)
            return 1
        print("all checks passed")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
