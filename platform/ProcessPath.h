// Where the running program lives. The library's configuration file may sit
// beside the host's executable.
#pragma once

#include <string>

namespace kestrel {
namespace platform {

// The directory of the process's executable, without a trailing separator
// (a drive's root keeps it); empty when the name cannot be read in full.
std::string executableDirectory();

}  // namespace platform
}  // namespace kestrel
