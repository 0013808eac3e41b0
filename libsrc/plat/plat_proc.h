// Process and thread services: ids, user and program names, exit,
// temporary files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

uint32_t plat_thread_id();
uint32_t plat_process_id();

// Login name of the effective user; false (buf empty) when unknown or cut.
bool plat_user_name(char* buf, size_t size);

// argv[0] of the process as /proc/self/cmdline holds it ("" when unreadable).
const std::string& plat_program_path();

// Ends the process. A hook set by a test runs first (with the status);
// it may itself end the process in its own way.
using PlatExitHook = void (*)(int status);
void plat_set_exit_hook(PlatExitHook hook);
[[noreturn]] void plat_exit(int status);

// Folder for temporary files: $TMPDIR, else /tmp (no trailing '/').
std::string plat_temp_dir();

// A new temporary file opened read-write, mode 0600, already unlinked so that
// it disappears with its last descriptor. Returns the descriptor or -1.
// prefix names the file while it briefly exists.
int plat_temp_file(const char* prefix);

// The most bytes one temporary file of a result's rows may take: the
// setting ZDX_TEMP_LIMIT (a count of bytes, or with K, M, G or T after it)
// or, without it (or with one that is not a size), half of what the folder
// has free when the file is made. *set tells whether the setting gave it.
uint64_t plat_temp_bound(bool* set = nullptr);
// ZDX_TEMP_LIMIT's bytes, or -1 where it names none.
int64_t plat_temp_limit();

// Reads or writes n bytes at offset `at` of a file, in as many calls as the
// system needs (an interrupted one is made again). False on a failure,
// errno telling why (EIO for a file that ends before the bytes read).
bool plat_read_at(int fd, void* buf, size_t n, uint64_t at);
bool plat_write_at(int fd, const void* buf, size_t n, uint64_t at);

// Value of an environment variable, or null.
const char* plat_getenv(const char* name);
