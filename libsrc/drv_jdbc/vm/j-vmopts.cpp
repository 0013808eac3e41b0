#include "drv_jdbc/vm/j-vmopts.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Defaults, measured with a 10M-row forward read, a static cursor over 1M
// rows and fetches of 1M rows: the serial collector keeps the heap near the
// live data (a few MB while rows stream) and shrinks it after a full
// collection; an initial heap of 32 MB gives a young generation of about
// 10 MB, which collects a fetch of 1M rows in about 230 pauses where 8 MB
// took 800 and full collections; 512 MB bounds what a runaway result can
// take from the host while leaving room for large single values.
const char kCollector[] = "-XX:+UseSerialGC";
const char kInitialHeap[] = "-Xms32m";
const char kMaxHeap[] = "-Xmx512m";
constexpr uint64_t kInitialHeapBytes = 32ULL << 20;
constexpr uint64_t kMaxHeapBytes = 512ULL << 20;
// The young generation at most that (about what the initial heap gives it):
// the serial collector's old generation holds what outlives it, a long
// value among it, and the default third of a small heap (a user's -Xmx64m)
// left the old generation too small for two values of 20 MB, the row being
// read and the one the JDBC driver still holds while it fetches the next.
const char kMaxYoung[] = "-XX:MaxNewSize=16m";
// No statistics file (hsperfdata) in /tmp for each process the driver is
// loaded into.
const char kNoPerfData[] = "-XX:-UsePerfData";

// The VM takes the process's main thread, wherever that thread is when it
// reaches the VM, for no bigger than the stack of the VM's own threads (1 MB
// unless set), and guards the stack's end there: a host that calls with
// more in use (R's evaluator does) overflows at the VM's start, or later
// into pages the VM protected. With a stack size of 0 the VM reads the
// thread's limit itself, up to 8 MB, and its own threads keep the system's
// 1 MB; a larger limit is given as the stack size, which the VM's own
// threads then get too (at most the 1 GB the VM accepts).
constexpr uint64_t kStackTheVmReads = 8ULL << 20;
constexpr uint64_t kStackMax = 1ULL << 30;

std::string stackOption(uint64_t mainStack)
{
    if (mainStack <= kStackTheVmReads || mainStack == UINT64_MAX) return "-XX:ThreadStackSize=0";
    return "-Xss" + std::to_string((mainStack < kStackMax ? mainStack : kStackMax) >> 10) + "k";
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A size as the VM reads it: digits and an optional k, m, g or t. -1 when
// it is something else.
int64_t sizeOf(const std::string& text)
{
    if (text.empty()) return -1;
    uint64_t v = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v > (UINT64_MAX >> 4) / 10) return -1;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (i == 0) return -1;
    int shift = 0;
    if (i + 1 == text.size()) {
        switch (text[i]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return -1;
        }
    } else if (i != text.size()) {
        return -1;
    }
    if (shift && v > (static_cast<uint64_t>(INT64_MAX) >> shift)) return -1;
    return static_cast<int64_t>(v << shift);
}

