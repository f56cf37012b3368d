// qfw-archive-payload ARCHIVE OUTPUT: the build's step for a firmware
// archive given as a supplied image (QFW_FAMILY13_IMAGE, QFW_FAMILY10_IMAGE).
// It checks the archive as --image does (checksums; signatures against the
// build machine's trust store, or QFWUPDATE_PKI_DIR) and writes its payload
// to OUTPUT, which the image embedder then checks as an image.

#include <iostream>
#include <string>

#include "app/archive_refusal.h"
#include "app/cabinet_reader.h"
#include "app/firmware_archive.h"
#include "app/process_environment.h"
#include "flash/image_file.h"
#include "platform/new_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qfw-archive-payload ARCHIVE OUTPUT\n";
    return 2;
  }
  const std::string archive = argv[1];
  try {
    const std::vector<std::uint8_t> bytes = qfw::ReadImageFile(archive);
    if (!qfw::LooksLikeCabinet(bytes)) throw qfw::ArchiveRefusal(archive + " is not a cabinet archive");
    const auto pki = qfw::ReadProcessEnvironment().pkiFolder;
    const qfw::ArchiveTrust trust{.folders = pki ? std::vector<std::string>{*pki} : qfw::SystemTrustFolders()};
    const qfw::FirmwareArchive read = qfw::ReadFirmwareArchive(bytes, archive, trust);
    const qfw::FirmwareMetainfo& info = read.release.metainfo;
    std::cout << archive << ": release " << info.version << " of " << info.componentId << ", "
              << qfw::SignerText(read.release) << "\n";
    if (!read.release.signer) std::cerr << qfw::UnsignedWarning(archive) << "\n";
    // The build's own output: an earlier payload there is replaced, never
    // a link or anything else planted at the name.
    qfw::WriteNewFile(argv[2], read.payload, qfw::AtTheName::ReplaceFile);
  } catch (const std::exception& error) {
    std::cerr << "qfw-archive-payload: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
