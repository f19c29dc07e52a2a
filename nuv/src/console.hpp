// The host's console: the renderer process's console window, kept as one text. Plug-ins write
// to it through nuvConsoleWrite from any thread (a receive thread logs there), so it sits apart
// from the host-thread state under a mutex of its own; any thread may use it.
#pragma once

namespace nuvhost {

// Empties the console (reset()), after telling the message watcher of a last unfinished line.
void clear_console();

}  // namespace nuvhost
