// EPS files without a preview, drawn by the real Ghostscript inside the real bubblewrap
// sandbox: the picture at 96 dots per inch, and hostile PostScript (reading the host's files,
// looping for ever, printing without end) failing or drawing within bounds.
#include "decoder_services/linux/postscript_sandbox.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codecs/bitmap.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

struct BoxCase {
    const char* what;
    std::string document;
    bool found;
    EpsBoundingBox box;
};

TEST(EpsBoundingBox, ReadFromTheCommentsTheFinerOneFirst)
{
    const std::string body = "newpath 0 0 moveto\n";
    const BoxCase cases[] = {
        {"plain",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n" + body,
         true,
         {10, 20, 110, 70}},
        {"CR line ends", "%!PS-Adobe-3.0 EPSF-3.0\r%%BoundingBox: 0 0 5 6\r" + body, true, {0, 0, 5, 6}},
        {"the finer box wins",
         "%!PS\n%%BoundingBox: 0 0 11 12\n%%HiResBoundingBox: 0.5 0.25 10.5 11.75\n" + body,
         true,
         {0.5, 0.25, 10.5, 11.75}},
        {"at the end",
         "%!PS\n%%BoundingBox: (atend)\n" + body + "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%EOF\n",
         true,
         {1, 2, 3, 4}},
        {"an embedded document's box is not the file's",
         "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 148 561 242 668\n%%EndComments\n" + body +
             "%%BeginDocument: logo.eps\n%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 37 37 129 142\n"
             "%%HiResBoundingBox: 37.9 37.8 128.1 141.5\n%%EndDocument\n",
         true,
         {148, 561, 242, 668}},
        {"the header ends at the first line that is not a comment",
         "%!PS\n%%BoundingBox: 0 0 7 8\n" + body + "%%BoundingBox: 0 0 1 1\n",
         true,
         {0, 0, 7, 8}},
        {"the first box of the header counts",
         "%!PS\n%%BoundingBox: 0 0 7 8\n%%BoundingBox: 0 0 1 1\n" + body,
         true,
         {0, 0, 7, 8}},
        {"only in the middle of a line", "%!PS\n% see %%BoundingBox: 0 0 5 5\n" + body, false, {}},
        {"none", "%!PS\n" + body, false, {}},
        {"empty", "%!PS\n%%BoundingBox: 10 10 10 20\n", false, {}},
        {"upside down", "%!PS\n%%BoundingBox: 0 20 10 10\n", false, {}},
        {"absurd", "%!PS\n%%BoundingBox: 0 0 1e30 10\n", false, {}},
        {"not numbers", "%!PS\n%%BoundingBox: a b c d\n", false, {}},
    };
    for (const BoxCase& c : cases) {
        const auto box = readEpsBoundingBox(bytesOf(c.document));
        ASSERT_EQ(box.has_value(), c.found) << c.what;
        if (box) {
            EXPECT_DOUBLE_EQ(box->left, c.box.left) << c.what;
            EXPECT_DOUBLE_EQ(box->bottom, c.box.bottom) << c.what;
            EXPECT_DOUBLE_EQ(box->right, c.box.right) << c.what;
            EXPECT_DOUBLE_EQ(box->top, c.box.top) << c.what;
        }
    }
}

TEST(EpsRaster, NinetySixDotsPerInchCappedInProportion)
{
    const EpsRaster inch = epsRasterFor({0, 0, 72, 36}, 8000);
    EXPECT_EQ(inch.width, 96);
    EXPECT_EQ(inch.height, 48);
    EXPECT_DOUBLE_EQ(inch.dotsPerInch, 96);

    // 100 inches by 50: 9600 × 4800 at 96 dots per inch, so 8000 × 4000.
    const EpsRaster huge = epsRasterFor({0, 0, 7200, 3600}, 8000);
    EXPECT_EQ(huge.width, 8000);
    EXPECT_EQ(huge.height, 4000);
    EXPECT_DOUBLE_EQ(huge.dotsPerInch, 80);
}

// A document 100 × 50 points: red on the left half, blue on the right.
const std::string kHalves = "%!PS-Adobe-3.0 EPSF-3.0\n"
                            "%%BoundingBox: 10 20 110 70\n"
                            "%%EndComments\n"
                            "1 0 0 setrgbcolor 10 20 50 50 rectfill\n"
                            "0 0 1 setrgbcolor 60 20 50 50 rectfill\n"
                            "showpage\n";

struct Pixel {
    int blue, green, red;
};

