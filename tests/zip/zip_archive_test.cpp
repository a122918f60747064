// The zip reader and writer on their own: round trips, every reading feature, and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "base/errors.h"
#include "guard/zip_check.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"
#include "zip/zip_fixture.h"
#include "zip/zip_reader.h"

namespace relay {
namespace {

using test::BuildZip;
using test::TempDir;
using test::TFixtureEntry;
using test::TFixtureZip;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Random bytes
// hardly compress, which keeps the packed data about as long as the input.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TStringList Names(const std::string& zipPath) {
  TStringList names;
  ZipEntryNames(zipPath, names);
  return names;
}

// The message of the ERelayError that fn raises, or "" when it raises nothing.
template <typename F>
std::string ErrorOf(F fn) {
  // Only ERelayError counts as a proper error. Another exception type passes through and fails the
  // test, so the bad-input tests also check that nothing else is thrown.
  try {
    fn();
  } catch (const ERelayError& e) {
    return e.what();
  }
  return "";
}

// The name is fixed, so a second call with the same folder replaces the earlier zip.
std::string WriteZip(const TempDir& dir, const TFixtureZip& zip) { return dir.Write("in.zip", BuildZip(zip)); }

TFixtureEntry Entry(const std::string& name, const std::string& content) {
  TFixtureEntry e;
  e.Name = name;
  e.Content = content;
  return e;
}

// --- ZipCreate and back ---------------------------------------------------------------

TEST(ZipArchive, CreateThenListAndExtractGivesTheSameBytes) {
  TempDir dir;
  const std::pair<std::string, std::string> files[] = {
      {"empty.txt", ""},
      {"src/main.pas", "program Main;\r\nbegin\r\nend.\r\n"},
      {"src/deep/er/random.bin", RandomBytes(300 * 1024, 1)},
      {"src/zeros.bin", std::string(1 << 20, '\0')},
      {"caf\xc3\xa9/\xe4\xbd\xa0\xe5\xa5\xbd.txt", "unicode"},
  };
  TStringList paths, names;
  for (const auto& [name, bytes] : files) {
    paths.push_back(dir.Write("tree/" + name, bytes));
    names.push_back("output/" + name);
  }
  std::string zipPath = dir.File("out.zip");
  ZipCreate(zipPath, paths, names);
  EXPECT_EQ(Names(zipPath), names);
  ZipExtractAll(zipPath, dir.File("x"));
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFileBytes(dir.File("x/output/" + name)), bytes) << name;
}

TEST(ZipArchive, CreateOnAnyNumberOfThreadsWritesTheSameEntriesInOrder) {
  TempDir dir;
  TStringList paths, names;
  for (int i = 0; i < 40; ++i) {
    // Two files span several pieces, and one of them ends on a piece boundary.
    size_t size = i == 19 ? 4 * 1024 * 1024 + 1 : i == 39 ? 3 * 1024 * 1024 : static_cast<size_t>(i) * 1000;
    // Each file starts with random bytes and continues with a run of 'a', so it has a part that
    // hardly compresses and a part that does. File 10 has 10000 bytes, the first 1500 of them
    // random; file 0 is empty.
    size_t random = std::min<size_t>(size, static_cast<size_t>(i) * 150);
    paths.push_back(dir.Write(Format("t/f%d", i), RandomBytes(random, i) + std::string(size - random, 'a')));
    names.push_back(Format("n/%02d.bin", i));
  }
  for (int threads : {1, 2, 3, 0}) {
    SCOPED_TRACE(Format("%d threads", threads));
    std::string zipPath = dir.File(Format("out%d.zip", threads));
    ZipCreate(zipPath, paths, names, TZipCreateOptions{6, threads});
    EXPECT_EQ(Names(zipPath), names);
    // Each thread count extracts into its own folder, so a file missing from one run cannot be
    // hidden by the output of another.
    std::string target = dir.File(Format("x%d", threads));
    ZipExtractAll(zipPath, target);
    // The comparison is made inside EXPECT_TRUE so that a mismatch prints the name and not
    // megabytes of content.
    for (size_t i = 0; i < paths.size(); ++i)
      EXPECT_TRUE(ReadFileBytes(JoinPath(target, names[i])) == ReadFileBytes(paths[i])) << names[i];
  }
}

TEST(ZipArchive, CreateWithNoFilesWritesAnEmptyZip) {
  TempDir dir;
  std::string zipPath = dir.File("empty.zip");
  ZipCreate(zipPath, {}, {});
  std::string bytes = ReadFileBytes(zipPath);
  // An end-of-central-directory record without a comment is 22 bytes long, so this size means that
  // nothing else was written.
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 4), "PK\x05\x06");
  EXPECT_TRUE(Names(zipPath).empty());
}

