#pragma once
// Firmware archives made in a test with the tools vendors use: gcab packs
// the cabinet, jcat-tool signs its files with a certificate certtool makes
// on the spot. The payload is whatever image the test gives (a stand-in).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/sha256.h"

namespace qfw::test {

struct ArchiveSpec {
  std::vector<std::uint8_t> payload;
  std::vector<std::string> provides;  // GUIDs
  std::string version = "67.01";
  bool checksum = true;                // the metainfo names the payload's sha256
  std::string signer = "vendor";       // the signer folder; empty: no catalog
  std::string key;                     // the folder whose key signs with the signer's certificate; empty: its own
  bool gpg = false;                    // the signer signs with its OpenPGP key instead of its certificate
  // Runs on the archive's folder after signing, before packing.
  std::function<void(const std::filesystem::path&)> tamper;
};

class ArchiveBuilder {
 public:
  // Makes two signers under folder: "vendor", whose certificate is in the
  // trust store folder / "pki", and "stranger", whose is not.
  explicit ArchiveBuilder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "pki");
    MakeSigner("vendor", "Example Vendor");
    MakeSigner("stranger", "Someone Else");
    std::filesystem::copy_file(folder_ / "vendor" / "cert.pem", folder_ / "pki" / "vendor.pem");
    Run("gpg --homedir " + (folder_ / "vendor" / "gnupg").string() + " --armor --export > " +
        (folder_ / "pki" / "GPG-KEY-vendor").string());
  }

  ~ArchiveBuilder() {
    // The keyrings' agents end with them; whether one ran does not matter.
    for (const char* signer : {"vendor", "stranger"}) {
      const std::string kill = "gpgconf --homedir " + (folder_ / signer / "gnupg").string() + " --kill all";
      [[maybe_unused]] const int status = std::system((kill + " >/dev/null 2>&1").c_str());
    }
  }
  ArchiveBuilder(const ArchiveBuilder&) = delete;
  ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

  std::filesystem::path TrustStore() const { return folder_ / "pki"; }

  std::filesystem::path Build(const std::string& name, const ArchiveSpec& spec) {
    const std::filesystem::path dir = folder_ / ("content-" + name);
    std::filesystem::create_directories(dir);
    Write(dir / "firmware.bin", std::string(spec.payload.begin(), spec.payload.end()));
    Write(dir / "qrs642.metainfo.xml", Metainfo(spec));
    std::string files = "firmware.bin qrs642.metainfo.xml";
    if (!spec.signer.empty()) {
      const std::filesystem::path signer = folder_ / spec.signer;
      const std::filesystem::path key = folder_ / (spec.key.empty() ? spec.signer : spec.key) / "key.pem";
      for (const char* file : {"firmware.bin", "qrs642.metainfo.xml"}) {
        const std::string sign =
            spec.gpg ? "gpg --homedir " + (signer / "gnupg").string() + " --batch --yes --armor --detach-sign -o " +
                           file + ".asc " + file + " && jcat-tool import firmware.jcat " + file + " " + file +
                           ".asc --kind gpg"
                     : "jcat-tool sign firmware.jcat " + std::string(file) + " " + (signer / "cert.pem").string() +
                           " " + key.string();
        Run("cd " + dir.string() + " && " + sign + " && sha256sum " + file + " | cut -c1-64 | tr -d '\\n' > " +
            file + ".sha256 && jcat-tool import firmware.jcat " + file + " " + file + ".sha256 --kind sha256");
      }
      files += " firmware.jcat";
    }
    if (spec.tamper) spec.tamper(dir);
    const std::filesystem::path cab = folder_ / (name + ".cab");
    Run("cd " + dir.string() + " && gcab -c -n " + cab.string() + " " + files);
    return cab;
  }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  static void Run(const std::string& command) {
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  void MakeSigner(const std::string& dir, const std::string& name) {
    const std::filesystem::path at = folder_ / dir;
    std::filesystem::create_directories(at);
    Write(at / "template", "cn = \"" + name + "\"\norganization = \"" + name +
                               "\"\nserial = 1\nexpiration_days = 3650\nsigning_key\ncode_signing_key\n");
    Run("certtool --generate-privkey --key-type rsa --bits 2048 --outfile " + (at / "key.pem").string() +
        " && certtool --generate-self-signed --load-privkey " + (at / "key.pem").string() + " --template " +
        (at / "template").string() + " --outfile " + (at / "cert.pem").string());
    // The same signer's OpenPGP key, in a keyring of its own.
    const std::filesystem::path home = at / "gnupg";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    Run("gpg --homedir " + home.string() + " --batch --pinentry-mode loopback --passphrase '' --quick-gen-key '" + name +
        " <firmware@example.com>' ed25519 sign never");
  }

  static std::string Metainfo(const ArchiveSpec& spec) {
    std::string provides;
    for (const std::string& guid : spec.provides) {
      provides += "    <firmware type=\"flashed\">" + guid + "</firmware>\n";
    }
    const std::string checksum =
        spec.checksum ? "      <checksum filename=\"firmware.bin\" target=\"content\" type=\"sha256\">" +
                            Sha256Hex(spec.payload) + "</checksum>\n"
                      : std::string{};
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"firmware\">\n"
           "  <id>com.example.qrs642.firmware</id>\n  <name>QRS642 bridge</name>\n"
           "  <summary>Firmware for the QRS642 bridge</summary>\n  <provides>\n" +
           provides + "  </provides>\n  <releases>\n    <release version=\"" + spec.version +
           "\" urgency=\"medium\">\n" + checksum +
           "      <description>\n        <p>Fixes the sleep timer.</p>\n        <ul>\n"
           "          <li>Faster TRIM</li>\n          <li>Quieter fan</li>\n        </ul>\n"
           "      </description>\n    </release>\n  </releases>\n</component>\n";
  }

  std::filesystem::path folder_;
};

}  // namespace qfw::test
