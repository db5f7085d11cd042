/*
 * Runs a preference store against a real file in a throwaway folder and checks what reaches the
 * disk. Typically one store changes values and a second one, opened on the same path, reads them
 * back, so an expectation holds only if the file carried the value. Loading happens in the
 * constructor, and so do its log lines and the moving aside of a corrupt file. A log capture
 * therefore starts before the store when the load is under test, and after it when only a write
 * is.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/log/DebugLog.h"
#include "engine/prefs/PreferenceStore.h"
#include "platform/fs/AtomicFile.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class PreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // string holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "tulvor-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "preferences.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // A directory iterator promises no order, so the names are sorted before tests compare the
    // whole list.
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteFile(const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileAtomically(path_, bytes));
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(PreferenceStoreTest, ValuesOfEachTypeSurviveAReload) {
  {
    // The inner scope ends this store before the next one opens the file, so the values below come
    // from disk and not from shared memory.
    PreferenceStore prefs(path_);
    prefs.SetString("AppTextLanguage", "ja");
    prefs.SetInt("soundEnabled", 0);
    // The two ends of the range catch a reader that parses digits first and negates later:
    // 2147483648 does not fit an int32_t, though -2147483648 does.
    prefs.SetInt("min", std::numeric_limits<int32_t>::min());
    prefs.SetInt("max", std::numeric_limits<int32_t>::max());
    prefs.SetFloat("readSpeed", 0.7f);
    prefs.SetString("empty", "");
  }
  PreferenceStore prefs(path_);
  EXPECT_EQ(prefs.GetString("AppTextLanguage", "en"), "ja");
  // The fallback differs from the stored value on purpose: a lost key would give 1, not 0.
  EXPECT_EQ(prefs.GetInt("soundEnabled", 1), 0);
  EXPECT_EQ(prefs.GetInt("min"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(prefs.GetInt("max"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(prefs.GetFloat("readSpeed", 1), 0.7f);
  // A stored empty string is a value of its own. The key exists, and the fallback is not used.
  EXPECT_TRUE(prefs.HasKey("empty"));
  EXPECT_EQ(prefs.GetString("empty", "default"), "");
}

TEST_F(PreferenceStoreTest, DefaultsForMissingKeysAndOtherTypes) {
  PreferenceStore prefs(path_);
  EXPECT_EQ(prefs.GetInt("questionCount"), 0);
  EXPECT_EQ(prefs.GetInt("soundEnabled", 1), 1);
  EXPECT_EQ(prefs.GetFloat("readSpeed", 1), 1.0f);
  EXPECT_EQ(prefs.GetString("AppTextLanguage", "en"), "en");
  // The reads above passed fallbacks for this key and others; asking with a fallback must not
  // create the key.
  EXPECT_FALSE(prefs.HasKey("AppTextLanguage"));

  prefs.SetString("key", "12");
  EXPECT_EQ(prefs.GetInt("key", 5), 5);  // a text is not read as a number
  prefs.SetInt("key", 12);               // a set with another type replaces it
  EXPECT_EQ(prefs.GetInt("key", 5), 12);
  EXPECT_EQ(prefs.GetString("key", "none"), "none");
  EXPECT_EQ(prefs.GetFloat("key", 2.5f), 2.5f);

  prefs.DeleteKey("key");
  EXPECT_FALSE(prefs.HasKey("key"));
  // A second store reads the file while the first is still alive, so the deletion must already
  // have been written.
  EXPECT_FALSE(PreferenceStore(path_).HasKey("key"));
}

TEST_F(PreferenceStoreTest, FloatsRoundTripBitForBit) {
  // The list takes values that a decimal text easily loses: fractions with no exact binary form,
  // the sign of zero, the smallest denormal, both finite limits and the infinities.
  const float values[] = {0.1f,
                          0.7f,
                          1.0f / 3.0f,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  {
    PreferenceStore prefs(path_);
    for (size_t i = 0; i < std::size(values); ++i) prefs.SetFloat(std::to_string(i), values[i]);
    // NaN stays out of the list because its bits are not compared; the test asks only that it is
    // still NaN after the reload.
    prefs.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  }
  PreferenceStore prefs(path_);
  for (size_t i = 0; i < std::size(values); ++i) {
    float read = prefs.GetFloat(std::to_string(i), 42);
    // Bytes are compared because -0.0f == 0.0f is true, so a plain comparison would miss a lost
    // sign.
    EXPECT_EQ(std::memcmp(&read, &values[i], sizeof read), 0) << values[i];
  }
  EXPECT_TRUE(std::isnan(prefs.GetFloat("nan", 0)));
  // The file holds the shortest form.
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path_, text));
  // Printed with nine digits, 0.7f would read 0.699999988. The tab and the newline pin both ends
  // of the field, so such a longer form cannot match.
  EXPECT_NE(text.find("\t0.7\n"), std::string::npos) << text;
}

TEST_F(PreferenceStoreTest, KeysAndValuesMayHoldAnyBytes) {
  // Each string serves as a key and as part of a value. Raw tabs would split a field and raw
  // newlines a line, while the backslash sequences in the third string are plain characters that
  // must not come back as "A" or a line break. The string with a NUL gives its length, 8, since
  // the constructor would otherwise stop at the NUL.
  const std::string odd[] = {std::string("tab\there"),
                             std::string("line\nbreak\r\n"),
                             std::string("back\\slash\\x41\\n"),
                             std::string("nul\0byte", 8),
                             std::string("\x7f\x01\x1f"),
                             std::string("not utf-8 \xff\xfe\xc0"),
                             std::string("日本語 😀"),
                             std::string("")};
  {
    PreferenceStore prefs(path_);
    // The suffix keeps each value different from its key and gives even the empty key a value that
    // is not empty.
    for (const std::string& s : odd) prefs.SetString(s, s + "|value");
  }
  PreferenceStore prefs(path_);
  for (const std::string& s : odd) EXPECT_EQ(prefs.GetString(s, "missing"), s + "|value");
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path_, text));
  // One header line plus one line per key: nothing unescaped broke a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(std::size(odd)) + 1);
}

TEST_F(PreferenceStoreTest, EveryChangeIsWrittenAtomicallyWithNoTemporaryFileLeft) {
  PreferenceStore prefs(path_);
  for (int i = 0; i < 20; ++i) prefs.SetInt("questionCount", i);
  prefs.SetString("PauseTime", "2024-01-01 10:00:00");
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"preferences.txt"});
  // The first store is still open here, so 19 can be on disk only if the changes were written as
  // they were made, not at destruction.
  EXPECT_EQ(PreferenceStore(path_).GetInt("questionCount"), 19);
  // The order of the lines is not the order of setting: PauseTime was set last and comes first.
  // Each line is a type letter, the key and the value, parted by tabs.
  EXPECT_EQ(prefs.Serialize(),
            "tulvor-preferences 1\n"
            "s\tPauseTime\t2024-01-01 10:00:00\n"
            "i\tquestionCount\t19\n");
}

TEST_F(PreferenceStoreTest, MissingFileIsAnEmptyStoreWithOneLogLine) {
  DebugLog::Capture capture;
  PreferenceStore prefs(path_);
  EXPECT_FALSE(prefs.HasKey("soundEnabled"));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(FilesInFolder().empty());  // nothing is written until something changes
}

TEST_F(PreferenceStoreTest, FailedWriteIsLoggedAndKeepsTheValueInMemory) {
  PreferenceStore prefs((dir_ / "no-such-folder" / "prefs.txt").string());
  // The capture starts after the constructor, so the line logged for the missing file is not
  // counted, and the single entry belongs to the failed write.
  DebugLog::Capture capture;
  prefs.SetInt("soundEnabled", 0);
  EXPECT_EQ(prefs.GetInt("soundEnabled", 1), 0);
  EXPECT_EQ(capture.Count(), 1u);
  // An explicit save reports the failure through its result. It comes after the count, so whatever
  // it logs cannot disturb that check.
  EXPECT_FALSE(prefs.Save());
}

// The name becomes the test's suffix. The bytes are a std::string and not a C string because one
// case contains NUL characters.
struct CorruptCase {
  const char* name;
  std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the short name in place of the raw
// bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class PreferenceStoreCorruptTest : public PreferenceStoreTest,
                                   public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(PreferenceStoreCorruptTest, IsAnEmptyStoreAndIsKeptAside) {
  WriteFile(GetParam().bytes);
  DebugLog::Capture capture;
  PreferenceStore prefs(path_);
  // Some cases contain a line for this key that would read well by itself, such as the one with
  // the wrong header. Its absence shows that the file is rejected as a whole.
  EXPECT_FALSE(prefs.HasKey("soundEnabled"));
  // The assertion guards the access to the first entry below.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, DebugLog::Level::Warning);
  EXPECT_TRUE(capture.Contains("corrupt"));
  // The old name is gone from the folder, so the file was moved and not copied. That leaves the
  // path free for the next write.
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"preferences.txt.corrupt"});
  // The store goes on working.
  prefs.SetInt("soundEnabled", 1);
  EXPECT_EQ(PreferenceStore(path_).GetInt("soundEnabled"), 1);
}

// The cases break the file's structure, not a number in it. A file of zero bytes counts as
// corrupt, unlike a missing one. TruncatedLastLine lacks nothing but the final newline: without
// that rule, a value of 12 cut after its first digit would load as 1.
INSTANTIATE_TEST_SUITE_P(
    Files, PreferenceStoreCorruptTest,
    ::testing::Values(CorruptCase{"EmptyFile", ""},
                      CorruptCase{"Garbage", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
                      CorruptCase{"WrongHeader", "tulvor-preferences 2\ni\tsoundEnabled\t1\n"},
                      CorruptCase{"TruncatedLastLine", "tulvor-preferences 1\ni\tsoundEnabled\t1"},
                      CorruptCase{"UnknownType", "tulvor-preferences 1\nb\tsoundEnabled\t1\n"},
                      CorruptCase{"MissingValue", "tulvor-preferences 1\ni\tsoundEnabled\n"},
                      CorruptCase{"BadEscape", "tulvor-preferences 1\ns\tkey\tbad\\q\n"},
                      CorruptCase{"TruncatedHexEscape", "tulvor-preferences 1\ns\tkey\tbad\\x4\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A number that does not read takes only its own key with it; the rest of the file stands.
class PreferenceStoreUnreadableValueTest : public PreferenceStoreTest,
                                           public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(PreferenceStoreUnreadableValueTest, CountsAsAbsentForItsKeyAlone) {
  // The bad line sits between two good ones, so the test sees both what was read before it and
  // what was read after it.
  WriteFile(std::string("tulvor-preferences 1\ni\tlanguageIndex\t3\n") + GetParam().bytes +
            "s\tlanguage\tde-DE\n");
  DebugLog::Capture capture;
  PreferenceStore prefs(path_);
  EXPECT_FALSE(prefs.HasKey("bad"));
  EXPECT_EQ(prefs.GetFloat("bad", 1), 1);
  EXPECT_EQ(prefs.GetInt("languageIndex"), 3);
  EXPECT_EQ(prefs.GetString("language"), "de-DE");
  EXPECT_TRUE(capture.Contains("\"bad\""));
  // The file keeps its name here: one unreadable number does not make it corrupt.
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"preferences.txt"});
}

// These lines have a known type and all three fields, so only the number fails. 1e39 lies above
// the largest float, about 3.4e38, and 2147483648 is one more than an int32_t holds. 1.5.2 and 1x
// begin with a readable number, so the reader must insist on using up the whole field.
INSTANTIATE_TEST_SUITE_P(Lines, PreferenceStoreUnreadableValueTest,
                         ::testing::Values(CorruptCase{"FloatOutOfRange", "f\tbad\t1e39\n"},
                                           CorruptCase{"BadFloat", "f\tbad\t1.5.2\n"},
                                           CorruptCase{"IntegerOutOfRange", "i\tbad\t2147483648\n"},
                                           CorruptCase{"IntegerWithJunk", "i\tbad\t1x\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
