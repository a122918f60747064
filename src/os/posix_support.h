// The POSIX twin of win_support.h: the one owner of a file descriptor. Included only by POSIX
// files.
#pragma once

#include <unistd.h>

namespace relay {

// Owns one descriptor and closes it when it goes; -1 means none. Moves, never copies.
class ScopedFd {
public:
  explicit ScopedFd(int fd = -1) noexcept : FFd(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(ScopedFd&& other) noexcept : FFd(other.Release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }
  // Closes now and says whether that worked: a file's last write error may show only here.
  bool Close() {
    int fd = Release();
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int FFd;
};

}  // namespace relay
