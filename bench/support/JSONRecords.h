#pragma once

// The records of the JSON benchmarks' documents: package-like objects with nested objects and
// arrays, escaped quotes and a non-ASCII character, the same in every benchmark so that their
// figures compare.

#include <sstream>
#include <string>

namespace benchloft::bench {

// Record `i` of a JSON list, with the comma that separates it from the one before.
inline std::string jsonRecord(int i) {
  std::ostringstream item;
  if (i > 0) item << ",";
  item << "{\"id\":" << i << ",\"name\":\"package-" << i << "\",\"version\":\"1." << (i % 40)
       << ".3\",\"score\":" << (i % 997) / 7.0
       << ",\"tags\":[\"cli\",\"dev\",\"net\"],\"owner\":{\"login\":\"user" << (i % 313)
       << "\",\"verified\":" << (i % 2 ? "true" : "false")
       << "},\"description\":\"A tool that does one thing \\\"well\\\" caf\xC3\xA9\",\"size\":"
       << 1000 + i * 13 << ",\"deps\":null}";
  return item.str();
}

}  // namespace benchloft::bench
