// Interoperability with the real zip tools (Info-ZIP, Python, 7-Zip, bsdtar), so Linux only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>

#include "guard/zip_check.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"
#include "zip/zip_names.h"

namespace relay {
namespace {

using test::TempDir;

// Runs a tool without a shell, output into a log file; returns its exit status. The tools
// run in a UTF-8 locale, as on a user's desktop: in the C locale Info-ZIP stores names
// without saying they are UTF-8.
int RunTool(const std::vector<std::string>& args, const std::string& cwd, const std::string& log) {
  // Only the child enters the branch below, and it must leave through execvp or _exit. A plain
  // exit or return there would run the parent's cleanup and carry on the test program in a second
  // process.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The log is opened before chdir, so a relative log path is resolved against the caller's
    // folder, not cwd. Status 126 marks a failed setup and 127 below a tool that could not be
    // started, as shells do.
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C.UTF-8", 1);
    // The pointers borrow the strings in args, which live until execvp replaces the process.
    // execvp needs the closing null to find the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork, a failed wait and a tool killed by a signal all become -1, so none of them can
  // pass for exit status 0.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A macro, so that a failure is reported at the line of the calling test. A braced list passed as
// args needs its own parentheses, or the preprocessor would split it at its commas. The log is
// truncated on each run, so it holds the output of the last tool only.
#define EXPECT_TOOL_OK(args, cwd)                                                      \
  do {                                                                                 \
    std::string log = cwd + "/tool.log";                                               \
    int rc = RunTool(args, cwd, log);                                                  \
    EXPECT_EQ(rc, 0) << JoinStrings(args, " ") << "\n" << ReadFileBytes(log);          \
  } while (0)

std::string RandomBytes(size_t size, unsigned seed) {
  // With a fixed seed the generator gives the same sequence on every run, so a failure can be
  // repeated and TreeFiles can serve as the expected content.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The tree every tool zips: relative path -> content.
const std::map<std::string, std::string>& TreeFiles() {
  // Built on first use and then shared, so writing the tree and checking it use the same bytes.
  // The large entry is 3145728 zero bytes, 70000 random ones and 100000 letters, 3315728 in all,
  // which mixes long runs with data that hardly compresses.
  static const std::map<std::string, std::string> files = {
      {"hello.txt", "hello\n"},
      {"empty.bin", ""},
      {"src/main.pas", "program Main;\r\nbegin\r\n  WriteLn('hi');\r\nend.\r\n"},
      {"src/deep/nested/random.bin", RandomBytes(200 * 1024, 11)},
      {"big/mixed.bin", std::string(3 << 20, '\0') + RandomBytes(70000, 12) + std::string(100000, 'x')},
      {"unicode/\xc3\xa4\xc3\xb6\xc3\xbc/\xe4\xbd\xa0\xe5\xa5\xbd.txt", "unicode name\n"},
  };
  return files;
}
// These names are handed to the tools as their input, so a new top-level name in TreeFiles must be
// added here too. The folder emptydir holds no file and so cannot appear in TreeFiles; MakeTree
// creates it separately.
const TStringList kTopLevel = {"hello.txt", "empty.bin", "src", "big", "unicode", "emptydir"};

std::string MakeTree(const TempDir& dir) {
  for (const auto& [name, bytes] : TreeFiles()) dir.Write("tree/" + name, bytes);
  ForceDirectories(dir.File("tree/emptydir"));
  return dir.File("tree");
}

// How a tool's zip names the tree's files: as they are, or, where the tool stores UTF-8
// without saying so, as the code page 437 reading of those bytes that the format requires.
std::string Listed(const std::string& name, bool unmarked) { return unmarked ? zip::Cp437ToUtf8(name) : name; }

// Every file of the tree is listed once; every other name is one of its folders.
void ExpectTreeNames(const TStringList& names, bool unmarked) {
  std::map<std::string, int> seen;
  for (const std::string& name : names) {
    // Folder names are counted as well, but only the counts of files are checked at the end,
    // because tools differ in whether they write entries for folders.
    ++seen[name];
    bool isFile = false, isFolder = name == "emptydir/";
    for (const auto& file : TreeFiles()) {
      isFile = isFile || Listed(file.first, unmarked) == name;
      // A folder must end in a slash and be a prefix of some file: "src/deep/" passes because of
      // "src/deep/nested/random.bin", while "src/de" does not.
      isFolder = isFolder || (EndsWith(name, "/") && StartsWith(Listed(file.first, unmarked), name));
    }
    EXPECT_TRUE(isFile || isFolder) << name;
  }
  // Looking up an absent name inserts it with count 0, so a missing file fails with 0 and one
  // listed twice with 2.
  for (const auto& file : TreeFiles()) EXPECT_EQ(seen[Listed(file.first, unmarked)], 1) << file.first;
}

// For unmarked names the files are looked up under their code page 437 reading, since extraction
// uses the same names as the listing. The empty folder is checked here because ExpectTreeNames
// accepts its entry without requiring it.
void ExpectTreeExtracted(const std::string& folder, bool unmarked) {
  for (const auto& [name, bytes] : TreeFiles())
    EXPECT_EQ(ReadFileBytes(JoinPath(folder, Listed(name, unmarked))), bytes) << name;
  EXPECT_TRUE(DirectoryExists(JoinPath(folder, "emptydir")));
}

// The wrapper in stream mode offers no seeking, so zipfile cannot go back to fill in sizes and
// writes data descriptors after the entries. Mode zip64 forces the ZIP64 fields even on small
// files. The plain and stream modes store .txt files and deflate the rest, so one archive has both
// methods. Only folders without content get an entry of their own.
const char* kPythonWriter = R"(
import io, os, sys, zipfile
tree, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
target = open(out, 'wb')
stream = Unseekable(target) if mode == 'stream' else target
with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in sorted(os.walk(tree)):
        rel = os.path.relpath(root, tree)
        if rel != '.' and not files and not dirs:
            z.writestr(rel + '/', b'')
        for name in sorted(files):
            path = os.path.join(root, name)
            arc = os.path.relpath(path, tree)
            if mode == 'zip64':
                with open(path, 'rb') as src, z.open(arc, 'w', force_zip64=True) as dst:
                    dst.write(src.read())
            else:
                z.write(path, arc, zipfile.ZIP_STORED if name.endswith('.txt') else zipfile.ZIP_DEFLATED)
)";

struct TWriterCase {
  const char* Description;
  std::vector<std::string> Args;  // run in the tree; "OUT" is the zip's path
  bool UnmarkedNames;             // non-ASCII names stored as UTF-8 bytes without any marking
};

TEST(ZipInterop, ZipsWrittenByOtherToolsAreListedAndExtractedByteExact) {
  TempDir dir;
  std::string tree = MakeTree(dir);
  // Appends the input names after the tool's own arguments, which is why OUT stands last in each
  // head.
  auto with = [](std::vector<std::string> head, const TStringList& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const TWriterCase cases[] = {
      {"Info-ZIP zip", with({"zip", "-r", "-q", "OUT"}, kTopLevel), true},
      {"Info-ZIP zip, stored", with({"zip", "-r", "-q", "-0", "OUT"}, kTopLevel), true},
      {"Python zipfile", {"python3", "-c", kPythonWriter, ".", "OUT", "plain"}, false},
      {"Python zipfile, ZIP64 entries", {"python3", "-c", kPythonWriter, ".", "OUT", "zip64"}, false},
      {"Python zipfile, streamed with data descriptors", {"python3", "-c", kPythonWriter, ".", "OUT", "stream"}, false},
      {"7-Zip", with({"7z", "a", "-tzip", "-bd", "OUT"}, kTopLevel), false},
      {"bsdtar", with({"bsdtar", "--format", "zip", "-cf", "OUT"}, kTopLevel), false},
  };
  int index = 0;
  for (const TWriterCase& c : cases) {
    SCOPED_TRACE(c.Description);
    // The zip and the log lie beside the tree, not in it, so no tool packs its own output. The
    // index moves on here, so made0.zip is unpacked into out1, and each writer gets a fresh
    // folder.
    std::string zipPath = dir.File(Format("made%d.zip", index++));
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(a == "OUT" ? zipPath : a);
    std::string log = dir.File("tool.log");
    // Without a zip there is nothing to read, so a tool that fails or is not installed ends the
    // whole test, including the writers after it.
    ASSERT_EQ(RunTool(args, tree, log), 0) << ReadFileBytes(log);
    TStringList names;
    ZipEntryNames(zipPath, names);
    ExpectTreeNames(names, c.UnmarkedNames);
    std::string message;
    EXPECT_TRUE(CheckZipEntries(names, message)) << message;
    std::string target = dir.File(Format("out%d", index));
    ZipExtractAll(zipPath, target);
    ExpectTreeExtracted(target, c.UnmarkedNames);
  }
}

// sys.exit with a text prints it to stderr and returns status 1, so the reason lands in the log.
// The name list is optional, and when given it must match in order as well as content.
const char* kPythonTester = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None: sys.exit('bad entry: ' + bad)
expected = open(sys.argv[2], encoding='utf-8').read().split('\n') if len(sys.argv) > 2 else None
if expected is not None and z.namelist() != expected: sys.exit('names differ: %r' % z.namelist()[:5])
)";

// The names must be in the order the entries were written and free of line breaks, as they reach
// the Python check as one text split at newlines.
void ExpectToolsAccept(const TempDir& dir, const std::string& zipPath, const TStringList& names) {
  std::string cwd = dir.Path();
  std::string nameList = dir.Write("names.txt", JoinStrings(names, "\n"));
  EXPECT_TOOL_OK((std::vector<std::string>{"unzip", "-t", "-q", zipPath}), cwd);
  EXPECT_TOOL_OK((std::vector<std::string>{"7z", "t", "-bd", zipPath}), cwd);
  EXPECT_TOOL_OK((std::vector<std::string>{"bsdtar", "-tf", zipPath}), cwd);
  EXPECT_TOOL_OK((std::vector<std::string>{"python3", "-c", kPythonTester, zipPath, nameList}), cwd);
}

TEST(ZipInterop, ZipsWeWriteAreAcceptedByOtherTools) {
  TempDir dir;
  std::string tree = MakeTree(dir);
  TStringList files, names;
  for (const auto& file : TreeFiles()) {
    // files and names run in parallel: the entry at one index takes its bytes from files and its
    // stored name from names.
    files.push_back(JoinPath(tree, file.first));
    names.push_back("output/" + file.first);
  }
  std::string zipPath = dir.File("ours.zip");
  ZipCreate(zipPath, files, names);
  ExpectToolsAccept(dir, zipPath, names);
  // Unpacked by Info-ZIP, the bytes and the UTF-8 names come back.
  EXPECT_TOOL_OK((std::vector<std::string>{"unzip", "-q", zipPath, "-d", dir.File("unzipped")}), dir.Path());
  for (const auto& [name, bytes] : TreeFiles())
    EXPECT_EQ(ReadFileBytes(dir.File("unzipped/output/" + name)), bytes) << name;

  // The Python check gets no name list here, because splitting an empty text gives one empty name
  // rather than none. Info-ZIP unzip is not run, as it returns a warning status for an archive
  // without entries.
  std::string emptyZip = dir.File("empty.zip");
  ZipCreate(emptyZip, {}, {});
  EXPECT_TOOL_OK((std::vector<std::string>{"7z", "t", "-bd", emptyZip}), dir.Path());
  EXPECT_TOOL_OK((std::vector<std::string>{"bsdtar", "-tf", emptyZip}), dir.Path());
  EXPECT_TOOL_OK((std::vector<std::string>{"python3", "-c", kPythonTester, emptyZip}), dir.Path());

  std::string parallelZip = dir.File("parallel.zip");
  // Same inputs as the first zip, so the entries must come out in the same order under these
  // options too.
  ZipCreate(parallelZip, files, names, TZipCreateOptions{6, 2});
  ExpectToolsAccept(dir, parallelZip, names);
}

bool RunnableByOwner(const std::string& path) {
  struct stat st;
  // Looks only at the owner's execute bit, and gives false as well when stat fails.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// A program built into the output folder must stay runnable when the result is unpacked by
// the usual tools; what we extract ourselves is never made runnable, whatever the zip says.
TEST(ZipInterop, RunnableFilesStayRunnableForOtherToolsButNeverForOurExtraction) {
  TempDir dir;
  struct TModeCase {
    const char* Name;
    mode_t Mode;
    size_t Size;  // large enough for several pieces in one case
  };
  const TModeCase cases[] = {
      {"program", 0755, 100}, {"owner-only", 0700, 10}, {"large-program", 0755, (5 << 20) / 2},
      {"data.txt", 0644, 10}, {"readonly.txt", 0444, 10},
  };
  TStringList files, names;
  for (const TModeCase& c : cases) {
    files.push_back(dir.Write(std::string("in/") + c.Name, RandomBytes(c.Size, static_cast<unsigned>(c.Size))));
    // The mode is set after the content is written, as 0444 would bar a later write, and before
    // ZipCreate reads the file.
    ASSERT_EQ(chmod(files.back().c_str(), c.Mode), 0);
    names.push_back(std::string("output/") + c.Name);
  }
  std::string zipPath = dir.File("modes.zip");
  ZipCreate(zipPath, files, names);
  EXPECT_TOOL_OK((std::vector<std::string>{"unzip", "-q", zipPath, "-d", dir.File("unzip")}), dir.Path());
  // bsdtar changes into the -C folder and needs it to exist, whereas unzip creates the -d folder
  // itself.
  ForceDirectories(dir.File("bsdtar"));
  EXPECT_TOOL_OK((std::vector<std::string>{"bsdtar", "-xf", zipPath, "-C", dir.File("bsdtar")}), dir.Path());
  ZipExtractAll(zipPath, dir.File("ours"));
  for (const TModeCase& c : cases) {
    bool runnable = (c.Mode & S_IXUSR) != 0;
    std::string name = std::string("output/") + c.Name;
    EXPECT_EQ(RunnableByOwner(dir.File("unzip/" + name)), runnable) << "unzip " << c.Name;
    EXPECT_EQ(RunnableByOwner(dir.File("bsdtar/" + name)), runnable) << "bsdtar " << c.Name;
    EXPECT_FALSE(RunnableByOwner(dir.File("ours/" + name))) << "ours " << c.Name;
    // The offset of c in cases is also its index in files, which holds only while the loop takes c
    // by reference. Comparing inside EXPECT_TRUE keeps megabytes of binary data out of a failure
    // message.
    EXPECT_TRUE(ReadFileBytes(dir.File("unzip/" + name)) == ReadFileBytes(files[&c - cases])) << c.Name;
  }
}

TEST(ZipInterop, OurZip64EntryCountIsAcceptedByOtherTools) {
  TempDir dir;
  std::string one = dir.Write("one.txt", "1");
  // The classic end record counts entries in 16 bits, at most 65535. 65600 is 65 more and would
  // wrap to 64, so the ZIP64 record is needed.
  const size_t count = 65600;
  TStringList files(count, one), names;
  // One source file serves all entries, so the number in the name keeps them distinct: 0 gives
  // d0/0.txt, 50 gives d0/50.txt and the last, 65599, gives d49/65599.txt.
  for (size_t i = 0; i < count; ++i) names.push_back(Format("d%zu/%zu.txt", i % 50, i));
  std::string zipPath = dir.File("many.zip");
  ZipCreate(zipPath, files, names);
  ExpectToolsAccept(dir, zipPath, names);
}

}  // namespace
}  // namespace relay