// The value of a sizing option when it is one of the given forms.
bool sizeOption(const std::string& o, const char* shortForm, const char* flag, int64_t* bytes)
{
    for (const char* form : {shortForm, flag}) {
        if (startsWith(o, form)) {
            *bytes = sizeOf(o.substr(strlen(form)));
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> jVmDefaultOptions(const std::vector<std::string>& userOptions, uint64_t mainStack)
{
    bool collector = true, initial = true, max = true, perfData = true, stack = true, young = true;
    for (const std::string& o : userOptions) {
        // Options read from a file are not known here: the user manages
        // them all.
        if (startsWith(o, "-XX:VMOptionsFile=") || startsWith(o, "-XX:Flags=")) return {};
        // A second collector would make the VM refuse to start.
        if ((startsWith(o, "-XX:+Use") || startsWith(o, "-XX:-Use")) && endsWith(o, "GC")) collector = false;
        if (startsWith(o, "-XX:+UsePerfData") || startsWith(o, "-XX:-UsePerfData")) perfData = false;
        if (startsWith(o, "-Xss") || startsWith(o, "-XX:ThreadStackSize=")) stack = false;
        if (startsWith(o, "-Xmn") || startsWith(o, "-XX:NewSize=") || startsWith(o, "-XX:MaxNewSize=") ||
            startsWith(o, "-XX:NewRatio="))
            young = false;
        int64_t bytes = 0;
        if (sizeOption(o, "-Xms", "-XX:InitialHeapSize=", &bytes)) {
            initial = false;
            // Our ceiling must not fall below the user's initial heap.
            if (bytes < 0 || static_cast<uint64_t>(bytes) > kMaxHeapBytes) max = false;
        } else if (startsWith(o, "-XX:InitialRAMPercentage=") || startsWith(o, "-XX:InitialRAMFraction=") ||
                   startsWith(o, "-XX:MinHeapSize=")) {
            initial = false;
            max = false;
        }
        if (sizeOption(o, "-Xmx", "-XX:MaxHeapSize=", &bytes)) {
            max = false;
            if (bytes < 0 || static_cast<uint64_t>(bytes) < kInitialHeapBytes) initial = false;
        } else if (startsWith(o, "-XX:MaxRAMPercentage=") || startsWith(o, "-XX:MaxRAMFraction=") ||
                   startsWith(o, "-XX:MaxRAM=")) {
            max = false;
            initial = false;
        }
    }
    std::vector<std::string> out;
    if (collector) out.emplace_back(kCollector);
    // (Sized for the serial collector: another one sizes its own.)
    if (collector && young) out.emplace_back(kMaxYoung);
    if (initial) out.emplace_back(kInitialHeap);
    if (max) out.emplace_back(kMaxHeap);
    if (perfData) out.emplace_back(kNoPerfData);
    if (stack) out.push_back(stackOption(mainStack));
    return out;
}

std::vector<std::string> jVmOptionsOfVariable(const char* value)
{
    std::vector<std::string> out;
    if (!value) return out;
    const char* p = value;
    for (;;) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !(*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
        out.emplace_back(start, static_cast<size_t>(p - start));
    }
    return out;
}

bool jVmOptionMayEndVm(const char* option)
{
    const std::string o = option ? option : "";
    if (startsWith(o, "-D")) {
        // The properties the VM acts on while it starts: a class it cannot
        // load, a module it cannot find.
        return startsWith(o, "-Djava.security.manager=") || startsWith(o, "-Djava.system.class.loader=") ||
               startsWith(o, "-Djdk.module.");
    }
    static const char* const kHarmless[] = {"-ea", "-da", "-esa", "-dsa", "-enableassertions", "-disableassertions",
                                            "-enablesystemassertions", "-disablesystemassertions", "-verbose",
                                            "-Xrs", "-Xint", "-Xmixed", "-Xbatch", "-Xnoclassgc"};
    for (const char* h : kHarmless) {
        const size_t n = strlen(h);
        if (o.compare(0, n, h) == 0 && (o.size() == n || o[n] == ':')) return false;
    }
    return true;
}

namespace {

// The ranges of values vouched for without a trial: within what every VM of
// Java 8 on accepts (the least heap it starts with is about 2 MB, the least
// stack 136 kB on pages of 4 kB, the largest code cache 2 GB), wide of the
// edges so that another build's limits do not matter. A heap is reserved
// whole when the VM starts, its initial part committed: the ceiling is held
// to the machine's memory and a quarter of the process's address space, the
// initial heap to a quarter of the memory, as the VM's own default ceiling.
constexpr uint64_t kVouchedHeapMin = 16ULL << 20;
constexpr uint64_t kVouchedInitialHeapMin = 1ULL << 20;
constexpr uint64_t kVouchedMetaspaceMin = 64ULL << 20;
constexpr uint64_t kVouchedCodeCacheMin = 32ULL << 20;
constexpr uint64_t kVouchedCodeCacheMax = 2047ULL << 20;
constexpr uint64_t kVouchedStackPages = 64;
constexpr uint64_t kVouchedStackMax = 1ULL << 30;

bool within(int64_t v, uint64_t low, uint64_t high)
{
    return v >= 0 && static_cast<uint64_t>(v) >= low && static_cast<uint64_t>(v) <= high;
}

// -XX:ThreadStackSize= counts kilobytes, digits alone.
int64_t kilobytesOf(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return static_cast<int64_t>(std::stoull(text) << 10);
}

bool isCollector(const std::string& o) { return startsWith(o, "-XX:+Use") && endsWith(o, "GC"); }

// An option whose value the driver weighs itself.
bool vouched(const std::string& o, const VmHostLimits& l)
{
    const uint64_t space = l.addressSpace / 4;
    int64_t v = 0;
    if (sizeOption(o, "-Xmx", "-XX:MaxHeapSize=", &v)) return within(v, kVouchedHeapMin, std::min(l.memory, space));
    if (sizeOption(o, "-Xms", "-XX:InitialHeapSize=", &v))
        return within(v, kVouchedInitialHeapMin, std::min(l.memory / 4, space));
    if (startsWith(o, "-Xss")) return within(sizeOf(o.substr(4)), kVouchedStackPages * l.pageSize, kVouchedStackMax);
    if (startsWith(o, "-XX:ThreadStackSize="))
        return within(kilobytesOf(o.substr(20)), kVouchedStackPages * l.pageSize, kVouchedStackMax);
    if (startsWith(o, "-XX:MaxMetaspaceSize=")) return within(sizeOf(o.substr(21)), kVouchedMetaspaceMin, space);
    if (startsWith(o, "-XX:ReservedCodeCacheSize="))
        return within(sizeOf(o.substr(26)), kVouchedCodeCacheMin, kVouchedCodeCacheMax);
    if (startsWith(o, "-XX:TieredStopAtLevel=")) return o.size() == 23 && o[22] >= '0' && o[22] <= '4';
    static const char* const kFlags[] = {"-XX:+UsePerfData", "-XX:-UsePerfData", "-XX:+TieredCompilation",
                                         "-XX:-TieredCompilation", "-XX:+UseSerialGC", "-XX:+UseParallelGC",
                                         "-XX:+UseG1GC"};
    for (const char* f : kFlags)
        if (o == f) return true;
    return false;
}

}  // namespace

bool jVmOptionsNeedTrial(const std::vector<std::string>& user, const std::vector<std::string>& all,
                         const VmHostLimits& limits)
{
    bool heap = false, collector = false;
    for (const std::string& o : user) {
        if (!jVmOptionMayEndVm(o.c_str())) continue;
        if (!vouched(o, limits)) return true;
        int64_t v = 0;
        heap = heap || sizeOption(o, "-Xms", "-XX:InitialHeapSize=", &v) || sizeOption(o, "-Xmx", "-XX:MaxHeapSize=", &v);
        collector = collector || isCollector(o);
    }
    // The values that must agree, as the VM reads them: the last of each.
    int64_t initial = -1, max = -1;
    int collectors = 0;
    for (const std::string& o : all) {
        int64_t v = 0;
        if (sizeOption(o, "-Xms", "-XX:InitialHeapSize=", &v)) initial = v;
        if (sizeOption(o, "-Xmx", "-XX:MaxHeapSize=", &v)) max = v;
        // Another way of sizing the heap, or of choosing a collector, is
        // the VM's to weigh.
        if (startsWith(o, "-XX:") && (o.find("RAMPercentage=") != std::string::npos ||
                                      o.find("RAMFraction=") != std::string::npos || startsWith(o, "-XX:MaxRAM=") ||
                                      startsWith(o, "-XX:MinHeapSize=") || startsWith(o, "-XX:VMOptionsFile=") ||
                                      startsWith(o, "-XX:Flags=")))
            return true;
        if (isCollector(o)) collectors++;
        if ((startsWith(o, "-XX:-Use") && endsWith(o, "GC"))) return true;
    }
    if (heap && initial >= 0 && static_cast<uint64_t>(initial) > (max >= 0 ? static_cast<uint64_t>(max) : limits.memory / 4))
        return true;
    return collector && collectors != 1;
}

VmHostLimits jVmHostLimits()
{
    VmHostLimits l{};
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    l.pageSize = page > 0 ? static_cast<uint64_t>(page) : 4096;
    l.memory = pages > 0 ? static_cast<uint64_t>(pages) * l.pageSize : 0;
    rlimit as{};
    l.addressSpace = getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY ? UINT64_MAX
                                                                                    : static_cast<uint64_t>(as.rlim_cur);
    return l;
}

namespace {

const char kClassPathProperty[] = "-Djava.class.path=";

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Entries separated by ';', as another system writes them, where no file
// has the name with the ';'.
bool separatedBySemicolons(const std::string& path)
{
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        const std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (entry.find(';') != std::string::npos && access(entry.c_str(), F_OK) != 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

std::string jVmTakeClassPathForms(std::vector<std::string>* options)
{
    for (std::string& o : *options) {
        for (const char* form : {"-cp", "-classpath", "--class-path"}) {
            const size_t n = strlen(form);
            if (o.compare(0, n, form) != 0) continue;
            size_t at = n;
            if (o.size() > n && o[n] == '=' && strcmp(form, "--class-path") == 0) {
                at = n + 1;
            } else if (o.size() > n && !isBlank(o[n])) {
                continue;
            }
            while (at < o.size() && isBlank(o[at])) at++;
            if (at == o.size())
                return std::string("ZDX_JVM_OPTS has ") + form +
                       " without a class path after it: write -Djava.class.path=/path/driver.jar";
            o = kClassPathProperty + o.substr(at);
            break;
        }
        if (o.compare(0, strlen(kClassPathProperty), kClassPathProperty) != 0) continue;
        const std::string path = o.substr(strlen(kClassPathProperty));
        if (!separatedBySemicolons(path)) continue;
        std::string colons = path;
        for (char& c : colons)
            if (c == ';') c = ':';
        return "The class path of ZDX_JVM_OPTS (" + path.substr(0, 300) +
               ") separates its entries with ';': here they are separated by ':', as -Djava.class.path=" +
               colons.substr(0, 300);
    }
    return {};
}

std::string jVmClassPath(const std::vector<std::string>& options)
{
    std::string path;
    for (const std::string& o : options)
        if (startsWith(o, kClassPathProperty)) path = o.substr(strlen(kClassPathProperty));
    return path;
}
