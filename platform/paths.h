// DOS drives and file names on a Linux file system.
//
// The programs name files the DOS way: an optional drive letter and colon,
// then a plain name of up to 8 characters, a dot and up to 3 ("F:QZC1.DAT",
// "Qz1.Mas").  Here a drive letter is a directory: QZ_DRIVES holds the map
// ("F=/srv/store/data;G=/srv/store/index"), and a letter that is not mapped,
// like a name without a drive, is the current directory.  Names match
// without regard to case, as on DOS: "QZ1.MAS" finds an existing "Qz1.Mas";
// a file that does not exist yet is created with the name as spelled.
//
// Names reach here from data files (the file table, index commands), so a
// name that could leave its drive's directory (a path separator, "..", a NUL,
// a drive of more than one letter) is refused, never resolved.
#ifndef QZ_PLATFORM_PATHS_H_
#define QZ_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

struct HostPath {
  bool ok = false;
  std::string path;   // the host path to open or create, when ok
  std::string error;  // why the name was refused, when !ok
};

// True when name is a plain DOS file name with an optional one-letter drive:
// no '/', '\\', NUL or other control character, not "." or "..", and no
// colon other than the one after a single drive letter.
bool IsSafeDosName(std::string_view name);
// The same check as a Status: Status::Invalid saying what is wrong
// ("file name \"a/b\" holds a path separator").
Status CheckDosName(std::string_view name);

// The directory a drive letter stands for (from QZ_DRIVES; "." when the
// letter is not mapped).  The letter is taken without regard to case.
std::string DriveDirectory(char drive);

// Checks a drive map as QZ_DRIVES holds it: entries separated by ';', each
// one letter, '=' and a directory (empty entries are allowed).  A map that is
// not of this form is refused (Status::Invalid, saying which entry), since an
// entry that could not be read would silently leave its drive on the
// current directory.
Status CheckDriveMap(std::string_view map);

// Maps a DOS name to the host path: the drive's directory, then the entry of
// that directory whose name equals the DOS name without regard to case, or
// the name as spelled when there is none.
HostPath ResolveDosName(std::string_view dos_name);

// The current drive letter: QZ_CURRENT_DRIVE, default 'C'.
char GetCurrentDrive();

}  // namespace qz

#endif  // QZ_PLATFORM_PATHS_H_
