// Loading the largest files of each format a user is likely to bring, through
// the ordinary loader: time, throughput and peak memory per format. The files
// are written once into the temporary directory the way the tools of the
// field write them (binary where the format allows, gzip where users use it)
// and read from the page cache, so the figures are the readers' own cost.
//
// Counters: file_MB and peak_MB (the growth of the process's peak resident
// memory during the load).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_measure.h"
#include "bench/mri_like_volume.h"
#include "tesk/io/data_formats.h"

namespace {

// Appends value's bytes in the host's order, reversed when bigEndian is set: a uint16_t 0x0102 on
// a little-endian host goes in as 02 01, or as 01 02 with bigEndian.
template <class T>
void Put(std::string& bytes, T value, bool bigEndian = false) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof raw);
  if (bigEndian)
    for (size_t i = 0; i < sizeof raw / 2; ++i) std::swap(raw[i], raw[sizeof raw - 1 - i]);
  bytes.append(raw, sizeof raw);
}

// Compresses in one call: a windowBits of 15 + 16 asks zlib for a gzip wrapper rather than a zlib
// one, at level 6, and the output is sized from deflateBound with room to spare so Z_FINISH can
// end the stream at once; any other outcome aborts the run. total_out then trims the buffer to the
// compressed length.
std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Meshes: a wavy sheet of kSheet x kSheet vertices, two triangles a square
// (1 million vertices, 2 million triangles).
constexpr int kSheet = 1000;

// Vertex (i, j) of the sheet: x and y are the grid position and z is 0.05 times (7i + 13j) mod 29,
// between 0 and 1.4, so neighbouring heights differ and the sheet is not flat.
std::array<float, 3> SheetVertex(int i, int j) {
  return {static_cast<float>(i), static_cast<float>(j), 0.05f * static_cast<float>((i * 7 + j * 13) % 29)};
}

// Visits each grid square as two triangles sharing the diagonal a–c, with vertices numbered row by
// row as j * kSheet + i: the first square gives (0, 1, 1001) and (0, 1001, 1000). The 999 × 999
// squares make 1,996,002 triangles, and the mesh writers below number their vertices the same way.
template <class Visit>
void ForEachSheetTriangle(Visit visit) {
  for (int j = 0; j + 1 < kSheet; ++j)
    for (int i = 0; i + 1 < kSheet; ++i) {
      const uint32_t a = static_cast<uint32_t>(j * kSheet + i), b = a + 1, c = a + kSheet + 1, d = a + kSheet;
      visit(a, b, c);
      visit(a, c, d);
    }
}

// Binary STL: an 80-byte header left zero, a triangle count, then 50 bytes per triangle (a zero
// normal, three vertices of three floats, a two-byte attribute), 99,800,184 bytes in all. Each
// vertex is rebuilt from its index as (v mod kSheet, v / kSheet).
std::string BinaryStl() {
  std::string bytes(80, '\0');
  Put<uint32_t>(bytes, 2u * (kSheet - 1) * (kSheet - 1));
  ForEachSheetTriangle([&](uint32_t a, uint32_t b, uint32_t c) {
    for (int n = 0; n < 3; ++n) Put<float>(bytes, 0);
    for (uint32_t v : {a, b, c})
      for (float x : SheetVertex(static_cast<int>(v % kSheet), static_cast<int>(v / kSheet))) Put<float>(bytes, x);
    Put<uint16_t>(bytes, 0);
  });
  return bytes;
}

// Binary PLY: 15 bytes per vertex (three floats and colour bytes from i mod 256, j mod 256 and
// 128), then 13 per face (a count byte of 3 and three 32-bit indices), matching the types the
// header declares.
std::string BinaryPlyMesh() {
  std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kSheet * kSheet) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                      "property uchar green\nproperty uchar blue\nelement face " +
                      std::to_string(2 * (kSheet - 1) * (kSheet - 1)) +
                      "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int j = 0; j < kSheet; ++j)
    for (int i = 0; i < kSheet; ++i) {
      for (float x : SheetVertex(i, j)) Put<float>(bytes, x);
      for (int channel : {i % 256, j % 256, 128}) Put<uint8_t>(bytes, static_cast<uint8_t>(channel));
    }
  ForEachSheetTriangle([&](uint32_t a, uint32_t b, uint32_t c) {
    Put<uint8_t>(bytes, 3);
    for (uint32_t v : {a, b, c}) Put<int32_t>(bytes, static_cast<int32_t>(v));
  });
  return bytes;
}

