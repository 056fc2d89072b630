#include "trial/divisor_scan.h"

namespace trial {

DivisorScan ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last) {
  DivisorScan scan;
  for (std::int32_t b = first; b <= last; ++b) {
    if (n % b == 0) scan = scan + DivisorScan{1, static_cast<std::uint32_t>(b)};
  }
  return scan;
}

std::string_view NameOf(ScanPath path) {
  switch (path) {
    case ScanPath::Plain: return "plain";
    case ScanPath::Sse2: return "sse2";
    case ScanPath::Avx2: return "avx2";
    case ScanPath::Avx512: return "avx512";
  }
  return "unknown";
}

ScanPath WidestRunnablePath() {
  ScanPath widest = ScanPath::Plain;
  for (const ScanPath path : CompiledPaths()) {
    if (ProcessorRuns(path)) widest = path;
  }
  return widest;
}

DivisorScan ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last) {
  return ScanDivisorsWith(WidestRunnablePath(), n, first, last);
}

}  // namespace trial
