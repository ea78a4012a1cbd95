// The backend's name in records.
extern "C" const char *robot_backend_name() { return "linux"; }
