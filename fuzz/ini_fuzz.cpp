// Fuzz target: any bytes as relay.ini. The settings' keys are read; the same text in every
// encoding the reader accepts reads the same; writing a key changes that key only, and every
// line not written goes back out as it came in.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_file.h"
#include "os/text_file.h"

namespace {

using relay::TIniEncoding;
using relay::TIniFile;

struct TKey {
  const char* Section;
  const char* Name;
};
constexpr TKey kKeys[] = {{"relay", "server"},           {"relay", "token_protected"}, {"relay", "work_dir"},
                          {"relay", "log_file"},         {"relay", "keep_jobs"},       {"compilers", "fpc"},
                          {"compilers", "delphi"},       {"compilers", "rsvars"},      {"safety", "allow_read"},
                          {"safety", "allow_build_events"}, {"safety", "scan_sources"}, {"safety", "confine_builds"}};

// Every key's value, or a mark that it is absent.
std::vector<std::string> ReadAll(const TIniFile& ini) {
  std::vector<std::string> values;
  for (const TKey& key : kKeys) {
    std::string value;
    values.push_back(ini.Read(key.Section, key.Name, value) ? "=" + value : "absent");
  }
  return values;
}

void CheckEncodings(std::string_view bytes, const std::vector<std::string>& values) {
  const std::string text(bytes);
  for (relay::TTextEncoding encoding :
       {relay::TTextEncoding::Utf8Bom, relay::TTextEncoding::Utf16LE, relay::TTextEncoding::Utf16BE}) {
    TIniFile other = TIniFile::FromBytes(relay::EncodeTextBytes(text, encoding));
    if (ReadAll(other) != values) abort();
    if (TIniFile::FromBytes(other.ToBytes()).ToBytes() != other.ToBytes()) abort();
  }
}

void CheckWrite(TIniFile ini, const std::vector<std::string>& values, std::string_view newValue) {
  ini.Write("relay", "server", newValue);
  const std::string written = ini.ToBytes();
  TIniFile again = TIniFile::FromBytes(written);
  // A file read as ANSI only for bytes of the line rewritten is valid UTF-8 afterwards.
  const bool nowUtf8 = ini.Encoding() == TIniEncoding::Ansi && again.Encoding() == TIniEncoding::Utf8;
  if (again.Encoding() != ini.Encoding() && !nowUtf8) abort();
  std::vector<std::string> after = ReadAll(again);
  if (after[0] != "=" + std::string(newValue)) abort();
  for (size_t i = 1; i < values.size(); ++i)
    if (after[i] != values[i]) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TIniFile ini = TIniFile::FromBytes(bytes);
  std::vector<std::string> values = ReadAll(ini);
  for (const std::string& value : values)
    if (value.find_first_of("\r\n") != std::string::npos) abort();
  // A file read and written unchanged is the same file.
  const std::string out = ini.ToBytes();
  if (ini.Encoding() == TIniEncoding::Utf8 && out != bytes) abort();
  if (TIniFile::FromBytes(out).ToBytes() != out) abort();
  if (ini.Encoding() == TIniEncoding::Utf8) CheckEncodings(bytes, values);
  CheckWrite(ini, values, "https://relay.example/api");
  return 0;
}
