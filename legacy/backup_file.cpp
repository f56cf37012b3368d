/*
 * Chooses the backup file name: the field's own text when there is any, otherwise the default name
 * after a message saying so.
 */
#include "legacy/backup_file.h"

namespace qfw {
namespace {

constexpr std::string_view kDefaultBackupMessage = "Default backup firmware as OldFalsh.bak!";
constexpr std::string_view kMessageCaption = "Message";

}  // namespace

std::string BackupFileName(const Context& context, const std::string& fieldText) {
  if (!fieldText.empty()) return fieldText;
  context.host.messages.Show(kDefaultBackupMessage, kMessageCaption, MessageIcon::None);
  return std::string(kDefaultBackupName);
}

}  // namespace qfw
