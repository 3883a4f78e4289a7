#pragma once
// Every transfer holds a socket, its target file and a wake-up pair open at the same time, and
// a start pass runs one transfer per list entry; the usual soft limit of open files is far
// below that.

// Raises the soft limit of open files to the hard limit. Returns the soft limit now in force (-1
// when it cannot be read).
long RaiseOpenFileLimit();
