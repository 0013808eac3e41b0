// Whether a class-data archive holds the bytes it was made with. The VM
// checks an archive's header and the files it depends on, but not the rest
// of it unless told to: an archive spoiled in its middle (a disk error, a
// copy cut short and written on) whose size, time and facts still hold ends
// the process in the VM's first class loads. Its own check of every page
// on each start costs as much as a tenth of a fresh process's CPU; so the
// driver compares the archive's digest with the one its facts give, once
// per change of the file, and keeps the verdict in the user's cache.
#pragma once
#include <string>

// The driver's folder in the user's cache: $XDG_CACHE_HOME/zandorix, or
// ~/.cache/zandorix, made (mode 0700) where missing. "" where the process
// has no home, or the folder or one above it could be changed by another
// user than root and the process's own.
std::string jVmCacheFolder();

// The MD5 digest of the file's bytes, in hex; "" where it cannot be read.
std::string jVmFileMd5(const std::string& path);

enum class VmArchiveCheck {
    Sound,     // the bytes are those the facts give
    Spoiled,   // they are not: the archive must not be given to the VM
    Unknown,   // the facts give no digest, or there is no cache to keep the verdict in
};

// The verdict on the archive at `file`, whose facts give `md5`: read from
// the verdicts kept in `cacheFolder` while the file is the same (its
// device, inode, size, time and change time), else made and kept.
VmArchiveCheck jVmArchiveCheck(const std::string& file, const std::string& md5, const std::string& cacheFolder);
