// Real zips from other projects' test suites: what listing, the name check and extraction give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "guard/zip_check.h"
#include "os/files.h"
#include "os/paths.h"
#include "support/test_support.h"
#include "zip/zip_archive.h"

namespace relay {
namespace {

using ::testing::HasSubstr;

struct TCorpusCase {
  const char* File;
  std::string ListError;  // part of the message when listing fails
  TStringList Names;
  std::string CheckMessage;  // empty: the check passes
  std::string ExtractError;  // part of the message when extraction (after a pass) fails
  std::string SampleFile;    // one extracted file ...
  std::string SampleContent;  // ... and its content
};

std::string Refused(const std::string& name, const char* why) { return "Zip entry \"" + name + "\" " + why; }

const std::string kGoTestText = "This is a test text file.\n";
const std::string kMagicName = std::string("PK\x06\x06", 4) + std::string(10, '\0') + std::string("PK\x06\x07", 4) +
                               std::string(16, '\0');
std::string SlipName(const char* step, const char* tail) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += step;
  return name + tail;
}

const TCorpusCase kCases[] = {
    // Names from 7-Zip, with the UTF-8 flag or the Unicode Path field where they need it.
    {"clsty__zip-encoding-test__new7z_utf8.zip", "",
     {"src/HelloWorld.txt", "src/©®™★♦♣♥♠€£￥✓♫.txt", "src/こんにちは世界.txt", "src/你好世界.txt"}, "", "",
     "src/HelloWorld.txt", ""},
    // Legacy code-page names without any UTF-8 marking are code page 437, as the format says.
    {"clsty__zip-encoding-test__old7z_cp932.zip", "",
     {"HelloWorld.txt", "©®™★♦♣♥♠€£￥✓♫.txt", "é▒é±é╔é┐é═ÉóèE.txt", "你好世界.txt"}, "", "", "", ""},
    {"clsty__zip-encoding-test__old7z_cp936.zip", "",
     {"HelloWorld.txt", "©®™★♦♣♥♠€£￥✓♫.txt", "ñ│ñ≤ñ╦ñ┴ñ╧╩└╜τ.txt", "─π║├╩└╜τ.txt"}, "", "", "", ""},
    {"clsty__zip-encoding-test__old7z_iso8859-1.zip", "",
     {"HelloWorld.txt", "©®™★♦♣♥♠€£￥✓♫.txt", "こんにちは世界.txt", "你好世界.txt"}, "", "", "", ""},
    // The last end record's comment runs past the end: damage, not a hunt for an earlier one.
    {"golang__go__comment-truncated.zip", "is damaged: its comment is cut off", {}, "", "", "", ""},
    {"golang__go__crc32-not-streamed.zip", "", {"foo.txt", "bar.txt"}, "", "", "foo.txt", "foo\n"},
    {"golang__go__dd.zip", "", {"filename"}, "", "", "filename", "This is a test textfile.\n"},
    // "a/b" is a file and then a folder: the second cannot be made.
    {"golang__go__dupdir.zip", "", {"a/", "a/b", "a/b/", "a/b/c"}, "", "Cannot create folder", "", ""},
    {"golang__go__go-with-datadesc-sig.zip", "", {"foo.txt", "bar.txt"}, "", "", "bar.txt", "bar\n"},
    {"golang__go__readme.zip", "", {"README"}, "", "", "", ""},
    {"golang__go__subdir.zip", "", {"a/", "a/b/", "a/b/c"}, "", "", "", ""},
    // A Unix link entry becomes an ordinary file holding the link's target text.
    {"golang__go__symlink.zip", "", {"symlink"}, "", "", "symlink", "../target"},
    {"golang__go__test-badbase.zip", "", {"test.txt", "gophercolor16x16.png"}, "", "", "test.txt", kGoTestText},
    {"golang__go__test-baddirsz.zip", "", {"test.txt", "gophercolor16x16.png"}, "", "", "test.txt", kGoTestText},
    {"golang__go__test-prefix.zip", "", {"test.txt", "gophercolor16x16.png"}, "", "", "test.txt", kGoTestText},
    {"golang__go__test-trailing-junk.zip", "", {"test.txt", "gophercolor16x16.png"}, "", "", "test.txt", kGoTestText},
    {"golang__go__test.zip", "", {"test.txt", "gophercolor16x16.png"}, "", "", "test.txt", kGoTestText},
    {"golang__go__time-22738.zip", "", {"file"}, "", "", "", ""},
    {"golang__go__time-7zip.zip", "", {"test.txt"}, "", "", "", ""},
    {"golang__go__time-infozip.zip", "", {"test.txt"}, "", "", "", ""},
    {"golang__go__unix.zip", "", {"hello", "dir/bar", "dir/empty/", "readonly"}, "", "", "dir/bar", "foo \r\n"},
    {"golang__go__utf8-7zip.zip", "", {"世界"}, "", "", "", ""},
    // No UTF-8 flag, but a Unicode Path field that matches the header name.
    {"golang__go__utf8-infozip.zip", "", {"世界"}, "", "", "", ""},
    // UTF-8 bytes with no marking at all: code page 437.
    {"golang__go__utf8-osx.zip", "", {"Σ╕ûτòî"}, "", "", "", ""},
    {"golang__go__winxp.zip", "", {"hello", "dir/bar", "dir/empty/", "readonly"}, "", "", "hello", "world \r\n"},
    {"golang__go__zip64-2.zip", "", {"README"}, "", "", "", ""},
    {"golang__go__zip64.zip", "", {"README"}, "", "", "", ""},
    {"snyk__zip-slip-vulnerability__zip-slip-win.zip", "", {"good.txt", SlipName("..\\", "Temp\\evil.txt")},
     Refused(SlipName("..\\", "Temp\\evil.txt"), "has a path segment that is not allowed."), "", "", ""},
    {"snyk__zip-slip-vulnerability__zip-slip.zip", "", {"good.txt", SlipName("../", "tmp/evil.txt")},
     Refused(SlipName("../", "tmp/evil.txt"), "has a path segment that is not allowed."), "", "", ""},
    {"thejoshwolfe__yauzl__failure-absolute_path_C_xt.zip", "", {"C:/xt", "b.txt"},
     Refused("C:/xt", "has a character that is not allowed in a path."), "", "", ""},
    {"thejoshwolfe__yauzl__failure-absolute_path_atxt.zip", "", {"/atxt", "b.txt"},
     Refused("/atxt", "is an absolute path."), "", "", ""},
    // The central name has a backslash, the local header "a.txt": refused as a mismatch.
    {"thejoshwolfe__yauzl__failure-invalid_characters_in_fileName_a_txt.zip", "", {"a\\txt", "b.txt"}, "",
     "Zip entry \"a\\txt\" is damaged: its local header does not match the central directory.", "", ""},
    {"thejoshwolfe__yauzl__failure-invalid_relative_path_xt.zip", "", {"../xt", "b.txt"},
     Refused("../xt", "has a path segment that is not allowed."), "", "", ""},
    {"thejoshwolfe__yauzl__failure-multi-disk_zip_files_are_not_supported_found_disk_number_1.zip",
     "spans several disks, which is not supported.", {}, "", "", "", ""},
    {"thejoshwolfe__yauzl__failure-strong_encryption_is_not_supported.zip", "", {"a.txt"}, "",
     "Zip entry \"a.txt\" is encrypted, which is not supported.", "", ""},
    {"thejoshwolfe__yauzl__failure-unsupported_compression_method_1.zip", "", {"a.txt", "b.txt"}, "",
     "Zip entry \"b.txt\" uses compression method 1, which is not supported.", "", ""},
    {"thejoshwolfe__yauzl__success-directories.zip", "", {"a/", "a/a.txt", "b/"}, "", "", "", ""},
    {"thejoshwolfe__yauzl__success-empty.zip", "", {}, "", "", "", ""},
    // Hostile header bytes (NUL, TAB, LF...) give way to the matching Unicode Path field.
    {"thejoshwolfe__yauzl__success-unicode-path-extra-field.zip", "", {"七个房间.txt"}, "", "", "七个房间.txt", ""},
    {"thejoshwolfe__yauzl__success-windows-compressed-folder.zip", "", {"a.txt", "b.txt"}, "", "", "", ""},
    {"zip-rs__zip2__aes_archive.zip", "",
     {"secret_data_128", "secret_data_192", "secret_data_256", "secret_data_256_uncompressed"}, "",
     "Zip entry \"secret_data_128\" is encrypted, which is not supported.", "", ""},
    {"zip-rs__zip2__comment_garbage.zip", "", {}, "", "", "", ""},
    {"zip-rs__zip2__data_descriptor.zip", "", {"hello.txt"}, "", "", "hello.txt", "Hello World\n"},
    {"zip-rs__zip2__files_and_dirs.zip", "", {"file0.txt", "dir1/", "dir2/"}, "", "", "", ""},
    // The flag says encrypted; the data happens to be plain. The flag is believed.
    {"zip-rs__zip2__ignore_encryption_flag.zip", "", {"plaintext.txt"}, "",
     "Zip entry \"plaintext.txt\" is encrypted, which is not supported.", "", ""},
    {"zip-rs__zip2__invalid_cde_number_of_files_allocation_greater_offset.zip",
     "is damaged: its end record gives two different entry counts", {}, "", "", "", ""},
    {"zip-rs__zip2__invalid_offset.zip", "is damaged: its central directory is not where its end record says", {},
     "", "", "", ""},
    {"zip-rs__zip2__invalid_offset2.zip", "spans several disks, which is not supported.", {}, "", "", "", ""},
    {"zip-rs__zip2__linux-7z.zip", "", {"你好.txt"}, "", "", "", ""},
    {"zip-rs__zip2__mimetype.zip", "", {"mimetype"}, "", "", "mimetype", "application/vnd.oasis.opendocument.text"},
    {"zip-rs__zip2__misaligned_comment.zip", "", {}, "", "", "", ""},
    {"zip-rs__zip2__ntfs.zip", "", {"mimetype", "test.txt"}, "", "", "", ""},
    {"zip-rs__zip2__symlink.zip", "", {"bar"}, "", "", "bar", "foo"},
    {"zip-rs__zip2__windows-7zip.zip", "", {"你好.txt"}, "", "", "", ""},
    {"zip-rs__zip2__xz.zip", "", {"hello.txt"}, "", "Zip entry \"hello.txt\" uses compression method 95", "", ""},
    // ZIP64 end record at a prefix-shifted place.
    {"zip-rs__zip2__zip64_demo.zip", "", {"-"}, "", "", "-", "Hello, world!\n"},
    // End-record signatures inside the name do not mislead the reader; the name's NULs are refused.
    {"zip-rs__zip2__zip64_magic_in_filename_1.zip", "", {kMagicName},
     Refused(kMagicName, "has a character that is not allowed in a path."), "", "", ""},
    {"golang__go__readme.notzip", "is not a zip file.", {}, "", "", "", ""},
};

void ExpectNoLinks(const std::string& folder) {
  for (const TDirEntry& entry : ListDirectory(folder)) {
    EXPECT_FALSE(entry.IsLink) << JoinPath(folder, entry.Name);
    if (entry.IsDir) ExpectNoLinks(JoinPath(folder, entry.Name));
  }
}

TEST(ZipCorpus, EachRealZipGivesWhatTheTableSays) {
  RELAY_SKIP_WITHOUT_CORPUS();
  for (const TCorpusCase& c : kCases) {
    SCOPED_TRACE(c.File);
    std::string zipPath = JoinPath(JoinPath(test::CorpusDir(), "zip"), c.File);
    ASSERT_TRUE(FileExists(zipPath));
    TStringList names;
    try {
      ZipEntryNames(zipPath, names);
      EXPECT_EQ(c.ListError, "");
    } catch (const ERelayError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.ListError));
      EXPECT_NE(c.ListError, "");
      continue;
    }
    EXPECT_EQ(names, c.Names);
    std::string message;
    EXPECT_EQ(CheckZipEntries(names, message), c.CheckMessage.empty());
    EXPECT_EQ(message, c.CheckMessage);
    if (!message.empty()) continue;
    test::TempDir dir;
    std::string target = dir.File("src");
    try {
      ZipExtractAll(zipPath, target);
      EXPECT_EQ(c.ExtractError, "");
    } catch (const ERelayError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.ExtractError));
      EXPECT_NE(c.ExtractError, "");
    }
    EXPECT_EQ(ListDirectory(dir.Path()).size(), DirectoryExists(target) ? 1u : 0u);
    ExpectNoLinks(dir.Path());
    if (!c.SampleFile.empty()) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target, ToNativeSeparators(c.SampleFile))), c.SampleContent);
    }
  }
}

}  // namespace
}  // namespace relay
