// The file port: the one place in the suite that opens, reads, writes,
// truncates, maps, syncs, renames, links and removes files.  Everything
// above goes through it, so that the rules below hold everywhere:
//
// - A store file is opened without following a symbolic link at its name
//   (O_NOFOLLOW): a link is refused with a Status naming the file ("is a
//   symbolic link").  Drives move directories through QZ_DRIVES, not links.
//   Store files must be regular files; a device, FIFO or directory at the
//   name is refused too (unless the caller asks for special files).
// - A file the suite creates is created exclusively (O_EXCL: nothing at the
//   name, a dangling link included), or is built without a name (O_TMPFILE)
//   and named only when whole (NewFile).  Where the file system can not make
//   unnamed files, the file is built under a temporary name of one pattern
//   (".NAME.qztmp.XXXXXX" beside it), locked while its maker lives, and
//   RemoveStaleTemporaries sweeps the ones a killed maker left.
// - Every write writes all its bytes (short writes and interruptions are
//   retried); every failure comes back as a Status naming the file, the
//   operation and the reason.
// - A name that is created or renamed is made durable by syncing its
//   directory, here and nowhere else (RenameFile, NewFile::Commit,
//   SyncDirectoryOf).
// - The sync policy: QZ_SYNC=1 asks that what a step wrote reaches the disk
//   at the points where a power cut then equals a kill.  It is read once,
//   by SyncWanted.
// - A shared mapping of a file is reached only through guarded copies: a
//   page that is gone (the file was cut shorter under the mapping) makes the
//   copy fail instead of the program dying of SIGBUS.
// - A recording hook (FileObserver) sees every create, write (with its
//   bytes), mapped-range change, truncate, link, rename, unlink, file sync
//   and directory sync.  It is off by default and then costs one pointer
//   test per operation.
//
//   File f;
//   Status s = OpenFile(path, OpenOptions::ReadWrite(), &f);
//   if (s.ok()) s = f.WriteAt(offset, bytes);
//   if (s.ok() && SyncWanted()) s = f.Sync();
#ifndef QZ_PLATFORM_FILE_PORT_H_
#define QZ_PLATFORM_FILE_PORT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qz {

// ---------------------------------------------------------------------------
// The sync policy.

// True when QZ_SYNC=1: files are synced at the points that make a power cut
// the same as a kill.  The setting is read at the first call only.
bool SyncWanted();
// Sets the policy for the rest of the process (tests, tools that measure).
void SetSyncWanted(bool wanted);

// ---------------------------------------------------------------------------
// The recording hook.

// Sees every change the port makes to the file system, in order, with the
// path the file was opened or named by.  Calls come on the thread that made
// the change; an observer must not call the port itself.
class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // A file came into being at path (created, or an unnamed file: path is
  // then the unnamed file's own pseudo name until OnLink names it).
  virtual void OnCreate(const std::string& path) = 0;
  // bytes were written at offset (through write, or through a mapping).
  virtual void OnWrite(const std::string& path, uint64_t offset, std::string_view bytes) = 0;
  virtual void OnTruncate(const std::string& path, uint64_t length) = 0;
  // The file known as from got the new name to (from keeps its own).
  virtual void OnLink(const std::string& from, const std::string& to) = 0;
  virtual void OnRename(const std::string& from, const std::string& to) = 0;
  virtual void OnUnlink(const std::string& path) = 0;
  // The file's bytes in [offset, offset + length) reached the disk; a whole
  // file sync (fsync, fdatasync) is offset 0, length kWholeFile.
  virtual void OnSync(const std::string& path, uint64_t offset, uint64_t length) = 0;
  // The directory's names reached the disk.
  virtual void OnSyncDirectory(const std::string& dir) = 0;

  static constexpr uint64_t kWholeFile = ~uint64_t{0};
};

// Installs observer (nullptr: off).  Not thread-safe against port calls
// under way on other threads; install it before the work starts.
void SetFileObserver(FileObserver* observer);

namespace file_port_internal {
extern FileObserver* g_observer;
}
inline FileObserver* CurrentFileObserver() { return file_port_internal::g_observer; }

// ---------------------------------------------------------------------------
// Open files.

