// The path a later start of the service runs: the launcher `quellmar`, which blocks the stop
// signals before any library is loaded and then runs the service program beside it. The COM
// class's LocalServer32, the service's command and the elevated registration run name it, so
// every start goes through the launcher. Any thread.
#pragma once

#include <string>

// The launcher beside this program when this process runs the service program (its file has the
// service program's name); otherwise (a test program holding the module) this program's own
// path. Empty when the program's path cannot be read.
std::wstring launcher_path();
