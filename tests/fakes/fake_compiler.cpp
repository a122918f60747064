// A stand-in for fpc, dcc32.exe and MSBuild.exe that tests start in place of the real tools.
//
// It answers Free Pascal's -iV, -iTO and -iTP queries. Asked to build, it records how it was
// started (FAKE_COMPILER_RECORD names the file; an argument @FILE stands, as for Free Pascal,
// for the lines of FILE, and is recorded as rsp=FILE before them), obeys the commands written into the project
// file as comments of the form {fake COMMAND ARGS}, and writes an output file into the folder
// that -FE, -E or /p:DCC_ExeOutput= names. Commands, in the order they appear:
//   {fake print TEXT}   a line on standard output; $DIR stands for the project's folder
//   {fake stderr TEXT}  the same on standard error
//   {fake sleep MS}     waits
//   {fake child MS}     starts a copy of itself that writes its process id into the file
//                       FAKE_COMPILER_PIDFILE names (default: fake-child.pid in the current
//                       folder), sleeps MS and then writes that file name + ".survived"
//   {fake output BYTES} makes the output file that large (bytes that don't compress)
//   {fake nooutput}     writes no output file
//   {fake copy DIR}     copies the files below DIR into the output folder as well
//   {fake exit N}       the exit code (default 0)
// And what code inside a build may leave behind, each at PATH (what was there is removed
// first); PATH and TARGET are whole paths, and the line says when one cannot be made:
//   {fake symlink PATH|TARGET}   a symbolic link
//   {fake junction PATH|TARGET}  a directory junction (Windows)
//   {fake fifo PATH}             a named pipe
//   {fake socket PATH}           a listening Unix socket, open while the program runs
//   {fake sparse PATH|BYTES}     a file of that size with no data written
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace fs = std::filesystem;

namespace {

fs::path P(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string U(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Builds get a minimal environment, so the tests' settings may also come from the lines
// NAME=VALUE of fake-env.txt beside this program.
std::string SidecarSetting(const char* name) {
  std::ifstream in(P(U(P(fake::SelfPath()).parent_path() / "fake-env.txt")), std::ios::binary);
  std::string line;
  const std::string prefix = std::string(name) + "=";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return std::string();
}

std::string Env(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != 0) return v;
  std::string fromFile = SidecarSetting(name);
  return fromFile.empty() ? def : fromFile;
}

bool IsWindowsFlavour() {
  std::string self = fake::SelfPath();
  return EndsWith(self, ".exe") || EndsWith(self, ".EXE");
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The arguments with every @FILE replaced by the non-empty lines of FILE.
std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args, std::vector<std::string>& files) {
  std::vector<std::string> expanded;
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '@' || &arg == &args[0]) {
      expanded.push_back(arg);
      continue;
    }
    files.push_back(arg.substr(1));
    std::istringstream lines(ReadFile(P(arg.substr(1))));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) expanded.push_back(line);
    }
  }
  return expanded;
}

void Record(const std::vector<std::string>& args, const std::vector<std::string>& responseFiles) {
  std::string file = Env("FAKE_COMPILER_RECORD", "");
  if (file.empty()) return;
  std::ofstream out(P(file), std::ios::binary | std::ios::app);
  out << "cwd=" << U(fs::current_path()) << "\n";
  for (const std::string& r : responseFiles) out << "rsp=" << r << "\n";
  for (size_t i = 1; i < args.size(); ++i) out << "arg=" << args[i] << "\n";
  for (const std::string& e : fake::EnvironmentEntries()) out << "env=" << e << "\n";
  out << "end\n";
}

int ChildMode(const std::vector<std::string>& args) {
  if (args.size() < 4) return 2;
  WriteFile(P(args[3]), std::to_string(fake::CurrentProcessId()));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(args[2].c_str())));
  WriteFile(P(args[3] + ".survived"), "still running after " + args[2] + " ms\n");
  return 0;
}

int Query(const std::string& option) {
  if (option == "-iV") std::cout << Env("FAKE_FPC_VERSION", "3.2.2") << "\n";
  if (option == "-iTO") std::cout << Env("FAKE_FPC_TARGET_OS", IsWindowsFlavour() ? "Win64" : "Linux") << "\n";
  if (option == "-iTP") std::cout << Env("FAKE_FPC_TARGET_CPU", "x86_64") << "\n";
  return 0;
}

// The first argument that names an existing file: the project (or .dproj for MSBuild).
std::string ProjectFile(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    if (!args[i].empty() && args[i][0] != '-' && fs::is_regular_file(P(args[i]), ec)) return args[i];
  }
  return std::string();
}

std::string OutputFolder(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    for (const char* prefix : {"-FE", "-E", "/p:DCC_ExeOutput="})
      if (StartsWith(args[i], prefix)) return args[i].substr(std::string(prefix).size());
  }
  return std::string();
}

