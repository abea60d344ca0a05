// Guarded access to shared mappings of data files, and whether a file may
// be mapped so at all.
//
// A page of a shared mapping that lies beyond the end of its file (another
// station cut the file shorter meanwhile), or that the system cannot give
// (an I/O error, no room for a page that has no block yet), raises SIGBUS
// when touched.  Every access to such a mapping goes through a guard here,
// so that the signal makes the access report failure and the caller take
// its ordinary path through the file instead of the program dying.
#ifndef QZ_PLATFORM_SHARED_MAPPING_H_
#define QZ_PLATFORM_SHARED_MAPPING_H_

#include <setjmp.h>

#include <cstddef>

namespace qz {

// Between ArmMappedRead and DisarmMappedRead, on this thread, SIGBUS jumps
// to *jump (set with sigsetjmp(jump, 0)) instead.  The first arming
// installs the handler; a SIGBUS outside an armed access goes to the
// handler that was there before.
void ArmMappedRead(sigjmp_buf* jump);
void DisarmMappedRead();

// Copy n bytes into / out of a shared mapping; false when the page was not
// there (SIGBUS), in which case part of the bytes may have been copied.
bool CopyIntoMapping(void* dst, const void* src, size_t n);
bool CopyFromMapping(void* dst, const void* src, size_t n);

// Whether the descriptor's file is on a file system of this machine: the
// page cache is then the file, shared by every station, and a mapping of
// it sees every station's writes at once.  File servers keep their own
// copy (a mapping of theirs may lag behind other stations' writes), and
// some bring a file's directory entry up to date only at its close.
bool OnLocalFileSystem(int fd);

}  // namespace qz

#endif  // QZ_PLATFORM_SHARED_MAPPING_H_