struct OpenOptions {
  bool write = false;         // open for reading and writing (else reading only)
  bool write_only = false;    // with write: for writing only (devices, printers)
  bool create = false;        // create when missing (0666 less the umask, or mode)
  bool exclusive = false;     // with create: fail when anything is at the name
  bool truncate = false;      // cut to zero length on open
  bool append = false;        // every write goes to the end
  bool special_ok = false;    // a device, FIFO or terminal may be opened in place
  bool follow_links = false;  // only for names the user gave for devices
  mode_t mode = 0666;

  static OpenOptions Read() { return OpenOptions{}; }
  static OpenOptions ReadWrite() {
    OpenOptions o;
    o.write = true;
    return o;
  }
  // Created when missing, opened as it is when there.
  static OpenOptions CreateOrOpen() {
    OpenOptions o = ReadWrite();
    o.create = true;
    return o;
  }
  // Created new; nothing may be at the name.
  static OpenOptions CreateNew() {
    OpenOptions o = CreateOrOpen();
    o.exclusive = true;
    return o;
  }
};

// An open file: its descriptor and the name it was opened by.  Closing is
// the destructor's (errors then unseen) or Close's.  Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The descriptor, for byte locks and for what the port does not itself do
  // (terminal control); never to read or write with.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads up to n bytes at offset; *got is less than n only at the end of
  // the file.
  Status ReadAt(uint64_t offset, void* dst, size_t n, size_t* got) const;
  // Reads exactly n bytes at offset; fewer is kDamaged ("short read").
  Status ReadExactAt(uint64_t offset, void* dst, size_t n) const;
  // Reads what is there, up to n bytes, at the file's own position (one
  // read: pipes and terminals give what they have); *got is 0 at the end.
  Status Read(void* dst, size_t n, size_t* got);
  // Reads the whole file from offset 0.
  Status ReadAll(std::string* bytes) const;
  // Writes all of the bytes at offset.
  Status WriteAt(uint64_t offset, const void* src, size_t n);
  Status WriteAt(uint64_t offset, std::string_view bytes) {
    return WriteAt(offset, bytes.data(), bytes.size());
  }
  // Writes all of the bytes at the file's own position (appending files,
  // devices, pipes).
  Status Write(std::string_view bytes);
  Status Truncate(uint64_t length);
  // Forces the file's bytes and size to the disk (fsync).
  Status Sync();
  // Forces the file's bytes to the disk (fdatasync: the size too when it
  // changed, not the times).
  Status DataSync();
  // Sync when the policy asks for it (SyncWanted), else nothing.
  Status SyncIfWanted() { return SyncWanted() ? Sync() : Status::OK(); }
  Status Size(uint64_t* size) const;
  Status Stat(struct stat* st) const;
  // Closes the file; a failure of close is reported (a file server may
  // only then say that a write did not go through).
  Status Close();
  // Gives the descriptor up to the caller, who closes it.
  int Release();

  // Adopts an open descriptor (named path for messages), closed with the
  // File.
  static File Adopt(int fd, std::string path);
  // Works on a descriptor that stays its owner's (modules that keep
  // descriptors of their own: the index kit's pair and its journal); never
  // closes it.
  static File Borrow(int fd, std::string path = std::string());

 private:
  friend class NewFile;
  friend Status OpenFile(const std::string& path, const OpenOptions& options, File* file);
  int fd_ = -1;
  bool owned_ = true;
  std::string path_;
};

// Opens path by options.  A symbolic link at the name is refused ("is a
// symbolic link"), as is a file that is not regular unless special_ok.
Status OpenFile(const std::string& path, const OpenOptions& options, File* file);

// Opens a directory (for syncing it, or to come back to it); a link at
// the name is refused.
Status OpenDirectory(const std::string& path, File* dir);

// Reads the whole file at path (no link followed).
Status ReadFileWhole(const std::string& path, std::string* bytes);

// ---------------------------------------------------------------------------
// Files named only when whole.

// A new file in the directory of its final name, written without a name
// (or under a locked temporary name) and named by Commit.  Abandoned (and
// nothing left behind) when it is destroyed uncommitted.
//
//   NewFile nf;
//   Status s = NewFile::Begin(path, &nf);
//   if (s.ok()) s = nf.file().WriteAt(0, bytes);
//   if (s.ok()) s = nf.Commit(NewFile::kReplace, SyncWanted());
class NewFile {
 public:
  enum Naming {
    kReplace,    // replaces whatever is at the name (a link is replaced, never followed)
    kExclusive,  // fails ("already exists") when anything is at the name
  };