std::string OutputName(const fs::path& project) {
  std::string stem = U(project.stem());
  if (!IsWindowsFlavour()) return stem;
  return stem + (project.extension() == ".dpk" ? ".bpl" : ".exe");
}

std::string Incompressible(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

struct TCommand {
  std::string Name;
  std::string Arg;
};

std::vector<TCommand> Commands(const std::string& text) {
  std::vector<TCommand> commands;
  const std::string marker = "{fake ";
  for (size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p + 1)) {
    size_t end = text.find('}', p);
    if (end == std::string::npos) break;
    std::string body = text.substr(p + marker.size(), end - p - marker.size());
    size_t blank = body.find(' ');
    commands.push_back({body.substr(0, blank), blank == std::string::npos ? "" : body.substr(blank + 1)});
  }
  return commands;
}

// Makes one of the things a hostile build leaves behind; false when the system refused.
bool Plant(const TCommand& c) {
  const size_t bar = c.Arg.find('|');
  const std::string path = c.Arg.substr(0, bar);
  const std::string second = bar == std::string::npos ? "" : c.Arg.substr(bar + 1);
  std::error_code ec;
  fs::remove_all(P(path), ec);
  if (c.Name == "symlink") {
    fs::create_symlink(P(second), P(path), ec);
    return !ec;
  }
  if (c.Name == "junction") return fake::MakeJunction(path, second);
  if (c.Name == "fifo") return fake::MakeFifo(path);
  if (c.Name == "socket") return fake::MakeSocket(path);
  if (c.Name == "sparse") {
    { std::ofstream create(P(path), std::ios::binary); }
    fs::resize_file(P(path), std::stoull(second), ec);
    return !ec;
  }
  return false;
}

bool IsPlantCommand(const std::string& name) {
  return name == "symlink" || name == "junction" || name == "fifo" || name == "socket" || name == "sparse";
}

std::string ReplaceDir(std::string text, const std::string& dir) {
  for (size_t p = text.find("$DIR"); p != std::string::npos; p = text.find("$DIR", p + dir.size()))
    text.replace(p, 4, dir);
  return text;
}

int Build(const std::vector<std::string>& commandLine) {
  std::vector<std::string> responseFiles;
  const std::vector<std::string> args = ExpandResponseFiles(commandLine, responseFiles);
  Record(args, responseFiles);
  std::string project = ProjectFile(args);
  if (project.empty()) {
    std::cout << "Fatal: No source file name in command line" << std::endl;
    return 1;
  }
  fs::path projectPath = P(project);
  std::string dir = U(projectPath.parent_path()) + (IsWindowsFlavour() ? "\\" : "/");
  std::cout << "Fake compiler building " << U(projectPath.filename()) << std::endl;

  std::string outDir = OutputFolder(args);
  int exitCode = 0;
  bool writeOutput = true;
  size_t outputSize = 0;
  for (const TCommand& c : Commands(ReadFile(projectPath))) {
    if (c.Name == "print") std::cout << ReplaceDir(c.Arg, dir) << std::endl;
    if (c.Name == "stderr") std::cerr << ReplaceDir(c.Arg, dir) << std::endl;
    if (c.Name == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(c.Arg.c_str())));
    if (c.Name == "child") {
      std::string pidFile = Env("FAKE_COMPILER_PIDFILE", U(fs::current_path() / "fake-child.pid"));
      if (!fake::StartSelf({"--fake-child", c.Arg, pidFile})) std::cout << "could not start the child" << std::endl;
      // The child announces itself before the parent goes on, so a test can find it.
      for (int i = 0; i < 500 && !fs::exists(P(pidFile)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (c.Name == "output") outputSize = static_cast<size_t>(std::atoll(c.Arg.c_str()));
    if (c.Name == "nooutput") writeOutput = false;
    if (c.Name == "copy" && !outDir.empty())
      fs::copy(P(c.Arg), P(outDir), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (c.Name == "exit") exitCode = std::atoi(c.Arg.c_str());
    if (IsPlantCommand(c.Name) && !Plant(c)) std::cout << "could not make the " << c.Name << " " << c.Arg << std::endl;
  }

  if (writeOutput && !outDir.empty()) {
    std::string content = outputSize > 0 ? Incompressible(outputSize) : "fake program built from " + project + "\n";
    WriteFile(P(outDir) / P(OutputName(projectPath)), content);
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = fake::CommandLineArgs(argc, argv);
  if (args.size() >= 2 && args[1] == "--fake-child") return ChildMode(args);
  if (args.size() == 2 && (args[1] == "-iV" || args[1] == "-iTO" || args[1] == "-iTP")) return Query(args[1]);
  return Build(args);
}
