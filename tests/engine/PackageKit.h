// Shell helpers the engine tests make and inspect real 7z packages with (Debian's 7zz).
#pragma once
#include <string>

namespace qvtest {

// `s` in single quotes for sh, quotes inside it escaped.
std::string Quoted(const std::string& s);

// Runs a shell command; returns its exit status (-1 when it did not exit) and puts its output,
// standard error included, in `output`.
int Shell(const std::string& command, std::string* output = nullptr);

// Archives everything in `folder` (names relative to it) with the given 7zz switches; a failure
// is a fatal test failure showing 7zz's output.
void Make7z(const std::string& archive, const std::string& folder, const std::string& switches);

}  // namespace qvtest
