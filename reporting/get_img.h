// Camera still through OpenCV. Lives in the library robot_camera, which only
// a caller of get_img links, so that other programs do not load OpenCV.
#ifndef ROBOT_REPORTING_GET_IMG_H
#define ROBOT_REPORTING_GET_IMG_H

// Takes one still from camera index at the wanted width and height and
// saves it under file, in the format its extension names. Creates the
// window "usbcam" and leaves it open. Returns 0 once the frame has been
// handed to the save (a size the camera refuses or a failed save still give
// 0), -1 when the camera cannot be opened or gives no frame (no file then).
// Without a display, Qt's offscreen platform is chosen for the window (see
// get_img_use_qt_platform). OpenCV's own log is set to errors only.
int get_img(const char *file, int index, int width, int height);

// The Qt platform the window needs given the environment's DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM (null or empty when unset):
// "offscreen" when all three are unset, since Qt would otherwise abort the
// process for want of a display; null to leave Qt's own choice.
const char *get_img_qt_platform(const char *display, const char *wayland_display,
                                const char *qt_qpa_platform);

// Applies get_img_qt_platform to the process environment: sets
// QT_QPA_PLATFORM, and QT_LOGGING_RULES so that Qt's warnings about the
// offscreen platform stay off standard error (unless already set). Takes
// effect only before Qt starts, at the first window of the process.
void get_img_use_qt_platform();

#endif
