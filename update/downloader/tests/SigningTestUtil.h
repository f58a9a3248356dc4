// A signing key for tests: the machine's public key set in the private registry, and detached
// signatures written beside files (NAME.sig), as a site owner's tool makes them.
#pragma once

#include "platform/registry/registry.h"
#include "update/downloader/CodeSignature.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct TestSigningKey {
    std::string privateKey, publicKey;

    TestSigningKey() { EXPECT_TRUE(code_signature::MakeKeyPair(privateKey, publicKey)); }

    // The machine setting holding hex (deleted when empty).
    static void SetMachineKeyText(const std::string& hex)
    {
        using namespace platform::registry;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Tolvane\\KWD", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        if (hex.empty())
            RegDeleteValue(key, code_signature::kKeySetting);
        else
            RegSetValueEx(key, code_signature::kKeySetting, 0, REG_SZ, reinterpret_cast<const BYTE*>(hex.c_str()),
                          static_cast<DWORD>(hex.size() + 1));
        RegCloseKey(key);
    }
    void Install() const { SetMachineKeyText(code_signature::ToHex(publicKey)); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string SignatureOf(const std::string& bytes) const { return code_signature::Sign(privateKey, bytes); }
    // Writes path + ".sig" for the file's bytes as they are now.
    void SignFile(const std::string& path) const
    {
        std::ofstream(path + code_signature::kSignatureSuffix, std::ios::binary) << SignatureOf(Read(path));
    }
};
