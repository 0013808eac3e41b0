/*
 * Copies Java strings, byte arrays and dates into C storage. Fixed buffers are cut to size and
 * report the length actually copied, while long-data cells get a fresh heap block that the cell
 * then owns. A null Java value succeeds with length or fields of zero. Failures come back as a
 * code; the string functions clear a Java exception they check for, but the byte array functions
 * leave it pending.
 */
#include "drv_jdbc/j-common-conv.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drv_jdbc/j-common-impl.h"
#include "drv_jdbc/j-common.h"
#include "plat/plat_codepage.h"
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

}  // namespace

int jTextToBuffer(JNIEnv* env, jstring s, int utf8, char* buf, int size, int* length)
{
    // With nowhere to write, this still succeeds and reports length 0.
    if (size < 1 || !buf) {
        if (length) *length = 0;
        return 0;
    }
    size_t n = 0;
    if (s) {
        // One byte is kept for the terminator: a size of 10 leaves room for 9.
        size_t room = static_cast<size_t>(size) - 1;
        if (utf8) {
            const char* c = env->GetStringUTFChars(s, nullptr);
            if (!c) {
                // The exception must not stay pending, since most JNI calls are not allowed while
                // one is.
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
            // For a size of 11 and a string of 50 units, 10 are read.
            const jsize take = static_cast<size_t>(total) < room ? total : static_cast<jsize>(room);
            JUnits units(static_cast<size_t>(take));
            if (!units.data()) return ER_GENERAL;
            env->GetStringRegion(s, 0, take, reinterpret_cast<jchar*>(units.data()));
            if (env->ExceptionCheck()) {
                env->ExceptionClear();
                return ER_GENERAL;
            }
            n = plat_cp_from_utf16(units.data(), take, buf, room);
            n = strnlen(buf, n);   // the copy stops at a zero byte
        }
    }
    buf[n] = '\0';
    if (length) *length = static_cast<int>(n);
    return 0;
}

// Size and length count UTF-16 units, not bytes. With size 5 and a string of 8 units, 4 are copied
// and buf[4] becomes the terminator.
int jTextToUtf16(JNIEnv* env, jstring s, char16_t* buf, int size, int* length)
{
    if (size < 1 || !buf) {
        if (length) *length = 0;
        return 0;
    }
    jsize n = 0;
    if (s) {
        jsize total = env->GetStringLength(s);
        n = total < size - 1 ? total : size - 1;
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(buf));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return ER_GENERAL;
        }
        buf[n] = 0;
    } else {
        // A null string clears the whole buffer, whereas a copied one only gets its terminator.
        memset(buf, 0, static_cast<size_t>(size) * sizeof(char16_t));
    }
    if (length) *length = n;
    return 0;
}

int jTextToLongCell(JNIEnv* env, jstring s, LongDataCell* cell, bool freeOld, AgentErrList* list)
{
    // Only the length is reset; the old block stays in the cell even when freeOld is set.
    if (!s) {
        cell->ld_length = 0;
        return 0;
    }
    size_t n = 0;
    char* block = jStringToPage(env, s, &n);
    // The cell's length field has 32 bits, so a longer text is refused instead of being cut. free
    // accepts the null block of a failed conversion.
    if (!block || n > UINT32_MAX) {
        free(block);
        return noMemory(list);
    }
    // The old block goes only once the new one is ready, so a failure above leaves the cell as it
    // was.
    if (freeOld && cell->ld_data) free(cell->ld_data);
    cell->ld_data = block;
    cell->ld_length = static_cast<uint32_t>(n);
    return 0;
}

int jTextToLongCellW(JNIEnv* env, jstring s, LongDataCell* cell, bool freeOld, AgentErrList* list)
{
    if (!s) {
        cell->ld_length = 0;
        return 0;
    }
    // Here the old block goes first, so the cell is emptied at once: a later failure must not
    // leave it pointing at freed memory.
    if (freeOld && cell->ld_data) {
        free(cell->ld_data);
        cell->ld_data = nullptr;
        cell->ld_length = 0;
    }
    jsize n = env->GetStringLength(s);
    // The extra zeroed unit terminates the text; ld_length counts UTF-16 units without it.
    auto* block = static_cast<char16_t*>(calloc(static_cast<size_t>(n) + 1, sizeof(char16_t)));
    if (!block) return noMemory(list);
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(block));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        free(block);
        return noMemory(list);
    }
    cell->ld_data = block;
    cell->ld_length = static_cast<uint32_t>(n);
    return 0;
}

