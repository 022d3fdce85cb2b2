// keygen, sign and verify of the native tool: the key files, the signed release, and which releases pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/file.hpp"
#include "settings/release_manifest.hpp"
#include "settings/toolbar_settings.hpp"
#include "settings/update_signature.hpp"
#include "tests/tools/tool_run.hpp"
#include "tools/signing.hpp"

namespace tb::tool {
namespace {

std::string Scratch(const std::string& name) { return tb::tool::Scratch("signing_test", name); }

std::string Read(const std::string& path) { return ReadWholeFile(path).value_or("<missing>"); }

TEST(Keygen, WritesAPrivateKeyForItsOwnerAndThePublicPointAndNeverOverwrites) {
    std::filesystem::remove_all(Scratch("keys"));
    const std::string prefix = Scratch("keys") + "/made/publisher";  // folders that do not exist yet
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

// Two publishers' keys and the sample toolbar built and signed as a release, made once for the program.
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
        const std::string folder = Scratch("release");
        std::filesystem::remove_all(folder);
        ASSERT_EQ(Tool({"build", std::string(TB_SOURCE_DIR) + "/samples/sample-bar/sample-bar.json", folder}).status,
                  kExitOk);
        templ_ = folder + "/SampleBar.tb";
        icons_ = folder + "/Icons.bin";
        release_ = folder + "/SampleBar.release";
        key_ = Scratch("publisher.key");
        pub_ = Scratch("publisher.pub");
        other_pub_ = Scratch("other.pub");
        WriteWholeFile(key_, publisher_->private_pem);
        WriteWholeFile(pub_, publisher_->public_key);
        WriteWholeFile(other_pub_, other_->public_key);
        const ToolRun sign = Tool({"sign", key_, templ_, icons_, "--expires", "30"});
        ASSERT_EQ(sign.status, kExitOk) << sign.err;
    }
    ToolRun Verify(const std::string& pub) { return Tool({"verify", pub, release_, templ_, icons_}); }

    static inline KeyPair* publisher_ = nullptr;
    static inline KeyPair* other_ = nullptr;
    std::string templ_, icons_, release_, key_, pub_, other_pub_;
};

// The manifest names what the library compares: the template's class id and version, both files'
// digests, the signing key; and it verifies with the publisher's key only.
TEST_F(Signed, TheReleaseNamesTheToolbarAndItsFilesAndVerifiesWithThePublishersKeyOnly) {
    const ParsedManifest parsed = ParseReleaseManifest(Read(release_));
    ASSERT_TRUE(parsed.manifest) << parsed.error;
    const ReleaseManifest& m = *parsed.manifest;
    EXPECT_EQ(m.version, "1.0");
    EXPECT_EQ(m.class_id, kDefaultToolbarGuid);  // the sample names none: the library answers for the default
    EXPECT_EQ(m.template_sha256, ToHex(Sha256(Read(templ_))));
    EXPECT_EQ(m.icons_sha256, ToHex(Sha256(Read(icons_))));
    EXPECT_EQ(m.key_id, KeyIdOf(Sha256(publisher_->public_key)));
    ASSERT_TRUE(m.expires);
    EXPECT_EQ(*m.expires - m.made, 30 * 86400);
    EXPECT_TRUE(VerifyContent(publisher_->public_key, parsed.signed_text, m.signature));

    const ToolRun good = Verify(pub_);
    EXPECT_EQ(good.status, kExitOk) << good.out;
    const ToolRun wrong = Verify(other_pub_);
    EXPECT_EQ(wrong.status, kExitFindings);
    EXPECT_EQ(wrong.out, release_ + ": signed by another key (" + m.key_id + ")\n");
}

// Each case spoils one thing after signing; verify must then fail, naming what.
TEST_F(Signed, ASpoiledFileOrManifestFails) {
    const std::string manifest = Read(release_);
    const std::string templ = Read(templ_);
    const std::string icons = Read(icons_);
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* finding;
    } cases[] = {
        {"a changed template byte", [&] { WriteWholeFile(templ_, templ.substr(0, templ.size() - 1) + "x"); },
         "SampleBar.tb does not match the release"},
        {"another icon store", [&] { WriteWholeFile(icons_, icons + "x"); }, "Icons.bin does not match the release"},
        {"a version raised in the manifest",
         [&] {
             std::string raised = manifest;
             raised.replace(raised.find("version 1.0"), 11, "version 9.0");
             WriteWholeFile(release_, raised);
         },
         "the signature does not verify"},
        {"a flipped signature digit",
         [&] {
             std::string flipped = manifest;
             char& digit = flipped[flipped.size() - 10];
             digit = digit == '0' ? '1' : '0';
             WriteWholeFile(release_, flipped);
         },
         "the signature does not verify"},
        {"a manifest cut short", [&] { WriteWholeFile(release_, manifest.substr(0, manifest.size() - 1)); },
         "not a release manifest"},
    };
    for (const auto& c : cases) {
        WriteWholeFile(templ_, templ);
        WriteWholeFile(icons_, icons);
        WriteWholeFile(release_, manifest);
        ASSERT_EQ(Verify(pub_).status, kExitOk);
        c.spoil();
        const ToolRun run = Verify(pub_);
        EXPECT_EQ(run.status, kExitFindings) << c.what;
        EXPECT_NE(run.out.find(c.finding), std::string::npos) << c.what << ": " << run.out;
    }
}

