// The options of a Java VM that the driver creates inside an application's
// process. The VM's own defaults are made for a program that owns the
// machine (an initial heap of 1/64 of its memory, a ceiling of 1/4, parallel
// collector threads, a statistics file per process in /tmp) and runs on a
// thread the launcher made; a library gets defaults of its own: a small
// initial heap that grows as the live data needs, a collector without
// threads of its own that gives memory back when the heap shrinks, a
// ceiling, and the real stack of the process's main thread. Every default
// gives way to an option of the same kind that the user names (in
// ZDX_JVM_OPTS or in the variables the VM reads itself), and to options it
// would clash with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The defaults that none of the user's options replaces, in the order the
// driver passes them (before the user's own). userOptions: every option the
// VM will see from the user, wherever it comes from. mainStack: the limit of
// the process's main thread's stack in bytes (RLIMIT_STACK), UINT64_MAX when
// it has none.
std::vector<std::string> jVmDefaultOptions(const std::vector<std::string>& userOptions, uint64_t mainStack);

// The options of a variable the VM reads itself (JAVA_TOOL_OPTIONS,
// _JAVA_OPTIONS): separated by white space; none when unset.
std::vector<std::string> jVmOptionsOfVariable(const char* value);

// The class path options set in the order the VM reads them give it: the
// value of the last -Djava.class.path=, "" when none.
std::string jVmClassPath(const std::vector<std::string>& options);

// True for an option that can make the VM refuse to start, and so end the
// process that creates it: heap, stack and other sizes, -XX flags, agents,
// logging and sharing settings, module options, and the few properties the
// VM acts on while it starts. Other properties, assertion switches and the
// like cannot.
bool jVmOptionMayEndVm(const char* option);

// What the values of the options the driver checks itself are weighed
// against: the machine's memory, the process's limit of address space
// (UINT64_MAX when it has none) and the size of a page, in bytes.
struct VmHostLimits {
    uint64_t memory;
    uint64_t addressSpace;
    uint64_t pageSize;
};

// True when an option of `user` (ZDX_JVM_OPTS) could end the VM and its
// value is not one the driver can vouch for itself: only then is a trial VM
// worth its start. Vouched for: a heap, stack, metaspace or code cache size
// within what every VM of Java 8 on accepts on this machine, the compiler's
// top tier, the statistics file, and one collector; `all` holds every
// option the VM will see (the driver's defaults and the variables the VM
// reads too), for the values that must agree with each other (an initial
// heap within the ceiling, one collector).
bool jVmOptionsNeedTrial(const std::vector<std::string>& user, const std::vector<std::string>& all,
                         const VmHostLimits& limits);
// The limits of this machine and process.
VmHostLimits jVmHostLimits();

// The Java launcher's forms of the class path (-cp, -classpath and
// --class-path, the path after a blank or, for --class-path, an '='), which
// the VM itself does not know, made the property it reads. "" or, for a
// form that cannot be taken as written, why (a class path option without a
// path, entries separated by ';' that name no file), with the form to
// write.
std::string jVmTakeClassPathForms(std::vector<std::string>* options);
