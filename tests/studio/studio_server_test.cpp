// The studio's server: who may talk to it, what it reads and writes, and that a save never loses
// the file on disk. Each test serves a copy of the sample in a scratch folder on a free port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <httplib.h>

#include "base/file.hpp"
#include "tests/tools/tool_run.hpp"
#include "tools/json_text.hpp"
#include "tools/studio/source_format.hpp"
#include "tools/toolbar_source.hpp"
#include "tools/studio/studio_server.hpp"

namespace tb::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// A PNG header of the given size: enough for the studio's size check.
std::string PngOfSize(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
    }
    return png + std::string(13, '\0');
}

class StudioServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = Scratch("studio_server_test", "");
        fs::remove_all(root);
        folder = root + "bar";
        fs::create_directories(folder);
        fs::copy(std::string(TB_SOURCE_DIR) + "/samples/sample-bar", folder, fs::copy_options::recursive);
        source_file = folder + "/sample-bar.json";
        StudioSettings settings{source_file, folder + "/out", {}, kToken, ""};
        server = std::make_unique<StudioServer>(settings);
        port = server->Bind(0);
        serving = std::thread([this] { server->Run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }

    void TearDown() override {
        server->Stop();
        serving.join();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

    httplib::Result Get(const std::string& path, httplib::Headers headers = {}) {
        headers.emplace("X-Studio-Token", kToken);
        return client->Get(path.c_str(), headers);
    }

    httplib::Result Post(const std::string& path, const std::string& body,
                         const std::string& type = "application/json", httplib::Headers headers = {}) {
        headers.emplace("X-Studio-Token", kToken);
        return client->Post(path.c_str(), headers, body, type.c_str());
    }

    Json PostJson(const std::string& path, const Json& body, int expect_status) {
        const auto res = Post(path, body.dump());
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, expect_status) << res->body;
        return Json::parse(res->body);
    }

    std::string DiskVersion() { return Json::parse(Get("/api/disk")->body)["version"]; }

    std::string root, folder, source_file;
    std::unique_ptr<StudioServer> server;
    int port = 0;
    std::thread serving;
    std::unique_ptr<httplib::Client> client;
};

// Only the page this run handed out, reached under this server's own name, gets an answer; and no
// answer ever lets another site read it.
TEST_F(StudioServerTest, RefusesRequestsWithoutTheTokenFromOtherSitesOrUnderAnotherName) {
    const std::string t = std::string("?t=") + kToken;
    const struct Case {
        const char* what;
        std::string method, path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"the page with the token in its address", "GET", "/" + t, {}, 200},
        {"the page under the name localhost", "GET", "/" + t, {{"Host", "localhost:" + std::to_string(port)}}, 200},
        {"a same-origin request of the page", "GET", "/api/disk", {{"X-Studio-Token", kToken}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"no token", "GET", "/", {}, 403},
        {"a wrong token", "GET", "/?t=0123456789abcdef0123456789abcdeX", {}, 403},
        {"a token one character short", "GET", std::string("/?t=") + std::string(kToken).substr(1), {}, 403},
        {"another host name (DNS rebinding)", "GET", "/" + t, {{"Host", "attacker.example:" + std::to_string(port)}}, 403},
        {"the loopback address on another port", "GET", "/" + t, {{"Host", "127.0.0.1:1"}}, 403},
        {"another site's page (Origin)", "GET", "/api/disk", {{"X-Studio-Token", kToken}, {"Origin", "http://attacker.example"}}, 403},
        {"another site's page (Sec-Fetch-Site)", "GET", "/api/disk", {{"X-Studio-Token", kToken}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"a write with the token in the address only", "POST", "/api/save" + t, {}, 403},
        {"a preflight of another site", "OPTIONS", "/api/save", {{"Origin", "http://attacker.example"}}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        if (!req.has_header("Host")) req.headers.emplace("Host", Host());
        if (c.method == "POST") {
            req.body = "{}";
            req.headers.emplace("Content-Type", "application/json");
        }
        const auto res = client->send(req);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
        if (c.status == 403) {
            EXPECT_EQ(res->body.find("sample"), std::string::npos) << "nothing of the source leaks";
        }
    }
}

TEST_F(StudioServerTest, ReadsIconsOnlyFromTheSourcesFolder) {
    WriteWholeFile(root + "outside.png", PngOfSize(16, 16));
    fs::create_symlink(root + "outside.png", folder + "/icons/linked.png");
    EXPECT_EQ(Get("/api/icon?name=icons/go-home.png")->status, 200);
    for (const char* name : {"../outside.png", "icons/linked.png", "/etc/passwd", "sample-bar.json", "icons/none.png"}) {
        SCOPED_TRACE(name);
        const auto res = Get(std::string("/api/icon?name=") + name);
        EXPECT_EQ(res->status, 404);
        EXPECT_NE(res->body.rfind("\x89PNG", 0), 0u) << "no picture is sent";
    }
}

// A dropped icon lands in the icons folder under a bare name, and only when it is a PNG of an
// icon's size; an icon already there is never replaced by other bytes.
TEST_F(StudioServerTest, AddsDroppedIconsIntoTheIconsFolderOnly) {
    const std::string good = PngOfSize(24, 24);
    const struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"new-icon.png", good, 200},
        {"new-icon.png", good, 200},  // the same bytes again: nothing to do
        {"go-home.png", good, 409},   // another icon of that name is kept
        {"..%2Fescape.png", good, 400},
        {"..", good, 400},
        {"icon.exe", good, 400},
        {"text.png", "not a picture", 400},
        {"huge.png", PngOfSize(512, 16), 400},
        {"heavy.png", good + std::string(kMaxIconBytes, '\0'), 413},
    };
    const std::string home_before = *ReadWholeFile(folder + "/icons/go-home.png");
    const auto count_files = [&] {
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) files += entry.is_regular_file();
        return files;
    };
    const size_t files_before = count_files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto res = Post(std::string("/api/icon?name=") + c.name, c.bytes, "image/png");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    EXPECT_EQ(*ReadWholeFile(folder + "/icons/new-icon.png"), good);
    EXPECT_EQ(*ReadWholeFile(folder + "/icons/go-home.png"), home_before);
    EXPECT_FALSE(fs::exists(folder + "/escape.png"));
    EXPECT_FALSE(fs::exists(root + "escape.png"));
    EXPECT_EQ(count_files(), files_before + 1) << "the one icon added is the only file written";
}