TEST_F(Signed, KeysThatAreNoKeysAndTemplatesWithoutAVersionAreRefused) {
    const ToolRun with_public = Tool({"sign", pub_, templ_, icons_});
    EXPECT_EQ(with_public.status, kExitUsage);
    EXPECT_NE(with_public.err.find("not a private key"), std::string::npos) << with_public.err;
    EXPECT_EQ(Tool({"verify", key_, release_, templ_, icons_}).status, kExitUsage);
    std::string off_curve = publisher_->public_key;
    off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
    const ParsedManifest parsed = ParseReleaseManifest(Read(release_));
    EXPECT_FALSE(VerifyContent(off_curve, parsed.signed_text, parsed.manifest->signature));

    // A version the library cannot compare would make every release "newer", or none.
    const std::string json = Scratch("json");
    ASSERT_EQ(Tool({"dump", templ_}).status, kExitOk);
    std::string dumped = Tool({"dump", templ_}).out;
    dumped.replace(dumped.find("\"1.0\""), 5, "\"beta\"");
    WriteWholeFile(json, dumped);
    ASSERT_EQ(Tool({"pack", json, templ_}).status, kExitOk);
    const ToolRun unversioned = Tool({"sign", key_, templ_, icons_});
    EXPECT_EQ(unversioned.status, kExitUsage);
    EXPECT_NE(unversioned.err.find("dotted numbers"), std::string::npos) << unversioned.err;
    EXPECT_EQ(Tool({"sign", key_, templ_, icons_, "--expires", "0"}).status, kExitUsage);
}

// `build --sign` is build then sign in one step, and signs only what lint lets through.
TEST_F(Signed, BuildSignSignsACleanBuildAndNothingElse) {
    const std::string sample = std::string(TB_SOURCE_DIR) + "/samples/sample-bar/sample-bar.json";
    const std::string folder = Scratch("build-sign");
    std::filesystem::remove_all(folder);
    const ToolRun signed_build = Tool({"build", sample, folder, "--sign", key_, "--expires", "7"});
    ASSERT_EQ(signed_build.status, kExitOk) << signed_build.err;
    EXPECT_NE(signed_build.out.find("wrote " + folder + "/SampleBar.release"), std::string::npos) << signed_build.out;
    EXPECT_EQ(Tool({"verify", pub_, folder + "/SampleBar.release", folder + "/SampleBar.tb", folder + "/Icons.bin"})
                  .status,
              kExitOk);

    // An unreadable key stops the build before it writes anything.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(Tool({"build", sample, folder, "--sign", Scratch("no-such.key")}).status, kExitUsage);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Tool({"build", sample, folder, "--expires", "7"}).status, kExitUsage);

    // A command that runs nothing is a lint error: the files are written, the release is not.
    const std::string copy = Scratch("broken-bar");
    std::filesystem::remove_all(copy);
    std::filesystem::copy(std::string(TB_SOURCE_DIR) + "/samples/sample-bar", copy,
                          std::filesystem::copy_options::recursive);
    std::string source = Read(sample);
    const std::string home = "Sample Bar home page|http://www.example.com/?member=[MEMBER]";
    source.replace(source.find(home), home.size(), "[RUN=notepad");
    WriteWholeFile(copy + "/sample-bar.json", source);
    const ToolRun refused = Tool({"build", copy + "/sample-bar.json", folder, "--sign", key_});
    EXPECT_EQ(refused.status, kExitFindings);
    EXPECT_NE(refused.err.find("not signed"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/SampleBar.release"));
}

}  // namespace
}  // namespace tb::tool
