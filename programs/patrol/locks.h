// The patrol's two threads share the controller link and the ranger bus.
// Every request and every ranger reading holds the lock of what it uses from
// its first byte to its reply: the modules take no lock themselves, so the
// patrol's link wraps the request functions and uss_get (wraps.cpp), and
// the wraps take the locks.
#ifndef ROBOT_PROGRAMS_PATROL_LOCKS_H
#define ROBOT_PROGRAMS_PATROL_LOCKS_H

// Keys of piLock.
constexpr int kLinkLock = 0;  // the serial link to the controller board
constexpr int kBusLock = 1;   // the I2C bus of the rangers

// Holds one lock for the life of a call. Once the patrol is ending, a
// thread that takes it lets it go again and stops there, so that nothing
// more goes out on the link or the bus but what the end sends.
class held_lock {
 public:
  explicit held_lock(int key);
  ~held_lock();
  held_lock(const held_lock &) = delete;
  held_lock &operator=(const held_lock &) = delete;

 private:
  int key_;
};

// Takes the link for good and sends the stop and the outputs-off frames:
// nothing else goes out on the link afterwards. Waits for the exchange in
// progress, if any (at most about 100 ms, when a query gets no reply, or the
// serial bound of 1 s, when the board does not read). The outputs-off frames
// go only within 1 s of the start of the stop frame.
void stop_robot_for_good();

#endif
