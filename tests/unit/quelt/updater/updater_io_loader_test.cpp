/*
 * Tests updater_io and load_updater_io, which open the updater's shared module and return its
 * function table after checking it. updater_io loads kUpdaterIoFile from beside the executable and
 * returns the same table pointer on every call, and loading that file again by path also gives
 * that table. Each failure message starts with kUnavailable and names the file and its cause.
 */
#include "updater/updater_io_loader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelt/paths.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace {

using namespace quelt::updater;

constexpr std::string_view kUnavailable = "the updater's module is unavailable: ";

TEST(UpdaterIoLoader, TheModuleBesideTheProgramGivesItsWholeTableOnce) {
    auto io = updater_io();
    ASSERT_TRUE(io) << io.error().message;
    EXPECT_EQ((*io)->abi, kUpdaterIoAbi);
    EXPECT_NE((*io)->http_fetch, nullptr);
    EXPECT_NE((*io)->verify_minisign, nullptr);
    EXPECT_NE((*io)->unpack_bundle, nullptr);
    auto again = updater_io();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *io);
    // The same file opened by its path is the module already loaded, not a second copy.
    auto dir = quelt::executable_dir();
    ASSERT_TRUE(dir);
    auto by_path = load_updater_io(*dir / kUpdaterIoFile);
    ASSERT_TRUE(by_path) << by_path.error().message;
    EXPECT_EQ(*by_path, *io);
}

// The three macro paths are modules built from updater_io_fixture with each FIXTURE_KIND: no table
// symbol, an abi one higher than kUpdaterIoAbi, and a table with only abi set. A 200-byte file of
// x is not ELF, so the loader reports an invalid header.
TEST(UpdaterIoLoader, AMissingOrBrokenModuleFailsSayingWhy) {
    corvel::test::TempDir dir;
    const auto text = dir.path() / "text.so";
    corvel::test::write_file(text, std::string(200, 'x'));
    const struct {
        std::filesystem::path file;
        std::string why;
    } cases[] = {
        {dir.path() / "absent.so", "No such file or directory"},
        {text, "invalid ELF header"},
        {UPDATER_IO_WITHOUT_TABLE, "it has no quelt_updater_io_table"},
        {UPDATER_IO_OTHER_BUILD, "it was built for another version of the program"},
        {UPDATER_IO_INCOMPLETE, "its table is incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        auto io = load_updater_io(c.file);
        ASSERT_FALSE(io);
        EXPECT_TRUE(io.error().message.starts_with(kUnavailable)) << io.error().message;
        EXPECT_NE(io.error().message.find(c.file.string()), std::string::npos) << io.error().message;
        EXPECT_NE(io.error().message.find(c.why), std::string::npos) << io.error().message;
    }
}

}  // namespace
