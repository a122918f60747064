// Windows: the token protected with DPAPI for the current user.
#include "config/token_protect.h"

#include <memory>

#include "os/win_support.h"

#include <wincrypt.h>

namespace relay {

namespace {
using ScopedLocalBytes = std::unique_ptr<BYTE, LocalFreer>;

// The result borrows the string's buffer, so the string must outlive it unchanged; the const_cast
// only satisfies DATA_BLOB's non-const pointer, as DPAPI just reads its input.
DATA_BLOB BlobOf(const std::string& bytes) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}
}  // namespace

bool ProtectBytes(const std::string& plain, const std::string& /*configFile*/, std::string& blob) {
  DATA_BLOB in = BlobOf(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  // DPAPI allocates the output with LocalAlloc, and the owner frees it even if the assign throws.
  ScopedLocalBytes owner(out.pbData);
  blob.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return true;
}

bool UnprotectBytes(const std::string& blob, const std::string& /*configFile*/, std::string& plain) {
  DATA_BLOB in = BlobOf(blob);
  DATA_BLOB out{};
  // Fails for a blob another user protected or a damaged one, leaving plain untouched.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  ScopedLocalBytes owner(out.pbData);
  plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wipes DPAPI's copy after the assign and before the owner frees it.
  SecureZeroMemory(out.pbData, out.cbData);
  return true;
}

}  // namespace relay
