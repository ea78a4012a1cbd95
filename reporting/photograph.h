// A still from the USB camera into ./img/test1.jpg, taken by fswebcam.
#ifndef ROBOT_REPORTING_PHOTOGRAPH_H
#define ROBOT_REPORTING_PHOTOGRAPH_H

// The status that system gives for the command, passed on unchanged.
int photograph();

#endif
