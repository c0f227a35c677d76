#pragma once
// The name a thread shows in the system's tools (ps, top, /proc/<pid>/task/*/comm).

namespace vistorra {

// Names the calling thread; at most 15 bytes are kept. Where the system has no names, nothing.
void nameThisThread(const char* name);

} // namespace vistorra
