// The hardware seam: the only door from the modules to the robot's devices.
//
// Twelve calls with wiringPi's names and signatures, so that a robot that still
// has wiringPi can link it in place of our backends. A backend (platform/linux
// for the robot, platform/sim for the simulated robot) is a set of definitions
// of these calls, chosen when a program is linked.
#ifndef ROBOT_PLATFORM_WIRING_H
#define ROBOT_PLATFORM_WIRING_H

#ifdef __cplusplus
extern "C" {
#endif

// GPIO, Broadcom pin numbers.
int  wiringPiSetupGpio(void);
void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
int  digitalRead(int pin);

// I2C, SMBus byte transfers; a failed transfer gives -1.
int  wiringPiI2CSetup(int devId);
int  wiringPiI2CReadReg8(int fd, int reg);
int  wiringPiI2CWriteReg8(int fd, int reg, int data);

// Serial, raw 8-bit.
int  serialOpen(const char *device, int baud);
void serialClose(int fd);
int  serialDataAvail(int fd);
int  serialGetchar(int fd);
void serialPutchar(int fd, unsigned char c);

#ifdef __cplusplus
}
#endif

#endif
