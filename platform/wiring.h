// The hardware seam: the only door from the programs and modules to the
// robot's devices and threads.
//
// Fifteen calls with wiringPi's names and signatures, so that a robot that
// still has wiringPi can link it in place of our backends. A backend
// (platform/linux for the robot, platform/sim for the simulated robot) is a
// set of definitions of these calls, chosen when a program is linked. Both
// keep the contract written at each call below; time goes through usleep and
// outside programs through system, which are not declared here.
#ifndef ROBOT_PLATFORM_WIRING_H
#define ROBOT_PLATFORM_WIRING_H

#ifdef __cplusplus
extern "C" {
#endif

// GPIO, Broadcom pin numbers. None of these blocks.
//
// 0 when the GPIO chip was found and opened (again 0, changing nothing, on a
// later call); -1 when there is none.
int  wiringPiSetupGpio(void);
// mode 0 input, 1 output; other modes do nothing. Before a successful
// wiringPiSetupGpio, or for a pin the chip does not have, it does nothing.
void pinMode(int pin, int mode);
// pud 0 off, 1 pull-down, 2 pull-up; other values do nothing. Before set-up,
// for a pin the chip does not have, or where the kernel cannot set a bias,
// nothing changes (the pin is still read, without the bias).
void pullUpDnControl(int pin, int pud);
// The level, 0 or 1. A pin not set up with pinMode (or before a successful
// wiringPiSetupGpio) and a failed read give 0.
int  digitalRead(int pin);

// I2C, SMBus byte transfers on bus 1. None of these waits for a device
// beyond the transfer itself.
//
// A handle for a 7-bit address (0 to 127), whether or not a device answers
// there; -1 for another address or when there is no bus.
int  wiringPiI2CSetup(int devId);
// The register's byte, 0 to 255. Exactly -1 when the transfer fails (no
// device answers, a bad handle, a bus error).
int  wiringPiI2CReadReg8(int fd, int reg);
// 0 when the byte was written, exactly -1 when the transfer failed.
int  wiringPiI2CWriteReg8(int fd, int reg, int data);

// Serial, raw 8-bit: every byte value passes unchanged in both directions.
//
// A descriptor (0 or more) for the device opened at baud; -1 when the speed
// is not one the kernel has (checked before anything is opened), or the
// device cannot be opened. Does not block.
int  serialOpen(const char *device, int baud);
void serialClose(int fd);
// How many received bytes are waiting, without waiting. -1 when the count
// cannot be had: a descriptor that is not open, or a device that went away
// (which keeps failing until it is closed and opened again).
int  serialDataAvail(int fd);
// The next received byte, 0 to 255. Waits at most a bounded time (1 s on the
// robot) when none is there yet; -1 when none came, or on a failed device.
int  serialGetchar(int fd);
// Writes one byte; waits a bounded time when the line cannot take it at once.
// A byte that cannot be written is lost: nothing is reported.
void serialPutchar(int fd, unsigned char c);

// Threads and locks.
//
// Starts fn(NULL) on a thread of its own, which ends when fn returns; 0 on
// success, an error number (never 0) when no thread could be started. Does
// not block.
int  piThreadCreate(void *(*fn)(void *));
// Four locks, keys 0 to 3; other keys do nothing. piLock blocks until the
// calling thread holds the lock; for a lock the thread already holds it
// returns at once (it is not counted: one piUnlock releases it). piUnlock
// releases a lock the calling thread holds, and does nothing for a lock it
// does not hold; it never blocks.
void piLock(int key);
void piUnlock(int key);

#ifdef __cplusplus
}
#endif

#endif
