// Finding a program of the suite and replacing the process by it.
#include "platform/exec.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>

namespace qz {

// Turns a program name into a path beside the running executable and replaces the process by it;
// ProgramPath checks only the form of the name, so a missing file is found out by execv.
std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For /mainmenu the slash is at 0, where substr would give an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status ProgramPath(std::string_view name, std::string* path) {
  std::string lower;
  for (char c : name) {
    // isalnum and tolower are undefined for negative values, which a plain char above 7Fh can be.
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-') {
      return Status::Invalid("Program name \"" + std::string(name) + "\" is not valid");
    }
    lower.push_back(static_cast<char>(std::tolower(u)));
  }
  if (lower.empty()) return Status::Invalid("Program name is empty");
  std::string dir = ExecutableDirectory();
  *path = dir == "/" ? "/" + lower : dir + "/" + lower;
  return Status::OK();
}

int ReplaceProcess(const std::string& path, std::string_view name) {
  std::string argv0(name);
  char* argv[] = {argv0.data(), nullptr};
  execv(path.c_str(), argv);
  return errno;
}

}  // namespace qz
