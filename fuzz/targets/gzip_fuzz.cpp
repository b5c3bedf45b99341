// The listing of an earlier build's gzip-compressed archive on any bytes (what inspect shows),
// and the builder's own gzip of a stored ZIP listed back.
#include "archives/archive_files.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvel::Bytes input = fuzz::Input(data, size);
    fuzz::Tolerating([&] {
        quorvel::ArchiveListing listing = quorvel::ListGzipArchive(input, "input");
        FUZZ_CHECK(listing.manifest.size() <= (size_t(1) << 20));
    });
    quorvel::ZipEntry entry{"META-INF/MANIFEST.MF", input};
    quorvel::Bytes gz = quorvel::Gzip(quorvel::WriteStoredZip({&entry}, true));
    fuzz::MustNotFail([&] {
        quorvel::ArchiveListing listing = quorvel::ListGzipArchive(gz, "written");
        FUZZ_CHECK(listing.listed && listing.files == 1 && listing.fileBytes == size);
    });
    return 0;
}
