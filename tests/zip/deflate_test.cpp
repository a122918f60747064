// Pieces compressed apart and joined must read back as one Deflate stream holding the whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "zip/deflate.h"
#include "zip/zlib_streams.h"

namespace relay {
namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Text-like bytes from a small vocabulary, compressible the way source and listings are.
std::string Words(size_t size, unsigned seed) {
  static const char* words[] = {"begin ", "end;\n", "procedure ", "TStringList", "  if ", "then ", "0x1F ", "{$I x}"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += words[random() % 8];
  text.resize(size);
  return text;
}

// Inflates a raw Deflate stream with zlib; fails the test when it is not one whole stream.
std::string Inflate(const std::string& stream) {
  zip::TInflater inflater;
  z_stream& z = inflater.Stream();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[16384];
  int result;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  return out;
}

struct TJoinCase {
  const char* Description;
  std::string Data;
  std::vector<size_t> Cuts;  // piece lengths; the rest of the data is the last piece
  int Level;
};

TEST(DeflateJoin, PiecesCompressedApartReadBackAsOneStream) {
  std::string mixed = Words(700000, 3) + RandomBytes(200000, 4) + std::string(300000, '\0') + Words(5000, 5);
  const TJoinCase cases[] = {
      {"one piece of text", Words(100000, 1), {}, 6},
      {"text in uneven pieces", Words(2500000, 2), {1, 2, 3, 1000, 65536, 1048576}, 6},
      {"incompressible bytes end in stored blocks", RandomBytes(3000000, 6), {1048576, 1048576}, 6},
      {"zeros", std::string(2100000, '\0'), {1048576, 1048576}, 6},
      {"an empty piece between others", Words(20000, 7), {5000, 0, 5000}, 6},
      {"everything empty", "", {0, 0}, 6},
      {"mixed content at the fastest level", mixed, {400000, 400000}, 1},
      {"mixed content at the slowest level", mixed, {400000, 400000}, 12},
      {"mixed content stored only", mixed, {400000, 400000}, 0},
  };
  for (const TJoinCase& c : cases) {
    SCOPED_TRACE(c.Description);
    zip::TPieceDeflater deflater(c.Level, 64 * 1024);  // larger pieces make it grow its buffer
    std::string joined, piece;
    size_t at = 0;
    for (size_t cut : c.Cuts) {
      deflater.Compress(std::string_view(c.Data).substr(at, cut), false, piece);
      joined += piece;
      at += cut;
    }
    deflater.Compress(std::string_view(c.Data).substr(at), true, piece);
    joined += piece;
    EXPECT_TRUE(Inflate(joined) == c.Data);
  }
}

// Every count of spare bits after the end code (0 to 7) takes its own way to the byte
// boundary; short texts of growing length reach each of them.
TEST(DeflateJoin, EveryEndBitPositionJoins) {
  zip::TPieceDeflater deflater(6, 1024 * 1024);
  std::string joined, piece, whole;
  for (size_t length = 0; length < 40; ++length) {
    std::string text = Words(length, static_cast<unsigned>(length));
    deflater.Compress(text, false, piece);
    joined += piece;
    whole += text;
  }
  deflater.Compress("end", true, piece);
  joined += piece;
  EXPECT_TRUE(Inflate(joined) == whole + "end");
}

TEST(DeflateJoin, WhatIsNotOneWholeStreamIsRefused) {
  zip::TPieceDeflater deflater(6, 1024 * 1024);
  std::string whole;
  deflater.Compress(Words(50000, 9), true, whole);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"not Deflate at all (reserved block type)", std::string("\x07\x00\x00", 3)},
      {"trailing bytes after the end", whole + std::string(4, 'x')},
  };
  for (const auto& [description, bytes] : cases) {
    std::string piece = bytes;
    EXPECT_THROW(zip::LeaveDeflateOpen(piece), ERelayError) << description;
  }
}

TEST(DeflateJoin, PieceCrcsCombineIntoTheWholeCrc) {
  std::string a = Words(300000, 10), b = RandomBytes(70000, 11);
  uint32_t whole = zip::UpdateCrc32(0, a + b);
  EXPECT_EQ(zip::FastCrc32(0, a + b), whole);
  EXPECT_EQ(zip::CombineCrc32(zip::FastCrc32(0, a), zip::FastCrc32(0, b), b.size()), whole);
  EXPECT_EQ(zip::CombineCrc32(0, zip::FastCrc32(0, b), b.size()), zip::FastCrc32(0, b));
  EXPECT_EQ(zip::CombineCrc32(zip::FastCrc32(0, a), 0, 0), zip::FastCrc32(0, a));
}

}  // namespace
}  // namespace relay