int jBytesToBuffer(JNIEnv* env, jbyteArray a, void* buf, int size, int* length)
{
    // A negative size counts as 0, since it would otherwise become the copy length.
    if (size < 0) size = 0;
    jsize n = 0;
    if (a) {
        jsize total = env->GetArrayLength(a);
        n = total < size ? total : size;
        env->GetByteArrayRegion(a, 0, n, static_cast<jbyte*>(buf));
        if (env->ExceptionCheck()) return ER_GENERAL;
    }
    // The rest is zero-filled: 3 bytes in a buffer of 8 are followed by 5 zeros. A value that
    // fills the buffer gets no terminator, so readers need the length.
    if (size > n) memset(static_cast<char*>(buf) + n, 0, static_cast<size_t>(size - n));
    if (length) *length = n;
    return 0;
}

int jBytesToLongCell(JNIEnv* env, jbyteArray a, LongDataCell* cell, bool freeOld,
                     AgentErrList* list)
{
    if (!a) {
        cell->ld_length = 0;
        return 0;
    }
    if (freeOld && cell->ld_data) {
        free(cell->ld_data);
        cell->ld_data = nullptr;
        cell->ld_length = 0;
    }
    jsize n = env->GetArrayLength(a);
    // A zero-length value still gets a block: it is no allocation failure.
    void* block = calloc(n > 0 ? static_cast<size_t>(n) : 1, 1);
    if (!block) return noMemory(list);
    env->GetByteArrayRegion(a, 0, n, static_cast<jbyte*>(block));
    if (env->ExceptionCheck()) {
        free(block);
        cell->ld_data = nullptr;
        return ER_GENERAL;
    }
    cell->ld_data = block;
    cell->ld_length = static_cast<uint32_t>(n);
    return 0;
}

int jDateFields(JNIEnv* env, jobject date, SQLSMALLINT* year, SQLUSMALLINT* month,
                SQLUSMALLINT* day, SQLUSMALLINT* hour, SQLUSMALLINT* minute,
                SQLUSMALLINT* second, SQLUINTEGER* fraction)
{
    // A null date sets each requested field to zero. Null output pointers are allowed throughout
    // and skip their field.
    if (!date) {
        if (year) *year = 0;
        for (SQLUSMALLINT* p : {month, day, hour, minute, second}) {
            if (p) *p = 0;
        }
        if (fraction) *fraction = 0;
        return 0;
    }
    jint v = 0;
    if (year) {
        // Java's getYear counts from 1900, so 124 becomes 2024.
        if (jInvokeInt(env, date, JM_UtilDate_getYear, &v)) return ER_GENERAL;
        *year = static_cast<SQLSMALLINT>(v + 1900);
    }
    if (month) {
        // Java numbers months from 0 and ODBC from 1, so January's 0 becomes 1.
        if (jInvokeInt(env, date, JM_UtilDate_getMonth, &v)) return ER_GENERAL;
        *month = static_cast<SQLUSMALLINT>(v + 1);
    }
    const struct {
        SQLUSMALLINT* out;
        JMethodId m;
    } fields[] = {{day, JM_UtilDate_getDate},
                  {hour, JM_UtilDate_getHours},
                  {minute, JM_UtilDate_getMinutes},
                  {second, JM_UtilDate_getSeconds}};
    for (const auto& f : fields) {
        // Skipping matters beyond speed: java.sql.Date throws from getHours and java.sql.Time from
        // getDate, so callers pass null for the parts a class lacks.
        if (!f.out) continue;
        // Fields already written keep their new values when a later call fails.
        if (jInvokeInt(env, date, f.m, &v)) return ER_GENERAL;
        *f.out = static_cast<SQLUSMALLINT>(v);
    }
    if (fraction) {
        // Only java.sql.Timestamp has getNanos, so fraction must be null for other dates. ODBC
        // also counts fractions in billionths, so no scaling is needed.
        if (jInvokeInt(env, date, JM_SqlTimestamp_getNanos, &v)) return ER_GENERAL;
        *fraction = static_cast<SQLUINTEGER>(v);
    }
    return 0;
}
