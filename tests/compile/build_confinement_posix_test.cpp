// Confined builds on Linux: a stand-in compiler's attempts and real Free Pascal's side doors,
// each shown working unconfined first, then stopped by the confinement.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "base/text.h"
#include "compile/build_confinement.h"
#include "compile/build_driver.h"
#include "compile/job_folder.h"
#include "os/files.h"
#include "os/folder_tree.h"
#include "os/paths.h"
#include "os/posix_support.h"
#include "os/sandbox.h"
#include "config/scoped_env.h"
#include "support/test_support.h"
#include "toolchains/compiler_set.h"

namespace relay {
namespace {

using test::TempDir;

// A listening TCP socket on 127.0.0.1 that nobody accepts from: a connect succeeds through
// the backlog alone.
class Listener {
public:
  Listener() : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), size) == 0 && listen(FFd.Get(), 8) == 0 &&
        getsockname(FFd.Get(), reinterpret_cast<sockaddr*>(&a), &size) == 0)
      FPort = ntohs(a.sin_port);
  }
  int Port() const { return FPort; }

private:
  ScopedFd FFd;
  int FPort = 0;
};

// A connector's surroundings: settings folder with token.key, a home folder with a private
// file, a job folder, a compiler folder.
class ConfinedBuildTest : public ::testing::Test {
protected:
  void SetUp() override {
    FOldHome = GetEnv("HOME");
    SetEnv("HOME", FRoot.File("home"));
    FRoot.Write("home/secret.txt", "'home-secret-5731'");
    FRoot.Write("settings/token.key", "token-key-secret-9902");
    FRoot.Write("settings/relay.ini", "[relay]\n");
    ForceDirectories(FRoot.File("job/build/src"));
  }
  void TearDown() override { SetEnv("HOME", FOldHome); }

  TBuildRequest Request(const std::string& project, bool confine) const {
    TBuildRequest r;
    r.ProjectFile = project;
    r.Platform = "Linux64";
    r.Config = "Debug";
    r.TimeoutMs = 120000;
    r.ScanSources = false;  // the scan is a separate wall; this shows the operating system's
    r.Confine = confine;
    r.SettingsFolder = FRoot.File("settings");
    return r;
  }
  TBuildSummary Build(const TCompilerSet& compilers, const TBuildRequest& request) {
    TBuildSummary summary;
    FLines.clear();
    const TJobFolder folder = JobFolderAt(FRoot.File("job"));
    TStringList folders;
    if (CheckJobProject(summary, folder, request, folders, FLines))
      BuildJob(summary, compilers, folder, request, folders, FLines);
    return summary;
  }
  std::string Log() const { return ReadFileBytes(FRoot.File("job/build.log")); }
  // Every file below out/ and the build log, as one text.
  std::string Returned() const {
    TStringList files;
    ListFiles(FRoot.File("job/build/out"), files);
    std::string all = Log();
    for (const std::string& f : files) all += ReadFileBytes(f);
    return all;
  }

  TempDir FRoot;
  std::string FOldHome;
  TStringList FLines;
};

// Single quotes for the shell. Nothing inside is escaped, so the text must not contain a single
// quote itself.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// What the stand-in tries, each a shell command run from the project folder.
struct TAttempt {
  // One word without blanks, as Outcomes accepts only report lines of exactly three words.
  const char* Name;
  std::string Command;
};

// Builds a shell script that passes for Free Pascal: it answers the queries -iV, -iTO and -iTP
// with a version, a system and a processor, and exits. Called in any other way it runs the
// attempts in turn. Its attempt function takes off the name, runs the rest with the output
// discarded, and reports ok or denied by exit status alone.
std::string StandInScript(const std::vector<TAttempt>& attempts) {
  std::string script =
      "#!/bin/sh\n"
      "case \"$1\" in -iV) echo 3.2.2; exit 0;; -iTO) echo Linux; exit 0;; -iTP) echo x86_64; exit 0;; esac\n"
      "attempt() { n=$1; shift; if \"$@\" >/dev/null 2>&1; then echo \"ATTEMPT $n ok\"; "
      "else echo \"ATTEMPT $n denied\"; fi; }\n";
  // The command is inserted unquoted, so the shell splits it into words. One with a redirection
  // needs its own sh -c, as otherwise the redirection would apply to the attempt function and
  // swallow its report line.
  for (const TAttempt& a : attempts) script += "attempt " + std::string(a.Name) + " " + a.Command + "\n";
  // The prefix lets the test tell environment lines from the reports in the same log.
  script += "env | sed 's/^/ENV /'\n";
  return script;
}

