// A test body run in a forked child, for what a process cannot undo.
#pragma once

#include <functional>
#include <sys/types.h>

namespace arrivo::test {

// Runs body, assertions and all, in a forked child, for a test of what a
// process cannot undo: a recorded signal, the program's signal handling, a
// fault plan. The test fails where an assertion in the child failed (the
// child prints it), or when the child did not end by coming back from body.
void expectInChild(const std::function<void()>& body);
// The same in two halves, for a test that works beside the child meanwhile.
pid_t startTestInChild(const std::function<void()>& body);
void expectTestChildPassed(pid_t pid);

}  // namespace arrivo::test