TEST(ZipArchive, CreateReplacesAnExistingFileAndSetsTheUtf8Flag) {
  TempDir dir;
  // The old file is far longer than the new zip. Had it been overwritten in place without being
  // cut, its tail would remain and the size check below would fail.
  std::string zipPath = dir.Write("out.zip", std::string(100000, 'x'));
  std::string file = dir.Write("a.txt", "hello");
  ZipCreate(zipPath, {file}, {"\xc3\xa4.txt"});
  std::string bytes = ReadFileBytes(zipPath);
  ASSERT_LT(bytes.size(), 200u);
  EXPECT_EQ(zip::Get32(bytes, 0), zip::kLocalHeaderSig);
  // A local header keeps its flags in bytes 6 and 7, low byte first. Bit 3 announces a data
  // descriptor and is in byte 6; bit 11, the UTF-8 flag, is 0x08 in byte 7. The method follows at
  // byte 8.
  EXPECT_EQ(bytes[6] & 0x08, 0);                // sizes are in the header, not after the data
  EXPECT_EQ(static_cast<unsigned char>(bytes[7]) & 0x08, 0x08);  // UTF-8 flag
  EXPECT_EQ(bytes[8], zip::kMethodDeflate);
  EXPECT_THAT(Names(zipPath), ElementsAre("\xc3\xa4.txt"));
}

TEST(ZipArchive, CreateWithAnUnreadableFileRaisesAndLeavesNoZip) {
  TempDir dir;
  std::string good = dir.Write("a.txt", "a");
  std::string zipPath = dir.File("out.zip");
  std::string missing = dir.File("missing.txt");
  // The readable file comes first, so the failure arises with a valid entry before it, and the
  // target must still not exist afterwards.
  EXPECT_THAT(ErrorOf([&] { ZipCreate(zipPath, {good, missing}, {"a", "b"}); }),
              HasSubstr("Cannot open file \"" + missing + "\""));
  EXPECT_FALSE(FileExists(zipPath));
  ForceDirectories(dir.File("folder"));
  EXPECT_NE(ErrorOf([&] { ZipCreate(zipPath, {good, dir.File("folder")}, {"a", "b"}); }), "");
  EXPECT_FALSE(FileExists(zipPath));
  // Paths and names belong together by position; one path with no name is refused.
  EXPECT_NE(ErrorOf([&] { ZipCreate(zipPath, {good}, {}); }), "");
}

TEST(ZipArchive, CreateUsesZip64WhenTheEntryCountNeedsIt) {
  TempDir dir;
  std::string file = dir.Write("one.txt", "1");
  // The ordinary end record counts entries in 16 bits, at most 65535, so 70000 entries force the
  // ZIP64 record and its locator, whose signatures are searched for below. One small file on disk
  // serves for all the entries because only the names have to differ.
  const size_t count = 70000;
  TStringList files(count, file), names;
  for (size_t i = 0; i < count; ++i) names.push_back(Format("d%zu/f%zu", i % 100, i));
  std::string zipPath = dir.File("many.zip");
  ZipCreate(zipPath, files, names);
  std::string bytes = ReadFileBytes(zipPath);
  EXPECT_NE(bytes.find("PK\x06\x06"), std::string::npos);
  EXPECT_NE(bytes.find("PK\x06\x07"), std::string::npos);
  EXPECT_EQ(Names(zipPath), names);
}

// --- Reading what other writers put in a zip -------------------------------------------

TEST(ZipArchive, ReadsStoredDeflatedDescriptorAndZip64Entries) {
  TempDir dir;
  TFixtureZip zip;
  std::string big = RandomBytes(200000, 7);
  zip.Entries.push_back(Entry("stored.txt", "plain"));
  zip.Entries.back().Method = zip::kMethodStored;
  zip.Entries.push_back(Entry("deflated.bin", big));
  zip.Entries.push_back(Entry("descriptor.txt", std::string(5000, 'd')));
  zip.Entries.back().DataDescriptor = true;
  zip.Entries.push_back(Entry("zip64.txt", "sizes in the extra field"));
  zip.Entries.back().Zip64 = true;
  zip.Entries.push_back(Entry("empty", ""));
  // Five entries do not need a ZIP64 end record, but other writers may add one anyway, and the
  // reader has to cope with it. The prefix in front makes the zip start later than the beginning
  // of the file.
  zip.Zip64End = true;
  zip.Prefix = "#!/bin/sh\nexit 0\n";
  std::string zipPath = WriteZip(dir, zip);
  EXPECT_THAT(Names(zipPath), ElementsAre("stored.txt", "deflated.bin", "descriptor.txt", "zip64.txt", "empty"));
  ZipExtractAll(zipPath, dir.File("x"));
  EXPECT_EQ(ReadFileBytes(dir.File("x/stored.txt")), "plain");
  EXPECT_EQ(ReadFileBytes(dir.File("x/deflated.bin")), big);
  EXPECT_EQ(ReadFileBytes(dir.File("x/descriptor.txt")), std::string(5000, 'd'));
  EXPECT_EQ(ReadFileBytes(dir.File("x/zip64.txt")), "sizes in the extra field");
  EXPECT_EQ(ReadFileBytes(dir.File("x/empty")), "");
}

