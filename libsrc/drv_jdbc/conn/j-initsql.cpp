#include "drv_jdbc/conn/j-initsql.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

const char kInitSqlSrc[] = "libsrc/drv_jdbc/j-initsql";

#define ILOG(level, ...) log_printf(level, kInitSqlSrc, __LINE__, __VA_ARGS__)

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The file as the warnings name it: a relative name is found from the
// application's current folder, which the user may not know.
std::string fileNamed(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size())) return path;
    return path + " (relative to the application's current folder " + cwd.data() + ")";
}

// What of the file did not run: warnings of the connect, posted on the
// connection's list when the file is done (the connect still succeeds).
class Warnings {
public:
    explicit Warnings(JdbcConn* c) : c_(c) {}
    ~Warnings()
    {
        AgentErrClear(&c_->jc_errors);
        for (const std::string& t : texts_) AgentErrAppend(&c_->jc_errors, AgentErrNew(t.c_str(), 0, kWarningState));
    }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    void add(std::string text) { texts_.push_back(std::move(text)); }
    // The error the failed step left on the connection's list.
    void addFailed(const std::string& what)
    {
        const AgentErr* e = c_->jc_errors.head;
        std::string text = what + " failed";
        if (e && e->message[0]) text += std::string(": ") + e->message;
        add(text + stateOf(e) + "; the connect went on");
        AgentErrClear(&c_->jc_errors);
    }
    // A failed statement of the file: the warning names the line it ends on
    // and the database's SQLSTATE. The database's message goes to the trace
    // only: it may repeat the statement (H2's does), and with it a secret
    // its line holds. (Statements may carry secrets, a CREATE USER ...
    // PASSWORD: the driver itself never writes their text.)
    void addFailedStatement(const std::string& path, unsigned lineNo)
    {
        const AgentErr* e = c_->jc_errors.head;
        const std::string where = "statement ending at line " + std::to_string(lineNo) + " of " + path;
        ILOG(LOG_ERROR, "Error while processing initial SQL %s%s: %s", where.c_str(), stateOf(e).c_str(),
             e && e->message[0] ? e->message : "(no message)");
        add("The initial SQL " + where + " failed" + stateOf(e) +
            "; the connect went on (the trace holds the database's message)");
        AgentErrClear(&c_->jc_errors);
    }

private:
    static std::string stateOf(const AgentErr* e)
    {
        return e && e->sqlstate && *e->sqlstate ? std::string(" (SQLSTATE ") + e->sqlstate + ")" : std::string();
    }

    static constexpr char kWarningState[] = "01000";
    JdbcConn* c_;
    std::vector<std::string> texts_;
};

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
    Warnings warnings(c);
    FileCloser file{fopen(path.c_str(), "r")};
    if (!file.f) {
        const int openErrno = errno;
        ILOG(LOG_ERROR, "unable to read from initial SQL file %s (%m)", path.c_str());
        warnings.add("The initial SQL file " + fileNamed(path) + " could not be opened (" +
                     std::generic_category().message(openErrno) + "); none of its statements ran");
        return -1;
    }
    JNIEnv* env = jCtxEnv(c);
    jobject stmt = nullptr;
    if (jCall<JM_Connection_createStatement>(c, connection, &stmt) || !stmt) {
        ILOG(LOG_ERROR, "cannot create jStmt for initial SQL request");
        warnings.addFailed("Making a statement for the initial SQL file " + path);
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
        if (begin < end && buf[begin] == '#') continue;
        while (end > begin && isBlank(buf[end - 1])) end--;
        if (end == begin) continue;
        bool ends = buf[end - 1] == ';';
        if (ends) end--;
        text.append(buf + begin, end - begin);
        if (!ends) {
            text += ' ';
            underWay = true;
            continue;
        }
        underWay = false;
        // The log names the line a statement ends on, never its text.
        ILOG(LOG_DEBUG, "execute initial SQL statement ending at line %u", lineNo);
        if (jCall<JM_Statement_execute>(c, stmt, nullptr, text.c_str())) warnings.addFailedStatement(path, lineNo);
        text.clear();
    }
    const int readErrno = errno;
    const bool readFailed = ferror(file.f) != 0;
    free(buf);
    jCall<JM_Statement_close>(c, stmt);
    if (readFailed) {
        // A folder opens, then fails on the first read.
        errno = readErrno;
        ILOG(LOG_ERROR, "unable to read from initial SQL file %s (%m)", path.c_str());
        warnings.add("The initial SQL file " + fileNamed(path) + " could not be read after line " +
                     std::to_string(lineNo) + " (" + std::generic_category().message(readErrno) + ")");
        return -1;
    }
    if (underWay) {
        ILOG(LOG_ERROR, "Unterminated SQL request (line %u)", lineNo);
        warnings.add("The initial SQL file " + path + " ends inside a statement (no ';' at the end of a line up to "
                     "its last line, " + std::to_string(lineNo) + "): that statement did not run");
        return -1;
    }
    return 0;
}
