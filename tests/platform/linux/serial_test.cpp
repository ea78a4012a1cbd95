// The serial calls of the Linux backend, for real, over a pseudo-terminal
// pair: the test holds the master side (the board's end of the cable) and the
// code under test opens the slave side by its path, as it opens /dev/ttyACM0.
// A fresh pseudo-terminal starts cooked (canonical mode, echo, signals,
// CR/NL translation, XON/XOFF, output processing), so every byte that
// arrives unchanged shows that serialOpen switched all of that off.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/serial_wait.h"
#include "platform/seam/line_state.h"
#include "platform/wiring.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline{2000};  // far above what any step here needs

bytes every_byte_value() {
  bytes all(256);
  for (int i = 0; i < 256; ++i) {
    all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  return all;
}

// The lowest free descriptor number: the same before and after a call that
// must not leak a descriptor.
int lowest_free_fd() {
  const int probe = dup(0);
  close(probe);
  return probe;
}

milliseconds since(clock_type::time_point start) {
  return std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
}

class SerialPty : public ::testing::Test {
 protected:
  void expect_every_byte_both_ways();
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::array<char, 128> name{};
    ASSERT_EQ(ptsname_r(master_, name.data(), name.size()), 0);
    slave_path_ = name.data();
  }

  void TearDown() override {
    if (fd_ >= 0) {
      serialClose(fd_);
    }
    close_master();
  }

  void open_serial() {
    fd_ = serialOpen(slave_path_.c_str(), 115200);
    ASSERT_GE(fd_, 0) << slave_path_;
  }

  void close_master() {
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

  void board_sends(const bytes &data) const {
    ASSERT_EQ(write(master_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }

  // Waits, bounded, until at least n bytes are counted as waiting on the
  // serial side; gives the last count.
  int wait_for_waiting(int n) const {
    const auto start = clock_type::now();
    int waiting = serialDataAvail(fd_);
    while (waiting < n && since(start) < kDeadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        std::this_thread::sleep_for(milliseconds(1));  // the rest may still be on its way
      }
      waiting = serialDataAvail(fd_);
    }
    return waiting;
  }

  // What the board received: reads the master side until n bytes came or the
  // deadline passed.
  bytes board_receives(std::size_t n) const {
    bytes got;
    const auto start = clock_type::now();
    while (got.size() < n && since(start) < kDeadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        continue;
      }
      std::array<std::uint8_t, 512> buffer{};
      const ssize_t r = read(master_, buffer.data(), buffer.size());
      if (r <= 0) {
        break;
      }
      got.insert(got.end(), buffer.begin(), buffer.begin() + r);
    }
    return got;
  }

  bool board_has_more(int wait_ms) const {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, wait_ms) > 0;
  }

  bytes serial_reads(int n) const {
    bytes got;
    for (int i = 0; i < n; ++i) {
      const int c = serialGetchar(fd_);
      if (c < 0) {
        break;
      }
      EXPECT_LE(c, 255);
      got.push_back(static_cast<std::uint8_t>(c));
    }
    return got;
  }

  int master_ = -1;
  int fd_ = -1;
  std::string slave_path_;
};

// Every byte value from the board and then back to it arrives unchanged,
// with nothing added or held back. XON/XOFF or echo from the first direction
// would show in the second, since what the line sent back arrives first.
void SerialPty::expect_every_byte_both_ways() {
  const bytes all = every_byte_value();
  board_sends(all);
  ASSERT_EQ(wait_for_waiting(256), 256);
  EXPECT_EQ(serial_reads(256), all);
  for (std::uint8_t b : all) {
    serialPutchar(fd_, b);
  }
  EXPECT_EQ(board_receives(256), all);
  EXPECT_FALSE(board_has_more(20));
}

