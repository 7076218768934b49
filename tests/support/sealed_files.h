// Makes encrypted configuration files as the product's tools do, and lets a module read them.
#pragma once

#include "sim/key_wrap.h"
#include "tests/support/sandbox.h"

namespace orvane::test {

// The key that Seal wraps under: the bytes 0 to 15.
sim::Bytes TestConfigKey();

// Stores the key in the sandbox's registry, protected for the machine.
void SetConfigKey(const sim::Bytes& key = TestConfigKey());

// The content followed by its checksum.
sim::Bytes WithChecksum(sim::Bytes content, uint64_t multiplier = 3);

// What decrypting gives: the plaintext, filled with zeros to a whole block.
sim::Bytes InWholeBlocks(sim::Bytes plaintext);

// A container: the header, the initialisation vector at 36, the wrapped key at 52 and the data at 76.
sim::Bytes Seal(const sim::Bytes& plaintext);

// While it lives, the module can decrypt what Seal makes, and finds its local exclusion file in the given folder and
// not where all processes of the machine would. There is no such file at first.
class SealedFiles {
public:
    SealedFiles(HMODULE module, const std::filesystem::path& folder);

    [[nodiscard]] const std::filesystem::path& ExclusionFile() const { return m_exclusionFile; }

    // Writes a valid exclusion file with that content, and returns what the library should make of it.
    sim::Bytes WriteExclusionFile(const sim::Bytes& content) const;

private:
    const std::filesystem::path m_exclusionFile;
    sim::KeyUnwrap m_keyUnwrap;
    SIM_REDIRECT(CreateFileW) m_createFile;
};

} // namespace orvane::test
