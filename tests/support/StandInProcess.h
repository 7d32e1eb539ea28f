#pragma once
// Starting and ending the child process behind a stand-in fixture (the
// stand-in server, the stand-in codec service): both announce that they
// listen through a ready file and end on SIGTERM.

#include <functional>
#include <string>
#include <vector>

namespace zarn_test
{
// Forks and runs argv[0] (looked up on PATH) with argv; the child's pid.
// Throws when the fork fails.
int LaunchStandIn(const std::vector<std::string>& argv);

// Polls every 10 ms, for 15 s at the most, until ready() holds (true) or the
// child ends (false; its wait status in exitStatus, pid at -1). A child that
// does neither is stopped and "<what> did not start" thrown: a broken
// stand-in fails its test instead of hanging it.
bool WaitForStandIn(int& pid, const std::function<bool()>& ready, int& exitStatus, const std::string& what);

// Asks the child to end (SIGTERM) and gives it 5 s before it is killed.
// Leaves pid at -1; does nothing when pid is not above 0.
void StopStandIn(int& pid);

// Ends the child at once (SIGKILL) and reaps it. Leaves pid at -1.
void KillStandIn(int& pid);
} // namespace zarn_test
