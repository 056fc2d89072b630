// The platform layer on Windows: the standard handles, kernel32's file calls, and the module and
// code page of the failure report.
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "console/platform.h"

namespace console {
namespace {

HANDLE HandleOf(StreamHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

DWORD StandardHandleId(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STD_INPUT_HANDLE;
    case StandardStream::Output: return STD_OUTPUT_HANDLE;
    case StandardStream::Error: return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

std::int32_t LastError() { return static_cast<std::int32_t>(::GetLastError()); }

// The longest path the system gives, plus its terminating NUL.
constexpr DWORD kLongestPath = 32768;

}  // namespace

// A null handle (no such stream) is accepted: using it fails, with the platform's error.
OpenResult SystemStreamPlatform::OpenStandard(StandardStream stream) {
  const HANDLE handle = ::GetStdHandle(StandardHandleId(stream));
  if (handle == INVALID_HANDLE_VALUE) return {};
  return {.ok = true, .handle = {reinterpret_cast<std::intptr_t>(handle)}};
}

ReadResult SystemStreamPlatform::Read(StreamHandle handle, std::span<unsigned char> bytes) {
  DWORD got = 0;
  if (::ReadFile(HandleOf(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    return {.count = got, .error = 0};
  }
  const std::int32_t error = LastError();
  // A pipe whose writing end has been closed has simply ended.
  if (error == ERROR_BROKEN_PIPE) return {};
  return {.count = 0, .error = error};
}

std::int32_t SystemStreamPlatform::Write(StreamHandle handle,
                                         std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(HandleOf(handle), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                     nullptr)) {
      return LastError();
    }
    if (put == 0) return ERROR_WRITE_FAULT;  // taking nothing would never finish
    bytes = bytes.subspan(put);
  }
  return 0;
}

StreamKind SystemStreamPlatform::KindOf(StreamHandle handle) {
  switch (::GetFileType(HandleOf(handle))) {
    case FILE_TYPE_UNKNOWN: return StreamKind::Unknown;
    case FILE_TYPE_CHAR: return StreamKind::CharacterDevice;
    default: return StreamKind::FileOrPipe;
  }
}

void SystemStreamPlatform::Release(StreamHandle handle) { ::CloseHandle(HandleOf(handle)); }

// Windows reports a loss at the write that causes it: the handle stays as it is.
std::int32_t SystemStreamPlatform::Close(StreamHandle /*handle*/) { return 0; }

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(address, &region, sizeof region) == 0) return location;
  const auto module = static_cast<HMODULE>(region.AllocationBase);
  location.offset =
      reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
  // Room for the longest path, so that the file name at its end is never cut off.
  char path[kLongestPath];
  const DWORD length = ::GetModuleFileNameA(module, path, kLongestPath);
  std::string_view name(path, std::min(length, kLongestPath));
  name.remove_prefix(name.find_last_of("\\/") + 1);  // npos + 1 is 0: a path of one part
  location.module_name.AppendKeepingEnd(name);
  return location;
}

// Every Windows error number is looked up in the table as it is, by the rule that the table is
// consulted for every code: where the number is a row's, its text is shown, whatever Windows
// means by it. 2 and 5
// mean what their rows say (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED), and 4 nearly so
// (ERROR_TOO_MANY_OPEN_FILES); 3 is ERROR_PATH_NOT_FOUND, and 100, 101 and 106 are semaphore
// errors that no console operation here meets.
std::int32_t MessageTableCodeOf(std::int32_t platform_error) { return platform_error; }

// The executable is built for the console subsystem: there is nothing left to switch.
void EnterConsoleMode() {}

// user32, which converts, is loaded for the report alone: imported, it is loaded at every start,
// and doubles the start of a program under Wine. It comes from the system's folder only, never
// from the program's. Where it cannot be had, the text stays as it is, which for a report in
// ASCII is the same in both code pages.
void ConvertReportText(std::span<char> text) {
  using CharToOemBuff = BOOL(WINAPI*)(LPCSTR, LPSTR, DWORD);
  const HMODULE user32 = ::LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) return;
  // Through the one function pointer type that converts to any other without a warning.
  const auto convert = reinterpret_cast<CharToOemBuff>(
      reinterpret_cast<void (*)()>(::GetProcAddress(user32, "CharToOemBuffA")));
  if (convert != nullptr) convert(text.data(), text.data(), static_cast<DWORD>(text.size()));
}

bool PlatformClaimsUnhandledFailure() {
  // Offered only while a debugger is present: without one, the filter starts the system's
  // post-mortem debugger or its error dialog rather than answering.
  if (!::IsDebuggerPresent()) return false;
  // The failure goes to the filter as an exception record of our own; the filter answers "keep
  // searching" when the debugger wants it.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xE0C0FA11;  // a software exception, with the customer bit set
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  CONTEXT context{};
  ::RtlCaptureContext(&context);
  EXCEPTION_POINTERS failure{&record, &context};
  return ::UnhandledExceptionFilter(&failure) == EXCEPTION_CONTINUE_SEARCH;
}

void EndProcess(int exit_code) { ::ExitProcess(static_cast<UINT>(exit_code)); }

}  // namespace console