Pixel pixelAt(const Bitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

SandboxedPostScript::Options quick()
{
    SandboxedPostScript::Options options;
    options.timeLimit = 20s; // generous for a busy machine; the loop test lowers it
    return options;
}

TEST(SandboxedPostScript, DrawsTheBoundingBoxAtNinetySixDotsPerInch)
{
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(kHalves), {}, bitmap), DecodeStatus::Ok);
    // 100 × 50 points: 133⅓ × 66⅔ pixels, rounded either way by the interpreter.
    EXPECT_NEAR(bitmap.width(), 134, 1);
    EXPECT_NEAR(bitmap.height(), 67, 1);
    EXPECT_EQ(bitmap.layout().bitsPerPixel, 24);
    const Pixel left = pixelAt(bitmap, 20, 30);
    const Pixel right = pixelAt(bitmap, bitmap.width() - 20, 30);
    EXPECT_TRUE(left.red == 255 && left.green == 0 && left.blue == 0);
    EXPECT_TRUE(right.red == 0 && right.green == 0 && right.blue == 255);
}

TEST(SandboxedPostScript, TheHostsFilesCannotBeRead)
{
    // The file exists on the host; the document draws green if reading it fails, red if it
    // succeeds.
    const testing::TempDir dir;
    const std::string secret = dir.write("secret.txt", "secret").string();
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "{ (" +
                                 secret +
                                 ") (r) file 6 string readstring pop pop } stopped\n"
                                 "{ 0 1 0 } { 1 0 0 } ifelse setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    const DecodeStatus status = SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap);
    ASSERT_EQ(status, DecodeStatus::Ok);
    const Pixel p = pixelAt(bitmap, 5, 5);
    EXPECT_TRUE(p.green == 255 && p.red == 0) << "the document read a file of the host";
}

TEST(SandboxedPostScript, NothingOfTheHostCanBeWritten)
{
    const testing::TempDir dir;
    const std::string target = (dir.path() / "written.txt").string();
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "{ (" +
                                 target +
                                 ") (w) file (x) writestring } stopped pop\n"
                                 "0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap);
    EXPECT_FALSE(std::ifstream(target).good());
}

TEST(SandboxedPostScript, ALoopWithoutEndIsStoppedAtTheTimeBound)
{
    SandboxedPostScript::Options options;
    options.timeLimit = 1500ms;
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n{ } loop\n";
    Bitmap bitmap;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SandboxedPostScript(options).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Corrupt);
    EXPECT_TRUE(bitmap.empty());
    // Only that it ends: the bound is the option above, the margin is for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(SandboxedPostScript, WhatItPrintsDoesNotSpoilThePicture)
{
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "1 1 20000 { pop (P6 1 1 255 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) print } for\n"
                                 "0 0 1 setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    const Pixel p = pixelAt(bitmap, 5, 5);
    EXPECT_TRUE(p.blue == 255 && p.red == 0);
}

TEST(SandboxedPostScript, OnlyTheFirstPageIsTaken)
{
    const std::string document = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n"
                                 "1 0 0 setrgbcolor 0 0 20 20 rectfill showpage\n"
                                 "0 1 0 setrgbcolor 0 0 20 20 rectfill showpage\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(pixelAt(bitmap, 5, 5).red, 255);
}

// A document that does not say it is encapsulated, and leaves out its showpage as encapsulated
// ones may: cropped to its box and shown all the same.
TEST(SandboxedPostScript, ADocumentWithoutTheEncapsulatedFirstLineOrAShowpageIsShown)
{
    const std::string document = "%!PS-Adobe-2.0\n%%BoundingBox: 10 20 40 50\n"
                                 "1 1 1 setrgbcolor 0 0 100 100 rectfill 1 0 0 setrgbcolor 10 20 15 30 rectfill\n";
    Bitmap bitmap;
    ASSERT_EQ(SandboxedPostScript(quick()).renderPostScript(bytesOf(document), {}, bitmap), DecodeStatus::Ok);
    EXPECT_EQ(bitmap.width(), 40);
    EXPECT_EQ(bitmap.height(), 40);
    const Pixel left = pixelAt(bitmap, 5, 20);
    const Pixel right = pixelAt(bitmap, 35, 20);
    EXPECT_TRUE(left.red == 255 && left.green == 0 && left.blue == 0);
    EXPECT_TRUE(right.red == 255 && right.green == 255 && right.blue == 255);
}

TEST(SandboxedPostScript, FailuresAndTheirReasons)
{
    SandboxedPostScript::Options noInterpreter = quick();
    noInterpreter.ghostscript = "vistorra-no-such-interpreter";
    SandboxedPostScript::Options noSandbox = quick();
    noSandbox.bubblewrap = "false"; // exits before any sandbox stands
    DecodeLimits small;
    small.maxWidth = 100;
    const struct {
        const char* what;
        SandboxedPostScript::Options options;
        std::string document;
        DecodeLimits limits;
        DecodeStatus want;
    } cases[] = {
        {"no interpreter", noInterpreter, kHalves, {}, DecodeStatus::Unsupported},
        {"no sandbox", noSandbox, kHalves, {}, DecodeStatus::Unsupported},
        {"no bounding box", quick(), "%!PS\n0 0 10 10 rectfill showpage\n", {}, DecodeStatus::Corrupt},
        {"an error before any page",
         quick(),
         "%!PS\n%%BoundingBox: 0 0 10 10\nnosuchoperator\n",
         {},
         DecodeStatus::Corrupt},
        {"over the limits", quick(), kHalves, small, DecodeStatus::TooLarge},
    };
    for (const auto& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(SandboxedPostScript(c.options).renderPostScript(bytesOf(c.document), c.limits, bitmap), c.want)
            << c.what;
        EXPECT_TRUE(bitmap.empty()) << c.what;
    }
}

