// Record locks, shareable files and the index command lock between stations
// that are real processes (fork), as on a store with several terminals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/locking.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// One end of a pair of pipes between the test and a station process.
class Link {
 public:
  Link(int in, int out) : in_(in), out_(out) {}
  void Send(char c) const { (void)!write(out_, &c, 1); }
  // The next character, or 0 when none comes within timeout_ms.
  char Receive(int timeout_ms = 10000) const {
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char c = 0;
    return read(in_, &c, 1) == 1 ? c : 0;
  }

 private:
  int in_, out_;
};

// A station process running body(link); its return value is the exit status.
class Station {
 public:
  explicit Station(const std::function<int(const Link&)>& body) {
    int to_child[2], to_parent[2];
    if (pipe(to_child) != 0 || pipe(to_parent) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      int rc = body(Link(to_child[0], to_parent[1]));
      _exit(rc);
    }
    close(to_child[0]);
    close(to_parent[1]);
    link_ = Link(to_parent[0], to_child[1]);
    fds_[0] = to_parent[0];
    fds_[1] = to_child[1];
  }
  ~Station() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fds_[0]);
    close(fds_[1]);
  }
  const Link& link() const { return link_; }
  // Exit status, or -1 when the process did not end within timeout_ms (it
  // is then killed) or ended by a signal.
  int Wait(int timeout_ms = 20000) {
    for (int waited = 0;; waited += 10) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      if (waited >= timeout_ms) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  Link link_{-1, -1};
  int fds_[2] = {-1, -1};
};

class Stations : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>(TempDir::Current::kNo);
    dir_ = temp_->path();
    ASSERT_FALSE(dir_.empty());
    data_ = dir_ + "/CUST.DAT";
    map_ = dir_ + "/CUST.MAP";
    for (const std::string& p : {data_, map_}) {
      int fd = open(p.c_str(), O_CREAT | O_RDWR, 0644);
      ASSERT_GE(fd, 0);
      int zero = 0;
      ASSERT_EQ(write(fd, &zero, sizeof zero), 4);
      close(fd);
    }
    setenv("QZ_DRIVES", ("F=" + dir_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QZ_DRIVES");
    temp_.reset();
  }

  // A station whose channel 1 is the customer file (under the given path).
  NetState MakeStation(int number, const std::string& path = "",
                       OfdLockTable& table = OfdLockTable::ForProcess()) {
    NetState net(number, table);
    std::string host = path.empty() ? data_ : path;
    net.SetChannelLookup([host](int channel, ChannelFile* f) {
      if (channel != 1) return false;
      f->dos_name = "F:CUST.DAT";
      f->host_path = host;
      return true;
    });
    return net;
  }

  // Adds 1 to the counter at offset 0 of the data file, slowly enough that
  // two unguarded writers lose updates.
  void AddOne() const {
    int fd = open(data_.c_str(), O_RDWR);
    int v = 0;
    (void)!pread(fd, &v, sizeof v, 0);
    std::this_thread::yield();
    ++v;
    (void)!pwrite(fd, &v, sizeof v, 0);
    close(fd);
  }
  int Counter() const {
    int fd = open(data_.c_str(), O_RDONLY);
    int v = -1;
    (void)!pread(fd, &v, sizeof v, 0);
    close(fd);
    return v;
  }

  std::unique_ptr<TempDir> temp_;
  std::string dir_, data_, map_;
};

TEST_F(Stations, NoWaitLockRefusedWhileHeldThenGranted) {
  Station a([&](const Link& link) {
    NetState net = MakeStation(1);
    int status = net.LogRecord(1, 5);
    status = net.LockRecordSet(0);
    if (status != 0) return 10;
    link.Send('L');
    if (link.Receive() != 'C') return 11;
    net.ClearRecordSet();
    link.Send('R');
    link.Receive();
    return 0;
  });
  ASSERT_EQ(a.link().Receive(), 'L');

  // Station B reaches the file under another spelling (a hard link).
  std::string other = dir_ + "/cust2.dat";
  ASSERT_EQ(link(data_.c_str(), other.c_str()), 0);
  NetState b = MakeStation(2, other);
  int status = b.LogRecord(1, 5);
  ASSERT_EQ(status, 0);
  status = b.LockRecordSet(0);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(b.Log().size(), 1u);
  EXPECT_FALSE(b.Log()[0].locked);  // still logged, not held
  EXPECT_EQ(b.Log()[0].name, "FCUST    DAT0500");
  status = b.LogRecord(1, 6);  // another customer is free
  status = b.LockRecordSet(0);
  EXPECT_EQ(status, 1);  // all or none
  for (const auto& n : b.Log()) EXPECT_FALSE(n.locked) << n.name;

  a.link().Send('C');
  ASSERT_EQ(a.link().Receive(), 'R');
  status = b.LockRecordSet(0);
  EXPECT_EQ(status, 0);
  for (const auto& n : b.Log()) EXPECT_TRUE(n.locked) << n.name;
  a.link().Send('Q');
  EXPECT_EQ(a.Wait(), 0);
}

TEST_F(Stations, WaitingLockProceedsWhenReleased) {
  Station a([&](const Link& link) {
    NetState net = MakeStation(1);
    int status = net.LogRecord(1, 5);
    status = net.LockRecordSet(0);
    link.Send(status == 0 ? 'L' : 'x');
    link.Receive();
    status = net.ClearRecord(1, 5);
    return status;
  });
  ASSERT_EQ(a.link().Receive(), 'L');
  Station b([&](const Link& link) {
    NetState net = MakeStation(2);
    int status = net.LogRecord(1, 5);
    link.Send('W');
    status = net.LockRecordSet(1);
    link.Send(status == 0 ? 'G' : 'x');
    return 0;
  });
  ASSERT_EQ(b.link().Receive(), 'W');
  EXPECT_EQ(b.link().Receive(300), 0) << "granted while another station held it";
  a.link().Send('C');
  EXPECT_EQ(b.link().Receive(), 'G');
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
}