struct TNameCase {
  const char* Description;
  std::string RawName;
  uint16_t Flags;
  std::string Extra;
  std::string Listed;
};

TEST(ZipArchive, NamesAreDecodedOneWayForListingAndExtracting) {
  // A name is UTF-8 when its flag says so or when a Unicode Path field matches; otherwise its
  // bytes are code page 437, where 0x80 is a capital C with cedilla. The field carries a CRC-32 of
  // the raw name it was made for, so one made for "new.txt" does not apply to "old.txt".
  const TNameCase cases[] = {
      {"ASCII", "a/b.txt", 0, "", "a/b.txt"},
      {"UTF-8 flag", "\xe4\xb8\x96\xe7\x95\x8c", zip::kFlagUtf8, "", "\xe4\xb8\x96\xe7\x95\x8c"},
      {"no flag: code page 437", "\x80\x94\xe1", 0, "", "\xc3\x87\xc3\xb6\xc3\x9f"},
      {"UTF-8 bytes without the flag are still code page 437", "\xe4\xb8\x96", 0, "", "\xce\xa3\xe2\x95\x95\xc3\xbb"},
      {"Unicode Path field whose CRC matches", "?.txt", 0, test::UnicodePathExtra("?.txt", "\xe4\xbd\xa0.txt"),
       "\xe4\xbd\xa0.txt"},
      {"Unicode Path field for another name is ignored", "old.txt", 0, test::UnicodePathExtra("new.txt", "x.txt"),
       "old.txt"},
  };
  for (const TNameCase& c : cases) {
    // A new folder for each case keeps the count of extracted items below from including those of
    // the case before.
    TempDir dir;
    TFixtureZip zip;
    zip.Entries.push_back(Entry(c.RawName, "content"));
    zip.Entries.back().Flags = c.Flags;
    zip.Entries.back().Extra = c.Extra;
    std::string zipPath = WriteZip(dir, zip);
    TStringList names = Names(zipPath);
    ASSERT_THAT(names, ElementsAre(c.Listed)) << c.Description;
    std::string message;
    // The name check has to accept the decoded names, the same ones that extraction then uses for
    // its paths.
    ASSERT_TRUE(CheckZipEntries(names, message)) << c.Description;
    ZipExtractAll(zipPath, dir.File("x"));
    EXPECT_EQ(ReadFileBytes(dir.File("x/" + c.Listed)), "content") << c.Description;
    // One item at the top shows that the file was not also written under its undecoded name.
    EXPECT_EQ(ListDirectory(dir.File("x")).size(), 1u) << c.Description;
  }
}

TEST(ZipArchive, LinksBecomeOrdinaryFilesAndFolderAttributesMakeFolders) {
  TempDir dir;
  TFixtureZip zip;
  zip.Entries.push_back(Entry("link", "../../etc/passwd"));
  zip.Entries.back().MadeBy = (zip::kHostUnix << 8) | 30;
  // For a zip made on Unix the upper 16 bits of the external attributes hold the file mode.
  // 0120777 marks a symbolic link and 040755, further down, a folder. The link's target is its
  // content, and extraction writes that as plain text.
  zip.Entries.back().External = 0120777u << 16;
  zip.Entries.push_back(Entry("dosfolder", ""));
  zip.Entries.back().External = zip::kDosDirectoryAttr;
  zip.Entries.push_back(Entry("unixfolder", ""));
  zip.Entries.back().MadeBy = (zip::kHostUnix << 8) | 30;
  zip.Entries.back().External = 040755u << 16;
  // No entry exists for the folders "implied" or "implied/deep", so extraction has to create them
  // for the file.
  zip.Entries.push_back(Entry("implied/deep/file.txt", "f"));
  zip.Entries.push_back(Entry("slash/", ""));
  std::string zipPath = WriteZip(dir, zip);
  ZipExtractAll(zipPath, dir.File("x"));
  EXPECT_TRUE(FileExists(dir.File("x/link")));
  EXPECT_EQ(ReadFileBytes(dir.File("x/link")), "../../etc/passwd");
  for (const TDirEntry& e : ListDirectory(dir.File("x"))) EXPECT_FALSE(e.IsLink) << e.Name;
  EXPECT_TRUE(DirectoryExists(dir.File("x/dosfolder")));
  EXPECT_TRUE(DirectoryExists(dir.File("x/unixfolder")));
  EXPECT_TRUE(DirectoryExists(dir.File("x/slash")));
  EXPECT_EQ(ReadFileBytes(dir.File("x/implied/deep/file.txt")), "f");
}

