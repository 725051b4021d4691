// The identity the install event report carries: the machine's local IPv4 addresses, the MAC
// address that belongs to one of them, the address the host name resolves to, and a run
// identifier new for every installer run. Each value that cannot be determined is empty text
// (or false); nothing here fails towards its caller.
#pragma once
#include <set>
#include <string>

// IPv4 addresses (dotted text) of the Ethernet and wireless adapters, ordered by plain character
// comparison of the text ("10.0.0.7" before "9.1.2.3"), without duplicates, "0.0.0.0" and
// "127.0.0.1". Loopback, PPP, tunnel and other adapters do not contribute.
std::set<std::wstring> GetLocalAddressList();

// The MAC address of an IPv4 address as "AA:BB:CC:DD:EE:FF"; empty for empty or malformed input
// or when no MAC is known. Only the first 31 characters of the input are read.
std::wstring GetMacByIp(const std::string& address);

// Writes the first IPv4 address the host's name resolves to into address (a zeroed buffer of 32
// characters) and returns true; false, with the buffer untouched, when it cannot be found.
bool GetHostAddress(char address[32]);

// 32 lower-case hexadecimal digits from a new random UUID: its first word, its second and third
// words each widened to 32 bits (so digits 9-12 and 17-20 are always "0000"), and the first four
// bytes of its last part read as a little-endian word. Empty when no UUID can be made.
std::string MakeRunId();
