// Runs a built program with its standard streams captured, for tests of the
// command line.
#ifndef SURFCOEF_TESTS_RUN_PROGRAM_H
#define SURFCOEF_TESTS_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts program (a path) with argv[0] = name and the given arguments in
// the directory cwd, its standard output and error going to the files
// cwd/.stdout and cwd/.stderr; standard input is empty. Each "NAME=value"
// of environment is set in the program's environment, on top of the test's
// own. Returns its process id; finishProgram waits for it.
inline pid_t startProgram(const std::string& program, const std::string& name,
                          const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& environment = {}) {
  std::string outPath = cwd + "/.stdout", errPath = cwd + "/.stderr";
  std::vector<std::string> names, values;
  for (const std::string& setting : environment) {
    const std::string::size_type equals = setting.find('=');
    names.push_back(setting.substr(0, equals));
    values.push_back(equals == std::string::npos ? "" : setting.substr(equals + 1));
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (size_t k = 0; k < names.size(); ++k) {
      if (setenv(names[k].c_str(), values[k].c_str(), 1) != 0) _exit(126);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the program that startProgram started in cwd and collects its
// status and streams.
inline ProgramRun finishProgram(pid_t pid, const std::string& cwd) {
  const std::string outPath = cwd + "/.stdout", errPath = cwd + "/.stderr";
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ProgramRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = readWholeFile(outPath);
  run.err = readWholeFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

// Runs program as startProgram starts it, and waits for it.
inline ProgramRun runProgram(const std::string& program, const std::string& name,
                             const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::string>& environment = {}) {
  return finishProgram(startProgram(program, name, args, cwd, environment), cwd);
}

inline void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

#endif
