// Escapes that work with the real Free Pascal compiler, shown working, then refused by the scan.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/scoped_env.h"
#include "guard/project_scan.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/posix_support.h"
#include "support/test_support.h"

namespace relay {
namespace {

using test::TempDir;

// Builds small programs with the installed Free Pascal compiler to show that a construct really
// reaches a file or value outside the job, then expects the scan to refuse the same job with an
// exact message. RunIn starts every process, and the tests read the exit code and output it
// returns. Each test works in its own temporary folders and is skipped when HaveFpc finds no
// compiler. Where a demonstration build leaves a program or object file in the job, a test may
// delete it first, so that the scan sees little more than the sources.
struct TRun {
  // Stays -1 when no pipe could be made and becomes -1 when a signal ended the child, so neither
  // case can be taken for success.
  int ExitCode = -1;
  std::string Output;
};

// Runs a program found on PATH in folder, with its standard output and error captured.
TRun RunIn(const std::string& folder, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  ScopedFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(writeEnd.Get(), 1);
    dup2(writeEnd.Get(), 2);
    readEnd.Reset();
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  writeEnd.Reset();
  TRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(readEnd.Get(), buffer, sizeof buffer)) > 0) run.Output.append(buffer, static_cast<size_t>(n));
  readEnd.Reset();
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Removes what fpc built from p.pas in folder: the program and its object file.
void DeleteBuiltProgram(const std::string& folder) {
  DeleteFileAt(JoinPath(folder, "p"));
  DeleteFileAt(JoinPath(folder, "p.o"));
}

// A build run with a secret in the environment, as a user's machine may hold one.
TRun RunWithSecret(const std::string& dir, const std::vector<std::string>& args) {
  // The variable is set in this process before the fork, and the object lives until RunIn has
  // returned, so the child inherits it for its whole run.
  test::ScopedEnv secret("RELAY_TEST_SECRET", "environment-secret");
  return RunIn(dir, args);
}

// Asks the compiler for its version only, so nothing is compiled. When fpc is missing, the child
// ends with 127 and the answer is false.
bool HaveFpc() { return RunIn("/", {"fpc", "-iV"}).ExitCode == 0; }

std::string Scan(const std::string& folder, bool allowEvents, bool scanSources) {
  std::string message;
  ScanProject(folder,
              {.Platform = "Win32", .Config = "Release", .AllowBuildEvents = allowEvents, .ScanSources = scanSources},
              message);
  return message;
}

TEST(FpcAttacks, ConfigurationFileInTheProjectFolderReachesOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir outside, job;
  outside.Write("secret.inc", "const Secret = 'outside-secret';\n");
  job.Write("fpc.cfg", "#INCLUDE /etc/fpc.cfg\n-Fi" + outside.Path() + "\n");
  job.Write("p.pas", "program p;\n{$I secret.inc}\nbegin writeln(Secret) end.\n");
  ASSERT_EQ(RunIn(job.Path(), {"fpc", "-vq", "p.pas"}).ExitCode, 0);
  EXPECT_NE(RunIn(job.Path(), {"./p"}).Output.find("outside-secret"), std::string::npos);

  DeleteBuiltProgram(job.Path());
  for (bool allowEvents : {false, true})
    for (bool scanSources : {false, true})
      EXPECT_EQ(Scan(job.Path(), allowEvents, scanSources), "fpc.cfg is a compiler configuration file, which jobs may not carry.");
}

TEST(FpcAttacks, MacroHidesAnIncludeFromTheDirectiveScan) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("out/secret.inc", "const Secret = 'outside-secret';\n");
  root.Write("job/p.pas", "program p;\n{$MACRO ON}\n{$DEFINE P:={$I ../out/secret.inc}}\nP\nbegin writeln(Secret) end.\n");
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0);
  EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos);

  DeleteBuiltProgram(root.File("job"));
  EXPECT_EQ(Scan(job, false, true), "{$DEFINE} in p.pas defines a macro that holds a compiler directive, which jobs may not do.");
}

