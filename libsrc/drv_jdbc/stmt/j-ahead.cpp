#include "drv_jdbc/stmt/j-ahead.h"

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

// A block as it lies in the file: this header, then the arrays in its order.
struct FileHeader {
    int32_t rows;
    uint32_t ints;
    uint32_t longs;
    uint32_t nulls;
    uint64_t bytes;
    uint64_t chars;
};

// what: "kept in" or "read back from".
int fileFailed(AgentErrList* errors, int err, const char* what = "kept in")
{
    const std::string text = std::string("The rows of a result set aside cannot be ") + what +
                             " a temporary file in " + plat_temp_dir() + ": " + s_strerror(err ? err : EIO);
    AgentErrPostMsg(errors, text.c_str(), ER_GENERAL);
    return ER_GENERAL;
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

bool writeBlock(int fd, int64_t* at, const JdbcAheadBlock& b)
{
    const FileHeader h{b.rows,
                       static_cast<uint32_t>(b.ints.size()),
                       static_cast<uint32_t>(b.longs.size()),
                       static_cast<uint32_t>(b.nulls.size()),
                       b.bytes.size(),
                       b.chars.size()};
    return writeAt(fd, at, &h, sizeof h) && writeArray(fd, at, b.ints) && writeArray(fd, at, b.longs) &&
           writeArray(fd, at, b.nulls) && writeArray(fd, at, b.bytes) && writeArray(fd, at, b.chars);
}

// Reads the block at *at, moving it on to the next.
bool readBlock(int fd, int64_t* at, JdbcAheadBlock* b)
{
    FileHeader h{};
    if (!readAt(fd, at, &h, sizeof h) || !readArray(fd, at, &b->ints, h.ints) ||
        !readArray(fd, at, &b->longs, h.longs) || !readArray(fd, at, &b->nulls, h.nulls) ||
        !readArray(fd, at, &b->bytes, h.bytes) || !readArray(fd, at, &b->chars, h.chars))
        return false;
    b->rows = h.rows;
    return true;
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
    if (a->file < 0 && (a->file = plat_temp_file("zdxrows")) < 0) {
        const int err = errno;
        JdbcAheadBlockFree(&b);
        return fileFailed(errors, err);
    }
    const int64_t start = a->fileEnd;
    int64_t at = start;
    const bool written = writeBlock(a->file, &at, b);
    const int err = errno;
    const int32_t rows = b.rows;
    JdbcAheadBlockFree(&b);
    if (!written) return fileFailed(errors, err);
    // Blocks that follow each other in the file share one entry, however
    // few rows each holds.
    JdbcAheadBlock* run = a->blocks.empty() ? nullptr : &a->blocks.back();
    if (!run || run->fileAt < 0) {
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
    a->fileEnd = at;
    a->bytes += size;
    return 0;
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
}
