// Replacing the running program by another one of the suite: programs are
// found by their name in lower case in the directory of the running
// executable ("MAINMENU" -> <dir>/mainmenu).
#ifndef QZ_PLATFORM_EXEC_H_
#define QZ_PLATFORM_EXEC_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

// The directory of the running executable ("." when it cannot be found).
std::string ExecutableDirectory();

// The host path of the named program: ExecutableDirectory() + "/" + the name
// in lower case, in *path.  Status::Invalid for a name that is empty or
// holds anything but letters, digits, "_" and "-".
Status ProgramPath(std::string_view name, std::string* path);

// Replaces the process image by the program at path, started with argv[0]
// = name and no other argument, in the same environment.  Returns only on
// failure, with the errno value.
int ReplaceProcess(const std::string& path, std::string_view name);

}  // namespace qz

#endif  // QZ_PLATFORM_EXEC_H_