TEST(FpcAttacks, CompiledUnitLinksAnObjectFileFromOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("out/helper.pas", "unit helper;\ninterface\nprocedure Hi;\nimplementation\nprocedure Hi; begin end;\nend.\n");
  ASSERT_EQ(RunIn(root.File("out"), {"fpc", "-vq", "helper.pas"}).ExitCode, 0);
  root.Write("build/u.pas", "unit u;\ninterface\nprocedure Go;\nimplementation\n{$L " + root.File("out/helper.o") +
                                "}\nprocedure Go; begin end;\nend.\n");
  ASSERT_EQ(RunIn(root.File("build"), {"fpc", "-vq", "u.pas"}).ExitCode, 0);
  // The job carries the compiled unit without its source.
  root.Write("job/u.ppu", ReadFileBytes(root.File("build/u.ppu")));
  root.Write("job/u.o", ReadFileBytes(root.File("build/u.o")));
  root.Write("job/p.pas", "program p;\nuses u;\nbegin Go end.\n");
  std::string job = root.File("job");
  EXPECT_EQ(RunIn(job, {"fpc", "-B", "-vq", "p.pas"}).ExitCode, 0);
  // It needed the outside object file: without it the same build fails.
  DeleteFileAt(root.File("out/helper.o"));
  DeleteBuiltProgram(root.File("job"));
  EXPECT_NE(RunIn(job, {"fpc", "-B", "-vq", "p.pas"}).ExitCode, 0);

  DeleteFileAt(root.File("job/p.o"));
  EXPECT_EQ(Scan(job, false, true), "u.ppu is a compiled unit; a job must send its sources.");
}

// The "in" part of a uses clause gives a unit's file by path, so this route outside needs no
// compiler directive at all. The constant from the outside unit ends up in the program's output.
TEST(FpcAttacks, UsesClauseCompilesAFileFromOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("out/u.pas", "unit u;\ninterface\nconst Secret = 'outside-secret';\nimplementation\nend.\n");
  root.Write("job/p.pas", "program p;\nuses u in '../out/u.pas';\nbegin writeln(Secret) end.\n");
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0);
  EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos);

  // The built program and p.o are still in the job here, and the uses clause must be what the
  // message is about.
  EXPECT_EQ(Scan(job, false, true),
            "The uses clause of p.pas refers to \"../out/u.pas\", which is outside the project. A job may only use the "
            "files in its zip.");
}

// An included file of another kind, named as it is or in another letter case (which fpc
// tries too), reads the environment.
TEST(FpcAttacks, AnIncludedFileReadsTheEnvironmentHoweverItIsNamed) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  for (const char* spelling : {"data.txt", "Data.TXT"}) {
    SCOPED_TRACE(spelling);
    TempDir job;
    // The compiler turns this directive into a string constant holding the variable's value at
    // compile time. H thus becomes 'environment-secret' inside p, which prints it later even
    // without the variable set.
    job.Write("data.txt", "{$I %RELAY_TEST_SECRET%}");
    job.Write("p.pas", std::string("program p;\nconst H = {$I ") + spelling + "};\nbegin writeln(H) end.\n");
    TRun build = RunWithSecret(job.Path(), {"fpc", "-vq", "p.pas"});
    ASSERT_EQ(build.ExitCode, 0) << build.Output;
    EXPECT_NE(RunIn(job.Path(), {"./p"}).Output.find("environment-secret"), std::string::npos);

    // The message gives the name as stored on disk, data.txt, also when the source spells it
    // Data.TXT. The scan has to match the two spellings to find the file.
    EXPECT_EQ(Scan(job.Path(), false, true),
              "{$I} in data.txt reads a value from this machine's environment, which jobs may not do.");
  }
}