TEST_F(SerialPty, OpensTheDeviceAt115200Raw) {
  open_serial();
  termios t{};
  ASSERT_EQ(tcgetattr(fd_, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL | INLCR | IGNCR | PARMRK | INPCK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_NE(fcntl(fd_, F_GETFD) & FD_CLOEXEC, 0) << "the shells of system() would inherit it";
  EXPECT_NE(fcntl(fd_, F_GETFL) & O_NONBLOCK, 0) << "a write to a board that stops reading would block";
}

TEST_F(SerialPty, AnUnsupportedSpeedFailsWithoutLeakingADescriptor) {
  const int free_fd = lowest_free_fd();
  EXPECT_LT(serialOpen(slave_path_.c_str(), 12345), 0);
  EXPECT_LT(serialOpen(slave_path_.c_str(), 0), 0);
  EXPECT_LT(serialOpen(slave_path_.c_str(), -115200), 0);
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST(SerialOpen, AMissingDeviceFails) {
  const int free_fd = lowest_free_fd();
  EXPECT_LT(serialOpen("/dev/ttyACM-no-such-device", 115200), 0);
  EXPECT_LT(serialOpen("/no/such/dir/ttyACM0", 115200), 0);
  EXPECT_LT(serialOpen(nullptr, 115200), 0);
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST(SerialOpen, AFileThatIsNoTerminalFailsAndIsClosedAgain) {
  const int free_fd = lowest_free_fd();
  EXPECT_LT(serialOpen("/dev/null", 115200), 0);
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST_F(SerialPty, EveryByteValueFromTheBoardArrivesUnchanged) {
  open_serial();
  const bytes all = every_byte_value();
  board_sends(all);
  ASSERT_EQ(wait_for_waiting(256), 256);
  EXPECT_EQ(serial_reads(256), all);
  EXPECT_EQ(serialDataAvail(fd_), 0);
  EXPECT_FALSE(board_has_more(20)) << "echoed back to the board";
}

TEST_F(SerialPty, EveryByteValueSentArrivesUnchangedAtTheBoard) {
  open_serial();
  const bytes all = every_byte_value();
  for (std::uint8_t b : all) {
    serialPutchar(fd_, b);
  }
  EXPECT_EQ(board_receives(256), all);
  EXPECT_FALSE(board_has_more(20));
}

TEST_F(SerialPty, BothWaysInOneRunNothingIsAddedOrHeldBack) {
  open_serial();
  expect_every_byte_both_ways();
}

// The device was left in a mangling state by someone else: every setting
// that changes bytes is switched on before serialOpen.
TEST_F(SerialPty, SettingsLeftByAnotherProgramAreUndone) {
  const int other = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(other, &t), 0);
  t.c_iflag |= ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY | PARMRK | INPCK |
               BRKINT | IMAXBEL;
  t.c_oflag |= OPOST | ONLCR | OCRNL | OLCUC | ONLRET;
  t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
  ASSERT_EQ(tcsetattr(other, TCSANOW, &t), 0);

  open_serial();
  close(other);
  expect_every_byte_both_ways();
}

TEST_F(SerialPty, DataAvailCountsTheBytesWaiting) {
  open_serial();
  EXPECT_EQ(serialDataAvail(fd_), 0);
  board_sends({0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00});
  ASSERT_EQ(wait_for_waiting(7), 7);
  EXPECT_EQ(serial_reads(3), (bytes{0x80, 0x01, 0x60}));
  EXPECT_EQ(serialDataAvail(fd_), 4);
  board_sends({0x0D, 0x0A, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0xFF, 0x04, 0x00});
  ASSERT_EQ(wait_for_waiting(14), 14);
  EXPECT_EQ(serial_reads(14),
            (bytes{0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0xFF, 0x04, 0x00}));
  EXPECT_EQ(serialDataAvail(fd_), 0);
}

TEST_F(SerialPty, GetcharWaitsBrieflyForAByteOnItsWay) {
  open_serial();
  std::thread board([this] {
    std::this_thread::sleep_for(milliseconds(30));
    board_sends({0xA5});
  });
  const auto start = clock_type::now();
  const int c = serialGetchar(fd_);
  const milliseconds took = since(start);
  board.join();
  EXPECT_EQ(c, 0xA5);
  EXPECT_LT(took, milliseconds(900));
}

// The one slow test here: it waits out serialGetchar's bound (1 s).
TEST_F(SerialPty, GetcharWithNothingComingGivesMinusOneAfterABoundedWait) {
  open_serial();
  const auto start = clock_type::now();
  EXPECT_EQ(serialGetchar(fd_), -1);
  EXPECT_LT(since(start), milliseconds(1800));
}

TEST_F(SerialPty, AClosedDescriptorGivesMinusOneAtOnce) {
  open_serial();
  const int closed = fd_;
  serialClose(fd_);
  fd_ = -1;
  const auto start = clock_type::now();
  EXPECT_EQ(serialDataAvail(closed), -1);
  EXPECT_EQ(serialGetchar(closed), -1);
  serialPutchar(closed, 0x80);
  EXPECT_LT(since(start), milliseconds(500));
}

TEST(SerialDescriptor, AnInvalidDescriptorGivesMinusOneAtOnce) {
  const auto start = clock_type::now();
  for (int bad : {-1, -100, 1 << 20}) {
    EXPECT_EQ(serialDataAvail(bad), -1) << bad;
    EXPECT_EQ(serialGetchar(bad), -1) << bad;
    serialPutchar(bad, 0x80);
    serialClose(bad);
  }
  EXPECT_LT(since(start), milliseconds(500));
}

// The board is unplugged: the master side goes away under an open link.
TEST_F(SerialPty, WhenTheDeviceVanishesNothingHangs) {
  open_serial();
  board_sends({0x80, 0x00});
  ASSERT_EQ(wait_for_waiting(2), 2);
  close_master();

  const auto start = clock_type::now();
  bool failed = false;
  for (int i = 0; i < 4 && !failed; ++i) {  // bytes taken before the end may still come
    failed = serialGetchar(fd_) == -1;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(serialGetchar(fd_), -1);
  EXPECT_LE(serialDataAvail(fd_), 0);
  for (int i = 0; i < 16; ++i) {
    serialPutchar(fd_, 0x80);
  }
  EXPECT_LT(since(start), milliseconds(500));
}

// A short bound, so that a test can wait it out; the backend's own is 1 s.
constexpr int kShortWaitMs = 100;

// The board stops reading: nothing drains the line's output, as when a board
// with native USB hangs with the driver's write buffers full. Only the first
// byte waits the bound; the rest of that frame and every later frame are lost
// at once (and counted as lost), until the board reads again.
class SerialBoardNotReading : public SerialPty {
 protected:
  void SetUp() override {
    SerialPty::SetUp();
    linux_serial_set_wait_ms(kShortWaitMs);
  }
  void TearDown() override {
    linux_serial_set_wait_ms(0);
    SerialPty::TearDown();
  }

  // Fills the line's output until it takes nothing more, even after a
  // moment (the terminal layer moves what it holds on to the far side's
  // buffer by itself, and then takes more; and it says the line can be
  // written only while a few hundred bytes fit, but takes single bytes
  // below that).
  void fill_the_line() const {
    const std::array<std::uint8_t, 4096> chunk{};
    for (int round = 0; round < 100; ++round) {
      for (int i = 0; i < 4096 && write(fd_, chunk.data(), chunk.size()) > 0; ++i) {
      }
      for (int i = 0; i < 4096 && write(fd_, chunk.data(), 1) > 0; ++i) {
      }
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 20) == 0) {
        return;
      }
    }
    FAIL() << "the line still takes bytes";
  }

  void board_reads_everything() const {
    std::array<std::uint8_t, 4096> buffer{};
    while (board_has_more(20) && read(master_, buffer.data(), buffer.size()) > 0) {
    }
  }

  // Puts one frame and gives how long it took.
  milliseconds put_frame(const bytes &frame) const {
    const auto start = clock_type::now();
    for (std::uint8_t b : frame) {
      serialPutchar(fd_, b);
    }
    return since(start);
  }
};

const bytes kFrame{0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00};

TEST_F(SerialBoardNotReading, TheFirstFrameWaitsOneBoundAndTheRestAreLostAtOnce) {
  open_serial();
  fill_the_line();
  const unsigned lost_before = robot_seam::serial_puts_lost();

  const milliseconds first = put_frame(kFrame);
  EXPECT_GE(first, milliseconds(kShortWaitMs * 8 / 10)) << "no byte waited for the line";
  EXPECT_LT(first, milliseconds(kShortWaitMs * 3)) << "more than one byte of the frame waited";
  milliseconds later{0};
  for (int i = 0; i < 20; ++i) {
    later += put_frame(kFrame);
  }
  EXPECT_LT(later, milliseconds(kShortWaitMs / 2)) << "a stalled line still waits for each frame";
  EXPECT_EQ(robot_seam::serial_puts_lost() - lost_before, 21u * kFrame.size());
}

TEST_F(SerialBoardNotReading, WhenTheBoardReadsAgainTheNextFrameGoesOutWhole) {
  open_serial();
  fill_the_line();
  put_frame(kFrame);  // waits, and stalls the line
  board_reads_everything();
  const unsigned lost_before = robot_seam::serial_puts_lost();
  EXPECT_LT(put_frame(kFrame), milliseconds(kShortWaitMs / 2));
  EXPECT_EQ(board_receives(kFrame.size()), kFrame);
  EXPECT_EQ(robot_seam::serial_puts_lost(), lost_before);
  // And a line that fills again waits again, once.
  fill_the_line();
  const unsigned lost_again = robot_seam::serial_puts_lost();
  EXPECT_GE(put_frame(kFrame), milliseconds(kShortWaitMs * 8 / 10));
  EXPECT_EQ(robot_seam::serial_puts_lost() - lost_again, 7u);
}

// A line opened anew is not stalled by what its descriptor number did before.
TEST_F(SerialBoardNotReading, AStallEndsWithItsDescriptor) {
  open_serial();
  fill_the_line();
  put_frame(kFrame);
  board_reads_everything();
  serialClose(fd_);
  fd_ = -1;
  open_serial();
  fill_the_line();
  EXPECT_GE(put_frame(kFrame), milliseconds(kShortWaitMs * 8 / 10));
}

// What a stalled line could not send is stale: closed, the line discards it,
// so that a board that reads again later does not act on old frames.
// The far side keeps what its own terminal layer had already taken (a pty's
// discard reaches its buffers only), a few KiB at most.
TEST_F(SerialBoardNotReading, AStalledLineIsClosedWithoutWhatItCouldNotSend) {
  open_serial();
  fill_the_line();
  put_frame(kFrame);  // waits, and stalls the line
  serialClose(fd_);
  fd_ = -1;
  std::size_t reached = 0;
  std::array<std::uint8_t, 4096> buffer{};
  ssize_t r = 0;
  while (board_has_more(20) && (r = read(master_, buffer.data(), buffer.size())) > 0) {
    reached += static_cast<std::size_t>(r);
  }
  EXPECT_LE(reached, 4096u) << "the stale bytes reached the board after the close";
}

// ROBOT_SERIAL_DEVICE: the board's device, opened where the arduino module
// asks for /dev/ttyACM0.
class SerialDeviceSetting : public SerialPty {
 protected:
  void TearDown() override {
    unsetenv("ROBOT_SERIAL_DEVICE");
    SerialPty::TearDown();
  }
};

TEST_F(SerialDeviceSetting, TheSettingsDeviceIsOpenedInPlaceOfTheBoardsDefault) {
  ASSERT_EQ(setenv("ROBOT_SERIAL_DEVICE", slave_path_.c_str(), 1), 0);
  fd_ = serialOpen("/dev/ttyACM0", 115200);
  ASSERT_GE(fd_, 0);
  serialPutchar(fd_, 0xA5);
  EXPECT_EQ(board_receives(1), bytes{0xA5});
}

TEST_F(SerialDeviceSetting, OtherDevicesAskedForAreOpenedAsAsked) {
  ASSERT_EQ(setenv("ROBOT_SERIAL_DEVICE", "/dev/ttyUSB-no-such-device", 1), 0);
  open_serial();  // the pseudo-terminal by its own name
  serialPutchar(fd_, 0x5A);
  EXPECT_EQ(board_receives(1), bytes{0x5A});
}

TEST_F(SerialDeviceSetting, AnythingButACharacterDeviceBelowDevIsRefusedWithAClearMessage) {
  const int free_fd = lowest_free_fd();
  const std::string parent_of_pts = slave_path_.substr(0, slave_path_.rfind('/'));
  for (const std::string &bad :
       {std::string("ttyACM0"), std::string("/tmp"), std::string("/etc/passwd"), std::string("/dev/../etc/passwd"),
        "/dev/../" + slave_path_.substr(5), parent_of_pts, std::string("/dev/ttyACM-no-such-device"),
        std::string("/devices/ttyACM0"), std::string("/dev/")}) {
    ASSERT_EQ(setenv("ROBOT_SERIAL_DEVICE", bad.c_str(), 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(serialOpen("/dev/ttyACM0", 115200), -1) << bad;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ROBOT_SERIAL_DEVICE is \"" + bad + "\": not a character device below /dev/"),
              std::string::npos)
        << bad << ": " << said;
  }
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST_F(SerialDeviceSetting, EmptyOrUnsetMeansTheBoardsDefault) {
  for (const char *value : {"", static_cast<const char *>(nullptr)}) {
    if (value != nullptr) {
      ASSERT_EQ(setenv("ROBOT_SERIAL_DEVICE", value, 1), 0);
    } else {
      unsetenv("ROBOT_SERIAL_DEVICE");
    }
    testing::internal::CaptureStderr();
    const int fd = serialOpen("/dev/ttyACM0", 115200);  // this machine has no board
    const std::string said = testing::internal::GetCapturedStderr();
    if (access("/dev/ttyACM0", F_OK) != 0) {
      EXPECT_EQ(fd, -1);
    } else if (fd >= 0) {
      serialClose(fd);
    }
    EXPECT_EQ(said, "");
  }
}

}  // namespace
