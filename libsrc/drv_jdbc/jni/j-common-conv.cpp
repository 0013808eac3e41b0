/*
 * Copies the results of JDBC getters out of the VM into fixed buffers, long cells and ODBC date
 * fields. Text and bytes too long for a buffer are cut without an error, and the length reported
 * is what was copied, not what the value held. String copies clear a Java exception before they
 * return, while byte array and date copies leave it pending so that the caller can post it with
 * jFail. Long cells are the one form that gets a new block: it is built here and then handed to
 * the cell.
 */
#include "drv_jdbc/jni/j-common-conv.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-common-impl.h"
#include "drv_jdbc/jni/j-common.h"
#include "plat/plat_codepage.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kNoMemory[] = "Memory allocation failure";

int noMemory(AgentErrList* list)
{
    log_printf(LOG_ERROR, kJCommonSrc, __LINE__, "%s", kNoMemory);
    AgentErrPostMsg(list, kNoMemory, ER_GENERAL);
    return ER_GENERAL;
}

// One field of a date through its getter, plus add, when it is asked for.
template <JMethodId Getter, class T>
int field(JNIEnv* env, jobject date, T* out, jint add)
{
    // A field not asked for must not reach its getter. This lets the callers limit themselves to
    // the fields that the class of their date object supports.
    if (!out) return 0;
    jint v = 0;
    if (jInvoke<Getter>(env, date, &v)) return ER_GENERAL;
    *out = static_cast<T>(v + add);
    return 0;
}

}  // namespace

int jTextToBuffer(JNIEnv* env, jstring s, int utf8, char* buf, int size, int* length)
{
    // Without room for the closing NUL nothing is written, yet the call counts as a success.
    if (size < 1 || !buf) {
        if (length) *length = 0;
        return 0;
    }
    size_t n = 0;
    if (s) {
        size_t room = static_cast<size_t>(size) - 1;
        if (utf8) {
            const char* c = env->GetStringUTFChars(s, nullptr);
            if (!c) {
                env->ExceptionClear();
                return ER_GENERAL;
            }
            n = strnlen(c, room);
            memcpy(buf, c, n);
            env->ReleaseStringUTFChars(s, c);
        } else {
            // Every unit takes a byte at least, so no more than room of them
            // are read; the page's table cuts before a character that does
            // not fit.
            const jsize total = env->GetStringLength(s);
            const jsize take = static_cast<size_t>(total) < room ? total : static_cast<jsize>(room);
            JUnits units(static_cast<size_t>(take));
            if (!units.read(env, s, take)) return ER_GENERAL;
            n = plat_cp_from_utf16(units.data(), take, buf, room);
            n = strnlen(buf, n);   // the copy stops at a zero byte
        }
    }
    buf[n] = '\0';
    if (length) *length = static_cast<int>(n);
    return 0;
}

int jTextToUtf16(JNIEnv* env, jstring s, char16_t* buf, int size, int* length)
{
    if (size < 1 || !buf) {
        if (length) *length = 0;
        return 0;
    }
    jsize n = 0;
    if (s) {
        jsize total = env->GetStringLength(s);
        // With size 5 a string of 9 units gives n = 4, which leaves buf[4] for the zero unit.
        n = total < size - 1 ? total : size - 1;
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(buf));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return ER_GENERAL;
        }
        buf[n] = 0;
    } else {
        // A null string clears the whole buffer, where a real one leaves the units after its zero
        // unit untouched.
        memset(buf, 0, static_cast<size_t>(size) * sizeof(char16_t));
    }
    if (length) *length = n;
    return 0;
}

int jBytesToBuffer(JNIEnv* env, jbyteArray a, void* buf, int size, int* length)
{
    if (size < 0) size = 0;
    jsize n = 0;
    if (a) {
        jsize total = env->GetArrayLength(a);
        n = total < size ? total : size;
        env->GetByteArrayRegion(a, 0, n, static_cast<jbyte*>(buf));
        if (env->ExceptionCheck()) return ER_GENERAL;
    }
    // With size 8 and an array of 3 bytes, the last 5 bytes of the buffer become zero.
    if (size > n) memset(static_cast<char*>(buf) + n, 0, static_cast<size_t>(size - n));
    if (length) *length = n;
    return 0;
}

int jValueToLongCell(JNIEnv* env, jobject value, uint32_t type, LongDataCell* cell, AgentErrList* list)
{
    if (!value) {
        cell->ld_length = 0;
        return 0;
    }
    void* block = nullptr;
    uint64_t bytes = 0;
    switch (StorageOf(type).family) {
    case CellFamily::Char: {
        size_t n = 0;
        block = jStringToPage(env, static_cast<jstring>(value), &n);
        bytes = n;
        break;
    }
    case CellFamily::Wide: {
        const jsize n = env->GetStringLength(static_cast<jstring>(value));
        // The extra unit, zeroed by calloc, ends the text; the byte count set below leaves it out.
        block = calloc(static_cast<size_t>(n) + 1, sizeof(jchar));
        if (!block) break;
        env->GetStringRegion(static_cast<jstring>(value), 0, n, static_cast<jchar*>(block));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            free(block);
            block = nullptr;
        }
        bytes = static_cast<uint64_t>(n) * sizeof(jchar);
        break;
    }
    default: {
        const jsize n = env->GetArrayLength(static_cast<jbyteArray>(value));
        // An empty value still gets a block: it is no allocation failure.
        block = calloc(n > 0 ? static_cast<size_t>(n) : 1, 1);
        if (!block) break;
        env->GetByteArrayRegion(static_cast<jbyteArray>(value), 0, n, static_cast<jbyte*>(block));
        if (env->ExceptionCheck()) {
            free(block);
            return ER_GENERAL;
        }
        bytes = static_cast<uint64_t>(n);
        break;
    }
    }
    // Until the cell accepts the block it is still owned here, so a refusal has to free it. The
    // same path takes the null block of a failed allocation, which free ignores.
    if (!block || CellAdoptLongAt(type, reinterpret_cast<uint8_t*>(cell), sizeof *cell, block, bytes) != ER_NONE) {
        free(block);
        return noMemory(list);
    }
    return 0;
}

int jDateFields(JNIEnv* env, jobject date, SQLSMALLINT* year, SQLUSMALLINT* month,
                SQLUSMALLINT* day, SQLUSMALLINT* hour, SQLUSMALLINT* minute,
                SQLUSMALLINT* second, SQLUINTEGER* fraction)
{
    if (!date) {
        if (year) *year = 0;
        for (SQLUSMALLINT* p : {month, day, hour, minute, second}) {
            if (p) *p = 0;
        }
        if (fraction) *fraction = 0;
        return 0;
    }
    // getYear counts from 1900 and getMonth from 0, so 124 and 2 come out as 2024 and 3. The chain
    // stops at the first failure, so no further getter runs with an exception pending.
    if (field<JM_UtilDate_getYear>(env, date, year, 1900) || field<JM_UtilDate_getMonth>(env, date, month, 1) ||
        field<JM_UtilDate_getDate>(env, date, day, 0) || field<JM_UtilDate_getHours>(env, date, hour, 0) ||
        field<JM_UtilDate_getMinutes>(env, date, minute, 0) || field<JM_UtilDate_getSeconds>(env, date, second, 0) ||
        field<JM_SqlTimestamp_getNanos>(env, date, fraction, 0))
        return ER_GENERAL;
    return 0;
}