TEST_F(StudioServerTest, WritesNoIconThroughAnIconsFolderThatLeadsElsewhere) {
    fs::remove_all(folder + "/icons");
    fs::create_directories(root + "elsewhere");
    fs::create_directory_symlink(root + "elsewhere", folder + "/icons");
    EXPECT_EQ(Post("/api/icon?name=new-icon.png", PngOfSize(16, 16), "image/png")->status, 403);
    EXPECT_TRUE(fs::is_empty(root + "elsewhere"));
}

TEST_F(StudioServerTest, SavesAsAPersonWritesAndRefusesToOverwriteAChangedFile) {
    Json source = Json::parse(*ReadWholeFile(source_file));
    source["options"]["Version"] = "1.1";
    const std::string version = DiskVersion();
    const Json saved = PostJson("/api/save", {{"source", source}, {"version", version}}, 200);
    EXPECT_EQ(*ReadWholeFile(source_file), FormatSource(source));
    EXPECT_EQ(saved["version"], DiskVersion());

    // Someone edits the file in an editor: a save from a page that read the old one is refused and
    // hands back the file as it is now.
    const std::string edited = *ReadWholeFile(source_file) + " ";
    WriteWholeFile(source_file, edited);
    source["options"]["Version"] = "1.2";
    const Json refused = PostJson("/api/save", {{"source", source}, {"version", saved["version"]}}, 409);
    EXPECT_EQ(refused["text"], edited);
    EXPECT_EQ(*ReadWholeFile(source_file), edited);
}

// A save that cannot be written says so and leaves the previous source whole.
TEST_F(StudioServerTest, AFailedSaveKeepsThePreviousSource) {
    const std::string before = *ReadWholeFile(source_file);
    Json source = Json::parse(before);
    source["options"]["Description"] = std::string(64 * 1024, 'x');

    ::chmod(source_file.c_str(), 0444);
    Json failed = PostJson("/api/save", {{"source", source}, {"version", DiskVersion()}}, 500);
    EXPECT_NE(failed["error"].get<std::string>().find("as it was"), std::string::npos) << failed.dump();
    EXPECT_EQ(*ReadWholeFile(source_file), before);
    ::chmod(source_file.c_str(), 0644);

    // A full disk: writes past 16 KiB fail (and the signal that would end the process is ignored).
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 16 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    failed = PostJson("/api/save", {{"source", source}, {"version", DiskVersion()}}, 500);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_NE(failed["error"].get<std::string>().find("as it was"), std::string::npos) << failed.dump();
    EXPECT_EQ(*ReadWholeFile(source_file), before);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find("sample-bar.json."), std::string::npos)
            << "no half-written temporary file is left: " << entry.path();
    }
}

