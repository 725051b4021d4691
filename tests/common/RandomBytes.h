// Bytes that no compressor shrinks and no test mistakes for a pattern, the same for the same
// seed on every run: package bodies and payloads of the download and unpacking tests.
#pragma once
#include <cstddef>
#include <random>
#include <string>

namespace qvtest {

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace qvtest
