// DOS drives and file names on a Linux file system: the drive map, the name
// check and the case-insensitive lookup.
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>

namespace qz {
namespace {

// Strips a leading "X:" drive; returns the letter (0 when there is none).
char SplitDrive(std::string_view name, std::string_view* rest) {
  // The letter test goes through unsigned char because isalpha and toupper are undefined for
  // negative values. "F:QZC1.DAT" gives 'F' and "QZC1.DAT"; "1:A" is no drive, so its colon stays
  // in the rest, where CheckDosName refuses it.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    *rest = name.substr(2);
    return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  *rest = name;
  return 0;
}

}  // namespace

bool IsSafeDosName(std::string_view name) { return CheckDosName(name).ok(); }

Status CheckDosName(std::string_view name) {
  auto refuse = [&](const char* reason) {
    return Status::Invalid(std::string("file name \"") + std::string(name) + "\" " + reason);
  };
  std::string_view rest;
  SplitDrive(name, &rest);
  // A drive alone, such as "F:", leaves nothing here and is refused like an empty name.
  if (rest.empty()) return refuse("is empty");
  for (char c : rest) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return refuse("holds a path separator");
    if (c == ':') return refuse("has a drive that is not one letter");
    if (u < 32 || u == 127) return refuse("holds a control character");
  }
  // The search refuses two dots in a row anywhere, so "A..B" fails as well as "..".
  if (rest == "." || rest == ".." || rest.find("..") != std::string_view::npos) {
    return refuse("holds \"..\"");
  }
  return Status::OK();
}

std::string DriveDirectory(char drive) {
  drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
  const char* map = std::getenv("QZ_DRIVES");
  if (map == nullptr) return ".";
  std::string_view all(map);
  while (!all.empty()) {
    size_t end = all.find(';');
    std::string_view entry = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    // The first entry for a letter wins: with "F=/a;F=/b" drive F is "/a". An entry with nothing
    // after '=' counts as the current directory.
    if (entry.size() >= 2 && entry[1] == '=' &&
        std::toupper(static_cast<unsigned char>(entry[0])) == drive) {
      std::string dir(entry.substr(2));
      return dir.empty() ? std::string(".") : dir;
    }
  }
  return ".";
}

Status CheckDriveMap(std::string_view map) {
  std::string_view all = map;
  while (!all.empty()) {
    size_t end = all.find(';');
    std::string_view entry = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    // Passing over empty entries lets a doubled or trailing ';' through, as in "F=/a;;G=/b;".
    if (entry.empty()) continue;
    if (entry.size() < 2 || entry[1] != '=' ||
        !std::isalpha(static_cast<unsigned char>(entry[0]))) {
      return Status::Invalid(
          "QZ_DRIVES entries must be a drive letter, \"=\" and a directory, not \"" +
          std::string(entry) + "\"");
    }
  }
  return Status::OK();
}

HostPath ResolveDosName(std::string_view dos_name) {
  HostPath out;
  // The check comes before the directory is read, so the name joined to it below holds no
  // separator.
  if (Status named = CheckDosName(dos_name); !named.ok()) {
    out.error = named.message();
    return out;
  }
  std::string_view rest;
  char drive = SplitDrive(dos_name, &rest);
  std::string dir = drive ? DriveDirectory(drive) : std::string(".");
  std::string name(rest);
  if (DIR* d = opendir(dir.c_str())) {
    // Looking for "QZ1.MAS" among "Qz1.Mas", "QZ1.MAS" and "qz1.mas" in that order, this takes the
    // first, is overwritten by the second, and then keeps it.
    std::string exact;
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, name.c_str()) == 0) {
        // Prefer the exact spelling when both exist; else the first match.
        if (name == e->d_name || exact.empty()) exact = e->d_name;
      }
    }
    closedir(d);
    if (!exact.empty()) name = exact;
  }
  // A directory that can't be opened still ends here with the name as spelled; ok speaks for the
  // name's form, not for the file's existence.
  out.ok = true;
  out.path = dir == "." ? name : dir + "/" + name;
  return out;
}

char GetCurrentDrive() {
  const char* v = std::getenv("QZ_CURRENT_DRIVE");
  // Only the first character counts, so "f:" gives 'F'; an empty setting falls through to the
  // default.
  if (v != nullptr && std::isalpha(static_cast<unsigned char>(v[0]))) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  }
  return 'C';
}

}  // namespace qz
