// A vector set's shape, which its stepping kernel (trial/vector_scans.inc) is compiled for: what
// a set's Set declares besides its lane test.
#pragma once

namespace trial {

// A vector set's width in bytes and its stepping kernel's shape: the vectors of remainders in
// flight and the steps between two looks at their minimum.
template <int kBytes, int kInFlight, int kSteps>
struct Shape {
  static constexpr int kVectorBytes = kBytes;
  static constexpr int kVectorsInFlight = kInFlight;
  static constexpr int kStepsPerChunk = kSteps;
};

}  // namespace trial
