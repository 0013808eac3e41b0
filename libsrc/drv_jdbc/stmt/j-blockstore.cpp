// The store of the blocks read ahead: a block kept in memory or written to
// the result's temporary file and read back from it, and the spare arrays
// a short result reads into anew (see j-blockstore.h).
#include "drv_jdbc/stmt/j-blockstore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "plat/plat_proc.h"
#include "util/utalloc.h"

namespace {

// The most a block handed out may take to be kept for the next one.
constexpr size_t kSpareBlockBytes = size_t{16} << 10;

// A block as it lies in the file: this header, then the arrays in its
// order. UTF-16 text of 8-bit characters only (most text) lies there one
// byte a character, so that a result set aside takes the same room in
// either build; the long values kept in the file follow as their lengths
// and places.
struct FileHeader {
    int32_t rows;
    uint32_t ints;
    uint32_t longs;
    uint32_t nulls;
    uint64_t bytes;
    uint64_t chars;
    uint32_t charsNarrow;   // 1: the chars lie as one byte each
    uint32_t wholes;
};

struct FileWhole {
    uint64_t bytes;
    int64_t fileAt;
};

// what: "kept in" or "read back from".
int fileFailed(AgentErrList* errors, int err, const char* what = "kept in")
{
    const std::string text = std::string("The rows of a result cannot be ") + what +
                             " a temporary file in " + plat_temp_dir() + ": " + s_strerror(err ? err : EIO);
    AgentErrPostMsg(errors, text.c_str(), ER_GENERAL);
    return ER_GENERAL;
}

// The file would grow past its bound with n bytes more: the statement
// fails, naming the bound and where it comes from.
int boundReached(const JdbcAhead* a, AgentErrList* errors)
{
    bool set = false;
    plat_temp_bound(&set);
    const std::string text = "The rows of a result would take more than " +
                             std::to_string(a->fileBound >> 20) + " MB of the temporary folder " + plat_temp_dir() +
                             (set ? " (the bound ZDX_TEMP_LIMIT sets)"
                                  : " (half of its free space when the result began: ZDX_TEMP_LIMIT sets another bound)");
    AgentErrPostMsg(errors, text.c_str(), ER_GENERAL);
    return ER_GENERAL;
}

bool pastBound(const JdbcAhead* a, uint64_t n)
{
    return static_cast<uint64_t>(a->fileEnd) + n > a->fileBound;
}

// Writes or reads n bytes at *at, moving it on; false with errno on a
// failure.
bool writeAt(int fd, int64_t* at, const void* data, size_t n)
{
    if (!plat_write_at(fd, data, n, static_cast<uint64_t>(*at))) return false;
    *at += static_cast<int64_t>(n);
    return true;
}

bool readAt(int fd, int64_t* at, void* data, size_t n)
{
    if (!plat_read_at(fd, data, n, static_cast<uint64_t>(*at))) return false;
    *at += static_cast<int64_t>(n);
    return true;
}

template <class T>
bool writeArray(int fd, int64_t* at, const std::vector<T>& v)
{
    return writeAt(fd, at, v.data(), v.size() * sizeof(T));
}

template <class T>
bool readArray(int fd, int64_t* at, std::vector<T>* v, uint64_t n)
{
    v->resize(n);
    return readAt(fd, at, v->data(), n * sizeof(T));
}

bool narrowChars(const std::vector<jchar>& chars)
{
    for (jchar c : chars)
        if (c > 0xFF) return false;
    return true;
}

bool writeBlock(int fd, int64_t* at, const JdbcAheadBlock& b)
{
    const bool narrow = narrowChars(b.chars);
    const FileHeader h{b.rows,
                       static_cast<uint32_t>(b.ints.size()),
                       static_cast<uint32_t>(b.longs.size()),
                       static_cast<uint32_t>(b.nulls.size()),
                       b.bytes.size(),
                       b.chars.size(),
                       narrow ? 1u : 0u,
                       static_cast<uint32_t>(b.whole.size())};
    if (!writeAt(fd, at, &h, sizeof h) || !writeArray(fd, at, b.ints) || !writeArray(fd, at, b.longs) ||
        !writeArray(fd, at, b.nulls) || !writeArray(fd, at, b.bytes))
        return false;
    if (narrow) {
        const std::vector<uint8_t> bytes(b.chars.begin(), b.chars.end());
        if (!writeArray(fd, at, bytes)) return false;
    } else if (!writeArray(fd, at, b.chars)) {
        return false;
    }
    std::vector<FileWhole> wholes;
    wholes.reserve(b.whole.size());
    for (const JdbcAheadBlock::Whole& w : b.whole) wholes.push_back({w.bytes, w.fileAt});
    return writeArray(fd, at, wholes);
}

// Reads the block at *at, moving it on to the next.
bool readBlock(int fd, int64_t* at, JdbcAheadBlock* b)
{
    FileHeader h{};
    if (!readAt(fd, at, &h, sizeof h) || !readArray(fd, at, &b->ints, h.ints) ||
        !readArray(fd, at, &b->longs, h.longs) || !readArray(fd, at, &b->nulls, h.nulls) ||
        !readArray(fd, at, &b->bytes, h.bytes))
        return false;
    if (h.charsNarrow) {
        std::vector<uint8_t> bytes;
        if (!readArray(fd, at, &bytes, h.chars)) return false;
        b->chars.assign(bytes.begin(), bytes.end());
    } else if (!readArray(fd, at, &b->chars, h.chars)) {
        return false;
    }
    std::vector<FileWhole> wholes;
    if (!readArray(fd, at, &wholes, h.wholes)) return false;
    b->whole.clear();
    for (const FileWhole& w : wholes) b->whole.push_back({nullptr, static_cast<size_t>(w.bytes), w.fileAt});
    b->rows = h.rows;
    return true;
}

int openFile(JdbcAhead* a, AgentErrList* errors)
{
    if (a->file >= 0) return 0;
    if ((a->file = plat_temp_file("zdxrows")) < 0) return fileFailed(errors, errno);
    a->fileBound = plat_temp_bound();
    return 0;
}

}  // namespace

