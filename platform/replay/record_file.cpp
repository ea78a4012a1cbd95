#include "platform/replay/record_file.h"

#include <climits>
#include <fstream>

#include <sys/stat.h>

#include "platform/seam/calls.h"
#include "platform/record/record.h"

namespace replay {
namespace {

std::string at(const std::string &path, int line) { return path + ":" + std::to_string(line) + ": "; }

// A field's text; "" when it is missing or not text, so that a corrupted
// record is refused rather than thrown on.
std::string field_text(const nlohmann::json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A time in microseconds; -1 when it is missing or no whole number.
std::int64_t micros_field(const nlohmann::json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

// A record's line is an object of arrays and objects a few levels deep (a
// photograph in an entry, the words of a command); anything nested deeper
// is no record's, and is refused before it is parsed: a value nested
// thousands deep would overflow the stack when it is copied or freed.
constexpr int kDeepestNesting = 16;

// Whether the JSON text nests arrays and objects deeper than most; brackets
// inside strings do not count.
bool nested_deeper_than(const std::string &text, int most) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string too_deep(const std::string &path, int line) {
  return at(path, line) + "nested deeper than " + std::to_string(kDeepestNesting) +
         " levels, which no record is: the record is corrupted";
}

// The record's last entry: its end, or the recorder's stop at its size limit.
bool is_end_entry(const entry &e) { return e.call == robot_record::kEndEntry || e.call == robot_record::kStoppedEntry; }

bool whole_in(const nlohmann::json &v, long long least, long long most) {
  if (v.is_number_integer()) {
    // A number past the signed range is held unsigned: above any most.
    return v.is_number_unsigned() ? v.get<unsigned long long>() <= static_cast<unsigned long long>(most)
                                  : v.get<long long>() >= least && v.get<long long>() <= most;
  }
  return false;
}

// "" when the entry's result is one its call gives (the catalogue says which,
// calls.h); else what is wrong. A recorded result outside them (text, null,
// a fraction, a number out of range) would be answered as something the call
// never gives. Entries that are no call of the catalogue are not checked.
std::string result_problem(const std::string &name, const nlohmann::json &j) {
  const robot_record::call_entry *call = robot_record::call_named(name);
  if (call == nullptr) {
    return "";
  }
  const nlohmann::json result = j.value("result", nlohmann::json());
  switch (call->result) {
    case robot_record::result_kind::none:
      return "";
    case robot_record::result_kind::wait_and_signal:
      if (!result.is_array() || result.size() != 2 || !whole_in(result[0], call->least, call->most) ||
          !whole_in(result[1], 0, 64)) {
        return name + "'s result is " + result.dump() + ", expected [status, signal]";
      }
      return "";
    case robot_record::result_kind::whole:
      if (!whole_in(result, call->least, call->most)) {
        return name + "'s result is " + (j.contains("result") ? result.dump() : std::string("missing")) +
               ", expected a whole number from " + std::to_string(call->least) + " to " +
               std::to_string(call->most);
      }
      return "";
  }
  return "";
}

}  // namespace

std::string read_record(const std::string &path, const std::string &program, record_file *out) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return path + ": a folder, not a record";
  }
  std::ifstream in(path);
  if (!in) {
    return path + ": cannot open the record";
  }
  record_file file;
  file.path = path;
  std::string text;
  if (!std::getline(in, text)) {
    return path + ": the record is empty";
  }
  if (nested_deeper_than(text, kDeepestNesting)) {
    return too_deep(path, 1);
  }
  nlohmann::json header = nlohmann::json::parse(text, nullptr, false);
  if (header.is_discarded() || !header.is_object() || field_text(header, "record") != robot_record::kFormatName) {
    return at(path, 1) + "not a record of this system (its first line is no record header)";
  }
  if (header.value("version", nlohmann::json()) != robot_record::kFormatVersion) {
    return at(path, 1) + "a record of format version " + header.value("version", nlohmann::json()).dump() +
           "; this replay reads version " + std::to_string(robot_record::kFormatVersion);
  }
  file.program = field_text(header, "program");
  file.build = field_text(header, "build");
  file.start = field_text(header, "start");
  if (!program.empty() && file.program != program) {
    return at(path, 1) + (file.program.empty() ? "a record that names no program" : "a record of " + file.program) +
           ", not of " + program;
  }
  long expected_seq = 1;
  for (int line = 2; std::getline(in, text); ++line) {
    // getline stops at the end of the file without a line end only on the
    // file's last line: one cut off there is where a run that died stopped
    // writing, and the record is read up to the entry before it.
    const bool last_line_unended = in.eof();
    if (nested_deeper_than(text, kDeepestNesting)) {
      return too_deep(path, line);
    }
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (last_line_unended && j.is_discarded()) {
      file.cut_mid_line = true;
      break;
    }
    if (j.is_discarded() || !j.is_object()) {
      return at(path, line) + "not a JSON object: the record is corrupted";
    }
    if (!j.contains("seq") || !j["seq"].is_number_integer() || j["seq"].get<long>() != expected_seq ||
        !j.contains("call") || !j["call"].is_string() || !j.contains("thread") || !j["thread"].is_number_integer()) {
      return at(path, line) + "out of sequence or without its call and thread: the record is corrupted";
    }
    ++expected_seq;
    entry e;
    e.line = line;
    e.thread = j["thread"].get<int>();
    e.call = j["call"].get<std::string>();
    e.args = j.value("args", nlohmann::json());
    e.result = j.value("result", nlohmann::json());
    if (e.call == robot_record::kConsoleEntry) {
      if (!j.contains("line") || !j["line"].is_string()) {
        return at(path, line) + "a console line without its text: the record is corrupted";
      }
      e.console = j["line"].get<std::string>();
    }
    if (is_end_entry(e)) {
      e.why = field_text(j, j.contains("why") ? "why" : "reason");
    }
    e.t_us = micros_field(j, "t_us");
    e.sim_us = micros_field(j, "sim_us");
    e.photograph = j.value("photograph", nlohmann::json());
    if (!file.entries.empty() && is_end_entry(file.entries.back())) {
      return at(path, line) + "a record goes on after its end: the record is corrupted";
    }
    const std::string wrong = result_problem(e.call, j);
    if (!wrong.empty()) {
      return at(path, line) + wrong + ": the record is corrupted";
    }
    file.entries.push_back(std::move(e));
  }
  if (file.entries.empty() || !is_end_entry(file.entries.back())) {
    file.cut = true;
    file.cut_line = file.entries.empty() ? 1 : file.entries.back().line;
  }
  *out = std::move(file);
  return {};
}

std::string cut_warning(const record_file &file) {
  std::string text = at(file.path, file.cut_line) +
                     "the record stops here without its end: the run that made it ended without one, as in a crash";
  if (file.cut_mid_line) {
    text += ", and line " + std::to_string(file.cut_line + 1) + " is cut off";
  }
  return text + "; it is read up to here (" + std::to_string(file.entries.size()) + " entries)";
}

std::string args_text(const nlohmann::json &args) {
  std::string text = args.is_null() ? "" : args.dump();
  if (text.size() >= 2 && text.front() == '[') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

std::string describe(const entry &e) {
  std::string text = "thread " + std::to_string(e.thread) + ": " + e.call;
  if (e.call == robot_record::kConsoleEntry) {
    return text + " \"" + e.console + "\"";
  }
  if (e.call == robot_record::kEndEntry) {
    return text + " (" + e.why + ")";
  }
  text += "(" + args_text(e.args) + ")";
  if (!e.result.is_null()) {
    text += " -> " + e.result.dump();
  }
  return text;
}

}  // namespace replay