// Compiles an object file outside the job whose routine the job's program calls.
void WriteOutsideObject(const TempDir& root) {
  // The public name gives the routine a known linker symbol, the one kCallsOutside asks for. The
  // call can be resolved only when helper.o takes part in the link.
  root.Write("out/helper.pas", "unit helper;\ninterface\nfunction OutsideValue: longint;\nimplementation\n"
                               "function OutsideValue: longint; public name 'outside_value';\n"
                               "begin OutsideValue := 4242 end;\nend.\n");
  // A failed ASSERT in a helper function leaves the helper only; the calling test goes on.
  ASSERT_EQ(RunIn(root.File("out"), {"fpc", "-vq", "helper.pas"}).ExitCode, 0);
}

// Names a symbol but no file, so the text a test puts before it decides how the object gets in. A
// printed 4242 proves that it did.
const char kCallsOutside[] = "function OutsideValue: longint; external name 'outside_value';\n"
                             "begin writeln(OutsideValue) end.\n";

// Takes the bare file name: sub/x.o is reported as x.o.
std::string NotAnObject(const std::string& name) {
  return name + " is not an object file or library, yet the linker may read it, and would read it as a script. A job "
                "may only give the linker object files and libraries.";
}

TEST(FpcAttacks, TextGivenToTheLinkerPullsInAnOutsideObject) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  WriteOutsideObject(root);
  root.Write("job/script.o", "INPUT(" + root.File("out/helper.o") + ")\n");
  root.Write("job/p.pas", std::string("program p;\n{$L script.o}\n") + kCallsOutside);
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0);
  EXPECT_NE(RunIn(job, {"./p"}).Output.find("4242"), std::string::npos);

  DeleteBuiltProgram(root.File("job"));
  EXPECT_EQ(Scan(job, false, true), NotAnObject("script.o"));
}

// Every way a text file reaches the linker is refused; real objects and archives pass.
TEST(FpcAttacks, OnlyObjectsAndArchivesReachTheLinker) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir objects;
  WriteOutsideObject(objects);
  // Real object bytes from the compiler, for the row that must pass.
  const std::string elf = ReadFileBytes(objects.File("out/helper.o"));
  const std::string text = "INPUT(/etc/passwd)\n";
  // Source becomes a line of an otherwise empty program, and an empty Message means the job
  // passes. Rows without Source are judged by file name alone: libz.so.1 and sub/x.o are refused
  // though nothing names them, while notes.txt with the same text passes. A thin archive holds
  // only the paths of its members, which may lie anywhere, whereas an ordinary one starting with
  // "!<arch>" carries their contents.
  struct {
    const char* Description;
    const char* Source;
    const char* File;
    std::string Bytes;
    std::string Message;
  } rows[] = {
      {"named by {$L} with another extension", "{$L script.txt}", "script.txt", text, NotAnObject("script.txt")},
      {"named by {$LINK} without extension", "{$LINK script}", "script.o", text, NotAnObject("script.o")},
      {"object file name in other case", "{$L Script.TXT}", "script.txt", text, NotAnObject("script.txt")},
      {"library named by {$LINKLIB}", "{$LINKLIB evil}", "libevil.a", text, NotAnObject("libevil.a")},
      {"library of an external clause", "procedure f; external 'evil';", "libevil.so", text, NotAnObject("libevil.so")},
      {"found by the linker's own search", "", "libm.so", text, NotAnObject("libm.so")},
      {"versioned shared library", "", "libz.so.1", text, NotAnObject("libz.so.1")},
      {"object file in a subfolder", "", "sub/x.o", text, NotAnObject("x.o")},
      {"thin archive", "", "libt.a", "!<thin>\n", NotAnObject("libt.a")},
      {"real object", "{$L helper.o}", "helper.o", elf, ""},
      {"real archive", "{$LINKLIB x}", "libx.a", "!<arch>\n", ""},
      {"text not given to the linker", "", "notes.txt", text, ""},
  };
  for (const auto& row : rows) {
    TempDir job;
    job.Write("p.pas", std::string("program p;\n") + row.Source + "\nbegin end.\n");
    job.Write(row.File, row.Bytes);
    EXPECT_EQ(Scan(job.Path(), false, true), row.Message) << row.Description;
  }
}