// OBJ numbers vertices from 1, hence the + 1 on each face index; %.6g prints the grid coordinates
// as whole numbers and the heights in short decimals.
std::string TextObj() {
  std::string text;
  char line[96];
  for (int j = 0; j < kSheet; ++j)
    for (int i = 0; i < kSheet; ++i) {
      const auto v = SheetVertex(i, j);
      std::snprintf(line, sizeof line, "v %.6g %.6g %.6g\n", v[0], v[1], v[2]);
      text += line;
    }
  ForEachSheetTriangle([&](uint32_t a, uint32_t b, uint32_t c) {
    std::snprintf(line, sizeof line, "f %u %u %u\n", a + 1, b + 1, c + 1);
    text += line;
  });
  return text;
}

// Point clouds: 4 million scanned points with normals and colours, or as
// text rows.
constexpr int kPoints = 4'000'000;

// Point n lies on a grid 2000 points wide at a spacing of 0.01, with a height of 0.1 times n mod
// 17.
std::array<float, 3> ScanPoint(int n) {
  return {static_cast<float>(n % 2000) * 0.01f, static_cast<float>(n / 2000) * 0.01f,
          0.1f * static_cast<float>(n % 17)};
}

// 27 bytes per point: six floats (the position and a fixed normal along z), swapped when bigEndian
// is set, then three colour bytes that need no swapping; 4 million points make 108,000,000 bytes
// after the header.
std::string BinaryPlyPoints(bool bigEndian) {
  std::string bytes = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                      " 1.0\nelement vertex " + std::to_string(kPoints) +
                      "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
                      "property float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\n"
                      "property uchar blue\nend_header\n";
  for (int n = 0; n < kPoints; ++n) {
    for (float x : ScanPoint(n)) Put<float>(bytes, x, bigEndian);
    for (float x : {0.0f, 0.0f, 1.0f}) Put<float>(bytes, x, bigEndian);
    for (int channel : {n % 256, 100, 200}) Put<uint8_t>(bytes, static_cast<uint8_t>(channel));
  }
  return bytes;
}

std::string TextXyz() {
  std::string text;
  char line[96];
  // Writes only half of kPoints, 2 million rows, each with the same normal 0 0 1.
  for (int n = 0; n < kPoints / 2; ++n) {
    const auto p = ScanPoint(n);
    std::snprintf(line, sizeof line, "%.6g %.6g %.6g 0 0 1\n", p[0], p[1], p[2]);
    text += line;
  }
  return text;
}

// Volumes: the size of a high-resolution head scan, 16-bit samples.
constexpr int kNx = 301, kNy = 370, kNz = 316;

// The generated head volume at 301 × 370 × 316, 35,192,920 samples; each intensity of 0..255 is
// multiplied by 16 into 0..4080, which fits a 16-bit short, giving 70,385,840 bytes in the byte
// order each format asks for.
std::string Int16Samples(bool bigEndian) {
  const Qorn::data::ScalarGrid grid = bench::MriLikeVolume(kNx, kNy, kNz);
  std::string bytes;
  bytes.reserve(grid.samples.size() * 2);
  for (float sample : grid.samples.as<float>()) Put<int16_t>(bytes, static_cast<int16_t>(sample * 16), bigEndian);
  return bytes;
}

// The blank line closing the string ends the header, so the samples appended right after it start
// the data; the caller passes raw or gzip to match how it writes them.
std::string NrrdHeader(const std::string& encoding) {
  return "NRRD0004\ntype: short\ndimension: 3\nspace: left-posterior-superior\nsizes: " + std::to_string(kNx) + " " +
         std::to_string(kNy) + " " + std::to_string(kNz) +
         "\nspace directions: (-0.6,0,0) (0,-0.6,0) (0,0,0.6)\nendian: little\nencoding: " + encoding +
         "\nspace origin: (90,126,-72)\n\n";
}

