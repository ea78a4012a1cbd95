#include "platform/record/mcap/schemas.h"

#include <nlohmann/json.hpp>

namespace mcap_schemas {
namespace {

using nlohmann::json;

json field(const char *type, const char *description) { return {{"type", type}, {"description", description}}; }

json whole(const char *description) {
  return {{"type", "integer"}, {"minimum", 0}, {"description", description}};
}

json object(const json &properties, const char *description = nullptr) {
  json o = {{"type", "object"}, {"properties", properties}};
  json required = json::array();
  for (const auto &p : properties.items()) {
    required.push_back(p.key());
  }
  o["required"] = required;
  if (description != nullptr) {
    o["description"] = description;
  }
  return o;
}

json time_field() {
  return object({{"sec", whole("seconds")}, {"nsec", {{"type", "integer"}, {"minimum", 0}, {"maximum", 999999999}}}},
                "when it happened: the record's time (simulated time in a sim record)");
}

json pose_field(const char *description) {
  return object({{"position", object({{"x", field("number", "metres")},
                                      {"y", field("number", "metres")},
                                      {"z", field("number", "metres")}})},
                 {"orientation", object({{"x", field("number", "x")},
                                         {"y", field("number", "y")},
                                         {"z", field("number", "z")},
                                         {"w", field("number", "w")}})}},
                description);
}

json enumeration(const std::initializer_list<std::pair<const char *, int>> &values, const char *description) {
  json one_of = json::array();
  for (const auto &[title, value] : values) {
    one_of.push_back({{"title", title}, {"const", value}});
  }
  return {{"oneOf", one_of}, {"description", description}};
}

schema make(const char *name, const char *description, const json &properties) {
  json s = object(properties, description);
  s["title"] = name;
  return {name, s.dump()};
}

}  // namespace

const schema &log() {
  static const schema s = make(
      "foxglove.Log", "a console line of the program",
      {{"timestamp", time_field()},
       {"level", enumeration({{"UNKNOWN", 0}, {"DEBUG", 1}, {"INFO", 2}, {"WARNING", 3}, {"ERROR", 4}, {"FATAL", 5}},
                             "log level")},
       {"message", field("string", "the line")},
       {"name", field("string", "the thread that printed it")},
       {"file", field("string", "the record")},
       {"line", whole("the line of the record")}});
  return s;
}

const schema &compressed_image() {
  static const schema s = make("foxglove.CompressedImage", "a photograph the robot took",
                               {{"timestamp", time_field()},
                                {"frame_id", field("string", "the camera")},
                                {"data", {{"type", "string"}, {"contentEncoding", "base64"}, {"description", "the file"}}},
                                {"format", field("string", "jpeg or png")}});
  return s;
}

const schema &pose_in_frame() {
  static const schema s = make("foxglove.PoseInFrame", "the robot's dead-reckoned pose",
                               {{"timestamp", time_field()},
                                {"frame_id", field("string", "map, or start without a map")},
                                {"pose", pose_field("the robot's centre and heading")}});
  return s;
}

const schema &poses_in_frame() {
  static const schema s =
      make("foxglove.PosesInFrame", "the robot's dead-reckoned path",
           {{"timestamp", time_field()},
            {"frame_id", field("string", "map, or start without a map")},
            {"poses", {{"type", "array"}, {"items", pose_field("a pose")}, {"description", "where each move began and ended"}}}});
  return s;
}

const schema &grid() {
  static const json packed_field = object(
      {{"name", field("string", "the field's name")},
       {"offset", whole("its byte in a cell")},
       {"type", enumeration({{"UNKNOWN", 0}, {"UINT8", 1}, {"INT8", 2}, {"UINT16", 3}, {"INT16", 4}, {"UINT32", 5},
                             {"INT32", 6}, {"FLOAT32", 7}, {"FLOAT64", 8}},
                            "its type")}});
  static const schema s = make(
      "foxglove.Grid", "the room's map",
      {{"timestamp", time_field()},
       {"frame_id", field("string", "map")},
       {"pose", pose_field("the map's lower-left corner")},
       {"column_count", whole("cells a row")},
       {"cell_size", object({{"x", field("number", "metres")}, {"y", field("number", "metres")}})},
       {"row_stride", whole("bytes a row")},
       {"cell_stride", whole("bytes a cell")},
       {"fields", {{"type", "array"}, {"items", packed_field}, {"description", "the fields of a cell"}}},
       {"data", {{"type", "string"}, {"contentEncoding", "base64"}, {"description", "the cells, bottom row first"}}}});
  return s;
}

const schema &board_command() {
  static const schema s = make("security_robot.BoardCommand", "a frame sent to the controller board",
                               {{"timestamp", time_field()},
                                {"thread", whole("the thread that sent it")},
                                {"cmd", field("integer", "the command code")},
                                {"name", field("string", "the command's name")},
                                {"val1", field("integer", "first value")},
                                {"val2", field("integer", "second value")}});
  return s;
}

const schema &board_reply() {
  static const schema s = make("security_robot.BoardReply", "a frame read from the controller board",
                               {{"timestamp", time_field()},
                                {"thread", whole("the thread that read it")},
                                {"values", {{"type", "array"}, {"items", {{"type", "integer"}}}, {"description", "its three values"}}},
                                {"reply_to", field("string", "the query sent last, or empty")}});
  return s;
}

const schema &ranger_reading() {
  static const schema s = make("security_robot.RangerReading", "one ranging of an ultrasonic ranger",
                               {{"timestamp", time_field()},
                                {"thread", whole("the thread that read it")},
                                {"ranger", field("string", "the ranger's name")},
                                {"address", whole("its I2C address")},
                                {"cm", field("integer", "the reading, 16 to 600 cm, or -1 for none")},
                                {"raw", field("integer", "the result registers, or -1 when a read failed")}});
  return s;
}

const schema &presence_input() {
  static const schema s = make("security_robot.PresenceInput", "one read of a presence input",
                               {{"timestamp", time_field()},
                                {"thread", whole("the thread that read it")},
                                {"input", field("string", "front, left, right or back")},
                                {"pin", whole("its GPIO pin (Broadcom number)")},
                                {"level", field("integer", "1 while a person is sensed")}});
  return s;
}

const schema &outside_command() {
  static const schema s =
      make("security_robot.OutsideCommand", "an outside command the program ran",
           {{"timestamp", time_field()},
            {"thread", whole("the thread that ran it")},
            {"command", field("string", "the command line")},
            {"argv", {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "its words, when run without a shell"}}},
            {"status", field("integer", "the wait status, or -1 when it could not be run")},
            {"exit_status", field("integer", "its exit status, or -1 when it did not exit")},
            {"signal", field("integer", "the signal that ended it, or 0")},
            {"photograph", field("boolean", "the record holds the photograph it took")}});
  return s;
}

const schema &run_event() {
  static const schema s = make("security_robot.RunEvent", "how the run went: failsafes, the guard, the end",
                               {{"timestamp", time_field()},
                                {"thread", whole("the thread")},
                                {"kind", field("string",
                                               "failsafe, failsafe cleared, guard, report, ended, not started, "
                                               "record end or record stopped")},
                                {"text", field("string", "what the line or the record says")}});
  return s;
}

}  // namespace mcap_schemas