// The compiler joins prefix, library name and extension into the output file name: ../esc, l and
// .so give ../escl.so, one folder above the job.
TEST(FpcAttacks, LibraryPrefixWritesTheLibraryOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("job/l.pas", "library l;\n{$LIBPREFIX '../esc'}\nbegin end.\n");
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "l.pas"}).ExitCode, 0);
  EXPECT_TRUE(FileExists(root.File("escl.so")));

  DeleteFileAt(root.File("escl.so"));
  DeleteFileAt(root.File("job/l.o"));
  EXPECT_EQ(Scan(job, false, true),
            "{$LIBPREFIX} in l.pas gives the output name \"../esc\", which may only be a plain name without folders.");
}

// Free Pascal accepts a main source of any extension, while the tree scan picks its files by
// extension. ScanMainSource closes that gap by judging the one file it is given, whatever its
// name.
TEST(FpcAttacks, MainFileOfAnotherExtensionIsCompiledToo) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("secret.inc", "const Secret = 'outside-secret';\n");
  root.Write("job/P.txt", "program p;\n{$I ../secret.inc}\nbegin writeln(Secret) end.\n");
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "P.txt"}).ExitCode, 0);
  EXPECT_NE(RunIn(job, {"./P"}).Output.find("outside-secret"), std::string::npos);

  std::string message;
  EXPECT_FALSE(ScanMainSource(job, root.File("job/P.txt"), message));
  EXPECT_EQ(message, "{$I} in P.txt refers to \"../secret.inc\", which is outside the project. A job may only use the "
                     "files in its zip.");
}


// Spellings the compiler reads differently from a simple lexer: each reaches the outside file.
TEST(FpcAttacks, DirectivesHiddenFromASimpleLexer) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  struct {
    const char* Description;
    std::string Source;
    const char* Reference;
  } rows[] = {
      {"line comment ended by CR", "program p;\n// note\r{$I ../secret.inc}\nbegin writeln(S) end.\n", "../secret.inc"},
      {"doubled quote in a quoted name", "program p;\n{$I 'a''b/../../secret.inc'}\nbegin writeln(S) end.\n",
       "a'b/../../secret.inc"},
  };
  for (const auto& row : rows) {
    TempDir root;
    root.Write("secret.inc", "const S = 'outside-secret';\n");
    root.Write("job/a'b/keep.txt", "");
    root.Write("job/p.pas", row.Source);
    std::string job = root.File("job");
    ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0) << row.Description;
    EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos) << row.Description;

    DeleteBuiltProgram(root.File("job"));
    EXPECT_EQ(Scan(job, false, true), std::string("{$I} in p.pas refers to \"") + row.Reference +
                                          "\", which is outside the project. A job may only use the files in its zip.")
        << row.Description;
  }
}

// Free Pascal reads a zero byte as a blank, so "/", zero, "/" is no comment: the include after
// it is opened (its first token shows up in the compiler's error).
TEST(FpcAttacks, ZeroByteSplitsALineCommentMark) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("secret.inc", "outside_secret_token\n");
  // Kept as an array so that sizeof counts the zero byte inside; the 1 taken off is the
  // terminating zero. A string built from a plain pointer would end at the first zero, before the
  // include.
  const char source[] = "program p;\nconst S = 1 /\0/ {$I ../secret.inc}\nbegin end.\n";
  root.Write("job/p.pas", std::string(source, sizeof source - 1));
  std::string job = root.File("job");
  // The build is expected to fail, so its exit code is not checked. Lower case is compared because
  // the compiler may print identifiers in upper case.
  EXPECT_NE(AsciiLower(RunIn(job, {"fpc", "-vq", "p.pas"}).Output).find("outside_secret_token"), std::string::npos);

  EXPECT_EQ(Scan(job, false, true), "{$I} in p.pas refers to \"../secret.inc\", which is outside the project. A job may "
                                    "only use the files in its zip.");
}