size_t JdbcAheadBlockBytes(const JdbcAheadBlock& b)
{
    size_t n = sizeof b + b.ints.capacity() * sizeof(jint) + b.longs.capacity() * sizeof(jlong) +
               b.nulls.capacity() + b.bytes.capacity() + b.chars.capacity() * sizeof(jchar);
    for (const JdbcAheadBlock::Whole& w : b.whole) n += sizeof w + (w.data ? w.bytes : 0);
    return n;
}

void JdbcAheadBlockFree(JdbcAheadBlock* b)
{
    for (JdbcAheadBlock::Whole& w : b->whole) free(w.data);
    *b = JdbcAheadBlock{};
}

int JdbcAheadKeep(JdbcAhead* a, JdbcAheadBlock&& b, bool inMemory, AgentErrList* errors)
{
    const size_t size = JdbcAheadBlockBytes(b);
    // The block that crosses the bound stays in memory: a result read
    // whole at its execute never needs the file. Values read whole into a
    // block later (a held row's) find it in memory.
    if (inMemory || a->inMemory < kReadAheadBytes) {
        try {
            a->blocks.push_back(std::move(b));
        } catch (const std::bad_alloc&) {
            JdbcAheadBlockFree(&b);
            AgentErrPostCode(errors, ER_NO_MEMORY);
            return ER_NO_MEMORY;
        }
        a->bytes += size;
        a->inMemory += size;
        return 0;
    }
    int rc = openFile(a, errors);
    if (rc == 0 && pastBound(a, size)) rc = boundReached(a, errors);
    if (rc) {
        JdbcAheadBlockFree(&b);
        return rc;
    }
    const int64_t start = a->fileEnd;
    int64_t at = start;
    const bool written = writeBlock(a->file, &at, b);
    const int err = errno;
    const int32_t rows = b.rows;
    JdbcAheadBlockFree(&b);
    if (!written) return fileFailed(errors, err);
    // Blocks that follow each other in the file share one entry, however
    // few rows each holds (none of a value's bytes between them).
    JdbcAheadBlock* run = a->blocks.empty() ? nullptr : &a->blocks.back();
    if (!run || run->fileAt < 0 || start != a->runEnd) {
        try {
            a->blocks.emplace_back();
        } catch (const std::bad_alloc&) {
            AgentErrPostCode(errors, ER_NO_MEMORY);
            return ER_NO_MEMORY;
        }
        run = &a->blocks.back();
        run->fileAt = start;
    }
    run->rows += rows;
    run->fileBlocks++;
    a->fileEnd = a->runEnd = at;
    a->bytes += size;
    return 0;
}

