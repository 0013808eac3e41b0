#include "drv_jdbc/stmt/j-colfacts.h"

#include <cstring>

#include "agent/errcodes.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "plat/plat_codepage.h"
#include "util/utlog.h"

namespace {

// The flags of ResultColumns.describe's answer, which gives the count, then
// eight ints per column (type, display size, scale, precision, nullability,
// flags, the lengths of the label and of the type name, -1 for none), then
// the texts as UTF-16 units.
constexpr int32_t kReadOnly = 1;
constexpr int32_t kWritable = 2;
constexpr int32_t kAutoIncrement = 4;
constexpr int32_t kCaseSensitive = 8;
constexpr int32_t kAttributesUnread = 16;

const char kFactsSrc[] = "libsrc/drv_jdbc/stmt/j-colfacts";

// JNI's form of wide text (GetStringUTFChars): modified UTF-8, in which a
// NUL takes two bytes and each half of a surrogate pair three.
void appendModifiedUtf8(const char16_t* units, size_t n, std::string* out)
{
    for (size_t i = 0; i < n; i++) {
        const uint32_t u = units[i];
        if (u != 0 && u < 0x80) {
            out->push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (u >> 6)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (u >> 12)));
            out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
}

// Reads the answer's ints and texts in order; false once it runs short.
class Reader {
public:
    explicit Reader(const std::vector<char>& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    bool take(int32_t* v)
    {
        if (end_ - p_ < static_cast<ptrdiff_t>(sizeof *v)) return false;
        memcpy(v, p_, sizeof *v);
        p_ += sizeof *v;
        return true;
    }
    // units UTF-16 units as the statement's text: modified UTF-8 when wide
    // (as the wide text of every other Java string), else the code page.
    bool text(int32_t units, bool wide, std::string* out)
    {
        if (units < 0 || (end_ - p_) / 2 < units) return false;
        std::u16string chars(static_cast<size_t>(units), u'\0');
        memcpy(chars.data(), p_, chars.size() * 2);
        p_ += chars.size() * 2;
        out->clear();
        if (wide) {
            appendModifiedUtf8(chars.data(), chars.size(), out);
        } else {
            out->resize(plat_cp_from_utf16(chars.data(), units, nullptr, 0));
            plat_cp_from_utf16(chars.data(), units, out->data(), out->size());
        }
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

int malformed()
{
    log_printf(LOG_ERROR, kFactsSrc, __LINE__, "The description of the result's columns came malformed");
    return ER_GENERAL;
}

}  // namespace

int JdbcReadColumnFacts(JdbcStmt* s, jobject md, int maxColumns, int32_t* count, std::vector<JdbcColumnFacts>* out)
{
    jTraceRow<JM_ResultColumns_describe>();
    *count = 0;
    out->clear();
    JNIEnv* env = jCtxEnv(s);
    if (!md) return ER_GENERAL;
    JLocal<jobject> answer(env);
    if (int rc = jCallUntraced<JM_ResultColumns_describe>(s, nullptr, answer.out(), md, maxColumns)) return rc;
    if (!answer) return malformed();
    const auto array = static_cast<jbyteArray>(answer.get());
    std::vector<char> bytes(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    if (env->ExceptionCheck()) return jFail(s);

    Reader r(bytes);
    int32_t n = 0;
    if (!r.take(&n)) return malformed();
    *count = n;
    if (n <= 0 || n > maxColumns) return 0;
    std::vector<JdbcColumnFacts> facts(static_cast<size_t>(n));
    std::vector<int32_t> lengths(static_cast<size_t>(n) * 2);
    for (int c = 0; c < n; c++) {
        JdbcColumnFacts& f = facts[static_cast<size_t>(c)];
        int32_t flags = 0;
        if (!r.take(&f.javaType) || !r.take(&f.displaySize) || !r.take(&f.scale) || !r.take(&f.precision) ||
            !r.take(&f.nullable) || !r.take(&flags) || !r.take(&lengths[static_cast<size_t>(c) * 2]) ||
            !r.take(&lengths[static_cast<size_t>(c) * 2 + 1]))
            return malformed();
        f.readOnly = flags & kReadOnly;
        f.writable = flags & kWritable;
        f.autoIncrement = flags & kAutoIncrement;
        f.caseSensitive = flags & kCaseSensitive;
        f.attributesUnread = flags & kAttributesUnread;
    }
    for (int c = 0; c < n; c++) {
        JdbcColumnFacts& f = facts[static_cast<size_t>(c)];
        const int32_t typeLength = lengths[static_cast<size_t>(c) * 2 + 1];
        f.hasTypeName = typeLength >= 0;
        if (!r.text(lengths[static_cast<size_t>(c) * 2], s->js_wide, &f.label) ||
            (f.hasTypeName && !r.text(typeLength, s->js_wide, &f.typeName)))
            return malformed();
    }
    *out = std::move(facts);
    return 0;
}
