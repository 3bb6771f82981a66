#include "tests/selftest/child_process.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace selftest {

namespace {

// Closes a handle when it goes.
class Owned {
 public:
  explicit Owned(HANDLE handle = nullptr) : handle_(handle) {}
  ~Owned() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

HANDLE InheritableFile(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  return quoted + L"\"";
}

ChildRun RunChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& outputFile, unsigned timeoutSeconds) {
  ChildRun run;
  std::wstring line = QuotedArgument(program);
  for (const std::wstring& argument : arguments) line += L" " + QuotedArgument(argument);

  Owned job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.valid() || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                               &limits, sizeof(limits))) {
    run.output = "cannot make a job for the program";
    return run;
  }
  {
    Owned output(InheritableFile(outputFile.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    Owned input(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION process = {};
    const auto start = std::chrono::steady_clock::now();
    if (!output.valid() ||
        !CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
      run.output = "cannot start it (error " + std::to_string(GetLastError()) + ")";
      return run;
    }
    Owned processHandle(process.hProcess);
    Owned thread(process.hThread);
    run.started = true;
    AssignProcessToJobObject(job.get(), process.hProcess);
    ResumeThread(process.hThread);
    if (WaitForSingleObject(process.hProcess, timeoutSeconds * 1000) != WAIT_OBJECT_0) {
      run.timedOut = true;
      TerminateJobObject(job.get(), 1);
      WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitStatus);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // What it left running (a program under test that its driver gave up on) ends with the job.
  TerminateJobObject(job.get(), 1);
  std::ifstream in(outputFile.c_str(), std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace selftest
