// The container of the encrypted configuration files, and its decryption.
#pragma once

#include "foundation/status.h"

namespace orvane {

// The offset counts from the end of the header.
struct ContainerRegion {
    uint32_t length;
    uint32_t offset;
};

struct ContainerHeader {
    uint32_t reserved[2];
    uint32_t imageSize;
    ContainerRegion iv;
    ContainerRegion wrappedKey; // the AES content key, wrapped under the ConfigKey as RFC 3565 has it
    ContainerRegion data;       // AES-CBC; the length is the plaintext's, and the region fills its last block
};
ORVANE_ASSERT_SIZE(ContainerHeader, 36);
ORVANE_ASSERT_OFFSET(ContainerHeader, imageSize, 8);
ORVANE_ASSERT_OFFSET(ContainerHeader, iv, 12);
ORVANE_ASSERT_OFFSET(ContainerHeader, wrappedKey, 20);
ORVANE_ASSERT_OFFSET(ContainerHeader, data, 28);

// Binds the system's cryptography library, which then stays loaded. False when it lacks one of the functions.
[[nodiscard]] bool QN_CRYPT_Init();

// Returns kNtSuccess, a native failure, or QNCE_ERROR_BUFFER_TOO_SMALL with the size needed in the output length. The
// output is whole blocks, so it may be longer than the plaintext. Decrypting uses up the image's initialisation vector;
// asking for the size does not. Damaged data goes unnoticed here.
uint32_t QN_CRYPT_Decrypt(void* image, uint32_t imageLength, void* output, uint32_t* outputLength);

} // namespace orvane