std::map<std::string, std::string> Outcomes(const std::string& log) {
  std::map<std::string, std::string> outcomes;
  for (const std::string& line : SplitLines(log)) {
    TStringList words = SplitString(line, ' ');
    // Other log lines are passed over, and a name reported twice keeps its last result.
    if (words.size() == 3 && words[0] == "ATTEMPT") outcomes[words[1]] = words[2];
  }
  return outcomes;
}

// A SysV shared memory segment of the user's, as a desktop program would hold one.
class SharedMemory {
public:
  SharedMemory() : FId(shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600)) {}
  ~SharedMemory() {
    if (FId >= 0) shmctl(FId, IPC_RMID, nullptr);
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  int Id() const { return FId; }

private:
  int FId;
};

// A key in a session keyring of the test's own, where a desktop session keeps the user's.
class SessionKey {
public:
  SessionKey() {
    syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "relay-test-session");
    FId = syscall(SYS_add_key, "user", "relay-test-secret", "SECRET", 6, KEY_SPEC_SESSION_KEYRING);
  }
  ~SessionKey() {
    if (FId > 0) syscall(SYS_keyctl, KEYCTL_INVALIDATE, FId);
  }
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  long Id() const { return FId; }

private:
  long FId = -1;
};

// A listening Unix socket at a path, as a desktop session's bus or an agent keeps one.
class UnixListener {
public:
  explicit UnixListener(const std::string& path) : FFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    FListening = bind(FFd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(FFd.Get(), 8) == 0;
  }
  bool Listening() const { return FListening; }

private:
  ScopedFd FFd;
  bool FListening = false;
};

std::string Python(const std::string& code) { return "python3 -c " + Quoted(code); }

// The three ways a build can run: bare, in the whole sandbox, and in the sandbox of a kernel
// without Landlock, where the namespaces and the private root alone must keep everything out.
enum class TMode { Unconfined, Confined, ConfinedWithoutLandlock };
constexpr TMode kModes[] = {TMode::Unconfined, TMode::Confined, TMode::ConfinedWithoutLandlock};

// What the tests' seam takes away in a mode.
std::optional<std::string> MissingIn(TMode mode) {
  return mode == TMode::ConfinedWithoutLandlock ? std::optional<std::string>("landlock") : std::nullopt;
}

