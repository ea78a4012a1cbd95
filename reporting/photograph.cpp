#include "reporting/photograph.h"

#include "reporting/outside_command.h"

int photograph() { return outside_command("fswebcam -r 320x240 ./img/test1.jpg"); }
