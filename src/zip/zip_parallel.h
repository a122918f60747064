// Deflating a zip's entries on several threads while one thread writes them in order.
#pragma once

#include "base/text.h"
#include "zip/zip_archive.h"
#include "zip/zip_writer.h"

namespace relay::zip {

// Adds files[i] as entryNames[i] in list order. Every file is cut into pieces of at most
// 512 KiB, which helper threads read and compress independently (a large file keeps every
// helper busy too); the caller's thread writes the pieces in order. Helpers run a bounded
// distance ahead of the writer, so memory stays a few MiB whatever the files' sizes. The
// first failure, in list order, is raised after every helper has stopped.
void AddFilesInParallel(TZipWriter& writer, const TStringList& files, const TStringList& entryNames,
                        const TZipCreateOptions& options);

}  // namespace relay::zip
