// The photograph in the record: the file that the photograph command
// ("fswebcam ... FILE") wrote is copied into the command's entry, so that a
// record shows what the robot saw where it stopped. A 320x240 JPEG is 10 to
// 30 KB; at a photograph every 20 s or so that adds an eighth to a quarter to
// a record of the robot, whose size limit then still holds hours of patrol,
// so it is always copied. A file far larger is no such photograph: only its
// size is noted.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/record/base64.h"
#include "platform/record/record.h"

namespace robot_record {
namespace {

constexpr const char *kPhotographCommand = "fswebcam ";
constexpr std::size_t kPhotographAtMost = 256 * 1024;

// The file a photograph command writes: its last word.
std::string file_of(const std::string &command) {
  const std::size_t end = command.find_last_not_of(' ');
  if (end == std::string::npos) {
    return {};
  }
  const std::size_t start = command.find_last_of(' ', end);
  return start == std::string::npos ? std::string() : command.substr(start + 1, end - start);
}

}  // namespace

nlohmann::json photograph_taken_by(const std::string &command) {
  if (command.rfind(kPhotographCommand, 0) != 0) {
    return nullptr;
  }
  const std::string file = file_of(command);
  // The camera writes a plain file: a link, a pipe or a device there is
  // not followed, waited on or read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  nlohmann::json photograph = {{"file", file}, {"size", size}};
  if (size > kPhotographAtMost) {
    ::close(fd);
    photograph["left_out"] = "larger than " + std::to_string(kPhotographAtMost) + " bytes";
    return photograph;
  }
  std::vector<std::uint8_t> bytes(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);  // a file cut short meanwhile: what was there
  photograph["size"] = done;
  photograph["base64"] = base64_encode(bytes.data(), bytes.size());
  return photograph;
}

}  // namespace robot_record
