#include "Crypto/CryptoHash.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <vector>

#include <openssl/evp.h>

#include "Log.h"

namespace
{
// Large enough that the per-read system-call cost vanishes next to the
// digest, small enough to stay in the processor's second-level cache.
constexpr std::size_t kFileReadSize = 256 * 1024;

// The digest's implementation, looked up once: initialising a context with
// EVP_sha1() and its kin makes OpenSSL look the implementation up in its
// providers every time, which cost most of a short text's hash (a file's
// content hash takes three). The fetched ones live as long as the process.
const EVP_MD* Fetched(const char* name, const EVP_MD* legacy)
{
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : legacy;
}

const EVP_MD* DigestOf(HashAlgorithm algorithm)
{
  switch (algorithm)
  {
  case ALG_MD5:
  {
    static const EVP_MD* md = Fetched("MD5", EVP_md5());
    return md;
  }
  case ALG_SHA1:
  {
    static const EVP_MD* md = Fetched("SHA1", EVP_sha1());
    return md;
  }
  case ALG_SHA224:
  {
    static const EVP_MD* md = Fetched("SHA224", EVP_sha224());
    return md;
  }
  case ALG_SHA256:
  {
    static const EVP_MD* md = Fetched("SHA256", EVP_sha256());
    return md;
  }
  case ALG_SHA384:
  {
    static const EVP_MD* md = Fetched("SHA384", EVP_sha384());
    return md;
  }
  case ALG_SHA512:
  {
    static const EVP_MD* md = Fetched("SHA512", EVP_sha512());
    return md;
  }
  }
  return nullptr;
}

// Closes the descriptor on every way out of hashFile.
struct Descriptor
{
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor()
  {
    if (fd != -1)
      close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};
} // namespace

void CryptoHash::ContextDeleter::operator()(evp_md_ctx_st* ctx) const
{
  EVP_MD_CTX_free(ctx);
}

CryptoHash::CryptoHash(HashAlgorithm algorithm) : m_ctx(EVP_MD_CTX_new()), m_algorithm(algorithm)
{
  if (!m_ctx)
    throw std::bad_alloc();
  initialize();
}

CryptoHash::CryptoHash(HashAlgorithm algorithm, const std::string& data) : CryptoHash(algorithm)
{
  update(data);
}

CryptoHash::~CryptoHash() = default;
CryptoHash::CryptoHash(CryptoHash&&) noexcept = default;
CryptoHash& CryptoHash::operator=(CryptoHash&&) noexcept = default;

void CryptoHash::initialize()
{
  if (const EVP_MD* md = DigestOf(m_algorithm))
    EVP_DigestInit_ex(m_ctx.get(), md, nullptr);
}

void CryptoHash::feed(const void* buf, std::size_t size)
{
  if (DigestOf(m_algorithm) != nullptr)
    EVP_DigestUpdate(m_ctx.get(), buf, size);
}

std::string CryptoHash::end()
{
  unsigned char digest[EVP_MAX_MD_SIZE] = {0};
  unsigned int length = 16; // an unknown algorithm finishes nothing: 16 zero bytes
  if (DigestOf(m_algorithm) != nullptr)
    EVP_DigestFinal_ex(m_ctx.get(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

void CryptoHash::update(const void* buf, int size)
{
  if (size > 0)
    feed(buf, static_cast<std::size_t>(size));
}

void CryptoHash::update(const std::string& data)
{
  feed(data.data(), data.size());
}

std::string CryptoHash::get()
{
  return end();
}

std::string CryptoHash::getText()
{
  static const char kHex[] = "0123456789abcdef";
  const std::string raw = get();
  std::string text;
  text.reserve(raw.size() * 2);
  for (unsigned char byte : raw)
  {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

std::string CryptoHash::hashFile(const std::string& filePath)
{
  initialize();
  Descriptor file(open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd == -1)
  {
    Log::Out(LOG_LEVEL_ERROR, "CrytpoHash: Failed to open file for checking Sha1Sum: %s", filePath.c_str());
    return std::string();
  }
  posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::vector<unsigned char> buffer(kFileReadSize);
  for (;;)
  {
    ssize_t n = read(file.fd, buffer.data(), buffer.size());
    if (n > 0)
      feed(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0)
      return getText();
    else if (errno != EINTR)
      return std::string(); // e.g. a folder: it opens, but reading fails
  }
}

std::string CryptoHash::GetText(HashAlgorithm algorithm, const std::string& data)
{
  return CryptoHash(algorithm, data).getText();
}
