// The zip reader: end records, central directory, local headers, and checked, streamed content.
#include "zip/zip_reader.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text.h"
#include "os/files.h"
#include "zip/deflate.h"
#include "zip/zip_format.h"
#include "zip/zip_names.h"
#include "zip/zlib_streams.h"

namespace relay::zip {

namespace {

// Opens a zip from its end backwards, then hands out entry content in chunks while checking it.
// The constructor finds the end record, locates the central directory, turns it into entries and
// gives each one the region of the file it may use; each step needs the results of the one before.
// ReadEntry later relies on those regions: DataStart checks the local header against them, and
// CopyStored or InflateDeflated feeds the sink. Reads share one file position and one pair of
// buffers, so a reader serves one read at a time; OpenAgain gives a second, independent one.
constexpr size_t kChunkSize = 64 * 1024;

bool HasSignature(std::string_view bytes, size_t at, uint32_t signature) {
  return at + 4 <= bytes.size() && Get32(bytes, at) == signature;
}

// Finds the ZIP64 values that stand in for saturated ones, in the order the format gives.
bool ReadZip64Extra(std::string_view extra, uint64_t& uncompressed, uint64_t& compressed, uint64_t& offset,
                    uint32_t& disk, bool needUncompressed, bool needCompressed, bool needOffset, bool needDisk) {
  // With no saturated field the extra data is not looked at, so ordinary entries need no ZIP64
  // block.
  if (!needUncompressed && !needCompressed && !needOffset && !needDisk) return true;
  TExtraFields fields(extra);
  uint16_t id = 0;
  std::string_view data;
  while (fields.Next(id, data)) {
    if (id != kExtraZip64) continue;
    TByteReader reader(data);
    // The block holds only the values whose short fields are saturated, so an unneeded one must
    // not be read: when just the offset is saturated, the first eight bytes are the offset. Only
    // the first ZIP64 block counts, and one too short for the needed values fails.
    return (!needUncompressed || reader.U64(uncompressed)) && (!needCompressed || reader.U64(compressed)) &&
           (!needOffset || reader.U64(offset)) && (!needDisk || reader.U32(disk));
  }
  return false;
}

}  // namespace

// A trailing separator in the name decides first, then the Unix file type, then the DOS directory
// bit.
bool TZipEntry::IsFolder() const {
  if (!Name.empty() && (Name.back() == '/' || Name.back() == '\\')) return true;
  // The upper 16 bits hold the Unix mode: 0x41ED0000 gives 0x41ED, octal 040755, whose type bits
  // 040000 mean a folder.
  uint32_t unixType = (ExternalAttributes >> 16) & kUnixTypeMask;
  // A Unix type that is present settles the matter either way; the DOS bit counts only for other
  // hosts or when the type bits are zero.
  if ((MadeBy >> 8) == kHostUnix && unixType != 0) return unixType == kUnixDirectory;
  return (ExternalAttributes & kDosDirectoryAttr) != 0;
}

void RaiseEntryError(const TZipEntry& entry, const std::string& what) {
  // An exception's text ends at its first zero byte, so control bytes of the name are shown as
  // "?" for the sentence to arrive whole.
  std::string shown = entry.Name;
  // The cast matters where char is signed: bytes of a UTF-8 name from 0x80 up would be negative,
  // count as below 32 and be shown as "?".
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  throw ERelayError("Zip entry \"" + shown + "\" " + what);
}

struct TZipReader::TEnd {
  // Stays at the classic record even for ZIP64, because the locator is found by stepping back from
  // here.
  int64_t RecordPosition = 0;  // the classic end record
  // The central directory has to end at or before this position, which bounds every read of it.
  int64_t Position = 0;        // the record the values came from (ZIP64 end or classic)
  uint32_t Disk = 0;
  uint32_t CentralDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t Entries = 0;
  uint64_t CentralSize = 0;
  // As stored in the file, so it does not count a prefix; LocateCentralDirectory turns it into a
  // file position.
  uint64_t CentralOffset = 0;
};

TZipReader::TZipReader(const std::string& zipPath) : FPath(zipPath), FIn(kChunkSize), FOut(kChunkSize) {
  Open();
  TEnd end = FindEnd();
  if (end.Disk != 0 || end.CentralDisk != 0)
    throw ERelayError(Format("The zip file \"%s\" spans several disks, which is not supported.", FPath.c_str()));
  if (end.EntriesOnDisk != end.Entries) Damaged("its end record gives two different entry counts");
  // Also sets FBase, which ReadCentralDirectory needs to turn stored offsets into file positions.
  int64_t centralStart = LocateCentralDirectory(end);
  ReadCentralDirectory(end, centralStart);
  CheckRegions(centralStart);
}

// The entries' offsets already count any prefix: nothing of the directory is needed here.
TZipReader::TZipReader(const TZipReader& source, TOpenAgain)
    : FPath(source.FPath), FIn(kChunkSize), FOut(kChunkSize) {
  Open();
  // Only the size is compared here. A change that keeps the size can still show up in ReadEntry,
  // through the local header, the size or the CRC.
  if (FSize != source.FSize) Damaged("it changed while it was read");
}

// The new reader has its own file handle, position and buffers but does not load the entries;
// ReadEntry on it takes entries that the first reader has parsed.
std::unique_ptr<TZipReader> TZipReader::OpenAgain() const {
  return std::unique_ptr<TZipReader>(new TZipReader(*this, TOpenAgain()));
}

void TZipReader::Open() {
  FFile = OpenFile(FPath, "rb");
  if (!FFile) throw ERelayError(Format("Cannot open file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
  // The C library accepts a buffer only before any other operation on the stream, so this stays
  // ahead of the seek that finds the size.
  std::setvbuf(FFile.get(), nullptr, _IOFBF, kChunkSize);
  FSize = SeekFileEnd(FFile.get());
  if (FSize < 0) throw ERelayError(Format("Cannot read file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
}

// Always throws, so callers use the checked values right after it and LocateCentralDirectory can
// end with it.
void TZipReader::Damaged(const std::string& detail) const {
  throw ERelayError(Format("The zip file \"%s\" is damaged: %s.", FPath.c_str(), detail.c_str()));
}

std::string TZipReader::ReadAt(int64_t offset, size_t size) {
  // The offset is tested first so that the difference cannot be negative when it is cast to
  // unsigned. With a 100-byte file, 20 bytes at offset 90 fail because only 10 are left.
  if (offset < 0 || offset > FSize || static_cast<uint64_t>(FSize - offset) < size) Damaged("it is cut off");
  std::string bytes(size, '\0');
  if (!SeekFile(FFile.get(), offset) || std::fread(bytes.data(), 1, size, FFile.get()) != size)
    throw ERelayError(Format("Cannot read file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
  return bytes;
}

// Reads on from where the last read ended: the directory is read front to back without
// seeking, which some C runtimes pay for with a fresh read each time.
std::string TZipReader::ReadNext(size_t size) {
  std::string bytes(size, '\0');
  // Depends on the file position, so no ReadAt may come between two calls while the directory is
  // being read.
  if (std::fread(bytes.data(), 1, size, FFile.get()) != size) Damaged("it is cut off");
  return bytes;
}

// The last end-record signature decides: one whose record or comment runs past the end of
// the file is damage, never a reason to look for an earlier (possibly planted) one.
TZipReader::TEnd TZipReader::FindEnd() {
  // 22 bytes of record plus 65535 of comment make 65557, so even a record with the longest comment
  // lies wholly inside the tail.
  int64_t tailSize = std::min<int64_t>(FSize, kMaxEndSearch);
  int64_t tailStart = FSize - tailSize;
  std::string tail = ReadAt(tailStart, static_cast<size_t>(tailSize));
  // The search runs backwards from the last place where four bytes fit. Position 0 steps to npos,
  // since the unsigned index would otherwise wrap, and a tail under four bytes is not searched at
  // all.
  size_t at = tail.size() < 4 ? std::string::npos : tail.size() - 4;
  while (at != std::string::npos && !HasSignature(tail, at, kEndSig)) at = at == 0 ? std::string::npos : at - 1;
  if (at == std::string::npos) throw ERelayError(Format("\"%s\" is not a zip file.", FPath.c_str()));

  TByteReader record(std::string_view(tail).substr(at + 4));
  uint16_t disk = 0, centralDisk = 0, entriesOnDisk = 0, entries = 0, commentSize = 0;
  uint32_t centralSize = 0, centralOffset = 0;
  if (!record.U16(disk) || !record.U16(centralDisk) || !record.U16(entriesOnDisk) || !record.U16(entries) ||
      !record.U32(centralSize) || !record.U32(centralOffset) || !record.U16(commentSize))
    Damaged("its end record is cut off");
  // Only a comment longer than what is left is damage; extra bytes after it are accepted.
  if (commentSize > record.Remaining()) Damaged("its comment is cut off");

  TEnd end;
  // The index counts from the tail's start. In a 100000-byte file without a comment the tail
  // starts at 34443 and the record is found at 65535 in it, which gives 99978, 22 bytes before the
  // end.
  end.RecordPosition = end.Position = tailStart + static_cast<int64_t>(at);
  end.Disk = disk, end.CentralDisk = centralDisk, end.EntriesOnDisk = entriesOnDisk, end.Entries = entries;
  end.CentralSize = centralSize, end.CentralOffset = centralOffset;
  // A saturated value without a locator in front of the record is taken as it stands, as a zip may
  // really hold 65535 entries.
  bool saturated = disk == kMax16 || centralDisk == kMax16 || entriesOnDisk == kMax16 || entries == kMax16 ||
                   centralSize == kMax32 || centralOffset == kMax32;
  // Only saturated values send the reader to the ZIP64 records: a locator-like pattern
  // inside an ordinary zip (in a name, say) must not change how it is read.
  if (saturated && end.RecordPosition >= static_cast<int64_t>(kZip64LocatorSize) &&
      HasSignature(ReadAt(end.RecordPosition - kZip64LocatorSize, 4), 0, kZip64LocatorSig))
    ReadZip64End(end);
  return end;
}

void TZipReader::ReadZip64End(TEnd& end) {
  int64_t locatorPosition = end.RecordPosition - static_cast<int64_t>(kZip64LocatorSize);
  std::string locatorBytes = ReadAt(locatorPosition, kZip64LocatorSize);
  TByteReader locator(locatorBytes);
  uint32_t signature = 0, endDisk = 0, totalDisks = 0;
  uint64_t endOffset = 0;
  // The results need no check: ReadAt returned exactly 20 bytes and the fields take 4 + 4 + 8 + 4.
  locator.U32(signature), locator.U32(endDisk), locator.U64(endOffset), locator.U32(totalDisks);
  if (endDisk != 0 || totalDisks > 1)
    throw ERelayError(Format("The zip file \"%s\" spans several disks, which is not supported.", FPath.c_str()));
  // A zip with a prefix keeps offsets that ignore it; the record then sits right before
  // the locator instead.
  int64_t position = -1;
  // Comparing as unsigned before the cast keeps a huge offset from turning negative, and the
  // 20-byte locator behind this limit leaves room for the four signature bytes.
  if (endOffset <= static_cast<uint64_t>(locatorPosition) &&
      HasSignature(ReadAt(static_cast<int64_t>(endOffset), 4), 0, kZip64EndSig))
    position = static_cast<int64_t>(endOffset);
  else if (locatorPosition >= static_cast<int64_t>(kZip64EndSize) &&
           HasSignature(ReadAt(locatorPosition - kZip64EndSize, 4), 0, kZip64EndSig))
    position = locatorPosition - static_cast<int64_t>(kZip64EndSize);
  if (position < 0) Damaged("its ZIP64 end record is missing");

  std::string recordBytes = ReadAt(position, kZip64EndSize);
  TByteReader record(recordBytes);
  uint64_t recordSize = 0;
  uint16_t madeBy = 0, needed = 0;
  // The fields add up to the 56 bytes read, so these reads cannot fail. Record size and versions
  // are read only to step over them.
  record.U32(signature), record.U64(recordSize), record.U16(madeBy), record.U16(needed);
  // All six values are replaced, including those that were not saturated in the classic record.
  record.U32(end.Disk), record.U32(end.CentralDisk), record.U64(end.EntriesOnDisk), record.U64(end.Entries);
  record.U64(end.CentralSize), record.U64(end.CentralOffset);
  // From here the directory is bounded by the ZIP64 record instead of the classic one.
  end.Position = position;
}

// Offsets count from the start of the zip proper. Usually that is the file's start; with
// a prefix, the directory's size and offset put it later. Some writers get the size wrong,
// so an offset that already finds a directory header wins.
int64_t TZipReader::LocateCentralDirectory(const TEnd& end) {
  FBase = 0;
  // An empty zip has no directory header to look for, so the end record itself serves as the
  // directory's start.
  if (end.Entries == 0) return end.Position;
  auto headerAt = [&](uint64_t offset) {
    return offset + 4 <= static_cast<uint64_t>(end.Position) &&
           HasSignature(ReadAt(static_cast<int64_t>(offset), 4), 0, kCentralHeaderSig);
  };
  if (headerAt(end.CentralOffset)) return static_cast<int64_t>(end.CentralOffset);
  uint64_t endPosition = static_cast<uint64_t>(end.Position);
  // Written with a subtraction because the sum of two 64-bit values from the file could overflow.
  if (end.CentralSize <= endPosition && end.CentralOffset <= endPosition - end.CentralSize) {
    uint64_t start = endPosition - end.CentralSize;
    if (start > end.CentralOffset && headerAt(start)) {
      // With a prefix of 1000 bytes, a stored offset of 5000, a directory of 200 bytes and the end
      // record at 6200, the directory starts at 6000 and the base is 1000.
      FBase = static_cast<int64_t>(start - end.CentralOffset);
      return static_cast<int64_t>(start);
    }
  }
  Damaged("its central directory is not where its end record says");
}

void TZipReader::ReadCentralDirectory(const TEnd& end, int64_t start) {
  int64_t position = start;
  // The one seek of the directory pass; from here ReadNext moves the file and "position" keeps the
  // matching count.
  if (!SeekFile(FFile.get(), start))
    throw ERelayError(Format("Cannot read file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
  // The count comes from the file and may be a lie; the bytes the directory stands on bound
  // it, so that a whole-tree zip's entries are not held at up to twice their size.
  const uint64_t directoryBytes = static_cast<uint64_t>(std::max<int64_t>(end.Position - position, 0));
  // A directory of 4600 bytes reserves room for at most 100 entries, whatever count the record
  // claims.
  FEntries.reserve(static_cast<size_t>(std::min<uint64_t>(end.Entries, directoryBytes / kCentralHeaderSize)));
  for (uint64_t index = 0; index < end.Entries; ++index) {
    if (end.Position - position < static_cast<int64_t>(kCentralHeaderSize))
      Damaged(Format("its central directory ends after %llu of %llu entries", static_cast<unsigned long long>(index),
                     static_cast<unsigned long long>(end.Entries)));
    std::string fixed = ReadNext(kCentralHeaderSize);
    TByteReader header(fixed);
    uint32_t signature = 0, crc = 0, compressed32 = 0, uncompressed32 = 0, external = 0, offset32 = 0;
    uint16_t needed = 0, time = 0, date = 0, nameSize = 0, extraSize = 0, commentSize = 0, disk16 = 0, internal = 0;
    TZipEntry entry;
    header.U32(signature), header.U16(entry.MadeBy), header.U16(needed), header.U16(entry.Flags);
    header.U16(entry.Method), header.U16(time), header.U16(date), header.U32(crc), header.U32(compressed32);
    header.U32(uncompressed32), header.U16(nameSize), header.U16(extraSize), header.U16(commentSize);
    header.U16(disk16), header.U16(internal), header.U32(external), header.U32(offset32);
    if (signature != kCentralHeaderSig)
      Damaged(Format("entry %llu of its central directory is damaged", static_cast<unsigned long long>(index + 1)));
    size_t variableSize = size_t{nameSize} + extraSize + commentSize;
    if (end.Position - position - static_cast<int64_t>(kCentralHeaderSize) < static_cast<int64_t>(variableSize))
      Damaged(Format("entry %llu of its central directory is cut off", static_cast<unsigned long long>(index + 1)));
    std::string variable = ReadNext(variableSize);
    position += static_cast<int64_t>(kCentralHeaderSize + variableSize);

    // Both views point into "variable", which lives for this round only, so anything kept in the
    // entry must be copied.
    std::string_view rawName = std::string_view(variable).substr(0, nameSize);
    std::string_view extra = std::string_view(variable).substr(nameSize, extraSize);
    entry.Crc32 = crc;
    entry.ExternalAttributes = external;
    entry.CompressedSize = compressed32;
    entry.UncompressedSize = uncompressed32;
    uint64_t offset = offset32;
    uint32_t disk = disk16;
    // The sizes, offset and disk already hold their short values; only the saturated ones are
    // overwritten.
    if (!ReadZip64Extra(extra, entry.UncompressedSize, entry.CompressedSize, offset, disk, uncompressed32 == kMax32,
                        compressed32 == kMax32, offset32 == kMax32, disk16 == kMax16))
      Damaged(Format("entry %llu lacks its ZIP64 sizes", static_cast<unsigned long long>(index + 1)));
    if (disk != 0)
      throw ERelayError(Format("The zip file \"%s\" spans several disks, which is not supported.", FPath.c_str()));
    if (!DecodeEntryName(rawName, entry.Flags, extra, entry.Name))
      Damaged(Format("the name of entry %llu is marked as UTF-8 but is not valid UTF-8",
                     static_cast<unsigned long long>(index + 1)));
    // Most names are stored as they read; only the others keep their bytes twice.
    if (entry.Name != rawName) entry.RawName.assign(rawName);
    // Both sides count from the start of the zip proper. Passing this test also means that adding
    // the base below cannot overflow, and that the offset lies before the directory, as
    // CheckRegions needs.
    if (offset >= static_cast<uint64_t>(start - FBase))
      RaiseEntryError(entry, "is damaged: its data lies outside the zip.");
    // An absolute file position from here on, which is why a reader made by OpenAgain can use the
    // entry without knowing the base.
    entry.LocalHeaderOffset = offset + static_cast<uint64_t>(FBase);
    FEntries.push_back(std::move(entry));
  }
}

// Each entry owns the bytes from its local header up to the next entry's; two entries
// claiming the same bytes (a classic way to multiply a small zip) are refused.
void TZipReader::CheckRegions(int64_t centralStart) {
  // Sorting pointers leaves the entries in directory order. They stay valid because FEntries does
  // not grow here.
  std::vector<TZipEntry*> byOffset;
  byOffset.reserve(FEntries.size());
  for (TZipEntry& entry : FEntries) byOffset.push_back(&entry);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const TZipEntry* a, const TZipEntry* b) { return a->LocalHeaderOffset < b->LocalHeaderOffset; });
  for (size_t i = 0; i < byOffset.size(); ++i) {
    TZipEntry& entry = *byOffset[i];
    bool last = i + 1 == byOffset.size();
    entry.RegionEnd = last ? static_cast<uint64_t>(centralStart) : byOffset[i + 1]->LocalHeaderOffset;
    // Cannot wrap: the entries are sorted, and the last one starts before the directory. Two
    // entries with the same offset leave the first of them no room, so they are refused in
    // whichever order they sort.
    uint64_t room = entry.RegionEnd - entry.LocalHeaderOffset;
    // The first test protects the subtraction. With headers at 0 and 100, the first entry may have
    // at most 70 compressed bytes; its name and extra data are counted later, in DataStart.
    if (room < kLocalHeaderSize || entry.CompressedSize > room - kLocalHeaderSize)
      RaiseEntryError(entry, "is damaged: its data overlaps another entry or the central directory.");
  }
}

// Runs when an entry is read, not when the zip is opened, so a zip with an encrypted entry can
// still be listed.
void TZipReader::CheckSupported(const TZipEntry& entry) {
  if ((entry.Flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0)
    RaiseEntryError(entry, "is encrypted, which is not supported.");
  if (entry.Method != kMethodStored && entry.Method != kMethodDeflate)
    RaiseEntryError(entry, Format("uses compression method %u, which is not supported.", unsigned{entry.Method}));
}

int64_t TZipReader::DataStart(const TZipEntry& entry) {
  int64_t at = static_cast<int64_t>(entry.LocalHeaderOffset);
  std::string headerBytes = ReadAt(at, kLocalHeaderSize);
  TByteReader header(headerBytes);
  uint32_t signature = 0, crc = 0, compressed = 0, uncompressed = 0;
  uint16_t needed = 0, flags = 0, method = 0, time = 0, date = 0, nameSize = 0, extraSize = 0;
  header.U32(signature), header.U16(needed), header.U16(flags), header.U16(method), header.U16(time);
  header.U16(date), header.U32(crc), header.U32(compressed), header.U32(uncompressed), header.U16(nameSize);
  header.U16(extraSize);
  if (signature != kLocalHeaderSig) RaiseEntryError(entry, "is damaged: its local header is missing.");
  // The comparison needs the name's bytes as stored, since the decoded name may differ from them.
  const std::string& storedName = entry.StoredName();
  // The lengths are compared before the name is read. The local CRC and sizes are left out because
  // a writer that uses a data descriptor may store zeros there.
  if (method != entry.Method || nameSize != storedName.size() ||
      ReadAt(at + static_cast<int64_t>(kLocalHeaderSize), nameSize) != storedName)
    RaiseEntryError(entry, "is damaged: its local header does not match the central directory.");
  // Uses the local header's own extra size, which may differ from the directory's. A header at 100
  // with a 5-byte name and no extra data puts the content at 135.
  uint64_t dataStart = entry.LocalHeaderOffset + kLocalHeaderSize + nameSize + extraSize;
  if (dataStart > entry.RegionEnd || entry.CompressedSize > entry.RegionEnd - dataStart)
    RaiseEntryError(entry, "is damaged: its data overlaps another entry or the central directory.");
  return static_cast<int64_t>(dataStart);
}

// The sink receives chunks before the final size and CRC are known, so when this throws, the
// caller must discard whatever it has taken.
void TZipReader::ReadEntry(const TZipEntry& entry, const TChunkSink& sink) {
  CheckSupported(entry);
  // DataStart leaves the file wherever its last read ended, so the seek to the content is needed
  // even though the header was just read.
  if (!SeekFile(FFile.get(), DataStart(entry)))
    throw ERelayError(Format("Cannot read file \"%s\". %s", FPath.c_str(), LastFileErrorText().c_str()));
  uint32_t crc = 0;
  uint64_t size = 0;
  if (entry.Method == kMethodStored)
    CopyStored(entry, crc, size, sink);
  else
    InflateDeflated(entry, crc, size, sink);
  if (size != entry.UncompressedSize) RaiseEntryError(entry, "is damaged: its size differs from the directory's.");
  if (crc != entry.Crc32) RaiseEntryError(entry, "is damaged: its CRC-32 does not match.");
}

void TZipReader::CopyStored(const TZipEntry& entry, uint32_t& crc, uint64_t& size, const TChunkSink& sink) {
  // Stored data is not compressed, so two different sizes contradict each other and nothing
  // reaches the sink.
  if (entry.CompressedSize != entry.UncompressedSize)
    RaiseEntryError(entry, "is damaged: its size differs from the directory's.");
  uint64_t remaining = entry.CompressedSize;
  while (remaining > 0) {
    // An entry of 150000 bytes is read as 65536, 65536 and 18928; an empty one skips the loop and
    // keeps a CRC of 0.
    size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, FIn.size()));
    if (std::fread(FIn.data(), 1, want, FFile.get()) != want)
      RaiseEntryError(entry, "is damaged: its data is cut off.");
    crc = FastCrc32(crc, std::string_view(reinterpret_cast<const char*>(FIn.data()), want));
    sink(reinterpret_cast<const char*>(FIn.data()), want);
    size += want;
    remaining -= want;
  }
}

void TZipReader::InflateDeflated(const TZipEntry& entry, uint32_t& crc, uint64_t& size, const TChunkSink& sink) {
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  uint64_t remaining = entry.CompressedSize;
  for (;;) {
    // Refilled only once zlib has used up the input, because next_in points into FIn and an
    // earlier read would overwrite unread bytes.
    if (stream.avail_in == 0 && remaining > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, FIn.size()));
      if (std::fread(FIn.data(), 1, want, FFile.get()) != want)
        RaiseEntryError(entry, "is damaged: its data is cut off.");
      stream.next_in = FIn.data();
      stream.avail_in = static_cast<uInt>(want);
      remaining -= want;
    }
    // The whole output buffer is free again each round, as the sink was given everything from the
    // last one.
    stream.next_out = FOut.data();
    stream.avail_out = static_cast<uInt>(FOut.size());
    int result = inflate(&stream, Z_NO_FLUSH);
    size_t produced = FOut.size() - stream.avail_out;
    if (produced > 0) {
      // Stop at the declared size: a small entry must not unpack into an endless one.
      if (produced > entry.UncompressedSize - size)
        RaiseEntryError(entry, "is damaged: its size differs from the directory's.");
      crc = FastCrc32(crc, std::string_view(reinterpret_cast<const char*>(FOut.data()), produced));
      sink(reinterpret_cast<const char*>(FOut.data()), produced);
      size += produced;
    }
    // Ends at the stream's own end mark, even if compressed bytes are left over; output shorter
    // than declared is caught by ReadEntry.
    if (result == Z_STREAM_END) return;
    bool starved = stream.avail_in == 0 && remaining == 0;
    if (result == Z_BUF_ERROR && starved) RaiseEntryError(entry, "is damaged: its compressed data is cut off.");
    // Z_BUF_ERROR only means that no progress was possible this round, so it is not an error while
    // input remains.
    if (result != Z_OK && result != Z_BUF_ERROR) RaiseEntryError(entry, "is damaged: its compressed data is invalid.");
    // Input used up is no failure as long as output still comes, since zlib may hold more than one
    // buffer's worth; a round that yields nothing shows the end mark is missing.
    if (starved && produced == 0) RaiseEntryError(entry, "is damaged: its compressed data is cut off.");
  }
}

}  // namespace relay::zip