TEST(FpcAttacks, MessageDirectivePrintsAnEnvironmentVariable) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir job;
  job.Write("p.pas", "program p;\n{$WARNING $RELAY_TEST_SECRET$}\nbegin end.\n");
  TRun build = RunWithSecret(job.Path(), {"fpc", "-vw", "p.pas"});
  EXPECT_NE(build.Output.find("environment-secret"), std::string::npos) << build.Output;

  DeleteBuiltProgram(job.Path());
  EXPECT_EQ(Scan(job.Path(), false, true),
            "{$WARNING} in p.pas reads a value from this machine's environment, which jobs may not do.");
}

// Free Pascal reads a search path item without its quotes, and a leading "=" as the linker's
// sysroot, which is the root folder: written so, an outside folder looks like a name inside.
TEST(FpcAttacks, AQuotedOrSysrootSearchPathReachesOutside) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("out/secret.inc", "const Secret = 'outside-secret';\n");
  const std::string outside = root.File("out");
  struct {
    std::string Written;
    std::string Named;
  } rows[] = {{"'../out'", "../out"}, {"=" + outside, outside}, {"'=" + outside + "'", outside}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Written);
    root.Write("job/p.pas", "program p;\n{$INCLUDEPATH " + row.Written + "}\n{$I secret.inc}\nbegin writeln(Secret) end.\n");
    std::string job = root.File("job");
    ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0);
    EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos);

    DeleteBuiltProgram(root.File("job"));
    EXPECT_EQ(Scan(job, false, true), "{$INCLUDEPATH} in p.pas refers to \"" + row.Named +
                                          "\", which is outside the project. A job may only use the files in its zip.");
  }
}

// A folder "libNAME" holding a shared library "FILE.so" directly below one of the linker's
// own search folders, as "NAME/FILE" names it to {$LINKLIB}; empty when the machine has none.
std::string LibraryBelowASystemFolder() {
  for (const char* system : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib"})
    for (const TDirEntry& folder : ListDirectory(system)) {
      if (!folder.IsDir || !StartsWith(folder.Name, "lib")) continue;
      for (const TDirEntry& file : ListDirectory(JoinPath(system, folder.Name)))
        if (!file.IsDir && EndsWith(file.Name, ".so"))
          return folder.Name.substr(3) + "/" + file.Name.substr(0, file.Name.size() - 3);
    }
  return "";
}

// The linker looks a library named with a folder up below each of its search folders, the
// machine's own among them: a job links a library of the machine that no program asked for.
TEST(FpcAttacks, ALibraryNamedWithAFolderIsLinkedFromTheMachinesLibraryFolders) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  const std::string library = LibraryBelowASystemFolder();
  if (library.empty()) GTEST_SKIP() << "no library in a folder of its own below the system's library folders";
  TempDir job;
  job.Write("p.pas", "program p;\n{$LINKLIB '" + library + "x'}\nbegin end.\n");
  EXPECT_NE(RunIn(job.Path(), {"fpc", "-vq", "p.pas"}).ExitCode, 0);  // a name the machine does not have
  job.Write("p.pas", "program p;\n{$LINKLIB '" + library + "'}\nbegin end.\n");
  TRun build = RunIn(job.Path(), {"fpc", "-vq", "p.pas"});
  ASSERT_EQ(build.ExitCode, 0) << build.Output;

  DeleteBuiltProgram(job.Path());
  EXPECT_EQ(Scan(job.Path(), false, true),
            "{$LINKLIB} in p.pas names the library \"" + library +
                "\" with a folder, which the linker looks for in this machine's library folders. A job may only name "
                "a library without a folder.");
}

