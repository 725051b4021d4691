// MD5 message digest (RFC 1321), computed by the installer itself so that the report signature
// does not depend on the TLS library. The reference service links this class too, so both
// ends sign with the same code.
//
//   MD5_CTX md;
//   md.MD5Update(bytes, length);   // any number of times, length 0 included
//   unsigned char digest[16];
//   md.MD5Final(digest);           // the context is ready for the next message afterwards
//
// The hexadecimal text is the caller's business; Md5HexUpper gives the form the report's
// "sign" header carries (32 upper-case digits, "%02X" per byte).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class MD5_CTX {
 public:
  MD5_CTX();
  virtual ~MD5_CTX();

  // Adds length bytes to the message.
  void MD5Update(const unsigned char* input, unsigned int length);
  // Completes the message, writes its 16-byte digest and starts a new, empty message.
  void MD5Final(unsigned char digest[16]);

 private:
  void Reset();
  void Transform(const unsigned char block[64]);

  uint32_t state[4];      // chaining values A, B, C, D
  uint32_t count[2];      // bits hashed so far, low word first
  unsigned char buffer[64];   // input not yet transformed
  unsigned char padding[64];  // 0x80 and 63 zero bytes
};

// MD5 of the bytes as 32 upper-case hexadecimal digits.
std::string Md5HexUpper(std::string_view bytes);
