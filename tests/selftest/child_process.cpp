/*
 * Runs one test program. It starts suspended, with standard input from NUL and both output streams
 * going into one file, and is placed in a job object that kills its processes when the job closes;
 * only then is it resumed and waited for, up to the timeout. Owned closes each handle when its
 * scope ends. The inner block closes the file handles before the output file is read back. The job
 * outlives that block, so the final TerminateJobObject can end whatever the program left running.
 * QuotedArgument builds a command line that the child's C runtime splits back into the same
 * arguments.
 */
#include "tests/selftest/child_process.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

namespace selftest {

namespace {

// Closes a handle when it goes.
class Owned {
 public:
  // Both null and INVALID_HANDLE_VALUE count as no handle: CreateJobObjectW reports failure with
  // the first, and CreateFileW with the second.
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

// Inheritable, so that the child can take the handle as a standard handle. The share flags let
// other openers reach the file while the handle is open.
HANDLE InheritableFile(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::wstring QuotedArgument(const std::wstring& argument) {
  // An argument without space, tab or quote goes as it is. An empty one is quoted, or it would
  // vanish from the command line.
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
  // When the last handle to the job closes, every process still in it ends, even if the self-test
  // itself dies first.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.valid() || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                               &limits, sizeof(limits))) {
    run.output = "cannot make a job for the program";
    return run;
  }
  {
    Owned output(InheritableFile(outputFile.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    Owned input(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
    if (!output.valid() || !input.valid()) {
      run.output = "cannot make its output file";
      return run;
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    // Only these two handles are inherited, not whatever else is inheritable here (the pipe of a
    // CI runner's step, say, which a program left running would keep open).
    HANDLE inherited[] = {input.get(), output.get()};
    SIZE_T size = 0;
    // The first call only reports the size needed for one attribute. If the size is 0 or a later
    // call fails, the list stays unset and the child inherits every inheritable handle of this
    // process.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // Started suspended so that it is in the job before it runs any code. Processes it starts
    // afterwards join the same job.
    DWORD flags = CREATE_SUSPENDED;
    if (size != 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof(inherited), nullptr, nullptr)) {
      startup.lpAttributeList = list;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process = {};
    const auto start = std::chrono::steady_clock::now();
    const bool created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &process) != FALSE;
    // The attribute list is needed only for the CreateProcessW call.
    if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(list);
    if (!created) {
      run.output = "cannot start it (error " + std::to_string(GetLastError()) + ")";
      return run;
    }
    Owned processHandle(process.hProcess);
    Owned thread(process.hThread);
    run.started = true;
    // If the assignment fails, the timeout can end only the process itself, and the job cannot end
    // what it started.
    const bool inJob = AssignProcessToJobObject(job.get(), process.hProcess) != FALSE;
    ResumeThread(process.hThread);
    // Any result other than signalled, WAIT_FAILED included, is treated as a timeout. For example,
    // 300 seconds becomes a 300000 ms wait.
    if (WaitForSingleObject(process.hProcess, timeoutSeconds * 1000) != WAIT_OBJECT_0) {
      run.timedOut = true;
      if (inJob) {
        TerminateJobObject(job.get(), 1);
      } else {
        TerminateProcess(process.hProcess, 1);
      }
      // Gives the termination up to 10 seconds to take effect, so that the exit code read next is
      // normally the 1 set by the termination.
      WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitStatus);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // What it left running (a program under test that its driver gave up on) ends with the job.
  TerminateJobObject(job.get(), 1);
  // The write handle closed with the inner block, so the file is read back whole, in binary, byte
  // for byte as written.
  std::ifstream in(outputFile.c_str(), std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace selftest