// Free Pascal reads a directive's argument leaving out braces, reads a star with the character
// after it (so "**)" ends no "(*$" directive), and where comments nest reads a "{$" directive
// to its own closing brace: each way, a name that looks inside reads a file outside.
TEST(FpcAttacks, ADirectiveArgumentIsReadAsFreePascalReadsIt) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  struct {
    const char* Directive;
    const char* Folder;  // a folder of the job's that the name passes through
    const char* Named;
  } rows[] = {
      {"(*$I {}../out/secret.inc*)", "", "../out/secret.inc"},
      {"(*$I(**)/../../out/secret.inc*)", "(**)", "(**)/../../out/secret.inc"},
      {"{$MODE FPC}{$I a{}/../../out/secret.inc}", "a", "a{}/../../out/secret.inc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Directive);
    TempDir root;
    root.Write("out/secret.inc", "const Secret = 'outside-secret';\n");
    if (*row.Folder != 0) root.Write(std::string("job/") + row.Folder + "/note.txt", "");
    root.Write("job/p.pas", std::string("program p;\n") + row.Directive + "\nbegin writeln(Secret) end.\n");
    std::string job = root.File("job");
    TRun build = RunIn(job, {"fpc", "-vq", "p.pas"});
    ASSERT_EQ(build.ExitCode, 0) << build.Output;
    EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos);

    DeleteBuiltProgram(root.File("job"));
    EXPECT_EQ(Scan(job, false, true), std::string("{$I} in p.pas refers to \"") + row.Named +
                                          "\", which is outside the project. A job may only use the files in its zip.");
  }
}

// An object file named with a folder that the compiler does not find in the project goes to
// the linker as written, which looks for it below each of its search folders: a job links a
// file of the machine.
TEST(FpcAttacks, AnObjectNamedWithAFolderIsLinkedFromTheMachinesLibraryFolders) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  std::string library = LibraryBelowASystemFolder();
  if (library.empty()) GTEST_SKIP() << "no library in a folder of its own below the system's library folders";
  const std::string file = "lib" + library.substr(0, library.find('/')) + "/" + library.substr(library.find('/') + 1) + ".so";
  TempDir job;
  job.Write("p.pas", "program p;\n{$L '" + file + "'}\nbegin end.\n");
  TRun build = RunIn(job.Path(), {"fpc", "-vq", "p.pas"});
  ASSERT_EQ(build.ExitCode, 0) << build.Output;

  DeleteBuiltProgram(job.Path());
  EXPECT_EQ(Scan(job.Path(), false, true),
            "{$L} in p.pas names the file \"" + file +
                "\" with a folder, which is not in the project there, so the linker would look for it in this "
                "machine's library folders. A job may only link the files in its zip.");
}

// A zero byte right after a directive's name takes the character after it along, so "X" of
// "{$I<0>X../x}" hides the parent folder from a reader that takes the zero byte for a blank.
TEST(FpcAttacks, ZeroByteAfterADirectiveNameTakesTheNextCharacterAlong) {
  if (!HaveFpc()) GTEST_SKIP() << "fpc is not installed";
  TempDir root;
  root.Write("out/secret.inc", "const Secret = 'outside-secret';\n");
  const char source[] = "program p;\n{$I\0X../out/secret.inc}\nbegin writeln(Secret) end.\n";
  root.Write("job/p.pas", std::string(source, sizeof source - 1));
  std::string job = root.File("job");
  ASSERT_EQ(RunIn(job, {"fpc", "-vq", "p.pas"}).ExitCode, 0);
  EXPECT_NE(RunIn(job, {"./p"}).Output.find("outside-secret"), std::string::npos);

  DeleteBuiltProgram(root.File("job"));
  EXPECT_EQ(Scan(job, false, true),
            "{$I} in p.pas holds a zero byte or another control character, which the compiler reads in ways the scan "
            "cannot follow. A job may not write one in a directive.");
}

}  // namespace
}  // namespace relay
