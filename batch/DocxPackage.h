#pragma once

// What the Word document reader/writer and the in-place writer share: the
// package's names, libzip handles and the read-back of an archive built in
// memory.

#include <QByteArray>
#include <QLatin1String>

#include <zip.h>

#include <memory>
#include <optional>

namespace norvex::batch::docx {

inline constexpr char kMainPart[] = "word/document.xml";

// Transitional and strict WordprocessingML; markup compatibility.
inline const QLatin1String kWordNs("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QLatin1String kWordStrictNs("http://purl.oclc.org/ooxml/wordprocessingml/main");
inline const QLatin1String kCompatNs("http://schemas.openxmlformats.org/markup-compatibility/2006");

struct ArchiveDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

struct SourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// The whole of a buffer source an archive was written into (after
// zip_close); nullopt when libzip cannot give it back.
inline std::optional<QByteArray> writtenBytes(zip_source_t *buffer)
{
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) != 0)
        return std::nullopt;
    QByteArray bytes(static_cast<int>(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    if (got != static_cast<zip_int64_t>(stat.size))
        return std::nullopt;
    return bytes;
}

} // namespace norvex::batch::docx
