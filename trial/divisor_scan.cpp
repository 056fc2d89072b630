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
    case ScanPath::Sse2Mixed: return "sse2_mixed";
    case ScanPath::Avx2Mixed: return "avx2_mixed";
    case ScanPath::Avx512Mixed: return "avx512_mixed";
    case ScanPath::Neon: return "neon";
  }
  return "unknown";
}

DivisorScan Tallied(DivisorScan scan, ScanTally tally) {
  if (tally == ScanTally::Count) scan.sum = 0;
  if (tally == ScanTally::Sum) scan.count = 0;
  return scan;
}

DivisorScan ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last, ScanTally tally) {
  return ScanDivisorsWith(ChosenPath(), n, first, last, tally);
}

}  // namespace trial
