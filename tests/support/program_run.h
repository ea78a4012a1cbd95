// Runs a program of the system as its own process, the way a user would,
// and collects what a user would see.
#ifndef ROBOT_TESTS_SUPPORT_PROGRAM_RUN_H
#define ROBOT_TESTS_SUPPORT_PROGRAM_RUN_H

#include <map>
#include <string>
#include <vector>

struct program_result {
  int exit_status = -1;  // the exit status, or -1 when it ended by a signal
  std::string out;       // standard output
  std::string err;       // standard error, without the line below
  // The sim's last line on standard error, which runs the same run again
  // ("... # sim: this run again; schedule digest ..."), or "".
  std::string rerun;
  std::vector<std::string> lines() const;
};

// Takes the sim's line that runs a run again out of a program's standard
// error, into *rerun.
std::string without_rerun_line(const std::string &err, std::string *rerun);

// Runs path in the working directory cwd (the test's own when empty) with
// the test's environment plus env; an empty value removes a variable.
program_result run_program(const std::string &path, const std::map<std::string, std::string> &env,
                           const std::string &cwd = "");

// The same with arguments after the program's path.
program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env, const std::string &cwd = "");

// A program of the PC itself (node, a shell tool), found on PATH and never
// started through the emulator: argv[0] is its name.
program_result run_host_program(const std::vector<std::string> &argv, const std::string &cwd = "");

// Whether the programs under test run under an emulator (a cross build).
bool programs_run_under_an_emulator();

// Replaces the calling process (a forked child) with the program at path,
// started through the emulator when the tests are cross-built and run under
// one (ROBOT_TEST_EMULATOR), so that no help from the kernel is needed to run
// the program. Returns only when that fails.
void exec_program(const std::string &path, const std::vector<std::string> &args = {});

// A fresh scratch directory under the test's temporary directory. It is
// removed when the test that made it passes, and kept (its path printed on
// standard error) when the test fails.
std::string make_scratch_dir(const std::string &name);
void write_file(const std::string &path, const std::string &text, bool executable = false);
std::string read_file(const std::string &path);
// The text of a file between a line begin and a line end (each given whole,
// without its line break), or "" (failing the test) when either is missing.
std::string file_block(const std::string &path, const std::string &begin, const std::string &end);

#endif
