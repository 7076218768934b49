// Reads an encrypted configuration file from disk and checks its content. Failures are logged under the caller's name.
#pragma once

#include "foundation/status.h"
#include "foundation/whole_file.h"

#include <optional>

namespace orvane {

struct DecryptedFile {
    ByteBuffer plaintext; // whole cipher blocks
    uint32_t length = 0;  // as the container records it: with the checksum, without the filling of the last block
};

Status ReadEncryptedFile(const wchar_t* logName, const wchar_t* path, DecryptedFile& file);

// The checksum in the last eight bytes, when it is right for those before it and there are at least so many of them.
std::optional<uint64_t> VerifyChecksum(const wchar_t* logName, const DecryptedFile& file, size_t minimumContent = 0);

} // namespace orvane
