#pragma once
// Message digests (MD5 and the SHA family) over bytes fed in pieces, one text,
// or a whole file, as raw bytes or lower-case hexadecimal text.
//
// One object belongs to one thread at a time. After get()/getText() the digest
// is finished; only hashFile(), which restarts it, may use the object again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

enum HashAlgorithm : int32_t
{
  ALG_MD5 = 0,
  ALG_SHA1 = 1,
  ALG_SHA224 = 2,
  ALG_SHA256 = 3,
  ALG_SHA384 = 4,
  ALG_SHA512 = 5
};

class CryptoHash
{
public:
  explicit CryptoHash(HashAlgorithm algorithm);
  CryptoHash(HashAlgorithm algorithm, const std::string& data);
  ~CryptoHash();
  CryptoHash(CryptoHash&&) noexcept;
  CryptoHash& operator=(CryptoHash&&) noexcept;
  CryptoHash(const CryptoHash&) = delete;
  CryptoHash& operator=(const CryptoHash&) = delete;

  void update(const void* buf, int size);
  // Every byte of data, NUL bytes included.
  void update(const std::string& data);
  // Finishes the digest: its raw bytes (16 to 64 of them).
  std::string get();
  // Finishes the digest: lower-case hexadecimal, two digits per byte.
  std::string getText();
  // Restarts the digest and digests the file's content; the empty text when the
  // file cannot be opened (logged) or read.
  std::string hashFile(const std::string& filePath);

  static std::string GetText(HashAlgorithm algorithm, const std::string& data);

private:
  struct ContextDeleter
  {
    void operator()(evp_md_ctx_st* ctx) const;
  };

  void initialize();
  void feed(const void* buf, std::size_t size);
  std::string end();

  std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_ctx;
  HashAlgorithm m_algorithm;
};