TEST_F(StudioServerTest, ChecksTheSourceAsBuildAndLintWouldWithoutWriting) {
    Json source = Json::parse(*ReadWholeFile(source_file));
    source["options"]["About Color"] = "blue";
    Json result = PostJson("/api/check", {{"source", source}}, 200);
    EXPECT_TRUE(result["error"].is_null());
    bool found = false;
    for (const Json& f : result["findings"]) found = found || (f["path"] == "\\Options\\About Color" && f["error"] == true);
    EXPECT_TRUE(found) << result.dump();

    // The page's source may name files outside the folder; the check reads none of them.
    source["items"][0]["icon"] = "../../../../etc/passwd";
    result = PostJson("/api/check", {{"source", source}}, 200);
    EXPECT_NE(result["error"].get<std::string>().find("lies outside the source's folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "/out"));

    // A request nested far beyond any source is refused, and the server goes on serving.
    const std::string deep = "{\"source\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    EXPECT_EQ(Post("/api/check", deep)->status, 400);
    EXPECT_EQ(Post("/api/save", deep)->status, 400);
    EXPECT_EQ(Get("/api/disk")->status, 200);
}

TEST_F(StudioServerTest, BuildsIntoTheOutputFolderAndNotThroughALinkOutOfIt) {
    Json built = PostJson("/api/build", Json::object(), 200);
    EXPECT_EQ(built["exit"], 0) << built["output"];
    EXPECT_TRUE(FileExists(folder + "/out/SampleBar.tb"));
    EXPECT_TRUE(FileExists(folder + "/out/Icons.bin"));

    fs::remove_all(folder + "/out");
    fs::create_directories(root + "elsewhere");
    fs::create_directory_symlink(root + "elsewhere", folder + "/out");
    PostJson("/api/build", Json::object(), 403);
    EXPECT_TRUE(fs::is_empty(root + "elsewhere"));
}

// The page names a key file; the tool reads it, and nothing of its content comes back.
TEST_F(StudioServerTest, ReleaseReadsTheKeyButNeverSendsIt) {
    PostJson("/api/build", Json::object(), 200);
    WriteWholeFile(root + "not-a-key.key", "-----BEGIN PRIVATE KEY-----\nc2VjcmV0LWtleS1ieXRlcw==\n");
    const Json failed = PostJson("/api/release", {{"key", root + "not-a-key.key"}}, 200);
    EXPECT_NE(failed["exit"], 0);
    EXPECT_EQ(failed.dump().find("c2VjcmV0"), std::string::npos) << failed.dump();

    ASSERT_EQ(Tool({"keygen", root + "keys/publisher"}).status, 0);
    const Json signed_ = PostJson("/api/release", {{"key", root + "keys/publisher.key"}}, 200);
    EXPECT_EQ(signed_["exit"], 0) << signed_["output"];
    EXPECT_TRUE(FileExists(folder + "/out/SampleBar.release"));
}

// Arguments that cannot be served end at once with the reason, before anything listens.
TEST(StudioCommand, RefusesWhatItCannotServe) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"studio", "--port", "http"}, "--port takes a port number"},
        {{"studio", "--port", "70000"}, "--port takes a port number"},
        {{"studio", "a.json", "b.json"}, "too many arguments"},
        {{"studio", "no-such-source.json", "--no-open"}, "no-such-source.json: no such file"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, kExitUsage) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(SourceFormat, WritesFieldsInTheHandbooksOrderAndIsStable) {
    const Json scrambled = Json::parse(R"({
        "items": [{"url": "http://example.com/", "caption": "Home", "name": "miHome"}, "-",
                  {"items": [{"caption": "A", "name": "miA"}], "caption": "Menu", "name": "miMenu"}],
        "options": {"Version": "1.0", "Toolbar Name": "Bar"},
        "zzz_unknown": 1, "name": "Bar"})");
    const std::string text = FormatSource(scrambled);
    EXPECT_EQ(text,
              "{\n"
              "  \"name\": \"Bar\",\n"
              "  \"options\": {\"Version\": \"1.0\", \"Toolbar Name\": \"Bar\"},\n"
              "  \"items\": [\n"
              "    {\"name\": \"miHome\", \"caption\": \"Home\", \"url\": \"http://example.com/\"},\n"
              "    \"-\",\n"
              "    {\n"
              "      \"name\": \"miMenu\",\n"
              "      \"caption\": \"Menu\",\n"
              "      \"items\": [\n"
              "        {\"name\": \"miA\", \"caption\": \"A\"}\n"
              "      ]\n"
              "    }\n"
              "  ],\n"
              "  \"zzz_unknown\": 1\n"
              "}\n");
    EXPECT_EQ(FormatSource(Json::parse(text)), text);

    // The sample keeps every value through a save, and a second save changes nothing.
    const Json sample = Json::parse(*ReadWholeFile(std::string(TB_SOURCE_DIR) + "/samples/sample-bar/sample-bar.json"));
    const std::string once = FormatSource(sample);
    EXPECT_EQ(nlohmann::json::parse(once), nlohmann::json::parse(sample.dump())) << "the same fields and values";
    EXPECT_EQ(FormatSource(Json::parse(once)), once);

    // A document nested beyond any source is refused, not written (nor followed down the stack).
    std::string deep = "{\"keys\": {\"\\\\A\\\\B\": ";
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += "}}";
    EXPECT_THROW(FormatSource(Json::parse(deep)), JsonError);
    std::string items;
    for (int i = 0; i < 100000; ++i) items += "{\"items\": [";
    items += "1";
    for (int i = 0; i < 100000; ++i) items += "]}";
    EXPECT_THROW(FormatSource(Json::parse(items)), JsonError);
}

}  // namespace
}  // namespace tb::tool
