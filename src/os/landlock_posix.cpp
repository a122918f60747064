// Landlock through its system calls: the rights of each ABI, rules for folders, files and devices.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/posix_support.h"
#include "os/sandbox_posix.h"

namespace relay {

namespace {

// The system headers of older distributions stop at the first ABIs; the numbers are the
// kernel's, so they are spelled out here for every ABI this code knows.
constexpr uint64_t kFsExecute = 1ULL << 0;
constexpr uint64_t kFsWriteFile = 1ULL << 1;
constexpr uint64_t kFsReadFile = 1ULL << 2;
constexpr uint64_t kFsReadDir = 1ULL << 3;
constexpr uint64_t kFsAbi1 = (1ULL << 13) - 1;  // execute .. make symlink
constexpr uint64_t kFsRefer = 1ULL << 13;       // ABI 2
constexpr uint64_t kFsTruncate = 1ULL << 14;    // ABI 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;    // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;     // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;  // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
constexpr int kRulePathBeneath = 1;

// The kernel reads as much of this as it knows and insists that the rest is zero.
struct TRulesetAttr {
  uint64_t HandledFs = 0;
  uint64_t HandledNet = 0;
  uint64_t Scoped = 0;
};

struct __attribute__((packed)) TPathBeneathAttr {
  uint64_t Allowed;
  int32_t ParentFd;
};

uint64_t HandledFs(int abi) {
  uint64_t rights = kFsAbi1;
  if (abi >= 2) rights |= kFsRefer;
  if (abi >= 3) rights |= kFsTruncate;
  if (abi >= 5) rights |= kFsIoctlDev;
  return rights;
}

// Grants rights below (or on) one path; a path that does not exist is no error, it is
// simply not granted.
bool AddPathRule(int ruleset, const std::string& path, uint64_t rights) {
  ScopedFd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.Valid()) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
  TPathBeneathAttr rule{rights, fd.Get()};
  return syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
}

}  // namespace

int LandlockAbi() {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

int CreateLandlockRuleset(const TConfinement& confinement, int abi) {
  if (abi <= 0) return -1;
  TRulesetAttr attr;
  attr.HandledFs = HandledFs(abi);
  if (abi >= 4) attr.HandledNet = kNetBindTcp | kNetConnectTcp;
  if (abi >= 6) attr.Scoped = kScopeAbstractUnix | kScopeSignal;
  ScopedFd owned(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (!owned.Valid()) return -1;
  const int ruleset = owned.Get();
  // Rules on single files may only hold the rights that apply to files.
  const uint64_t fileRights = kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate | kFsIoctlDev;
  const uint64_t read = kFsExecute | kFsReadFile | kFsReadDir;
  bool ok = true;
  for (const std::string& folder : confinement.ReadFolders) ok = AddPathRule(ruleset, folder, read) && ok;
  for (const std::string& file : confinement.ReadFiles) ok = AddPathRule(ruleset, file, kFsReadFile) && ok;
  for (const std::string& folder : confinement.WriteFolders)
    ok = AddPathRule(ruleset, folder, attr.HandledFs) && ok;
  // Seen as /tmp, the build's temporary folder is reached by a path that passes by its area.
  if (!confinement.TempFolder.empty()) ok = AddPathRule(ruleset, confinement.TempFolder, attr.HandledFs) && ok;
  for (const std::string& device : confinement.DeviceFiles)
    ok = AddPathRule(ruleset, device, (kFsReadFile | kFsWriteFile | kFsTruncate | kFsIoctlDev) & attr.HandledFs & fileRights) && ok;
  return ok ? owned.Release() : -1;
}

bool RestrictSelf(int rulesetFd) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return rulesetFd < 0 || syscall(SYS_landlock_restrict_self, rulesetFd, 0) == 0;
}

}  // namespace relay
