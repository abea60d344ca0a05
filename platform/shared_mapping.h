// The SIGBUS guard of shared mappings, for code that stores through a
// mapping in more than one copy at a time (the index kit's node reads).
// The guarded copies, the mapping itself and the local file system check
// are the file port's (platform/file_port.h), which implements these too.
//
// A page of a shared mapping that lies beyond the end of its file (another
// station cut the file shorter meanwhile), or that the system cannot give
// (an I/O error, no room for a page that has no block yet), raises SIGBUS
// when touched.  Between the arming and the disarming, the signal makes the
// access jump back so that the caller takes its ordinary path through the
// file instead of the program dying.
#ifndef QZ_PLATFORM_SHARED_MAPPING_H_
#define QZ_PLATFORM_SHARED_MAPPING_H_

#include <setjmp.h>

#include <cstddef>

#include "platform/file_port.h"

namespace qz {

// Between ArmMappedRead and DisarmMappedRead, on this thread, SIGBUS jumps
// to *jump (set with sigsetjmp(jump, 0)) instead.  The first arming
// installs the handler; a SIGBUS outside an armed access goes to the
// handler that was there before.
void ArmMappedRead(sigjmp_buf* jump);
void DisarmMappedRead();

}  // namespace qz

#endif  // QZ_PLATFORM_SHARED_MAPPING_H_
