// POSIX: the token sealed with libsodium's secretbox under a per-user key kept beside
// relay.ini in "token.key". The stored blob is the nonce followed by the sealed bytes.
#include "config/token_protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/paths.h"
#include "os/posix_support.h"

namespace relay {

namespace {

constexpr const char* kKeyFileName = "token.key";

// A key that is wiped from memory when it goes.
struct TTokenKey {
  unsigned char Bytes[crypto_secretbox_KEYBYTES] = {};
  ~TTokenKey() { sodium_memzero(Bytes, sizeof Bytes); }
};

std::string KeyFilePath(const std::string& configFile) { return ExtractFilePath(configFile) + kKeyFileName; }

bool ReadAll(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A key file is trusted only when it is a plain file of the right size that belongs to this
// user and that nobody else may read or change; anyone who can read it can read the token.
bool KeyFileIsPrivate(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
         st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES);
}

bool ReadKey(const std::string& path, TTokenKey& key) {
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return false;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !KeyFileIsPrivate(st)) return false;
  return ReadAll(fd.Get(), key.Bytes, sizeof key.Bytes);
}

// Makes a new random key; O_EXCL so that an existing file (or a link planted in its place)
// is never written through.
bool CreateKey(const std::string& path, TTokenKey& key) {
  randombytes_buf(key.Bytes, sizeof key.Bytes);
  ScopedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return false;
  bool ok = fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), key.Bytes, sizeof key.Bytes) && fsync(fd.Get()) == 0;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool ReadOrCreateKey(const std::string& path, TTokenKey& key) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return ReadKey(path, key);
  if (errno != ENOENT) return false;
  if (CreateKey(path, key)) return true;
  // Another process may have made the key in the meantime.
  return errno == EEXIST && ReadKey(path, key);
}

}  // namespace

bool ProtectBytes(const std::string& plain, const std::string& configFile, std::string& blob) {
  if (sodium_init() < 0) return false;
  TTokenKey key;
  if (!ReadOrCreateKey(KeyFilePath(configFile), key)) return false;
  unsigned char nonce[crypto_secretbox_NONCEBYTES];
  randombytes_buf(nonce, sizeof nonce);
  std::string sealed(crypto_secretbox_MACBYTES + plain.size(), '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.Bytes);
  blob.assign(reinterpret_cast<const char*>(nonce), sizeof nonce);
  blob += sealed;
  return true;
}

bool UnprotectBytes(const std::string& blob, const std::string& configFile, std::string& plain) {
  if (sodium_init() < 0) return false;
  if (blob.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
  TTokenKey key;
  if (!ReadKey(KeyFilePath(configFile), key)) return false;
  const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data());
  const auto* sealed = nonce + crypto_secretbox_NONCEBYTES;
  size_t sealedSize = blob.size() - crypto_secretbox_NONCEBYTES;
  std::string opened(sealedSize - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), sealed, sealedSize, nonce,
                                 key.Bytes) != 0)
    return false;
  plain = std::move(opened);
  return true;
}

}  // namespace relay
