// Guarded access to shared mappings of data files (the SIGBUS handler and
// the per-thread jump target it answers with), and the local file system
// check.
#include "platform/shared_mapping.h"

#include <sys/vfs.h>

#include <csignal>
#include <cstring>

namespace qz {
namespace {

thread_local sigjmp_buf* t_bus_jump = nullptr;
struct sigaction g_bus_before;
bool g_bus_installed = false;

void OnBus(int sig, siginfo_t* info, void* context) {
  if (t_bus_jump != nullptr) {
    sigjmp_buf* jump = t_bus_jump;
    t_bus_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not a mapped access of ours: what was there before (the fault happens
  // again when the default action is back).
  if (g_bus_before.sa_flags & SA_SIGINFO && g_bus_before.sa_sigaction != nullptr) {
    g_bus_before.sa_sigaction(sig, info, context);
  } else if (g_bus_before.sa_handler != SIG_IGN && g_bus_before.sa_handler != SIG_DFL) {
    g_bus_before.sa_handler(sig);
  } else {
    signal(SIGBUS, SIG_DFL);
  }
}

}  // namespace

void ArmMappedRead(sigjmp_buf* jump) {
  if (!g_bus_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_bus_before);
    g_bus_installed = true;
  }
  t_bus_jump = jump;
}

void DisarmMappedRead() { t_bus_jump = nullptr; }

namespace {

bool GuardedCopy(void* dst, const void* src, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  ArmMappedRead(&jump);
  std::memcpy(dst, src, n);
  DisarmMappedRead();
  return true;
}

}  // namespace

bool CopyIntoMapping(void* dst, const void* src, size_t n) { return GuardedCopy(dst, src, n); }

bool CopyFromMapping(void* dst, const void* src, size_t n) { return GuardedCopy(dst, src, n); }

bool OnLocalFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP (NetWare)
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x65735546:  // FUSE (sshfs and the like)
      return false;
    default:
      return true;
  }
}

}  // namespace qz
