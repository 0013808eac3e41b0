/*
 * Runs the SQL statements of a text file on a Java connection, in file order, through one Java
 * statement reused for all of them. Lines are trimmed and gathered until one ends in a semicolon,
 * then the gathered text is executed. A statement that fails is logged and the run goes on, so 0
 * means the file was read to its end, not that every statement succeeded.
 */
#include "drv_jdbc/j-initsql.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/j-common.h"
#include "drv_jdbc/j-conn.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

const char kInitSqlSrc[] = "libsrc/drv_jdbc/j-initsql";

#define ILOG(level, ...) log_printf(level, kInitSqlSrc, __LINE__, __VA_ARGS__)

bool isBlank(char c)
{
    // The range from tab to carriage return also covers the CR that a CRLF file leaves before the
    // newline.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f) fclose(f);
    }
};

}  // namespace

int RunInitialSql(JdbcConn* c, jobject connection, const char* fileName)
{
    if (!c || !fileName) return -1;
    const std::string path = s_setext(fileName, "sql", 2);
    FileCloser file{fopen(path.c_str(), "r")};
    if (!file.f) {
        ILOG(LOG_ERROR, "unable to read from initial SQL file %s (%m)", path.c_str());
        return -1;
    }
    JNIEnv* env = jCtxEnv(c);
    jobject stmt = nullptr;
    if (jConnection_createJStmt(c, connection, &stmt) || !stmt) {
        ILOG(LOG_ERROR, "cannot create jStmt for initial SQL request");
        return -1;
    }
    JLocal<jobject> stmtRef(env, stmt);

    // Whole lines, whatever their length: a statement must never be split
    // at a buffer boundary.
    std::string text;
    bool underWay = false;
    unsigned lineNo = 0;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t got;
    while ((got = getline(&buf, &cap, file.f)) >= 0) {
        lineNo++;
        if (!underWay) text.clear();
        size_t end = static_cast<size_t>(got);
        if (end && buf[end - 1] == '\n') end--;
        size_t begin = 0;
        while (begin < end && isBlank(buf[begin])) begin++;
        // Skipped without touching underWay, so a comment line may stand inside a statement.
        if (begin < end && buf[begin] == '#') continue;
        while (end > begin && isBlank(buf[end - 1])) end--;
        if (end == begin) continue;
        // Only a semicolon at the line's end counts: "A; B;" is executed as the single text "A;
        // B".
        bool ends = buf[end - 1] == ';';
        if (ends) end--;
        text.append(buf + begin, end - begin);
        if (!ends) {
            // Keeps words apart across lines: "SELECT 1" and "FROM t;" become "SELECT 1 FROM t".
            text += ' ';
            underWay = true;
            continue;
        }
        underWay = false;
        // Statements may carry secrets (a CREATE USER ... PASSWORD): the log
        // names the line a statement ends on, never its text.
        ILOG(LOG_DEBUG, "execute initial SQL statement ending at line %u", lineNo);
        if (jStmt_execute(c, stmt, text.c_str()))
            ILOG(LOG_ERROR, "Error while processing initial SQL statement ending at line %u", lineNo);
        text.clear();
    }
    // Saved at once, since the cleanup calls below may overwrite errno before %m prints it.
    const int readErrno = errno;
    const bool readFailed = ferror(file.f) != 0;
    free(buf);
    jStmt_close(c, stmt);
    if (readFailed) {
        // A folder opens, then fails on the first read.
        errno = readErrno;
        ILOG(LOG_ERROR, "unable to read from initial SQL file %s (%m)", path.c_str());
        return -1;
    }
    // Statements completed earlier have already been executed; only the unfinished tail is
    // dropped.
    if (underWay) {
        ILOG(LOG_ERROR, "Unterminated SQL request (line %u)", lineNo);
        return -1;
    }
    return 0;
}