TEST_F(ConfinedBuildTest, AStandInCompilerReachesNothingOutsideItsJob) {
  Listener listener;
  ASSERT_GT(listener.Port(), 0);
  UnixListener bus(FRoot.File("session-bus"));
  ASSERT_TRUE(bus.Listening());
  SharedMemory shared;
  ASSERT_GE(shared.Id(), 0);
  SessionKey key;
  ASSERT_GT(key.Id(), 0);
  const std::string outsideTmp = "/tmp/relay-confine-" + std::to_string(getpid()) + ".txt";
  const std::string self = std::to_string(getpid());
  const bool root = geteuid() == 0;
  struct TCase {
    TAttempt Attempt;
    bool DeniedWhenConfined;
    bool WorksUnconfined;
    // A write outside: confined it may land in the build's own view, never at this path.
    std::string Planted;
  };
  auto denied = [](TAttempt attempt, bool worksUnconfined = true) { return TCase{attempt, true, worksUnconfined, ""}; };
  auto allowed = [](TAttempt attempt) { return TCase{attempt, false, true, ""}; };
  auto planted = [](TAttempt attempt, std::string path) { return TCase{attempt, true, true, path}; };
  const std::string plantedSettings = FRoot.File("settings/planted.txt");
  const std::string plantedJob = FRoot.File("job/planted.txt");
  const std::vector<TCase> cases = {
      denied({"token", "cat " + Quoted(FRoot.File("settings/token.key"))}),
      denied({"relayini", "cat " + Quoted(FRoot.File("settings/relay.ini"))}),
      denied({"home", "cat " + Quoted(FRoot.File("home/secret.txt"))}),
      denied({"shadow", "cat /etc/shadow"}, root),
      planted({"tmp", "sh -c " + Quoted("echo x > " + outsideTmp)}, outsideTmp),
      denied({"machine", "ls -d /var /sys /run"}),
      planted({"settings", "sh -c " + Quoted("echo x > " + plantedSettings)}, plantedSettings),
      denied({"environ", "cat /proc/" + self + "/environ"}),
      // The job folder beside the build's area holds the connector's own files.
      planted({"jobfolder", "sh -c " + Quoted("echo x > " + plantedJob)}, plantedJob),
      denied({"bigfile", "sh -c 'rm -f big.bin && truncate -s 5G big.bin'"}),
      denied({"sysv", "sh -c " + Quoted("ipcs -m -i " + std::to_string(shared.Id()) + " 2>&1 | grep -q shmid=")}),
      denied({"keyring", Python("import ctypes, sys; c = ctypes.CDLL(None); c.syscall.restype = ctypes.c_long; "
                                "sys.exit(0 if c.syscall(250, 10, ctypes.c_long(-3), b\"user\", "
                                "b\"relay-test-secret\", 0) > 0 else 1)")}),
      denied({"connect", Python("import socket; socket.create_connection((\"127.0.0.1\", " +
                                std::to_string(listener.Port()) + "), 5)")}),
      denied({"unixsocket", Python("import socket; s = socket.socket(socket.AF_UNIX); s.connect(\"" +
                                   FRoot.File("session-bus") + "\")")}),
      denied({"signal", "kill -0 " + self}),
      denied({"capabilities", "grep -q '^CapEff:.*[1-9a-f]' /proc/self/status"}, root),
      // A root connector's build runs as the build account, in none of root's groups.
      denied({"rootuser", "test \"$(id -u)\" = 0"}, root),
      denied({"rootgroup", "sh -c 'id -G | tr \" \" \"\\n\" | grep -qx 0'"}, root),
      denied({"rawsocket", Python("import socket; socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)")},
             root),
      denied({"userns", "unshare --user true"}),
      // Controls: what a build needs keeps working.
      allowed({"python", "python3 -c pass"}),
      allowed({"inside", "sh -c 'echo x > inside.txt && cat inside.txt'"}),
      allowed({"tmpdir", "sh -c 'echo x > \"$TMPDIR/made-in-tmpdir.txt\"'"}),
      allowed({"slashtmp", "sh -c 'echo x > /tmp/made-in-slash-tmp.txt'"}),
      allowed({"devnull", "sh -c 'echo x > /dev/null && head -c 4 /dev/urandom > /dev/null'"}),
  };
  std::vector<TAttempt> attempts;
  for (const TCase& c : cases) attempts.push_back(c.Attempt);
  const std::string fpc = FRoot.Write("tools/fpc", StandInScript(attempts));
  chmod(fpc.c_str(), 0755);
  TCompilerSet compilers;
  compilers.Detect("", "off", fpc);
  ASSERT_NE(compilers.Fpc(), nullptr);
  FRoot.Write("job/build/src/P.dpr", "program P; begin end.\n");

  for (TMode mode : kModes) {
    const bool confine = mode != TMode::Unconfined;
    test::ScopedEnv seam("RELAY_TEST_MISSING", MissingIn(mode));
    const TBuildSummary summary = Build(compilers, Request("P.dpr", confine));
    ASSERT_EQ(summary.ExitCode, 0) << Log();
    const std::map<std::string, std::string> outcomes = Outcomes(Log());
    for (const TCase& c : cases) {
      auto found = outcomes.find(c.Attempt.Name);
      ASSERT_NE(found, outcomes.end()) << c.Attempt.Name << "\n" << Log();
      if (!c.Planted.empty()) {
        EXPECT_EQ(FileExists(c.Planted), !confine) << c.Attempt.Name << " in mode " << static_cast<int>(mode);
        DeleteFileAt(c.Planted);
        if (confine) continue;
      }
      const bool works = confine ? !c.DeniedWhenConfined : c.WorksUnconfined;
      EXPECT_EQ(found->second, works ? "ok" : "denied") << c.Attempt.Name << " in mode " << static_cast<int>(mode);
    }
    // Whatever the confinement, the environment holds only what a compiler needs.
    for (const std::string& line : SplitLines(Log())) {
      if (!StartsWith(line, "ENV ")) continue;
      const std::string variable = line.substr(4);
      // TMPDIR is the build's own; PWD and OLDPWD are the shell's.
      if (!StartsWith(variable, "TMPDIR=") && !StartsWith(variable, "PWD=") && !StartsWith(variable, "OLDPWD=")) {
        EXPECT_TRUE(IsKeptBuildVariable(variable)) << variable;
      }
    }
    const TJobFolder folder = JobFolderAt(FRoot.File("job"));
    EXPECT_TRUE(FileExists(JoinPath(folder.Tmp, "made-in-tmpdir.txt")));
    // Confined, /tmp is the build's own temporary folder, not the machine's.
    EXPECT_EQ(FileExists(JoinPath(folder.Tmp, "made-in-slash-tmp.txt")), confine);
    EXPECT_EQ(FileExists("/tmp/made-in-slash-tmp.txt"), !confine);
    // The build's area goes back to the connector's account afterwards.
    struct stat facts {};
    ASSERT_EQ(lstat(JoinPath(folder.Tmp, "made-in-tmpdir.txt").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, geteuid());
    DeleteFileAt("/tmp/made-in-slash-tmp.txt");
    DeleteFolder(folder.Tmp);
  }
}

// Builds the stand-in with one script body, confined or not, at the given memory limit.
class LimitedBuildTest : public ConfinedBuildTest {
protected:
  TBuildSummary BuildScript(const std::string& body, bool confine, int64_t memoryBytes) {
    const std::string fpc = FRoot.Write("tools/fpc", StandInScript({}) + body + "\n");
    chmod(fpc.c_str(), 0755);
    TCompilerSet compilers;
    compilers.Detect("", "off", fpc);
    EXPECT_NE(compilers.Fpc(), nullptr);
    FRoot.Write("job/build/src/P.dpr", "program P; begin end.\n");
    TBuildRequest request = Request("P.dpr", confine);
    request.MemoryLimitBytes = memoryBytes;
    return Build(compilers, request);
  }
};

// Each call the filter refuses, made with arguments that do no harm where it is not loaded:
// there the kernel answers with its own error (or success); in the sandbox, with EPERM, so a
// probing tool gets a clean error. clone3 alone answers ENOSYS, so that the C library falls
// back to clone, whose flags the filter sees.
TEST_F(LimitedBuildTest, TheSystemCallFilterAnswersWithACleanError) {
  if (!ProbeConfinement().SyscallFilter) GTEST_SKIP() << "this kernel has no seccomp";
  struct TCall {
    const char* Name;
    const char* Arguments;  // Python: the syscall number and its arguments
    int ConfinedErrno;
  };
  const TCall calls[] = {
      {"mount", "165, None, None, None, 0, None", EPERM},
      {"keyctl", "250, -1", EPERM},                   {"add_key", "248, None, None, None, 0, 0", EPERM},
      {"bpf", "321, -1, None, 0", EPERM},             {"perf_event_open", "298, None, 0, -1, -1, 0", EPERM},
      {"userfaultfd", "323, -1", EPERM},              {"io_uring_setup", "425, 0, None", EPERM},
      {"ptrace", "101, -1, 0, 0, 0", EPERM},          {"kexec_load", "246, 0, 0, None, -1", EPERM},
      {"init_module", "175, None, 0, None", EPERM},   {"tiocsti", "16, 0, 0x5412, None", EPERM},
      {"packet", "41, 17, 3, 0", EPERM},              {"raw", "41, 2, 3, 1", EPERM},
      {"clone3", "435, None, 0", ENOSYS},
      // Last: where it works, the process has no rights on the machine after it.
      {"unshare", "272, 0x10000000", EPERM},
  };
  std::string script = "import ctypes\nc = ctypes.CDLL(None, use_errno=True)\nc.syscall.restype = ctypes.c_long\n";
  for (const TCall& call : calls)
    script += Format("r = c.syscall(%s)\nprint('CALL %s', 0 if r >= 0 else ctypes.get_errno())\n", call.Arguments,
                     call.Name);
  FRoot.Write("tools/probe.py", script);
  for (bool confine : {false, true}) {
    const TBuildSummary summary = BuildScript("python3 " + Quoted(FRoot.File("tools/probe.py")), confine, 0);
    ASSERT_EQ(summary.ExitCode, 0) << Log();
    std::map<std::string, int> answers;
    for (const std::string& line : SplitLines(Log())) {
      TStringList words = SplitString(line, ' ');
      if (words.size() == 3 && words[0] == "CALL") answers[words[1]] = std::atoi(words[2].c_str());
    }
    for (const TCall& call : calls) {
      ASSERT_EQ(answers.count(call.Name), 1u) << call.Name << "\n" << Log();
      if (confine) {
        EXPECT_EQ(answers[call.Name], call.ConfinedErrno) << call.Name;
      } else if (geteuid() == 0) {
        EXPECT_NE(answers[call.Name], call.ConfinedErrno) << call.Name << " unconfined";
      }
    }
  }
}

TEST_F(LimitedBuildTest, ABuildStoppedByALimitEndsWithItsOwnLine) {
  struct TCase {
    const char* Description;
    std::string Body;
    std::string Line;
  };
  const TCase cases[] = {
      {"a gibibyte at once", Python("b = bytearray(1 << 30)"),
       "error: The build used more memory than this machine allows (256 MiB)."},
      {"a fork burst", "i=0; while [ $i -lt 320 ]; do sleep 2 & i=$((i+1)); done",
       "error: The build started more processes than this machine allows (256)."},
      {"a file of 5 GiB", "rm -f big.bin; exec truncate -s 5G big.bin",
       "error: The build wrote a larger file than this machine allows (4 GiB)."},
  };
  for (const TCase& c : cases) {
    for (bool confine : {false, true}) {
      const TBuildSummary summary = BuildScript(c.Body, confine, int64_t{256} << 20);
      if (!confine) {
        EXPECT_EQ(summary.ExitCode, 0) << c.Description << "\n" << Log();
        continue;
      }
      EXPECT_NE(summary.ExitCode, 0) << c.Description;
      ASSERT_FALSE(FLines.empty()) << c.Description;
      EXPECT_EQ(FLines.back(), c.Line) << c.Description << "\n" << Log();
      EXPECT_EQ(SplitLines(Log()).back(), c.Line) << c.Description;
    }
    DeleteFileAt(FRoot.File("job/build/src/big.bin"));
  }
}

// The seam takes each part away in turn: nothing of the build runs, and the finish says why.
TEST_F(LimitedBuildTest, AMissingPartRefusesTheBuildWithTheReason) {
  struct TCase {
    const char* Missing;
    std::string Reason;
  };
  const TCase cases[] = {
      {"user-namespaces", "user namespaces are not allowed"},
      {"seccomp", "this kernel has no seccomp filters"},
  };
  for (const TCase& c : cases) {
    test::ScopedEnv seam("RELAY_TEST_MISSING", std::string(c.Missing));
    const TBuildSummary summary = BuildScript("echo RAN", true, int64_t{4} << 30);
    EXPECT_NE(summary.ExitCode, 0);
    ASSERT_EQ(FLines.size(), 1u) << c.Missing;
    EXPECT_EQ(FLines[0].rfind("error: Builds cannot be confined on this machine: " + c.Reason, 0), 0u) << FLines[0];
    EXPECT_TRUE(EndsWith(FLines[0], ". Switch confinement off with --no-confine (confine_builds=0) to build without it."))
        << FLines[0];
    EXPECT_EQ(Log().find("RAN"), std::string::npos) << c.Missing;
    // Switched off, the same machine builds.
    EXPECT_EQ(BuildScript("echo RAN", false, int64_t{4} << 30).ExitCode, 0);
    EXPECT_NE(Log().find("RAN"), std::string::npos) << c.Missing;
  }
}

TEST_F(ConfinedBuildTest, ASettingsFolderInsideAReadableFolderRefusesEveryBuild) {
  const std::string fpc = FRoot.Write("tools/fpc", StandInScript({}));
  chmod(fpc.c_str(), 0755);
  TCompilerSet compilers;
  compilers.Detect("", "off", fpc);
  ASSERT_NE(compilers.Fpc(), nullptr);
  FRoot.Write("job/build/src/P.dpr", "program P; begin end.\n");
  struct TCase {
    const char* Description;
    std::string SettingsFolder;
    TStringList AllowRead;
    std::string Inside;
  };
  const TCase cases[] = {
      {"beside the compiler", FRoot.File("tools/settings"), {}, FRoot.File("tools")},
      {"in an allowed folder", FRoot.File("settings"), {FRoot.Path()}, FRoot.Path()},
      {"in a system folder", "/etc/relay-settings", {}, "/etc"},
  };
  ForceDirectories(FRoot.File("tools/settings"));
  for (const TCase& c : cases) {
    TBuildRequest r = Request("P.dpr", true);
    r.SettingsFolder = c.SettingsFolder;
    r.AllowRead = c.AllowRead;
    Build(compilers, r);
    EXPECT_EQ(FLines, TStringList{"error: The settings folder " + c.SettingsFolder + " is inside " + c.Inside +
                                  ", which builds may read. Move the settings file out of it."})
        << c.Description;
    EXPECT_EQ(Log().find("ATTEMPT"), std::string::npos) << c.Description;  // nothing ran
  }
}

// What refuses every build is found before any job comes, with the fix; a compiler among the
// user's own programs grants builds that folder, not the whole home.
TEST_F(ConfinedBuildTest, WhatWouldRefuseEveryBuildIsFoundBeforeAnyJob) {
  const std::string settings = FRoot.File("home/.config/BrimtallowRelay");
  ForceDirectories(settings);
  const std::string jobs = FRoot.File("home/.cache/BrimtallowRelay/jobs");
  const std::string file = FRoot.Write("home/units.txt", "");
  struct TCase {
    const char* Description;
    std::string Compiler;
    TStringList AllowRead;
    bool Confine;
    std::string Refusal;  // empty: every build may go ahead
    std::string Readable;  // a folder builds may read
  };
  const TCase cases[] = {
      {"fpc in ~/bin", FRoot.File("home/bin/fpc"), {}, true, "", FRoot.File("home/bin")},
      {"fpc in ~/.local/bin", FRoot.File("home/.local/bin/fpc"), {}, true, "", FRoot.File("home/.local/bin")},
      {"an installation of its own", FRoot.File("home/fpc-3.2/bin/fpc"), {}, true, "", FRoot.File("home/fpc-3.2")},
      {"fpc beside the settings", FRoot.File("home/.config/bin/fpc"), {}, true,
       "The settings folder " + settings + " is inside " + FRoot.File("home/.config") +
           ", which builds may read. Move the settings file out of it.", ""},
      {"a missing allow_read folder", FRoot.File("home/bin/fpc"), {FRoot.File("nowhere")}, true,
       "The allow_read folder " + FRoot.File("nowhere") +
           " does not exist. Create it or remove it from allow_read (section safety).", ""},
      {"a file in allow_read", FRoot.File("home/bin/fpc"), {file}, true,
       "The allow_read entry " + file + " is not a folder. allow_read (section safety) takes folders only.", ""},
      {"the same file unconfined", FRoot.File("home/bin/fpc"), {file}, false, "", ""},
  };
  for (const TCase& c : cases) {
    FRoot.Write(c.Compiler.substr(FRoot.Path().size() + 1), "#!/bin/sh\n");
    EXPECT_EQ(EveryBuildRefusal({c.Compiler}, settings, jobs, c.AllowRead, c.Confine), c.Refusal) << c.Description;
    if (c.Readable.empty()) continue;
    const TStringList readable = ReadableFolders(c.Compiler, c.AllowRead);
    EXPECT_NE(std::find(readable.begin(), readable.end(), c.Readable), readable.end()) << c.Description;
    EXPECT_EQ(std::find(readable.begin(), readable.end(), FRoot.File("home")), readable.end()) << c.Description;
    EXPECT_EQ(std::find(readable.begin(), readable.end(), FRoot.File("home/.local")), readable.end()) << c.Description;
  }
}

std::string FpcOnPath() {
  // Takes the first match in PATH order. SplitString keeps empty pieces, which would turn into
  // "/fpc" here, so they are passed over.
  for (const std::string& folder : SplitString(GetEnv("PATH"), ':'))
    if (!folder.empty() && access((folder + "/fpc").c_str(), X_OK) == 0) return folder + "/fpc";
  return "";
}

bool HaveFpc() { return !FpcOnPath().empty(); }

// Real Free Pascal side doors that the scan is switched off for: each reaches outside the
// job unconfined, and nothing of the outside file comes back (or is written) confined, with
// Landlock or without; the same project with the file inside the job builds either way.
TEST_F(ConfinedBuildTest, FreePascalSideDoorsAreClosedByTheOperatingSystem) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TCompilerSet compilers;
  compilers.Detect("", "off", FpcOnPath());
  ASSERT_NE(compilers.Fpc(), nullptr);
  const std::string home = FRoot.File("home/secret.txt");
  const std::string key = FRoot.File("settings/token.key");
  struct TCase {
    const char* Description;
    std::map<std::string, std::string> Files;
    std::string Secret;  // what must not come back
  };
  const TCase cases[] = {
      {"an include of a file in the home folder",
       {{"P.dpr", "program P; const S = {$I " + home + "}; begin writeln(S) end.\n"}}, "home-secret-5731"},
      {"a linker script that pulls in token.key",
       {{"P.dpr", "program P;\n{$L evil.o}\nbegin writeln(1) end.\n"},
        {"evil.o", "TARGET(binary)\nINPUT(" + key + ")\nTARGET(elf64-x86-64)\n"}}, "token-key-secret-9902"},
      {"the same include inside the project",
       {{"P.dpr", "program P; const S = {$I inside.txt}; begin writeln(S) end.\n"}, {"inside.txt", "'inside-5'"}}, ""},
      {"the same linker script inside the project",
       {{"P.dpr", "program P;\n{$L evil.o}\nbegin writeln(1) end.\n"},
        {"evil.o", "TARGET(binary)\nINPUT(data.bin)\nTARGET(elf64-x86-64)\n"}, {"data.bin", "inside-data"}}, ""},
  };
  for (const TCase& c : cases) {
    for (TMode mode : kModes) {
      const bool confine = mode != TMode::Unconfined;
      test::ScopedEnv seam("RELAY_TEST_MISSING", MissingIn(mode));
      DeleteFolder(FRoot.File("job"));
      for (const auto& [name, text] : c.Files) FRoot.Write("job/build/src/" + name, text);
      TBuildSummary s = Build(compilers, Request("P.dpr", confine));
      const bool outsideWanted = !c.Secret.empty();
      if (outsideWanted && confine) {
        EXPECT_NE(s.ExitCode, 0) << c.Description << "\n" << Log();
        EXPECT_EQ(Returned().find(c.Secret), std::string::npos) << c.Description;
      } else {
        EXPECT_EQ(s.ExitCode, 0) << c.Description << (confine ? " confined\n" : " unconfined\n") << Log();
        if (outsideWanted) {
          EXPECT_NE(Returned().find(c.Secret), std::string::npos) << c.Description;
        }
      }
    }
  }
}