// The totals the size limits judge: files only, whatever marks an entry as a folder, and the
// sizes the directory states.
TEST(ZipArchive, TheListingCountsFilesNotFoldersAndSumsTheirSizes) {
  TempDir dir;
  TFixtureZip zip;
  zip.Entries.push_back(Entry("slash/", ""));
  zip.Entries.push_back(Entry("dosfolder", ""));
  zip.Entries.back().External = zip::kDosDirectoryAttr;
  zip.Entries.push_back(Entry("unixfolder", ""));
  zip.Entries.back().MadeBy = (zip::kHostUnix << 8) | 30;
  zip.Entries.back().External = 040755u << 16;
  zip.Entries.push_back(Entry("slash/a.txt", std::string(1000, 'a')));
  zip.Entries.push_back(Entry("\x80.txt", "bb"));
  zip.Entries.push_back(Entry("empty", ""));
  const TZipListing listing = ListZip(WriteZip(dir, zip));
  EXPECT_THAT(listing.Names, ElementsAre("slash/", "dosfolder", "unixfolder", "slash/a.txt", "\xc3\x87.txt", "empty"));
  // The three files are slash/a.txt, the code page 437 name and "empty", and their sizes add up to
  // 1000 + 2 + 0 = 1002. The folders still appear among the names.
  EXPECT_EQ(listing.Files, 3u);
  EXPECT_EQ(listing.Bytes, 1002u);
}

