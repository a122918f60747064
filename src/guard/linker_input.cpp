// What the linker may be given from a job: object files and archives, never text.
#include "guard/linker_input.h"

#include <cstdint>

#include "os/paths.h"

namespace relay {

namespace {

uint16_t Word16(std::string_view head, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(head[at]) | (static_cast<unsigned char>(head[at + 1]) << 8));
}

// GNU ld reads any input it does not recognise as a linker script, and a script can name
// further inputs anywhere or change where the output goes; so only known formats pass.
bool IsCoffObject(std::string_view head) {
  if (head.size() < 20) return false;
  uint16_t machine = Word16(head, 0);
  for (uint16_t known : {0x014c, 0x8664, 0x01c0, 0x01c4, 0xaa64})
    if (machine == known) return true;
  // Import objects and big objects start with an unknown machine and 0xFFFF.
  return machine == 0 && Word16(head, 2) == 0xffff;
}

bool IsOmfObject(std::string_view head) {
  if (head.size() < 3) return false;
  unsigned char kind = static_cast<unsigned char>(head[0]);
  return kind == 0x80 || kind == 0x82 || kind == 0xf0;
}

}  // namespace

bool IsLinkableObject(std::string_view head) {
  if (head.substr(0, 4) == "\x7f" "ELF") return true;
  if (head.substr(0, 8) == "!<arch>\n") return true;
  return IsCoffObject(head) || IsOmfObject(head);
}

bool IsLinkerSearchName(const std::string& fileName) {
  std::string lower = AsciiLower(ExtractFileName(fileName));
  std::string ext = ExtractFileExt(lower);
  if (ext == ".o" || ext == ".obj" || ext == ".a" || ext == ".lib" || ext == ".so") return true;
  // Versioned shared libraries: libx.so.1
  return StartsWith(lower, "lib") && lower.find(".so.") != std::string::npos;
}

TStringList LinkerFileNames(const std::string& name, bool library) {
  std::string lower = AsciiLower(ExtractFileName(ToNativeSeparators(name)));
  TStringList names;
  // "-lname" never opens a file called just "name"; "-lname.txt" opens libname.txt.a.
  if (!library || !ExtractFileExt(lower).empty()) names.push_back(lower);
  if (!library && ExtractFileExt(lower).empty()) {
    names.push_back(lower + ".o");
    names.push_back(lower + ".obj");
  }
  if (library) {
    for (const char* ext : {".a", ".so", ".lib", ".dll"}) {
      names.push_back("lib" + lower + ext);
      names.push_back(lower + ext);
    }
  }
  return names;
}

bool IsRefusedExternalName(std::string_view name) {
  if (!name.empty() && name.front() == ':') return true;
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

}  // namespace relay
