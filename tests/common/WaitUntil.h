// Waiting in tests for something another thread or process brings about: one helper for every
// such wait. The time-out only bounds a failure (the suite runs beside builds and other suites
// on a shared machine, so it is generous); a condition that holds ends the wait at once.
//
//   ASSERT_TRUE(qvtest::WaitUntil([&] { return fs::exists(marker); })) << "the client never started";
#pragma once
#include <chrono>
#include <functional>

namespace qvtest {

// Checks the condition every `every` until it holds (true) or the time-out has passed (false;
// the condition is checked one last time then).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30),
               std::chrono::milliseconds every = std::chrono::milliseconds(10));

}  // namespace qvtest
