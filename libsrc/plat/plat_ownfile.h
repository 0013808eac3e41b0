// A file of the process's own user, opened for writing by a path that no
// other user can have bent: for files that hold what others must not read
// (a trace of SQL text and data) in folders others may write to (/tmp).
#pragma once
#include <string>

// Opens the file at path for writing, made with mode 0600 when absent. The
// path is walked a folder at a time: every folder on the way belongs to
// root or the process's user and no one else can write to it (but with the
// sticky bit, as /tmp), a symbolic link on the way is followed only when
// root or the process's user owns it, and the file itself is a regular
// file of the process's user with no other name: no symbolic link at its
// place, no hard link to another file. Nothing found there is changed
// before it passes (the file is not emptied). Returns the descriptor, or -1
// with *why saying what was refused (or the system's reason).
int plat_open_own_file(const std::string& path, std::string* why);
