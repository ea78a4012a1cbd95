#include "reporting/get_img.h"

#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr char window_name[] = "usbcam";

static_assert(cv::CAP_PROP_FRAME_WIDTH == 3 && cv::CAP_PROP_FRAME_HEIGHT == 4);
static_assert(cv::WINDOW_AUTOSIZE == 1);

bool is_set(const char *value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

const char *get_img_qt_platform(const char *display, const char *wayland_display,
                                const char *qt_qpa_platform) {
  if (is_set(display) || is_set(wayland_display) || is_set(qt_qpa_platform)) {
    return nullptr;
  }
  return "offscreen";
}

void get_img_use_qt_platform() {
  const char *platform = get_img_qt_platform(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                             std::getenv("QT_QPA_PLATFORM"));
  if (platform != nullptr) {
    setenv("QT_QPA_PLATFORM", platform, 1);
    setenv("QT_LOGGING_RULES", "*.warning=false", 0);
  }
}

int get_img(const char *file, int index, int width, int height) {
  // Nothing on standard error: OpenCV warns there when no camera answers.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  // Chosen before the capture starts any thread that could read the
  // environment while it changes.
  get_img_use_qt_platform();

  cv::VideoCapture capture(index);
  if (!capture.isOpened()) {
    return -1;
  }
  capture.set(cv::CAP_PROP_FRAME_WIDTH, static_cast<double>(width));
  capture.set(cv::CAP_PROP_FRAME_HEIGHT, static_cast<double>(height));
  try {
    cv::namedWindow(window_name, cv::WINDOW_AUTOSIZE);
  } catch (const cv::Exception &) {
    // The window is never shown: the still does not depend on it.
  }

  cv::Mat frame;
  if (!capture.read(frame) || frame.empty()) {
    capture.release();
    return -1;
  }
  try {
    cv::imwrite(file, frame);
  } catch (const cv::Exception &) {
    // A failed save (unknown extension, say) still gives 0, as any other.
  }
  capture.release();
  return 0;
}