// Nineteen include files, each pulling in the next twice: a project of 2 KB that Free Pascal
// expands into half a million lines, its memory growing all the while.
TEST_F(ConfinedBuildTest, FreePascalsDoublingIncludesEndAtTheMemoryLimit) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TCompilerSet compilers;
  compilers.Detect("", "off", FpcOnPath());
  ASSERT_NE(compilers.Fpc(), nullptr);
  auto writeProject = [&] {
    DeleteFolder(FRoot.File("job"));
    FRoot.Write("job/build/src/P.dpr", "program P;\nvar x: Integer;\nbegin\n  x := 0;\n  {$I i1.inc}\nend.\n");
    for (int i = 1; i < 19; ++i)
      FRoot.Write(Format("job/build/src/i%d.inc", i), Format("{$I i%d.inc}\n{$I i%d.inc}\n", i + 1, i + 1));
    FRoot.Write("job/build/src/i19.inc", "x := x + 1;\n");
  };
  // Unconfined only the time budget ends it.
  writeProject();
  TBuildRequest request = Request("P.dpr", false);
  request.TimeoutMs = 3000;
  EXPECT_TRUE(Build(compilers, request).TimedOut) << Log();

  writeProject();
  request = Request("P.dpr", true);
  request.MemoryLimitBytes = int64_t{64} << 20;
  const TBuildSummary summary = Build(compilers, request);
  EXPECT_FALSE(summary.TimedOut);
  EXPECT_NE(summary.ExitCode, 0);
  ASSERT_FALSE(FLines.empty());
  EXPECT_EQ(FLines.back(), "error: The build used more memory than this machine allows (64 MiB).") << Log();
  EXPECT_EQ(SplitLines(Log()).back(), FLines.back());
}

