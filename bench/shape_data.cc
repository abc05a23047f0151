// Data of unusual shapes for the scan's benchmark, made from a clean data
// file: the scan must stay near its speed on clean data whatever the bytes
// look like. Each shape keeps the line rules' meaning of the bytes in mind:
//
//   shape_data SHAPE SRC BYTES OUT
//     clean       the lines of SRC as they are
//     nul-line    a NUL inside every line
//     nul-some    a NUL inside every 64th line
//     cr-only     lines ended by CR alone
//     long-lines  lines joined into lines of about 32000 bytes (the limit is 32767)
//     short       lines of at most four bytes
//     empty       an empty line after every line
//     two-byte    only the two-byte characters of each line
//     near:WORD   every line holds WORD less its last byte (WORD in Shift-JIS)
//     nuls        NUL bytes only: one line of no bytes, as the line rules read it
//     sparse      the same as a sparse file (a hole of BYTES bytes, nothing written)
//
// Lines of SRC (CR LF ended) are reused from its start until OUT holds
// BYTES (with K, M or G) bytes. Deterministic.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A character boundary of `line` near `at`.
size_t Boundary(const std::string& line, size_t at) {
  size_t i = 0;
  while (i < line.size()) {
    const size_t step = Lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
    if (i + step > at) break;
    i += step;
  }
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: shape_data SHAPE SRC BYTES OUT\n");
    return 2;
  }
  const std::string shape = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string src = ss.str();
  char* unit;
  unsigned long long want = std::strtoull(argv[3], &unit, 10);
  if (*unit == 'K') want <<= 10;
  if (*unit == 'M') want <<= 20;
  if (*unit == 'G') want <<= 30;

  if (shape == "nuls" || shape == "sparse") {
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    if (shape == "nuls") {
      const std::string zeros(1 << 20, '\0');
      for (unsigned long long n = 0; n < want; n += zeros.size()) {
        out.write(zeros.data(), static_cast<std::streamsize>(
                                    std::min<unsigned long long>(zeros.size(), want - n)));
      }
    } else if (want > 0) {
      // Seek to the last byte and write it: everything before is a hole.
      out.seekp(static_cast<std::streamoff>(want - 1));
      out.put('\0');
    }
    return out.good() ? 0 : 1;
  }

  std::vector<std::string> lines;
  for (size_t at = 0; at < src.size();) {
    size_t cr = src.find("\r\n", at);
    if (cr == std::string::npos) break;
    lines.push_back(src.substr(at, cr - at));
    at = cr + 2;
  }
  if (lines.empty()) {
    std::fprintf(stderr, "no CR LF lines in %s\n", argv[2]);
    return 1;
  }
  std::string near;
  if (shape.rfind("near:", 0) == 0) near = shape.substr(5, shape.size() - 6);

  std::ofstream out(argv[4], std::ios::binary);
  std::string buf, joined;
  unsigned long long written = 0;
  uint32_t rng = 12345;
  for (size_t i = 0; written < want; ++i) {
    std::string line = lines[i % lines.size()];
    rng = rng * 1103515245u + 12345u;
    const size_t at = line.empty() ? 0 : Boundary(line, (rng >> 8) % line.size());
    std::string end = "\r\n";
    if (shape == "clean") {
    } else if (shape == "nul-line") {
      line.insert(at, 1, '\0');
    } else if (shape == "nul-some") {
      if (i % 64 == 0) line.insert(at, 1, '\0');
    } else if (shape == "cr-only") {
      end = "\r";
    } else if (shape == "long-lines") {
      if (joined.size() + line.size() + 1 < 32000) {
        joined += line + " ";
        continue;
      }
      line = joined;
      joined.clear();
    } else if (shape == "short") {
      line = line.substr(0, Boundary(line, 4));
    } else if (shape == "empty") {
      end = "\r\n\r\n";
    } else if (shape == "two-byte") {
      std::string kept;
      for (size_t j = 0; j < line.size();) {
        if (Lead(static_cast<unsigned char>(line[j])) && j + 1 < line.size()) {
          kept.append(line, j, 2);
          j += 2;
        } else {
          ++j;
        }
      }
      line = kept;
    } else if (!near.empty()) {
      line.insert(at, near);
    } else {
      std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
      return 2;
    }
    buf += line;
    buf += end;
    written += line.size() + end.size();
    if (buf.size() > (1 << 20)) {
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      buf.clear();
    }
  }
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  return out.good() ? 0 : 1;
}
