// Whether a handle is a console (a terminal), which the console's colour and text calls reach;
// anything else (a file, a pipe) takes none of them. Any thread.
#pragma once

namespace soul {

bool is_console(void* handle);

}  // namespace soul
