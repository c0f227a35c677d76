#pragma once
// SIGTERM (log-out, `systemctl --user stop`, `kill`), SIGINT and SIGHUP ask the program to end
// as "Выход" does. A signal handler may do next to nothing safely, so it only writes a byte to
// a pipe; the program's loop watches the pipe's read end and takes the exit path from there.

namespace vistorra {

// Installs the handlers (restarting interrupted calls) and returns the pipe's read end,
// non-blocking, which becomes readable when one of the signals has come; -1 when no pipe can
// be made, and the signals then keep their default action.
int watchExitSignals();

// Empties the pipe; true when a signal had come.
bool takeExitSignals(int fd);

} // namespace vistorra
