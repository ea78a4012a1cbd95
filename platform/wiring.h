// The hardware seam: the only door from the programs and modules to the
// robot's devices and threads.
//
// Sixteen calls with wiringPi's names and signatures, so that a robot that
// still has wiringPi can link it in place of our backends. A backend
// (platform/linux for the robot, platform/sim for the simulated robot) is a
// set of definitions of these calls, chosen when a program is linked. Both
// keep the contract written at each call below; sleeps go through usleep and
// outside programs through system (or outside_run, platform/outside_run.h),
// which are not declared here.
#ifndef ROBOT_PLATFORM_WIRING_H
#define ROBOT_PLATFORM_WIRING_H

#ifdef __cplusplus
extern "C" {
#endif

// GPIO, Broadcom pin numbers. None of these blocks.
//
// 0 when the GPIO chip was found and opened (again 0, changing nothing, on a
// later call, even if the chip could no longer be found); -1 when there is
// none, and a later call looks for it again.
int  wiringPiSetupGpio(void);
// mode 0 input, 1 output (driven low: the seam has no digitalWrite); other
// modes do nothing. Before a successful wiringPiSetupGpio, or for a pin the
// chip does not have (negative, or beyond its lines), it does nothing.
void pinMode(int pin, int mode);
// pud 0 off, 1 pull-down, 2 pull-up; other values do nothing. A pin not set
// up yet becomes an input with that pull; an output stays an output. Before
// set-up, for a pin the chip does not have, or where the kernel cannot set a
// bias, nothing changes (the pin is still read, without the bias).
void pullUpDnControl(int pin, int pud);
// The level of an input, 0 or 1. A pin not set up by pinMode or
// pullUpDnControl, a call before a successful wiringPiSetupGpio, an output
// (it drives low) and a failed read give 0, whatever the level on the line.
int  digitalRead(int pin);

// I2C, SMBus byte transfers on bus 1 (on the robot, ROBOT_I2C_BUS names
// another by its number). None of these waits for a device
// beyond the transfer itself. Register and data keep their low eight bits.
//
// A handle for a 7-bit address (0 to 127), whether or not a device answers
// there (a device that answers later is reached through it); -1 for another
// address or when there is no bus.
int  wiringPiI2CSetup(int devId);
// The register's byte, 0 to 255. Exactly -1 when the transfer fails (no
// device answers, a bad handle, a bus error).
int  wiringPiI2CReadReg8(int fd, int reg);
// 0 when the byte was written, exactly -1 when the transfer failed.
int  wiringPiI2CWriteReg8(int fd, int reg, int data);

// Serial, raw 8-bit: every byte value passes unchanged in both directions.
//
// A line hangs up when its device goes away while it is open (the board is
// unplugged): from then on the calls on its descriptor fail, and what was
// waiting is lost. It stays hung up, even once the device is back, until
// it is closed and the device opened again. On the robot's USB serial the
// kernel hangs the line up a moment after the unplug; until then the count
// and the bytes waiting may still be had.
//
// A descriptor (0 or more) for the device opened at baud; -1 when baud is not
// one of the termios speeds 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800,
// 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000,
// 576000, 921600, 1000000, 1152000, 1500000 and 2000000 (checked before
// anything is opened), or when the device cannot be opened as a terminal.
// Does not block.
int  serialOpen(const char *device, int baud);
void serialClose(int fd);
// How many received bytes are waiting, without waiting. -1 when the count
// cannot be had: a descriptor that is not open, or a line that hung up.
int  serialDataAvail(int fd);
// The next received byte, 0 to 255, in the order received. When none is
// there yet it waits at most a bounded time for one on its way (up to 1 s on
// the robot; the simulated robot, whose bytes arrive in simulated time, does
// not wait), then gives -1. -1 at once for a descriptor that is not open or a
// line that hung up.
int  serialGetchar(int fd);
// Writes one byte; waits a bounded time when the line cannot take it at once.
// A byte that cannot be written is lost, nothing is reported: so it is at
// once on a descriptor that is not open or a line that hung up. On the robot
// the bound is per frame, not per byte: once a byte has waited its whole
// time (1 s) in vain, the line is stalled, and every later byte that cannot
// go out at once is lost at once, until one goes out again. A lost byte is
// noted in the line's state (platform/record/line_state.h).
void serialPutchar(int fd, unsigned char c);

// Threads and locks.
//
// Starts fn(NULL) on a thread of its own, which ends when fn returns; 0 on
// success, an error number (never 0) when no thread could be started (fn
// NULL, for one). Does not wait for fn.
int  piThreadCreate(void *(*fn)(void *));
// Four locks, keys 0 to 3; other keys do nothing. piLock blocks until the
// calling thread holds the lock; for a lock the thread already holds it
// returns at once (it is not counted: one piUnlock releases it). piUnlock
// releases a lock the calling thread holds, and does nothing for a lock it
// does not hold; it never blocks.
void piLock(int key);
void piUnlock(int key);

// Time.
//
// Milliseconds on a clock that never goes back, counted from a start that is
// the same for every thread: the first call in the process on the robot, the
// start of simulated time in the sim (where the clock moves only when the
// threads sleep). It wraps after 49 days. Does not block.
unsigned int millis(void);

#ifdef __cplusplus
}
#endif

#endif
