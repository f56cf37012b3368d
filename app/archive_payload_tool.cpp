// qfw-archive-payload ARCHIVE OUTPUT: the build's step for a firmware
// archive given as a supplied image (QFW_FAMILY13_IMAGE, QFW_FAMILY10_IMAGE).
// It checks the archive as --image does (checksums; signatures against the
// build machine's trust store, or QFWUPDATE_PKI_DIR) and writes its payload
// to OUTPUT, which the image embedder then checks as an image.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/archive_refusal.h"
#include "app/cabinet_reader.h"
#include "app/firmware_archive.h"
#include "flash/image_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qfw-archive-payload ARCHIVE OUTPUT\n";
    return 2;
  }
  const std::string archive = argv[1];
  try {
    const std::vector<std::uint8_t> bytes = qfw::ReadImageFile(archive);
    if (!qfw::LooksLikeCabinet(bytes)) throw qfw::ArchiveRefusal(archive + " is not a cabinet archive");
    const char* pki = std::getenv("QFWUPDATE_PKI_DIR");
    const qfw::ArchiveTrust trust{
        .folders = pki != nullptr && *pki != '\0' ? std::vector<std::string>{pki} : qfw::SystemTrustFolders()};
    const qfw::FirmwareArchive read = qfw::ReadFirmwareArchive(bytes, archive, trust);
    const qfw::FirmwareMetainfo& info = read.release.metainfo;
    std::cout << archive << ": release " << info.version << " of " << info.componentId << ", "
              << qfw::SignerText(read.release) << "\n";
    if (!read.release.signer) std::cerr << qfw::UnsignedWarning(archive) << "\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(read.payload.data()), static_cast<std::streamsize>(read.payload.size()));
    if (!out.flush()) throw qfw::ArchiveRefusal(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "qfw-archive-payload: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
