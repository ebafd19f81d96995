#pragma once

// The simdjson baseline of WireBench. simdjson's On-Demand reader is compiled
// into the program for one implementation only (its "builtin" one, fixed by
// the compiler's flags, so the portable fallback in a build without -march),
// while its DOM parser picks one at run time. SimdjsonRecords.cpp is
// therefore compiled once for each implementation, each with that
// implementation's instruction sets, and the benchmark runs the best build
// this processor can run.

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchModel.hpp"

namespace quorvane::bench {

class SimdjsonDecoder {
 public:
  virtual ~SimdjsonDecoder() = default;
  // Reads the text the decoder was made for into `out`; throws
  // std::runtime_error when simdjson reports a fault.
  virtual void decode(std::vector<Entry>& out) = 0;
};

struct SimdjsonBuild {
  const char* name;  // the implementation, as simdjson names it ("haswell")
  int rank;          // higher needs more of the processor, and is faster
  // A decoder of `text` that runs this implementation throughout (its
  // indexing pass too). Only where the processor supports it: the code is
  // compiled for its instruction sets.
  std::unique_ptr<SimdjsonDecoder> (*make)(const std::string& text);
};

// The builds in the program, simdjson_<implementation> (SimdjsonRecords.cpp):
// the build system lists their names as QUORVANE_SIMDJSON_BUILDS, each in
// QUORVANE_SIMDJSON(...).
#if defined(QUORVANE_SIMDJSON_BUILDS)
#define QUORVANE_SIMDJSON(name) extern const SimdjsonBuild simdjson_##name;
QUORVANE_SIMDJSON_BUILDS
#undef QUORVANE_SIMDJSON
#endif

}  // namespace quorvane::bench
