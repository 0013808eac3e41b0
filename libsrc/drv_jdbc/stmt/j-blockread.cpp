// A block of rows read with one Java call: the reader's arrays are held
// while the rows are copied out of them.
#include "drv_jdbc/stmt/j-fetchparts.h"

#include <new>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-stmt.h"

using namespace jfetch;

namespace {

// A Java array field of the reader, held while the block is copied.
class CriticalArray {
public:
    CriticalArray(JNIEnv* env, jobject reader, JFieldId field)
        : env_(env), array_(env, static_cast<jarray>(env->GetObjectField(reader, jCachedField(field))))
    {
        if (!array_) return;
        length_ = static_cast<size_t>(env_->GetArrayLength(array_));
        data_ = env_->GetPrimitiveArrayCritical(array_, nullptr);
    }
    ~CriticalArray() { release(); }
    CriticalArray(const CriticalArray&) = delete;
    CriticalArray& operator=(const CriticalArray&) = delete;
    void release()
    {
        if (data_) env_->ReleasePrimitiveArrayCritical(array_, data_, JNI_ABORT);
        data_ = nullptr;
    }
    template <class T>
    const T* get() const
    {
        return static_cast<const T*>(data_);
    }
    bool ok() const { return data_ != nullptr; }
    size_t length() const { return length_; }

private:
    JNIEnv* env_;
    JLocal<jarray> array_;
    size_t length_ = 0;
    void* data_ = nullptr;
};

// Reads up to want rows with one Java call and hands the reader's arrays to
// take(arrays, n, *got), which copies the n rows read and tells how many it
// completed. 0 or the failure's code. deferAbove above 0 lets long values
// of more bytes stay in the reader (the block then ends with their row,
// which plan.pieceRow names, counted from first).
template <class Take>
int readRows(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, int32_t first, int32_t* got, int32_t deferAbove,
             Take take)
{
    JNIEnv* env = s->js_jniEnv;
    *got = 0;
    jint n = 0;
    if (jInvoke<JM_RowBlockReader_read>(env, plan.reader, &n, static_cast<jint>(want), static_cast<jint>(deferAbove),
                                        static_cast<jint>(kAheadBlockBytes)))
        return jFail(s);
    const bool atEnd = env->GetBooleanField(plan.reader, jCachedField(JF_RowBlockReader_atEnd)) != JNI_FALSE;
    if (deferAbove > 0 && n > 0 &&
        env->GetBooleanField(plan.reader, jCachedField(JF_RowBlockReader_deferred)) != JNI_FALSE)
        plan.pieceRow = first + n;
    JLocal<jthrowable> failure(env, static_cast<jthrowable>(
                                        env->GetObjectField(plan.reader, jCachedField(JF_RowBlockReader_failure))));
    int rc = 0;
    if (n > 0) {
        const jint byteCount = env->GetIntField(plan.reader, jCachedField(JF_RowBlockReader_byteCount));
        const jint charCount = env->GetIntField(plan.reader, jCachedField(JF_RowBlockReader_charCount));
        CriticalArray ints(env, plan.reader, JF_RowBlockReader_ints);
        CriticalArray longs(env, plan.reader, JF_RowBlockReader_longs);
        CriticalArray nulls(env, plan.reader, JF_RowBlockReader_nulls);
        CriticalArray bytes(env, plan.reader, JF_RowBlockReader_bytes);
        CriticalArray chars(env, plan.reader, JF_RowBlockReader_chars);
        if (!ints.ok() || !longs.ok() || !nulls.ok() || !bytes.ok() || !chars.ok()) {
            rc = ER_NO_MEMORY;
        } else {
            const BlockArrays a{ints.get<jint>(),
                                longs.get<jlong>(),
                                nulls.get<jbyte>(),
                                bytes.get<uint8_t>(),
                                bytes.length(),
                                chars.get<jchar>(),
                                want,
                                0,
                                nullptr,
                                static_cast<size_t>(byteCount),
                                static_cast<size_t>(charCount)};
            rc = take(a, n, got);
        }
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (rc) return rc;
    if (failure) {
        env->Throw(failure);
        return jFail(s);
    }
    if (atEnd) s->js_flags |= JSF_END;
    return 0;
}

}  // namespace

// Reads up to want rows with one Java call and copies them into rows from
// row first. *got the rows completed; 0 or the failure's code. deferAbove
// above 0 lets long values of more bytes stay in the reader (the block then
// ends with their row, which plan.pieceRow names).
int jfetch::readBlock(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, DATASET* rows, int32_t first, int32_t* got,
                      int32_t deferAbove)
{
    return readRows(s, plan, want, first, got, deferAbove, [&](const BlockArrays& a, jint n, int32_t* done) {
        return copyBlock(plan, a, n, rows, first, done);
    });
}

// Reads up to want rows with one Java call into a block of their own.
int jfetch::readPacked(JdbcStmt* s, JdbcFetchPlan& plan, int32_t want, JdbcAheadBlock* b, int32_t* got,
                       int32_t deferAbove)
{
    return readRows(s, plan, want, 0, got, deferAbove, [&](const BlockArrays& a, jint n, int32_t* done) {
        try {
            packBlock(plan, a, n, b);
        } catch (const std::bad_alloc&) {
            return static_cast<int>(ER_NO_MEMORY);
        }
        *done = n;
        return 0;
    });
}
