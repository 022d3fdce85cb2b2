// keygen, sign and verify of the native tool: the key files, and which signatures pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/file.hpp"
#include "settings/update_signature.hpp"
#include "tests/tools/tool_run.hpp"
#include "tools/signing.hpp"

namespace tb::tool {
namespace {

std::string Scratch(const std::string& name) { return tb::tool::Scratch("signing_test", name); }

std::string Read(const std::string& path) { return ReadWholeFile(path).value_or("<missing>"); }

TEST(Keygen, WritesAPrivateKeyForItsOwnerAndThePublicPointAndNeverOverwrites) {
    const std::string prefix = Scratch("publisher");
    std::filesystem::remove(prefix + ".key");
    std::filesystem::remove(prefix + ".pub");
    ASSERT_EQ(Tool({"keygen", prefix}).status, kExitOk);

    struct stat info {};
    ASSERT_EQ(stat((prefix + ".key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(prefix + ".key").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    const std::string point = Read(prefix + ".pub");
    ASSERT_EQ(point.size(), kUpdatePublicKeySize);
    EXPECT_EQ(point[0], '\x04');

    const std::string key = Read(prefix + ".key");
    const ToolRun again = Tool({"keygen", prefix});
    EXPECT_EQ(again.status, kExitUsage);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(Read(prefix + ".key"), key);
    EXPECT_EQ(Read(prefix + ".pub"), point);
}

// Two publishers' keys and a signed template and icon store, made once for the program.
class Signed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        publisher_ = new KeyPair(GenerateKeyPair());
        other_ = new KeyPair(GenerateKeyPair());
    }
    static void TearDownTestSuite() {
        delete publisher_;
        delete other_;
    }
    void SetUp() override {
        templ_ = Scratch("SampleBar.tb");
        icons_ = Scratch("Icons.bin");
        key_ = Scratch("publisher.key");
        pub_ = Scratch("publisher.pub");
        other_pub_ = Scratch("other.pub");
        WriteWholeFile(templ_, "template bytes");
        WriteWholeFile(icons_, "icon store bytes");
        WriteWholeFile(key_, publisher_->private_pem);
        WriteWholeFile(pub_, publisher_->public_key);
        WriteWholeFile(other_pub_, other_->public_key);
        const ToolRun sign = Tool({"sign", key_, templ_, icons_});
        ASSERT_EQ(sign.status, kExitOk) << sign.err;
    }
    static inline KeyPair* publisher_ = nullptr;
    static inline KeyPair* other_ = nullptr;
    std::string templ_, icons_, key_, pub_, other_pub_;
};

TEST_F(Signed, TheSignaturesVerifyWithThePublishersKeyOnly) {
    EXPECT_EQ(Read(templ_ + ".sig").size(), kUpdateSignatureSize);
    EXPECT_EQ(Tool({"verify", pub_, templ_, icons_}).status, kExitOk);
    const ToolRun wrong = Tool({"verify", other_pub_, templ_, icons_});
    EXPECT_EQ(wrong.status, kExitFindings);
    EXPECT_EQ(wrong.out, templ_ + ": bad signature\n" + icons_ + ": bad signature\n");
}

// Each case spoils one thing after signing; the template's signature must then fail.
TEST_F(Signed, ASpoiledFileOrSignatureFails) {
    const std::string good_signature = Read(templ_ + ".sig");
    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"a changed byte", [&] { WriteWholeFile(templ_, "templatE bytes"); }},
        {"a byte more", [&] { WriteWholeFile(templ_, "template bytes\n"); }},
        {"the icon store's signature", [&] { WriteWholeFile(templ_ + ".sig", Read(icons_ + ".sig")); }},
        {"a flipped signature bit", [&] {
             std::string s = good_signature;
             s[40] = static_cast<char>(s[40] ^ 1);
             WriteWholeFile(templ_ + ".sig", s);
         }},
        {"a signature cut short", [&] { WriteWholeFile(templ_ + ".sig", good_signature.substr(0, 63)); }},
        {"no signature", [&] { DeleteOneFile(templ_ + ".sig"); }},
    };
    for (const auto& c : cases) {
        WriteWholeFile(templ_, "template bytes");
        WriteWholeFile(templ_ + ".sig", good_signature);
        ASSERT_EQ(Tool({"verify", pub_, templ_}).status, kExitOk);
        c.spoil();
        EXPECT_EQ(Tool({"verify", pub_, templ_}).status, kExitFindings) << c.what;
    }
}

// The name is part of what is signed: the same bytes published under another name do not pass,
// while letter case does not matter, as with file names where the toolbar runs.
TEST_F(Signed, TheSignatureCoversTheFilesName) {
    const std::string signature = Read(templ_ + ".sig");
    EXPECT_TRUE(VerifyContent(publisher_->public_key, "samplebar.TB", "template bytes", signature));
    EXPECT_FALSE(VerifyContent(publisher_->public_key, "OtherBar.tb", "template bytes", signature));
    EXPECT_FALSE(VerifyContent(publisher_->public_key, "icons.bin", "template bytes", signature));
}

TEST_F(Signed, KeysThatAreNoKeysAreRefused) {
    const ToolRun with_public = Tool({"sign", pub_, templ_});
    EXPECT_EQ(with_public.status, kExitUsage);
    EXPECT_NE(with_public.err.find("not a private key"), std::string::npos) << with_public.err;
    EXPECT_EQ(Tool({"verify", key_, templ_}).status, kExitUsage);
    std::string off_curve = publisher_->public_key;
    off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
    EXPECT_FALSE(VerifyContent(off_curve, "SampleBar.tb", "template bytes", Read(templ_ + ".sig")));
}

}  // namespace
}  // namespace tb::tool
