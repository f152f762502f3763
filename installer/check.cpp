// The installer's checks of its own file: a damaged file is never
// installed and never read past its buffers (contract.h says when a file
// is damaged).
#include "installer/installer.h"

#include "base/bytes.h"
#include "installer/contract.h"
#include "installer/settings.h"

bool SettingsAreSound()
{
    return ReadLe32(SettingsBlock.length) == static_cast<std::uint32_t>(SETTINGS_SIZE) &&
           SettingsRecordIsSound(SettingsBlock.payload.bytes);
}
