// The system calls a confined build is denied, in the manner of the container runtimes'
// default profile: everything a compiler, a linker or a build script never needs that would
// reach the kernel's less guarded corners or get out of the sandbox. Denied calls fail with
// EPERM, so a program that probes for them gets a clean error. Built with libseccomp in the
// connector, loaded by the child as its last step before exec.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "os/posix_support.h"
#include "os/sandbox_posix.h"

namespace relay {

namespace {

// Calls denied whatever their arguments.
constexpr const char* kDeniedCalls[] = {
    // namespaces and mounts: the sandbox is made before exec and stays as it is
    "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen",
    "fsmount", "fsconfig", "fspick", "mount_setattr",
    // keys: the build's keyring is empty and stays so
    "keyctl", "add_key", "request_key",
    // the kernel's own machinery
    "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter", "io_uring_register",
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "ptrace",
    "process_vm_readv", "process_vm_writev", "open_by_handle_at", "name_to_handle_at", "lookup_dcookie",
    "acct", "swapon", "swapoff", "reboot", "quotactl", "settimeofday", "clock_settime", "clock_adjtime",
    "adjtimex", "syslog", "vhangup", "iopl", "ioperm", "personality", "fanotify_init", "nfsservctl",
};

// The namespace flags of clone: a build never makes namespaces of its own.
constexpr unsigned long kNamespaceFlags[] = {CLONE_NEWUSER, CLONE_NEWNS,  CLONE_NEWPID,   CLONE_NEWNET,
                                             CLONE_NEWIPC,  CLONE_NEWUTS, CLONE_NEWCGROUP};

struct TContextDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using TContext = std::unique_ptr<void, TContextDeleter>;

bool AddRules(scmp_filter_ctx ctx) {
  const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
  bool ok = true;
  for (const char* name : kDeniedCalls) {
    const int number = seccomp_syscall_resolve_name(name);
    // A call this architecture does not have cannot be made either.
    if (number != __NR_SCMP_ERROR) ok = seccomp_rule_add(ctx, deny, number, 0) == 0 && ok;
  }
  for (unsigned long flag : kNamespaceFlags)
    ok = seccomp_rule_add(ctx, deny, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0 && ok;
  // clone3 passes its flags in memory, out of the filter's sight: refused as unknown, so that
  // the C library falls back to clone, whose flags the rule above sees.
  ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && ok;
  // Raw and packet sockets see and forge all traffic of the network they are in.
  ok = seccomp_rule_add(ctx, deny, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, AF_PACKET)) == 0 && ok;
  for (int family : {AF_INET, AF_INET6})
    ok = seccomp_rule_add(ctx, deny, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)),
                          SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, SOCK_RAW)) == 0 && ok;
  // Typing into the terminal the connector was started from would run commands outside.
  for (unsigned long request : {TIOCSTI, TIOCLINUX})
    ok = seccomp_rule_add(ctx, deny, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffUL, request)) == 0 && ok;
  return ok;
}

// The filter as the kernel takes it: libseccomp writes it to a descriptor, read back here.
std::vector<sock_filter> ExportFilter(scmp_filter_ctx ctx) {
  ScopedFd memory(memfd_create("relay-seccomp", MFD_CLOEXEC));
  if (!memory.Valid() || seccomp_export_bpf(ctx, memory.Get()) != 0) return {};
  const off_t size = lseek(memory.Get(), 0, SEEK_END);
  if (size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) return {};
  std::vector<sock_filter> program(static_cast<size_t>(size) / sizeof(sock_filter));
  if (pread(memory.Get(), program.data(), static_cast<size_t>(size), 0) != size) return {};
  return program;
}

std::vector<sock_filter> MakeFilter() {
  TContext ctx(seccomp_init(SCMP_ACT_ALLOW));
  if (!ctx) return {};
  // Calls of another architecture (32-bit programs) would pass by these rules: denied alike.
  if (seccomp_attr_set(ctx.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0) return {};
  // The child sets no-new-privileges itself, just before it loads the filter.
  if (seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_NNP, 0) != 0 || !AddRules(ctx.get())) return {};
  return ExportFilter(ctx.get());
}

}  // namespace

const std::vector<sock_filter>& SyscallFilter() {
  static std::once_flag once;
  static std::vector<sock_filter> filter;
  std::call_once(once, [] { filter = MakeFilter(); });
  return filter;
}

bool LoadSyscallFilter(const std::vector<sock_filter>& filter) {
  sock_fprog program{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace relay