// ---- What the sandbox leaves, and what goes into it ------------------------------------

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An endless document that carries token, by which its sandbox's processes are found: those
// that hold it (bubblewrap, with the document as a memory file) or see it as /document.eps
// (Ghostscript, inside). Other programs' sandboxes on the machine carry other tokens.
std::string tokenDocument(const std::string& token)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n% " + token + "\n{ } loop\n";
}

std::string newToken()
{
    static int count = 0;
    return "vistorra-sandbox-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

std::vector<pid_t> processesWith(const std::string& token)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) {
            continue;
        }
        bool holds = contentOf(entry.path() / "root/document.eps").find(token) != std::string::npos;
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", error)) {
            holds =
                holds || (fs::read_symlink(fd.path(), error).string().find("memfd:document.eps") != std::string::npos &&
                          contentOf(fd.path()).find(token) != std::string::npos);
        }
        if (holds) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Killed processes take a moment to go: waits, with a generous bound, until none is left.
bool noneLeftWith(const std::string& token)
{
    for (int i = 0; i < 1000; ++i) {
        if (processesWith(token).empty()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(SandboxedPostScript, NothingOutlivesTheTimeBound)
{
    SandboxedPostScript::Options options;
    options.timeLimit = 1500ms;
    const std::string token = newToken();
    Bitmap bitmap;
    EXPECT_EQ(SandboxedPostScript(options).renderPostScript(bytesOf(tokenDocument(token)), {}, bitmap),
              DecodeStatus::Corrupt);
    EXPECT_TRUE(noneLeftWith(token));
}

// The program killed at any moment of a sandbox's start, as a log-out or the kernel's
// out-of-memory killer may: bubblewrap's inner process used to stay for good once in twenty.
TEST(SandboxedPostScript, NothingOutlivesTheProgramKilledAsTheSandboxStarts)
{
    const std::string token = newToken();
    const std::vector<std::uint8_t> document = bytesOf(tokenDocument(token));
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            Bitmap bitmap;
            SandboxedPostScript(quick()).renderPostScript(document, {}, bitmap);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kill));
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
    }
    EXPECT_TRUE(noneLeftWith(token)) << processesWith(token).size() << " processes left";
}

// Inside: nothing of the program's but the document and the pipes, and no file system that
// may be written without bound.
TEST(SandboxedPostScript, OnlyTheDocumentAndThePipesGoInAndOnlyABoundedTmpMayBeWritten)
{
    const testing::TempDir dir;
    const fs::path inherited = dir.write("inherited.txt", "the program's");
    const int open = ::open(inherited.c_str(), O_RDONLY); // without O_CLOEXEC, as a library may
    ASSERT_GE(open, 0);
    const std::string token = newToken();
    SandboxedPostScript::Options options;
    options.timeLimit = 20s;
    std::thread drawing([&] {
        Bitmap bitmap;
        SandboxedPostScript(options).renderPostScript(bytesOf(tokenDocument(token)), {}, bitmap);
    });
    pid_t interpreter = -1;
    for (int i = 0; i < 1000 && interpreter < 0; ++i) {
        for (pid_t pid : processesWith(token)) {
            if (contentOf("/proc/" + std::to_string(pid) + "/comm") == "gs\n") {
                interpreter = pid;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(interpreter, 0) << "no interpreter seen";
    const fs::path proc = "/proc/" + std::to_string(interpreter);

    std::error_code error;
    for (const auto& fd : fs::directory_iterator(proc / "fd", error)) {
        EXPECT_NE(fs::read_symlink(fd.path(), error), inherited) << "descriptor " << fd.path().filename();
    }
    // mountinfo: "id parent major:minor root mountpoint options ... - fstype source superoptions"
    std::istringstream mounts(contentOf(proc / "mountinfo"));
    int tmpfs = 0;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, mountOptions, field;
        fields >> id >> parent >> device >> root >> point >> mountOptions;
        while (fields >> field && field != "-") {
        }
        std::string type, source, superOptions;
        fields >> type >> source >> superOptions;
        if (type != "tmpfs") {
            continue;
        }
        ++tmpfs;
        const bool readOnly = mountOptions.rfind("ro", 0) == 0;
        EXPECT_TRUE(readOnly || superOptions.find("size=") != std::string::npos) << point << " " << superOptions;
        EXPECT_TRUE(readOnly || point == "/tmp") << point << " may be written";
    }
    EXPECT_GE(tmpfs, 2);

    ::kill(interpreter, SIGKILL); // ends the drawing now
    drawing.join();
    ::close(open);
}

} // namespace
} // namespace vistorra
