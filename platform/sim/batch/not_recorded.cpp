// The recorder as the batch tools link it: never on. Their patrols run side
// by side in children of one tool, and would all write into one record; the
// recorder's own writer would also start in the tool itself, before its
// main, when ROBOT_RECORD is set.
#include "platform/record/record.h"

namespace robot_record {

bool on() { return false; }

void note(const call_entry &, nlohmann::json, nlohmann::json) {}

nlohmann::json photograph_taken_by(const std::string &) { return nullptr; }

void finish(const std::string &) {}

}  // namespace robot_record