// A single-file NIfTI-1 image: a 352-byte header filled field by field at fixed offsets, with the
// samples appended straight after it. The float at 108 equals that header length, where the
// samples begin, and the dimensions and 0.6 spacing match the other volume files.
std::string Nifti() {
  std::string bytes(352, '\0');
  auto put = [&bytes](size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
  put(0, int32_t{348});
  const int16_t dims[8] = {3, kNx, kNy, kNz, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) put(40 + 2 * i, dims[i]);
  put(70, int16_t{4});
  put(72, int16_t{16});
  const float pixdim[4] = {1, 0.6f, 0.6f, 0.6f};
  for (int i = 0; i < 4; ++i) put(76 + 4 * i, pixdim[i]);
  put(108, 352.0f);
  put(112, 1.0f);
  put(254, int16_t{1});
  const float rows[3][4] = {{-0.6f, 0, 0, 90}, {0, 0.6f, 0, -126}, {0, 0, 0.6f, -72}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) put(280 + 16 * r + 4 * c, rows[r][c]);
  // These four magic bytes mark the header and the image as stored in one file.
  std::memcpy(bytes.data() + 344, "n+1\0", 4);
  return bytes + Int16Samples(false);
}

std::string BinaryVtkVolume() {
  return "# vtk DataFile Version 3.0\nhead\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + std::to_string(kNx) +
         " " + std::to_string(kNy) + " " + std::to_string(kNz) + "\nORIGIN 0 0 0\nSPACING 0.6 0.6 0.6\nPOINT_DATA " +
         std::to_string(kNx * kNy * kNz) + "\nSCALARS intensity short 1\nLOOKUP_TABLE default\n" +
         Int16Samples(true);  // legacy VTK binary data is big endian
}

// A file name under the benchmark's temporary directory, paired with the function that produces
// its bytes.
struct FormatFile {
  const char* name;
  std::string (*write)();
};

// A file's position here is its benchmark argument, so inserting an entry renumbers those after
// it; the captureless lambdas convert to the plain function pointer write expects.
const FormatFile kFiles[] = {
    {"sheet.stl", BinaryStl},
    {"sheet.ply", BinaryPlyMesh},
    {"sheet.obj", TextObj},
    {"scan.ply", [] { return BinaryPlyPoints(false); }},
    {"scan_big_endian.ply", [] { return BinaryPlyPoints(true); }},
    {"scan.xyz", TextXyz},
    {"head.nrrd", [] { return NrrdHeader("raw") + Int16Samples(false); }},
    {"head_gzip.nrrd", [] { return NrrdHeader("gzip") + Gzip(Int16Samples(false)); }},
    {"head.nii", Nifti},
    {"head.nii.gz", [] { return Gzip(Nifti()); }},
    {"head.vtk", BinaryVtkVolume},
};

// A file already on disk is reused without being written again, so after changing a writer the old
// tesk_reader_bench directory has to be removed for the change to show; otherwise the directory is
// created and the bytes are written in binary mode.
std::string FileOf(const FormatFile& format) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "tesk_reader_bench" / format.name;
  if (std::filesystem::exists(path)) return path.string();
  std::filesystem::create_directories(path.parent_path());
  const std::string bytes = format.write();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// One untimed load comes first: a reader that reports an error skips the benchmark with its
// message instead of timing a failure, and the file has been read once before the timed loads.
void BM_LoadFile(benchmark::State& state) {
  const FormatFile& format = kFiles[state.range(0)];
  const std::string path = FileOf(format);
  const Qorn::io::DataParse first = Qorn::io::LoadDataFile(path);
  if (!first.error.empty()) {
    state.SkipWithError(first.error.c_str());
    return;
  }
  bench::MeasureLoads(state, path);
  state.SetLabel(format.name);
}
// Registers one benchmark per entry of kFiles, 0 through 10, each run for exactly three loads, so
// peak_MB is the growth seen during the last of them.
BENCHMARK(BM_LoadFile)->DenseRange(0, std::size(kFiles) - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