  NewFile() = default;
  ~NewFile() { Abandon(); }
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Starts a file that is to be named path; mode 0666 less the umask when
  // mode is 0.
  static Status Begin(const std::string& path, NewFile* out, mode_t mode = 0);

  File& file() { return file_; }
  const std::string& final_path() const { return final_; }

  // Names the file: sync forces the bytes to the disk first and the
  // directory after, so that the name survives a power cut.  The file is
  // closed afterwards.
  Status Commit(Naming naming, bool sync);
  // Drops the file and whatever temporary name it had.
  void Abandon();

 private:
  File file_;
  std::string final_;
  std::string temp_;  // the temporary name, or empty for an unnamed file
  bool unnamed_ = false;
};

struct WholeFileOptions {
  NewFile::Naming naming = NewFile::kReplace;
  bool sync = true;  // the bytes and the directory forced to the disk
  mode_t mode = 0;   // 0: 0666 less the umask
};

// Writes bytes as the whole content of path through a NewFile: path holds
// the new bytes whole or is as it was; a kill meanwhile leaves nothing.
Status WriteWholeFile(const std::string& path, std::string_view bytes,
                      const WholeFileOptions& options = WholeFileOptions());

// Tests: false makes NewFile take the temporaries' path, as on a file
// system without unnamed files.
void SetUnnamedFilesForTesting(bool allowed);

// True for a name of the temporaries' one pattern (".NAME.qztmp.XXXXXX").
bool IsTemporaryName(std::string_view base_name);

// Removes the temporaries of the pattern in dir whose maker is gone (their
// lock is free).  *removed (optional) counts them.
Status RemoveStaleTemporaries(const std::string& dir, int* removed = nullptr);

// ---------------------------------------------------------------------------
// Names.

// lstat: the name itself, a link not followed.
Status StatName(const std::string& path, struct stat* st);
// True when anything is at the name (a dangling link included).
bool NameExists(const std::string& path);
// Renames from to to (a link at to is replaced, not followed); sync: the
// directory (both, when they differ) is forced to the disk after.
Status RenameFile(const std::string& from, const std::string& to, bool sync);
// Removes the name path (a link itself, never its target); a missing name
// is kNotFound.  sync: the directory is forced to the disk after.
Status RemoveFile(const std::string& path, bool sync = false);
// Forces the directory's names to the disk.
Status SyncDirectory(const std::string& dir);
// Forces the directory that holds path to the disk.
Status SyncDirectoryOf(const std::string& path);
// The directory part of path ("." when it has none, "/" for the root).
std::string DirectoryOf(const std::string& path);

// ---------------------------------------------------------------------------
// Shared mappings.

// A shared mapping of part of a file.  Bytes go in and out only through the
// guarded copies, which fail (false) instead of the program dying when a
// page is gone.  A writer that stores through data() directly declares the
// range it changed with Dirtied, for the recording hook.  Move-only.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { Unmap(); }
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Maps length bytes of file from offset (a multiple of the page size).
  static Status Map(const File& file, uint64_t offset, size_t length, bool writable, Mapping* out);

  bool is_mapped() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint64_t offset() const { return offset_; }

  // Guarded copies at byte at of the mapping; false when a page was gone
  // (part of the bytes may have been copied).  CopyIn records the write.
  bool CopyIn(size_t at, const void* src, size_t n);
  bool CopyOut(size_t at, void* dst, size_t n) const;
  // Declares [at, at + n) changed by stores through data().
  void Dirtied(size_t at, size_t n);
  // Forces [at, at + n) of the mapping to the disk (msync).
  Status Sync(size_t at, size_t n);
  void Unmap();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t offset_ = 0;
  std::string path_;
};

// Tells the recording hook of bytes stored at offset of fd's file through a
// mapping the caller made itself (nothing when the hook is off).
void NoteMappedWrite(int fd, uint64_t offset, const void* bytes, size_t n);

// Guarded copies into and out of any shared mapping: false when the page
// was not there (SIGBUS).
bool CopyIntoMapping(void* dst, const void* src, size_t n);
bool CopyFromMapping(void* dst, const void* src, size_t n);

// Whether the descriptor's file is on a file system of this machine: the
// page cache is then the file, shared by every station, and a mapping of
// it sees every station's writes at once.  File servers keep their own
// copy (a mapping of theirs may lag behind other stations' writes), and
// some bring a file's directory entry up to date only at its close.
bool OnLocalFileSystem(int fd);

}  // namespace qz

#endif  // QZ_PLATFORM_FILE_PORT_H_