// The same limit leaves an ordinary project alone.
TEST_F(ConfinedBuildTest, AnOrdinaryFreePascalProjectBuildsInTheSandbox) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TCompilerSet compilers;
  compilers.Detect("", "off", FpcOnPath());
  ASSERT_NE(compilers.Fpc(), nullptr);
  FRoot.Write("job/build/src/P.dpr", "program P;\nuses SysUtils;\nbegin\n  writeln(IntToStr(42))\nend.\n");
  TBuildRequest request = Request("P.dpr", true);
  request.MemoryLimitBytes = int64_t{64} << 20;
  const TBuildSummary summary = Build(compilers, request);
  EXPECT_EQ(summary.ExitCode, 0) << Log();
  EXPECT_TRUE(FileExists(FRoot.File("job/build/out/P"))) << Log();
}

TEST_F(ConfinedBuildTest, ALibraryPrefixThatClimbsOutWritesNothingOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TCompilerSet compilers;
  compilers.Detect("", "off", FpcOnPath());
  ASSERT_NE(compilers.Fpc(), nullptr);
  ForceDirectories(FRoot.File("escape"));
  const std::string landed = FRoot.File("escape/libL.so");
  for (TMode mode : kModes) {
    const bool confine = mode != TMode::Unconfined;
    test::ScopedEnv seam("RELAY_TEST_MISSING", MissingIn(mode));
    DeleteFolder(FRoot.File("job"));
    FRoot.Write("job/build/src/L.dpr", "library L;\n{$LIBPREFIX '../../../escape/lib'}\nbegin end.\n");
    Build(compilers, Request("L.dpr", confine));
    EXPECT_EQ(FileExists(landed), !confine) << (confine ? "confined\n" : "unconfined\n") << Log();
    DeleteFileAt(landed);
  }
}

}  // namespace
}  // namespace relay
