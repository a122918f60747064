// Deflating a zip's entries on several threads while one thread writes them in order.
#pragma once

#include "base/text.h"
#include "zip/zip_archive.h"
#include "zip/zip_writer.h"

namespace relay::zip {

// Adds files[i] as entryNames[i] in list order, as AddFile would. Helper threads compress
// small files ahead into memory (a bounded window); large files are streamed by the caller's
// thread. The first failure, in list order, is raised after every helper has stopped.
void AddFilesInParallel(TZipWriter& writer, const TStringList& files, const TStringList& entryNames,
                        const TZipCreateOptions& options);

}  // namespace relay::zip