// Each writer holds its own customer (5 or 9), as while a user edits it,
// and writes through the whole-file name, as every customer write does.
TEST_F(Stations, WritersThroughRecordZeroLoseNothing) {
  constexpr int kWrites = 300;
  auto writer = [&](int station, int customer) {
    return [=, this](const Link&) {
      NetState net = MakeStation(station);
      int status = net.LogRecord(1, customer);
      status = net.LockRecordSet(0);
      if (status != 0) return 10;
      for (int i = 0; i < kWrites; ++i) {
        status = net.LogRecord(1, 0);
        status = net.LockRecordSet(1);
        if (status != 0) return 11;
        AddOne();
        status = net.ClearRecord(1, 0);
        if (status != 0 || net.Log().size() != 1 || !net.Log()[0].locked) return 12;
      }
      return 0;
    };
  };
  Station a(writer(1, 5));
  Station b(writer(2, 9));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(Counter(), 2 * kWrites);
}

// The index kit serialises its commands the same way on the map file.
TEST_F(Stations, IndexCommandsAreSerialised) {
  constexpr int kCommands = 300;
  auto body = [&](const Link&) {
    for (int i = 0; i < kCommands; ++i) {
      IndexCommandLock lock;
      if (!lock.Acquire(map_).ok()) return 10;
      AddOne();
    }
    return 0;
  };
  Station a(body);
  Station b(body);
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(Counter(), 2 * kCommands);
}

// Two stations lock overlapping sets logged in opposite orders, again and
// again: the fixed order of LockRecordSet(1) keeps them from deadlocking.
TEST_F(Stations, WaitingSetsNeverDeadlock) {
  auto body = [&](int station, bool reverse) {
    return [=, this](const Link&) {
      NetState net = MakeStation(station);
      int status = -1;
      for (int i = 0; i < 300; ++i) {
        for (int k = 0; k < 4; ++k) status = net.LogRecord(1, reverse ? 4 - k : k + 1);
        status = net.LockRecordSet(1);
        if (status != 0) return 10;
        AddOne();
        net.ClearRecordSet();
      }
      return 0;
    };
  };
  Station a(body(1, false));
  Station b(body(2, true));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(Counter(), 600);
}

TEST_F(Stations, KilledStationReleasesEverything) {
  Station a([&](const Link& link) {
    NetState net = MakeStation(1);
    int status = net.LogRecord(1, 5);
    status = net.LogRecord(1, 0);
    status = net.LockRecordSet(0);
    if (status != 0) return 10;
    status = net.SetFileAttributes("NNNN", "F:CUST.DAT");
    if (status != 0) return 11;
    IndexCommandLock lock;
    if (!lock.Acquire(map_).ok()) return 12;
    link.Send('L');
    pause();
    return 0;
  });
  ASSERT_EQ(a.link().Receive(), 'L');
  NetState b = MakeStation(2);
  int status = b.LogRecord(1, 5);
  status = b.LockRecordSet(0);
  EXPECT_EQ(status, 1);
  FileIdentity id;
  Status held = NoteFileOpened(data_, &id);
  EXPECT_EQ(held.code(), Status::kBusy);
  EXPECT_NE(held.message().find("in use by another station"), std::string::npos) << held.message();

  a.Kill();
  status = b.LogRecord(1, 0);
  status = b.LockRecordSet(0);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(NoteFileOpened(data_, &id).ok());
  NoteFileClosed(id);
  IndexCommandLock lock;
  Status taken = lock.Acquire(map_);
  EXPECT_TRUE(taken.ok()) << taken.message();
}

TEST_F(Stations, NonShareableOnlyWhileNobodyElseHasTheFileOpen) {
  Station a([&](const Link& link) {
    FileIdentity id;
    if (!NoteFileOpened(data_, &id).ok()) return 10;
    link.Send('O');
    if (link.Receive() != 'C') return 11;
    NoteFileClosed(id);
    link.Send('D');
    link.Receive();
    return 0;
  });
  ASSERT_EQ(a.link().Receive(), 'O');
  NetState net = MakeStation(2);
  int status = net.SetFileAttributes("NNNN", "F:cust.dat");
  EXPECT_EQ(status, 1);
  EXPECT_NE(net.LastError().find("in use by another station"), std::string::npos);

  a.link().Send('C');
  ASSERT_EQ(a.link().Receive(), 'D');
  status = net.SetFileAttributes("NNNN", "F:CUST.DAT");
  EXPECT_EQ(status, 0);

  // This station works on the file it holds alone; others are kept out.
  FileIdentity id;
  ASSERT_TRUE(NoteFileOpened(data_, &id).ok());
  auto try_open = [&] {
    Station c([&](const Link&) {
      FileIdentity cid;
      return static_cast<int>(NoteFileOpened(data_, &cid).code());
    });
    return c.Wait();
  };
  EXPECT_EQ(try_open(), static_cast<int>(Status::kBusy));
  NoteFileClosed(id);
  EXPECT_EQ(try_open(), static_cast<int>(Status::kBusy));

  status = net.SetFileAttributes("SNNN", "F:CUST.DAT");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(try_open(), static_cast<int>(Status::kOk));
  a.link().Send('Q');
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(OfdLockTable::ForProcess().OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace qz
