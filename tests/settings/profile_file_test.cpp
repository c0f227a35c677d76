/*
 * Checks reading and editing of INI files down to the exact bytes. Reads are tried on hand-edited,
 * missing, oversized and binary files, and a value that cannot be found gives the caller's
 * default. Writes must change only the key or section named and keep the other lines with their
 * own line breaks. A write that cannot be completed throws with the path in its message and leaves
 * the old content. The files live on a MemoryDisk, which can also play a full disk or a locked
 * file.
 */
#include "settings/profile_file.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings/error_of.h"
#include "settings/profile_text.h"
#include "support/latin1_code_page.h"
#include "support/memory_disk.h"

namespace vistorra {
namespace {

using testing::errorOf;
using testing::MemoryDisk;

using namespace std::string_literals;

// A hand-edited file with most of what a profile file may hold: a comment, a key before any
// section, names in other cases, blanks and quotes around values, a line without "=", a
// repeated section, LF and lone CR line ends, and a last line without a line break.
const std::string kMixedFile = "; written by hand\r\n"
                               "orphan=1\r\n"
                               "[system]\r\n"
                               "  Interval = \"1:30:00\" \r\n"
                               "CheckStartChange=7\r\n"
                               "Single='x'\r\n"
                               "Mismatched=\"x'\r\n"
                               "Empty=\r\n"
                               "NoEquals\r\n"
                               "Inner=a=b\r\n"
                               "\t[ Other ]  trailing\n"
                               "Interval=9:00:00\n"
                               ";Commented=1\n"
                               "[SYSTEM]\r"
                               "Extra=late\r"
                               "interval=shadowed\r"
                               "[Last]\r\n"
                               "Key=tail";

TEST(ProfileFileRead, FindsValuesInAWholeHandEditedFile)
{
    MemoryDisk dir;
    dir.write("Init.ini", kMixedFile);
    const ProfileFile file(dir.files, dir.path("Init.ini"));
    // Names match in any case, and blanks around a section name or text after its bracket do not
    // count. Sections of one name act as one, so Extra is found in the second [SYSTEM], but for a
    // repeated key the first value wins. A value starts after the first "=", which is why Inner
    // gives a=b. The orphan key cannot be reached, not even through an empty section name.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"System", "Interval", "1:30:00"},
        {"SYSTEM", "checkstartchange", "7"},
        {"System", "Single", "x"},
        {"System", "Mismatched", "\"x'"},
        {"System", "Empty", ""},
        {"System", "NoEquals", "<default>"},
        {"System", "Inner", "a=b"},
        {"Other", "Interval", "9:00:00"},
        {"Other", ";Commented", "<default>"},
        {"Other", "Commented", "<default>"},
        {"System", "Extra", "late"},
        {"Last", "Key", "tail"},
        {"", "orphan", "<default>"},
        {"Missing", "Interval", "<default>"},
        {"System", "Missing", "<default>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file.readString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;
    }
}

TEST(ProfileFileRead, MissingOrUnreadableFilesGiveTheDefault)
{
    MemoryDisk dir;
    // No file, a folder in its place and a parent that is a file all read as having no keys; none
    // of them throws.
    EXPECT_EQ(ProfileFile(dir.files, dir.path("Init.ini")).readString("System", "Interval", "d"), "d");
    dir.mkdir("Folder.ini");
    EXPECT_EQ(ProfileFile(dir.files, dir.path("Folder.ini")).readString("System", "Interval", "d"), "d");
    dir.write("plain");
    EXPECT_EQ(ProfileFile(dir.files, dir.path("plain/Init.ini")).readString("System", "Interval", "d"), "d");
}

TEST(ProfileFileRead, HostileContentIsReadWithoutHarm)
{
    MemoryDisk dir;
    const std::string path = dir.path("Init.ini");
    // One object serves all the reads below while the file is rewritten under it, so each read has
    // to see the present content and not an earlier copy.
    const ProfileFile file(dir.files, path);

    // A megabyte value is cut at the classic buffer's length.
    dir.write("Init.ini", "[System]\r\nInterval=" + std::string(1 << 20, '7') + "\r\nNext=1\r\n");
    EXPECT_EQ(file.readString("System", "Interval", ""), std::string(ProfileFile::kMaxValueLength, '7'));
    // The key after the cut value is still found, so the rest of the long line is not taken for
    // something else.
    EXPECT_EQ(file.readString("System", "Next", ""), "1");

    // NUL bytes and invalid UTF-8 are bytes like any other.
    dir.write("Init.ini", "[Sys\0tem]\r\nA=1\0\r\n[\xff\xfe]\r\nB=\x80\x81\r\n[System]\r\nC=3\r\n"s);
    // The s suffix keeps the full length of these strings; as plain C strings the name and the
    // value would end at the NUL.
    EXPECT_EQ(file.readString("Sys\0tem"s, "A", ""), "1\0"s);
    EXPECT_EQ(file.readString("\xff\xfe", "B", ""), "\x80\x81");
    EXPECT_EQ(file.readString("System", "C", ""), "3");

    // Thousands of sections: the last one is still found, and a write goes to the end.
    std::string many;
    for (int i = 0; i < 20000; ++i) {
        many += "[S" + std::to_string(i) + "]\nK=" + std::to_string(i) + "\n";
    }
    dir.write("Init.ini", many);
    EXPECT_EQ(file.readString("s19999", "k", ""), "19999");
    ProfileFile(dir.files, path).writeString("S19999", "Added", "yes");
    // The added line ends in CR LF although the rest of the file uses LF alone.
    EXPECT_EQ(dir.read("Init.ini"), many + "Added=yes\r\n");
}

TEST(ProfileFileRead, AFileOverTheSizeLimitIsUnreadableAndNotReplaced)
{
    MemoryDisk dir;
    std::string big = "[System]\r\nInterval=2:00:00\r\n";
    // One byte over the limit, padded with blanks after a valid section, so that the default below
    // shows the whole file being refused and not just its tail. The write has to fail as well:
    // treating the unreadable file as empty would replace the user's settings with a single key.
    big.resize(ProfileFile::kMaxFileSize + 1, ' ');
    const std::string path = dir.write("Init.ini", big);
    ProfileFile file(dir.files, path);
    EXPECT_EQ(file.readString("System", "Interval", "d"), "d");
    EXPECT_EQ(errorOf([&] { file.writeString("System", "Interval", "1:00:00"); }), "Unable to write to " + path);
    EXPECT_EQ(dir.read("Init.ini"), big);
}

// An empty before means that no file exists; after is the exact content expected once the key is
// written.
struct WriteCase {
    const char* name;
    std::string before;
    std::string after;
};

TEST(ProfileFileWrite, SetsOneKeyAndKeepsEveryOtherLine)
{
    // A replaced line keeps what stands before its "=", with its indent, and its own line break,
    // but loses all that follows, such as the "; old" note. A new key goes below the last
    // non-empty line of its section. A new section is set off by an empty line unless the file
    // already ends in one. "[System" without a bracket starts no section, so a proper one is
    // added.
    const WriteCase cases[] = {
        {"new file", "", "[System]\r\nInterval=1:00:00\r\n"},
        {"value replaced in place, LF lines kept",
         "[Other]\nA=1\n[System]\nCheckStartChange=1\n  interval = 2:00:00  ; old\nZ=1\n",
         "[Other]\nA=1\n[System]\nCheckStartChange=1\n  interval =1:00:00\nZ=1\n"},
        {"key added after the section's last line, before its empty lines",
         "[System]\r\nA=1\r\n\r\n\r\n[Other]\r\nB=2\r\n",
         "[System]\r\nA=1\r\nInterval=1:00:00\r\n\r\n\r\n[Other]\r\nB=2\r\n"},
        {"key added to an empty section", "[SYSTEM]\r\n[Other]\r\n", "[SYSTEM]\r\nInterval=1:00:00\r\n[Other]\r\n"},
        {"key added to a last line without a break", "[System]\r\nA=1", "[System]\r\nA=1\r\nInterval=1:00:00\r\n"},
        {"section added after a last line without a break", "[Other]\r\nA=1",
         "[Other]\r\nA=1\r\n\r\n[System]\r\nInterval=1:00:00\r\n"},
        {"section added after an empty line", "[Other]\r\nA=1\r\n\r\n",
         "[Other]\r\nA=1\r\n\r\n[System]\r\nInterval=1:00:00\r\n"},
        {"the key found in a repeated section", "[System]\r\nA=1\r\n[x]\r\n[system]\r\nInterval=2:00:00\r\n",
         "[System]\r\nA=1\r\n[x]\r\n[system]\r\nInterval=1:00:00\r\n"},
        {"a last line without a break keeps having none", "[System]\r\nInterval=2:00:00",
         "[System]\r\nInterval=1:00:00"},
        {"a header without its bracket is no section", "[System\r\nInterval=2\r\n",
         "[System\r\nInterval=2\r\n\r\n[System]\r\nInterval=1:00:00\r\n"},
    };
    for (const auto& c : cases) {
        MemoryDisk dir;
        if (!c.before.empty()) {
            dir.write("Init.ini", c.before);
        }
        ProfileFile file(dir.files, dir.path("Init.ini"));
        file.writeString("System", "Interval", "1:00:00");
        EXPECT_EQ(dir.read("Init.ini"), c.after) << c.name;
        EXPECT_EQ(file.readString("System", "Interval", ""), "1:00:00") << c.name;
    }
}

TEST(ProfileFileWrite, ReplacesAndErasesWholeSections)
{
    // Marks occurs twice here, in different cases and with different line breaks. Replacing puts
    // the new keys where the first one stood and removes the second, so that stale keys such as
    // Item7 cannot be found there later. The "; note" line belongs to the section and goes with
    // it. The last line, X=1, stays without a break.
    const std::string before = "[Marks]\r\nCount=3\r\nItem0=1\r\nItem2=1\r\n; note\r\n\r\n"
                               "[System]\r\nInterval=1:00:00\r\n"
                               "[marks]\nItem7=1\n\n"
                               "[End]\nX=1";
    const std::vector<std::pair<std::string, std::string>> keys = {{"Count", "1"}, {"Item0", "2"}};
    const struct {
        const char* name;
        std::string before;
        bool erase;
        std::string after;
    } cases[] = {
        {"replace in place of the first, repeats removed", before, false,
         "[Marks]\r\nCount=1\r\nItem0=2\r\n\r\n[System]\r\nInterval=1:00:00\r\n[End]\nX=1"},
        {"erase every repeat", before, true, "[System]\r\nInterval=1:00:00\r\n[End]\nX=1"},
        {"replace into a new file", "", false, "[Marks]\r\nCount=1\r\nItem0=2\r\n"},
        {"replace a missing section", "[System]\r\nA=1", false,
         "[System]\r\nA=1\r\n\r\n[Marks]\r\nCount=1\r\nItem0=2\r\n"},
        {"replace the last section without a break", "[A]\r\nB=1\r\n[Marks]\r\nOld=1", false,
         "[A]\r\nB=1\r\n[Marks]\r\nCount=1\r\nItem0=2\r\n"},
        {"erase a missing section", "[System]\r\nA=1", true, "[System]\r\nA=1"},
    };
    for (const auto& c : cases) {
        MemoryDisk dir;
        if (!c.before.empty()) {
            dir.write("Init.ini", c.before);
        }
        ProfileFile file(dir.files, dir.path("Init.ini"));
        if (c.erase) {
            file.eraseSection("Marks");
        } else {
            file.replaceSection("Marks", keys);
        }
        EXPECT_EQ(dir.read("Init.ini"), c.after) << c.name;
    }

    MemoryDisk empty;
    ProfileFile(empty.files, empty.path("Init.ini")).eraseSection("Marks");
    EXPECT_TRUE(empty.files.names(empty.root()).empty()) << "erasing from no file makes none";
}

TEST(ProfileFileWrite, RefusesNamesAndValuesThatCannotBeOneLine)
{
    MemoryDisk dir;
    dir.write("Init.ini", "[System]\r\nA=1\r\n");
    const std::string path = dir.path("Init.ini");
    ProfileFile file(dir.files, path);
    const std::string expected = "Unable to write to " + path;
    // Each of these would read back as something else: the line break would start a new section,
    // "A=B" would become the key A, the bracket would close the header early, and ";A" would be a
    // comment.
    EXPECT_EQ(errorOf([&] { file.writeString("System", "A", "1\r\n[Injected]"); }), expected);
    EXPECT_EQ(errorOf([&] { file.writeString("System", "A=B", "1"); }), expected);
    EXPECT_EQ(errorOf([&] { file.writeString("Sys]tem", "A", "1"); }), expected);
    EXPECT_EQ(errorOf([&] { file.writeString("System", ";A", "1"); }), expected);
    // The pair before the bad one is fine, yet the whole section is refused, so that no part of it
    // is stored.
    EXPECT_EQ(errorOf([&] { file.replaceSection("System", {{"A", "1"}, {"B", "x\ny"}}); }), expected);
    EXPECT_EQ(dir.read("Init.ini"), "[System]\r\nA=1\r\n");
}

TEST(ProfileFileWrite, AFailedWriteThrowsAndKeepsTheOldFile)
{
    MemoryDisk dir;
    const std::string old = "[System]\r\nInterval=2:00:00\r\n\r\n[Marks]\r\nCount=1\r\nItem0=1\r\n";
    const std::string path = dir.write("Init.ini", old);
    const std::string expected = "Unable to write to " + path;

    // The disk is full: the temporary file cannot take the new content.
    dir.files.freeSpace = 16;
    // The System section alone would take 22 bytes after this change, more than the 16 that are
    // free.
    EXPECT_EQ(errorOf([&] { ProfileFile(dir.files, path).writeString("System", "Interval", "1"); }), expected);
    EXPECT_EQ(errorOf([&] {
                  ProfileFile(dir.files, path).replaceSection("Marks", {{"Count", "2"}, {"Item0", "0"}});
              }),
              expected);
    EXPECT_EQ(dir.read("Init.ini"), old);
    dir.files.freeSpace = SIZE_MAX;

    // Another program holds the file: it can be neither read nor replaced.
    dir.files.setLocked(path);
    EXPECT_EQ(ProfileFile(dir.files, path).readString("System", "Interval", "d"), "d");
    // Reading a locked file quietly gives the default, but writing must not take it for an empty
    // file, or the other settings would be lost.
    EXPECT_EQ(errorOf([&] { ProfileFile(dir.files, path).writeString("System", "Interval", "1"); }), expected);
    dir.files.setLocked(path, false);
    EXPECT_EQ(dir.read("Init.ini"), old);

    // The folder cannot exist: its parent is a file.
    const std::string inFile = dir.path("Init.ini/Init.ini");
    EXPECT_EQ(errorOf([&] { ProfileFile(dir.files, inFile).writeString("System", "Interval", "1"); }),
              "Unable to write to " + inFile);
    // The name is a folder, which cannot be read nor replaced.
    const std::string folder = dir.mkdir("Folder.ini");
    // Erasing from a missing file does nothing, but here something is in the way that cannot be
    // read, so the erase has to fail aloud.
    EXPECT_EQ(errorOf([&] { ProfileFile(dir.files, folder).eraseSection("System"); }), "Unable to write to " + folder);
}

TEST(ProfileFileWrite, KeepsTextInItsCodePageAndRefusesWhatTheCodePageCannotHold)
{
    MemoryDisk dir;
    const testing::Latin1CodePage latin1;
    const std::string before = "[System]\r\nOther=\xe9t\xe9\r\n";
    const std::string path = dir.write("Init.ini", before);
    ProfileFile file(dir.files, path, latin1);
    EXPECT_EQ(file.readString("System", "Other", ""), "été");

    const std::string expected = "Unable to write to " + path;
    EXPECT_EQ(errorOf([&] { file.writeString("System", "Interval", "1:00:00 после"); }), expected);
    EXPECT_EQ(errorOf([&] { file.replaceSection("Marks", {{"Count", "1"}, {"Item0", "ё"}}); }), expected);
    // Even an erase is refused when the code page cannot hold the section's name, although erasing
    // a section that is merely absent is no error.
    EXPECT_EQ(errorOf([&] { file.eraseSection("Метки"); }), expected);
    EXPECT_EQ(dir.read("Init.ini"), before);

    // The same object still works after the refusals, and the accented letter is stored as the
    // single byte \xe8.
    file.writeString("System", "Interval", "1:00:00 après");
    EXPECT_EQ(dir.read("Init.ini"), before + "Interval=1:00:00 apr\xe8s\r\n");
    EXPECT_EQ(file.readString("System", "Interval", ""), "1:00:00 après");
}

TEST(ProfileFileRead, VisitsEveryKeyOfRepeatedSectionsInOrder)
{
    MemoryDisk dir;
    dir.write("Init.ini", kMixedFile);
    std::vector<std::pair<std::string, std::string>> seen;
    ProfileFile(dir.files, dir.path("Init.ini"))
        .forEachKey("System", [&](std::string_view key, std::string_view value) { seen.emplace_back(key, value); });
    // Unlike readString, the visit also reports the second interval, which the first one hides
    // from lookups, and gives each key in the case the file has. The line without "=" is passed
    // over, and the keys of Other, which stand between the two System sections, are left out.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Interval", "1:30:00"}, {"CheckStartChange", "7"}, {"Single", "x"},   {"Mismatched", "\"x'"},
        {"Empty", ""},           {"Inner", "a=b"},          {"Extra", "late"}, {"interval", "shadowed"},
    };
    EXPECT_EQ(seen, expected);
}

TEST(ProfileText, CleansValuesAsTheReaderReturnsThem)
{
    // Blanks are trimmed first and then one pair of matching quotes is removed, so blanks inside
    // the quotes stay: "quoted " keeps its last one. A single quote mark is no pair, and quotes
    // that do not enclose the whole value are part of it.
    const struct {
        std::string_view raw;
        std::string_view clean;
    } cases[] = {
        {"  plain  ", "plain"}, {"\t\"quoted \"\t", "quoted "},
        {"'single'", "single"}, {"\"", "\""},
        {"\"\"", ""},           {"'a\"", "'a\""},
        {"\"a\" b", "\"a\" b"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile_text::cleanValue(c.raw, 100), c.clean) << c.raw;
    }
    // The limit counts after the quotes are gone; cutting first would leave an opening quote and
    // two letters.
    EXPECT_EQ(profile_text::cleanValue("\"abcdef\"", 3), "abc");
}

} // namespace
} // namespace vistorra
