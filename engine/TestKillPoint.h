// A test-only hook: the crash-consistency tests end the installer abruptly at a chosen point of
// the install, as a power cut or a kill from the task manager would, and then start it again.
//
//   QV_TEST_ONLY_KILL_AT=unpacking    half-way through unpacking into the stage
//                        verified     the stage complete and recorded, nothing moved yet
//                        moving       half of the staged files moved into place
//                        product-key  files, shortcuts and uninstall entry done, product key not
//
// At the named point the process kills itself (SIGKILL: no clean-up of any kind runs). Unset,
// as in every real run, the hook does nothing.
#pragma once

void TestOnlyKillPoint(const char* point);