// On Windows, CON, NUL, AUX or COM1 in any folder would open a device, and paths over 260
// characters would fail; extraction writes ordinary files for both.
TEST(ZipArchive, DeviceNamesAndLongPathsBecomeOrdinaryFiles) {
  TempDir dir;
  std::string deep;
  // Six segments of 60 letters, each with its slash, make 366 characters, which is over the
  // Windows limit of 260 before the target folder is even added.
  for (int i = 0; i < 6; ++i) deep += std::string(60, static_cast<char>('a' + i)) + "/";
  const std::pair<std::string, std::string> entries[] = {
      {"CON", "console"}, {"sub/nul.txt", "null"}, {"aux", "aux"}, {"COM1.pas", "port"},
      {deep + "file.txt", "deep"}, {"./dot//empty-segments.txt", "dots"},
  };
  TFixtureZip zip;
  for (const auto& [name, content] : entries) zip.Entries.push_back(Entry(name, content));
  std::string zipPath = WriteZip(dir, zip);
  std::string target = dir.File("x");
  ZipExtractAll(zipPath, target);
  // Reading back needs the long form of the root as well; with a plain path the check itself would
  // meet the device names and the length limit. OutputPath then turns each entry name into the
  // path to read.
  std::string root = LongPathForm(target);
  for (const auto& [name, content] : entries) EXPECT_EQ(ReadFileBytes(zip::OutputPath(root, name)), content) << name;
  TStringList top;
  for (const TDirEntry& e : ListDirectory(target)) top.push_back(e.Name);
  // Both lists are sorted, so the check depends neither on the order in which the file system
  // lists a folder nor on how upper and lower case letters compare.
  std::sort(top.begin(), top.end());
  TStringList expected = {"COM1.pas", "CON", "aux", deep.substr(0, 60), "dot", "sub"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(top, expected);
}

TEST(ZipArchive, OutputPathsDropEmptyAndDotSegments) {
  const std::string d(1, PathDelim());
  EXPECT_EQ(zip::OutputPath("root", "a/b.txt"), "root" + d + "a" + d + "b.txt");
  // A backslash separates segments just as a slash does. Empty and "." segments and the trailing
  // slash vanish, so "./" alone gives the root itself.
  EXPECT_EQ(zip::OutputPath("root" + d, "./a//b\\c/"), "root" + d + "a" + d + "b" + d + "c");
  EXPECT_EQ(zip::OutputPath("root", "./"), "root");
  // ShownPath turns the Windows long-path form back into the usual one for messages. For a network
  // path the "UNC" part has to become the two leading backslashes again.
  EXPECT_EQ(zip::ShownPath("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(zip::ShownPath("\\\\?\\UNC\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(zip::ShownPath("/tmp/x"), "/tmp/x");
}

// What an observer of the extraction was shown: each file's bytes, and whether it ended.
class TRecordingObserver : public IExtractedBytes {
public:
  struct TSeen {
    std::string Bytes;
    bool Ended = false;
  };
  std::unique_ptr<IFile> Begin(const std::string& path) override {
    // Extraction may begin files on several threads at once, so the map is changed under the lock.
    // The reference taken from it stays valid afterwards, because inserting into a std::map does
    // not move its other elements.
    std::lock_guard<std::mutex> lock(FMutex);
    // The key is the file name without its folder. Two files of the same name in different folders
    // would share one record, so the tests give shown files distinct names.
    TSeen& seen = Seen[ExtractFileName(path)];
    return std::make_unique<TFile>(seen);
  }
  // Read by the tests without the lock, after ZipExtractAll has returned.
  std::map<std::string, TSeen> Seen;

private:
  class TFile : public IFile {
  public:
    explicit TFile(TSeen& seen) : FSeen(seen) {}
    // No lock is taken here, as each file appends to its own record. That holds as long as no two
    // files being written share a key.
    void Take(const char* data, size_t size) override { FSeen.Bytes.append(data, size); }
    // Ended is set here and nowhere else. An object that is destroyed without this call leaves it
    // false, which is how a broken-off file can be recognized.
    void End() override { FSeen.Ended = true; }

  private:
    // Points into the observer's map, so the observer must outlive the files it hands out.
    TSeen& FSeen;
  };
  std::mutex FMutex;
};

// The observer sees every file's bytes as they are written, but only of files no other entry
// writes as well: of those it could not tell which bytes the file ends up with.
TEST(ZipArchive, AnExtractionsObserverSeesWhatEachFileHolds) {
  TempDir dir;
  const std::string big = RandomBytes(3 << 20, 7);
  TFixtureZip fixture;
  // "twice.pas" and "./twice.pas" lead to the same output path once the dot segment is dropped,
  // although the names differ as text.
  fixture.Entries = {Entry("a.pas", "unit A;"), Entry("sub/big.bin", big), Entry("twice.pas", "first"),
                     Entry("./twice.pas", "second"), Entry("Case.pas", "upper"), Entry("case.pas", "lower")};
  TRecordingObserver observer;
  ZipExtractAll(WriteZip(dir, fixture), dir.File("out"), &observer);
  EXPECT_EQ(observer.Seen["a.pas"].Bytes, "unit A;");
  EXPECT_TRUE(observer.Seen["a.pas"].Ended);
  EXPECT_TRUE(observer.Seen["big.bin"].Bytes == big) << "the large file's bytes differ";
  // count() is used because operator[] would add an empty record for a name that was never shown.
  EXPECT_EQ(observer.Seen.count("twice.pas"), 0u);
  // Where names ignore case the two names are one file, and neither is shown.
  EXPECT_EQ(observer.Seen.count("Case.pas") + observer.Seen.count("case.pas"), PathNamesIgnoreCase() ? 0u : 2u);
}

// A file whose entry is damaged is never shown as ended, so nothing is taken from it.
TEST(ZipArchive, AnObserverNeverSeesADamagedFileEnd) {
  TempDir dir;
  TFixtureZip fixture;
  fixture.Entries = {Entry("bad.pas", std::string(5000, 'x'))};
  // Only the stated CRC-32 is wrong; the data itself decompresses. The mismatch can be known only
  // after the last byte, so bytes may already have reached the observer by then.
  fixture.Entries[0].Crc = 1;
  TRecordingObserver observer;
  const std::string zip = WriteZip(dir, fixture);
  EXPECT_THAT(ErrorOf([&] { ZipExtractAll(zip, dir.File("out"), &observer); }), HasSubstr("CRC-32"));
  EXPECT_FALSE(observer.Seen["bad.pas"].Ended);
}

// --- Bad input --------------------------------------------------------------------------

TEST(ZipArchive, EveryTruncationOfAZipIsAnErrorNotACrash) {
  TempDir dir;
  TFixtureZip zip;
  zip.Entries.push_back(Entry("a.txt", std::string(300, 'a')));
  zip.Entries.push_back(Entry("b.txt", "bbb"));
  zip.Zip64End = true;
  std::string whole = BuildZip(zip);
  // Lengths run from 0 to one byte short of the whole. The end record stands last, so each cut
  // damages it or removes it, and none of the results may be listed.
  for (size_t size = 0; size < whole.size(); ++size) {
    std::string zipPath = dir.Write("cut.zip", whole.substr(0, size));
    EXPECT_NE(ErrorOf([&] { Names(zipPath); }), "") << size;
  }
}

// Every byte of a small zip flipped in turn: each result is a listing or a clear error, and
// whatever is extracted stays inside the target folder.
TEST(ZipArchive, EveryFlippedByteGivesAResultOrAClearError) {
  TempDir dir;
  TFixtureZip zip;
  zip.Entries.push_back(Entry("d/a.txt", std::string(200, 'a')));
  zip.Entries.push_back(Entry("b.txt", "bbb"));
  zip.Entries.back().Method = zip::kMethodStored;
  std::string whole = BuildZip(zip);
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    std::string zipPath = dir.Write("flip.zip", bytes);
    // The target lies one level down, so that anything written beside it shows up in "x".
    std::string target = dir.File("x/src");
    // The returned message is dropped on purpose, since success and an ERelayError are both
    // allowed. Another exception type would escape and fail the test.
    ErrorOf([&] {
      std::string message;
      if (CheckZipEntries(Names(zipPath), message)) ZipExtractAll(zipPath, target);
    });
    TStringList outside;
    // "x" may not exist here, because a refused listing extracts nothing; the loop relies on a
    // missing folder being listed as empty.
    for (const TDirEntry& e : ListDirectory(dir.File("x")))
      if (e.Name != "src") outside.push_back(e.Name);
    EXPECT_TRUE(outside.empty()) << at;
    // Removed after each flip, so that a stray file is charged to the byte that caused it.
    std::filesystem::remove_all(FsPath(dir.File("x")));
  }
}

struct TBadCase {
  const char* Description;
  TFixtureZip Zip;
  // When false, the names can be listed and the damage shows only when the entry is extracted.
  bool ListFails;     // the directory itself is refused
  std::string Error;  // part of the message
};

TFixtureZip OneEntry(TFixtureEntry entry) {
  TFixtureZip zip;
  zip.Entries.push_back(std::move(entry));
  return zip;
}

template <typename F>
TFixtureEntry With(TFixtureEntry entry, F change) {
  // The entry was passed by value, so the change affects a copy and the same base entry can serve
  // many cases.
  change(entry);
  return entry;
}

TEST(ZipArchive, BadZipsGiveClearErrorsAndWriteNothingOutsideTheTarget) {
  TFixtureEntry a = Entry("a.txt", std::string(1000, 'a'));
  TFixtureZip overlapping;
  // Offset 0 is where the first entry's local header lies, so both directory entries claim the
  // same bytes.
  overlapping.Entries = {a, With(Entry("b.txt", "b"), [](TFixtureEntry& e) { e.LocalOffset = 0; })};
  TFixtureZip wrongOffset = OneEntry(a);
  wrongOffset.CentralOffset = 3;
  TFixtureZip farOffset = OneEntry(a);
  farOffset.CentralOffset = 1u << 30;
  TFixtureZip lyingCount = OneEntry(a);
  lyingCount.Zip64End = true;
  // A count of 2^60 cannot be stored in the 16-bit field, hence the ZIP64 end record. The reader
  // has to notice that the directory ends after one entry and must not depend on room for all the
  // entries claimed.
  lyingCount.EntryCount = uint64_t{1} << 60;
  TFixtureZip spanned = OneEntry(a);
  spanned.Disk = 1;
  TFixtureZip descriptorLie = OneEntry(With(a, [](TFixtureEntry& e) { e.Size = 10; }));
  // The cases with a wrong size keep intact data: 1000 bytes are declared as 10 or as 5000. A size
  // field holding the 32-bit maximum means that the real value is in the ZIP64 extra field, and
  // without that field the entry is refused during listing.
  const TBadCase cases[] = {
      {"overlapping entries", overlapping, true, "overlaps another entry"},
      // Read as a zip behind a prefix, its entries no longer fit.
      {"directory offset off by a few", wrongOffset, true, "Zip entry \"a.txt\" is damaged"},
      {"directory offset past the end", farOffset, true, "central directory is not where"},
      {"entry count far beyond the directory", lyingCount, true, "central directory ends after 1 of"},
      {"spanned zip", spanned, true, "spans several disks"},
      {"local name differs", OneEntry(With(a, [](TFixtureEntry& e) { e.LocalName = "b.txt"; })), false,
       "Zip entry \"a.txt\" is damaged: its local header does not match"},
      // The local header is held to the stored bytes, not to the name they decode to.
      {"local header holds the decoded form of a code page 437 name",
       OneEntry(With(a, [](TFixtureEntry& e) { e.Name = "\x80.txt", e.LocalName = "\xc3\x87.txt"; })), false,
       "Zip entry \"\xc3\x87.txt\" is damaged: its local header does not match"},
      {"wrong CRC", OneEntry(With(a, [](TFixtureEntry& e) { e.Crc = 1234; })), false,
       "Zip entry \"a.txt\" is damaged: its CRC-32 does not match."},
      {"more data than declared", descriptorLie, false, "Zip entry \"a.txt\" is damaged: its size differs"},
      {"less data than declared", OneEntry(With(a, [](TFixtureEntry& e) { e.Size = 5000; })), false,
       "Zip entry \"a.txt\" is damaged: its size differs"},
      {"invalid deflate data", OneEntry(With(a, [](TFixtureEntry& e) { e.StoredData = std::string(50, '\xff'); })),
       false, "Zip entry \"a.txt\" is damaged: its compressed data"},
      {"cut deflate data",
       OneEntry(With(a, [](TFixtureEntry& e) {
         // Random content keeps the packed data close to 5000 bytes, so cutting at 2000 falls
         // inside it. The thousand 'a' bytes of the base entry would pack into far less than that.
         e.Content = RandomBytes(5000, 3);
         e.StoredData = test::RawDeflate(e.Content).substr(0, 2000);
       })),
       false, "Zip entry \"a.txt\" is damaged: its compressed data is cut off."},
      {"encrypted", OneEntry(With(a, [](TFixtureEntry& e) { e.Flags = zip::kFlagEncrypted; })), false,
       "Zip entry \"a.txt\" is encrypted, which is not supported."},
      {"strong encryption", OneEntry(With(a, [](TFixtureEntry& e) { e.Flags = 0x41; })), false,
       "Zip entry \"a.txt\" is encrypted"},
      {"other method", OneEntry(With(a, [](TFixtureEntry& e) { e.Method = 12; })), false,
       "Zip entry \"a.txt\" uses compression method 12, which is not supported."},
      {"invalid UTF-8 under the flag",
       OneEntry(With(a, [](TFixtureEntry& e) { e.Name = "a\xff.txt", e.Flags = zip::kFlagUtf8; })), true,
       "the name of entry 1 is marked as UTF-8 but is not valid UTF-8"},
      {"invalid UTF-8 in a matching Unicode Path field",
       OneEntry(With(a, [](TFixtureEntry& e) { e.Extra = test::UnicodePathExtra(e.Name, "\xc0\x80"); })), true,
       "is marked as UTF-8 but is not valid UTF-8"},
      {"ZIP64 sizes missing", OneEntry(With(a, [](TFixtureEntry& e) { e.Size = zip::kMax32; })), true,
       "entry 1 lacks its ZIP64 sizes"},
  };
  for (const TBadCase& c : cases) {
    TempDir dir;
    std::string zipPath = WriteZip(dir, c.Zip);
    std::string listError = ErrorOf([&] { Names(zipPath); });
    // Extraction is tried even if listing failed, because it must refuse the same zip by itself,
    // with the expected message.
    std::string extractError = ErrorOf([&] { ZipExtractAll(zipPath, dir.File("x/y")); });
    EXPECT_EQ(!listError.empty(), c.ListFails) << c.Description << ": " << listError;
    EXPECT_THAT(extractError, HasSubstr(c.Error)) << c.Description;
    // Nothing half-written stays behind, and nothing lands beside the target.
    EXPECT_FALSE(FileExists(dir.File("x/y/a.txt"))) << c.Description;
    // The target is "x/y", so "x" may hold that one folder or nothing at all; a larger count means
    // that something was written next to the target.
    EXPECT_EQ(ListDirectory(dir.File("x")).size(), DirectoryExists(dir.File("x/y")) ? 1u : 0u) << c.Description;
  }
}

// The reader's messages are raised before any name check, and an exception's text ends at a
// zero byte: the sentence must still arrive whole.
TEST(ZipArchive, AnEntryNameWithControlBytesIsShownWholeInTheReadersMessage) {
  // The length 8 is given because the name contains a zero byte, at which a plain literal would
  // end. In the message both the zero byte and the line break are shown as "?".
  TFixtureEntry entry = Entry(std::string("a\0b\n.txt", 8), "text");
  entry.Crc = 1234;
  TempDir dir;
  EXPECT_EQ(ErrorOf([&] { ZipExtractAll(WriteZip(dir, OneEntry(entry)), dir.File("x")); }),
            "Zip entry \"a?b?.txt\" is damaged: its CRC-32 does not match.");
  // With the CRC override gone, the offset is the only damage left. 1000 lies past the end of this
  // small zip, which is found while listing, before any data is read.
  entry.Crc.reset();
  entry.LocalOffset = 1000;
  EXPECT_EQ(ErrorOf([&] { Names(WriteZip(dir, OneEntry(entry))); }),
            "Zip entry \"a?b?.txt\" is damaged: its data lies outside the zip.");
}

// Large zips are written on several threads; the error must still be the first damaged
// entry's in the zip's order, and every file a plain loop would have written is written whole.
TEST(ZipArchive, ManyFilesExtractWholeAndTheFirstDamagedEntryIsNamed) {
  TFixtureZip zip;
  for (int i = 0; i < 300; ++i) zip.Entries.push_back(Entry(Format("d%d/f%03d.txt", i % 5, i), RandomBytes(3000, i)));
  TempDir dir;
  ZipExtractAll(WriteZip(dir, zip), dir.File("whole"));
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(ReadFileBytes(dir.File(Format("whole/d%d/f%03d.txt", i % 5, i))), zip.Entries[i].Content) << i;
  // The damage adds up, since the zip is not restored between passes, and so the numbers go down:
  // in the last pass 122, 123 and 250 are all damaged and "d2/f122.txt" has to be named. Going
  // upwards, the first error would stay the same.
  for (int damaged : {250, 123, 122}) {
    zip.Entries[damaged].Crc = 1234;
    TempDir broken;
    std::string error = ErrorOf([&] { ZipExtractAll(WriteZip(broken, zip), broken.File("x")); });
    EXPECT_EQ(error, Format("Zip entry \"d%d/f%03d.txt\" is damaged: its CRC-32 does not match.", damaged % 5, damaged));
    // Only the entries before the damaged one are certain to be there; whether later ones were
    // written is left open.
    for (int i = 0; i < damaged; ++i)
      ASSERT_EQ(ReadFileBytes(broken.File(Format("x/d%d/f%03d.txt", i % 5, i))), zip.Entries[i].Content) << i;
    // The damaged file itself must not stay on disk, although its bytes were complete and only the
    // CRC was wrong.
    EXPECT_FALSE(FileExists(broken.File(Format("x/d%d/f%03d.txt", damaged % 5, damaged))));
  }
}

// The other threads' readers open the zip again without reading its directory, and read
// the entries where the first reader found them, behind any prefix.
TEST(ZipArchive, AZipBehindAPrefixExtractsWholeOnEveryThread) {
  TFixtureZip zip;
  zip.Prefix = "#!/bin/sh\nexit 0\n";
  // Each file has its own seed, so an entry read from the wrong place would give different content
  // and not pass by chance.
  for (int i = 0; i < 200; ++i) zip.Entries.push_back(Entry(Format("f%03d.bin", i), RandomBytes(500, i)));
  TempDir dir;
  ZipExtractAll(WriteZip(dir, zip), dir.File("x"));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ReadFileBytes(dir.File(Format("x/f%03d.bin", i))), zip.Entries[i].Content) << i;
}

TEST(ZipArchive, AReaderOpenedAgainReadsTheSameEntriesAndNoticesAChangedFile) {
  TFixtureZip zip;
  zip.Prefix = "prefix";
  zip.Entries.push_back(Entry("a.txt", "alpha"));
  zip.Entries.push_back(Entry("b.txt", std::string(100000, 'b')));
  TempDir dir;
  const std::string zipPath = WriteZip(dir, zip);
  zip::TZipReader reader(zipPath);
  std::unique_ptr<zip::TZipReader> again = reader.OpenAgain();
  // The second reader has no directory of its own. The entries come from the first one, which must
  // therefore stay alive while they are used.
  EXPECT_TRUE(again->Entries().empty());
  ASSERT_EQ(reader.Entries().size(), zip.Entries.size());
  for (size_t i = 0; i < zip.Entries.size(); ++i) {
    std::string content;
    // Content may arrive in several pieces, so the callback appends; the 100000-byte entry makes
    // that worth testing.
    again->ReadEntry(reader.Entries()[i], [&](const char* data, size_t size) { content.append(data, size); });
    EXPECT_EQ(content, zip.Entries[i].Content) << reader.Entries()[i].Name;
  }
  // Four extra bytes after the same zip are enough: entries found earlier might no longer fit the
  // file, so opening it again is refused.
  WriteFileBytes(zipPath, BuildZip(zip) + "more");
  EXPECT_THAT(ErrorOf([&] { reader.OpenAgain(); }), HasSubstr("is damaged: it changed while it was read"));
}

TEST(ZipArchive, NotAZipAndMissingFilesAreClearErrors) {
  TempDir dir;
  EXPECT_THAT(ErrorOf([&] { Names(dir.File("missing.zip")); }), HasSubstr("Cannot open file"));
  std::string text = dir.Write("text.zip", "just some text");
  EXPECT_EQ(ErrorOf([&] { Names(text); }), "\"" + text + "\" is not a zip file.");
  std::string empty = dir.Write("empty.zip", "");
  EXPECT_EQ(ErrorOf([&] { Names(empty); }), "\"" + empty + "\" is not a zip file.");
  // The end record's signature is present but the record is incomplete, so the message speaks of
  // damage and not of a file that is no zip.
  std::string comment = dir.Write("comment.zip", BuildZip(TFixtureZip()).substr(0, 20) + "\x05");
  EXPECT_THAT(ErrorOf([&] { Names(comment); }), HasSubstr("is damaged"));
}

TEST(ZipArchive, AHugeEntryCountAndLongNamesAreRead) {
  TempDir dir;
  TFixtureZip many;
  for (int i = 0; i < 100000; ++i) {
    many.Entries.push_back(Entry(Format("f%06d", i), ""));
    many.Entries.back().Method = zip::kMethodStored;
  }
  // 100000 entries exceed the 65535 that the ordinary end record can count.
  many.Zip64End = true;
  std::string manyPath = dir.Write("many.zip", BuildZip(many));
  TStringList names = Names(manyPath);
  // ASSERT stops the test here if names are missing, as the next line reads the last element.
  ASSERT_EQ(names.size(), 100000u);
  EXPECT_EQ(names[99999], "f099999");

  // 65535 is the longest name that the 16-bit length field of a zip entry can state. Listing has
  // to return it in full even though it cannot be written to disk.
  TFixtureZip longName = OneEntry(Entry(std::string(65535, 'n'), "x"));
  std::string longPath = dir.Write("long.zip", BuildZip(longName));
  names = Names(longPath);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 65535u);
  // No file system takes a name this long; the failure is an ordinary error.
  EXPECT_THAT(ErrorOf([&] { ZipExtractAll(longPath, dir.File("x")); }), HasSubstr("Cannot create file"));
}

}  // namespace
}  // namespace relay
