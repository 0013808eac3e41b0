// A trial of the Java VM options before the driver creates its VM in the
// host process. A VM that rejects an option fatally (a heap too small or
// too large to reserve, an agent library that is missing) ends the process
// that creates it, and the invocation interface cannot undo that. So when
// the user gave options of their own, the JDK's own launcher first starts a
// VM with the same options in a short-lived child process (posix_spawn,
// never a bare fork of the multi-threaded host); a refusal there becomes an
// error of the connect instead of the end of the application.
#pragma once
#include <string>
#include <vector>

// The launcher of the JDK that libjvm (its path) belongs to; empty when
// there is none.
std::string jLauncherOf(const std::string& libjvmPath);

// Starts the launcher with the driver's options, then the user's, and
// "-version". False, with the VM's own words in *message, when that VM
// refused them; true when it started, or when no verdict could be had (no
// launcher, a child that does not finish in time), in which case the driver
// goes on as it would without the trial. The user's options that the VM
// does not recognise, which the driver's VM would drop without a word, are
// moved from *userOptions to *unrecognized.
bool jCheckVmOptions(const std::string& launcher, const std::vector<const char*>& driverOptions,
                     std::vector<std::string>* userOptions, std::string* message,
                     std::vector<std::string>* unrecognized);
