// Guards that make a test case's escape from the run visible: a case that
// ends the whole process with exit() (the cases after it in the shard would
// silently not run), and a case, a suite's set-up or tear-down, or a test
// environment that leaves a child process running (which held the shard's
// output open until its time limit, and outlived the run).
// Every test program's main installs them before it runs the cases.
#pragma once

namespace belvane::testing {

// Makes this process the reaper of every process its cases start (an
// orphaned grandchild comes back to it rather than to init), and adds the
// listener that fails a case, a suite or the run that left a child behind,
// ending that child, and the exit handler that names a case ending the
// process. Call once, after InitGoogleTest.
void InstallCaseGuards();

}  // namespace belvane::testing