int JdbcAheadFileAppend(JdbcAhead* a, const void* data, size_t n, int64_t* at, AgentErrList* errors)
{
    if (int rc = openFile(a, errors)) return rc;
    if (pastBound(a, n)) return boundReached(a, errors);
    *at = a->fileEnd;
    int64_t end = a->fileEnd;
    if (!writeAt(a->file, &end, data, n)) return fileFailed(errors, errno);
    a->fileEnd = end;
    return 0;
}

int JdbcAheadFileRead(const JdbcAhead* a, int64_t at, void* data, size_t n, AgentErrList* errors)
{
    if (a->file >= 0 && readAt(a->file, &at, data, n)) return 0;
    return fileFailed(errors, a->file >= 0 ? errno : EBADF, "read back from");
}

int JdbcAheadLoadFirst(JdbcAhead* a, AgentErrList* errors)
{
    JdbcAheadBlock& first = a->blocks.front();
    if (first.fileAt < 0) return 0;
    JdbcAheadBlock loaded;
    int64_t next = first.fileAt;
    const bool more = first.fileBlocks > 1;
    bool read = false;
    try {
        read = readBlock(a->file, &next, &loaded);
        // The blocks after it in the file keep their entry (and `first`
        // stays the reference to it).
        if (read && more) a->blocks.emplace_front();
    } catch (const std::bad_alloc&) {
        read = false;
        errno = ENOMEM;
    }
    if (!read) {
        const int err = errno;
        JdbcAheadBlockFree(&loaded);
        if (err == ENOMEM) {
            AgentErrPostCode(errors, ER_NO_MEMORY);
            return ER_NO_MEMORY;
        }
        return fileFailed(errors, err, "read back from");
    }
    if (more) {
        first.fileAt = next;
        first.rows -= loaded.rows;
        first.fileBlocks--;
    }
    a->blocks.front() = std::move(loaded);
    a->inMemory += JdbcAheadBlockBytes(a->blocks.front());
    return 0;
}

void JdbcAheadDropFirst(JdbcAhead* a)
{
    JdbcAheadBlock& first = a->blocks.front();
    if (first.fileAt < 0) {
        const size_t size = JdbcAheadBlockBytes(first);
        a->inMemory = size < a->inMemory ? a->inMemory - size : 0;
        // Its arrays serve the next block when they are small.
        if (size <= kSpareBlockBytes && first.whole.empty()) {
            first.ints.clear();
            first.longs.clear();
            first.nulls.clear();
            first.bytes.clear();
            first.chars.clear();
            first.rows = 0;
            a->spare = std::move(first);
            a->blocks.pop_front();
            return;
        }
    }
    JdbcAheadBlockFree(&first);
    a->blocks.pop_front();
}

JdbcAheadBlock JdbcAheadNewBlock(JdbcAhead* a)
{
    JdbcAheadBlock b = std::move(a->spare);
    a->spare = JdbcAheadBlock{};
    return b;
}

JdbcAhead* JdbcAheadTake(JdbcAhead** spare)
{
    JdbcAhead* a = *spare;
    *spare = nullptr;
    return a ? a : new JdbcAhead;
}

void JdbcAheadPutBack(JdbcAhead* a, JdbcAhead** spare)
{
    JdbcAheadClear(a);
    AgentErrClear(&a->failure);
    if (*spare) {
        delete a;
        return;
    }
    a->next = 0;
    a->rows = 0;
    a->whole = false;
    a->held = false;
    a->bytes = 0;
    *spare = a;
}

void JdbcAheadClear(JdbcAhead* a)
{
    for (JdbcAheadBlock& b : a->blocks) JdbcAheadBlockFree(&b);
    a->blocks.clear();
    a->inMemory = 0;
    if (a->file >= 0) close(a->file);
    a->file = -1;
    a->fileEnd = 0;
    a->runEnd = -1;
}
