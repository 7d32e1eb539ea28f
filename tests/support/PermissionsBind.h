#pragma once
// Tests of files and folders the program may not read, wherever the suite
// runs. The super-user opens and lists whatever a mode says (the powers
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), and CI runs the tests as root:
// there a file of mode 0 is no unreadable file at all, and such a test proves
// nothing. So the test runs in a process that lacks those two powers.
//
// They are taken out of the bounding set between fork and exec, so that the
// executed program never gains them, on any of its threads (a super-user
// that may not lower its bounding set forbids itself any gain at exec).
// Lowering them in the running test process would not do: a capability set
// belongs to one thread (pools started earlier would go on reading
// everything), access() goes by the permitted set, and what is dropped from
// it is gone for good.
// The process stays root, and switching to another user is not needed: the
// test's own files, folders and library database are root's and still its
// own, and the build folder (root's in CI) stays readable, which it might
// not be to an unprivileged user.

#include <string>

namespace zarn_test
{
// Whether this process may read and list files whatever their modes say.
bool PassesOverPermissions();

// For a child between fork and exec (it only makes system calls): takes the
// two powers out of the bounding set and out of this thread's sets, so that
// the program it executes is bound by permissions even as root. False when
// they stay within reach.
bool GiveUpPassingOverPermissions();

// For a test of what the program does with a file or folder it may not read.
// Where this process passes over permissions, runs the current test again in
// a new process of this test executable bound by them, reports its outcome
// as this test's, and returns true: the caller then returns at once.
// Otherwise returns false, and the test goes on in this process.
bool RanWherePermissionsBind();

// Whether opening path for reading (a file or a folder) is refused for lack
// of permission: a test's check that what it made unreadable is.
bool OpenIsRefused(const std::string& path);
} // namespace zarn_test
