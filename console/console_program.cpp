#include "console/console_program.h"

#include <cstdlib>

#include "console/console_output.h"
#include "console/failure_report.h"
#include "console/output_writer.h"
#include "console/platform.h"

namespace console {
namespace {

void WriteToStandardError(std::string_view text) {
  StreamPlatform& streams = SystemStreams();
  const OpenResult error_stream = streams.OpenStandard(StandardStream::Error);
  if (!error_stream.ok) return;
  // A report that cannot be written is lost; the exit code says the run failed all the same.
  static_cast<void>(streams.Write(
      error_stream.handle, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}));
}

ReportText ReportOf(const Exception& failure) {
  const CodeLocation where = LocateCode(failure.Location());
  return FormatFailureReport(failure.ClassName(), where.module_name.View(), where.offset,
                             failure.Message());
}

// Converts the report to the console's code page and writes it to standard error in one write,
// then CR LF in a second.
void WriteReport(ReportText& report) {
  ConvertReportText({report.Data(), report.View().size()});
  WriteToStandardError(report.View());
  WriteToStandardError("\r\n");
}

// The handler while ReportFailure writes out what standard output holds: a failure of that
// write-out is reported in place of the first, and nothing is written out a second time.
[[noreturn]] void EndWithReportOfWriteOut(const Exception& failure) {
  ReportText report = ReportOf(failure);
  WriteReport(report);
  EndProcess(1);
}

// Writes out what standard output holds, then the report on standard error. A failing write-out
// raises a new failure, which is reported instead of this one.
void ReportFailure(const Exception& failure) {
  ReportText report = ReportOf(failure);
  SetFailureHandler(EndWithReportOfWriteOut);
  DrainOutput();
  IoCheck();
  WriteReport(report);
}

// The outermost failure handler of a run.
[[noreturn]] void EndWithFailureReport(const Exception& failure) {
  // The platform has taken the failure (a debugger, say): it ends unreported, as an unhandled
  // failure ends.
  if (PlatformClaimsUnhandledFailure()) std::abort();
  ReportFailure(failure);
  // The report's own write-out has left nothing held, so shutting down has nothing to write.
  EndProcess(1);
}

}  // namespace

ReportText FormatFailureReport(std::string_view class_name, std::string_view module_name,
                               std::uintptr_t offset, std::string_view message) {
  ReportText text("Exception ");
  text.Append(class_name);
  text.Append(" in module ");
  text.Append(module_name);
  text.Append(" at ");
  text.AppendHex(offset);
  text.Append(".\r\n");
  text.Append(message);
  if (!message.empty() && !message.ends_with('.')) text.Append(".");
  text.Append("\r\n");
  return text;
}

void RunConsoleProgram(MainRoutine main_routine) {
  EnterConsoleMode();
  SetFailureHandler(EndWithFailureReport);
  main_routine();
  // Output lost at the very end is a failure too, not a successful run: in the last write-out,
  // or reported only when standard output is closed, which follows only a write-out that went
  // well. Standard error stays open for the report.
  DrainOutput();
  IoCheck();
  CloseOutput();
  IoCheck();
  EndProcess(0);
}

}  // namespace console
