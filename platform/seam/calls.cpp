/*
 * Gathers pointers to the call entries in one table and searches it by name, so an entry left out
 * of the table cannot be found.
 */
#include "platform/seam/calls.h"

namespace robot_record {

const std::vector<const call_entry *> &all_calls() {
  // Built on first use and kept until the program exits, so the returned reference stays valid.
  static const std::vector<const call_entry *> all = {
      &calls::wiringPiSetupGpio,   &calls::pinMode,          &calls::pullUpDnControl, &calls::digitalRead,
      &calls::wiringPiI2CSetup,    &calls::wiringPiI2CReadReg8, &calls::wiringPiI2CWriteReg8,
      &calls::serialOpen,          &calls::serialClose,      &calls::serialDataAvail,   &calls::serialGetchar,
      &calls::serialPutchar,       &calls::piThreadCreate,   &calls::piThreadCreated,   &calls::piLock,
      &calls::piUnlock,            &calls::millis,           &calls::usleep,            &calls::system,
      &calls::outside_run,         &calls::sigwait};
  return all;
}

const call_entry *call_named(const std::string &name) {
  for (const call_entry *c : all_calls()) {
    if (name == c->name) {
      return c;
    }
  }
  // Null means no listed entry has exactly this name.
  return nullptr;
}

}  // namespace robot_record
