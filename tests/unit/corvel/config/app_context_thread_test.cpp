/*
 * Tests build_app_context_on_thread, which runs a context builder on a separate thread and returns
 * either the record or an error. The probing builder writes what it sees of its own thread into
 * globals, and the test reads them after the call returns. The failing builders show that any
 * thrown value becomes the same error message. In that case the thread's full name and the
 * exception text go to standard error.
 */
#include "config/app_context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

namespace {

// What the builder saw of its own thread.
std::string g_thread_name;
// Filled by pthread_getattr_np; it stays 0 if that call fails, and then the lower-bound check
// fails.
std::size_t g_stack_size = 0;
// Starts true, so a builder that never runs leaves the off-main-thread check failing.
bool g_on_main_thread = true;
// Set by the test before the call, so the builder can compare its own thread with it.
pthread_t g_main_thread;

corvel::AppContext probing_builder(corvel::EmbeddedAssetTable assets) {
    char name[32] = {};
    // 32 bytes is ample, since Linux thread names hold at most 15 characters plus the terminator.
    pthread_getname_np(pthread_self(), name, sizeof name);
    g_thread_name = name;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &g_stack_size);
        pthread_attr_destroy(&attributes);
    }
    g_on_main_thread = pthread_equal(pthread_self(), g_main_thread) != 0;
    // Passing through to the real builder lets the caller also check the returned record.
    return corvel::build_app_context(assets);
}

corvel::AppContext failing_builder(corvel::EmbeddedAssetTable) {
    throw std::runtime_error("invalid version \"0.1.x\" (at app_context.cpp:20)");
}

// Throws an int, not a std::exception, so the path for an arbitrary thrown value is covered.
corvel::AppContext throwing_anything_builder(corvel::EmbeddedAssetTable) { throw 42; }

TEST(AppContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    g_main_thread = pthread_self();
    const auto context =
        corvel::build_app_context_on_thread(corvel::make_embedded_asset_table(), probing_builder);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_EQ(context->package.version.to_string(), "0.1.23");
    EXPECT_FALSE(g_on_main_thread);
    EXPECT_EQ(g_thread_name, "generated quelt");  // the first 15 characters the kernel keeps
    // 8388608 = 8 × 1024 × 1024; the upper bound allows up to 64 KiB above the requested size.
    EXPECT_GE(g_stack_size, 8388608u);
    EXPECT_LT(g_stack_size, 8388608u + 65536u);
}

TEST(AppContextThread, DefaultBuilderGivesTheRecord) {
    const auto context = corvel::build_app_context_on_thread(corvel::make_embedded_asset_table());
    ASSERT_TRUE(context.has_value()) << context.error().message;
    ASSERT_TRUE(context->default_window_icon.has_value());
    EXPECT_EQ(context->default_window_icon->bytes().size(), 4096u);
}

TEST(AppContextThread, AbnormalEndIsReportedWithTheThreadsFullName) {
    // Capture must start before the call, because the report is written from the builder thread
    // while it runs.
    testing::internal::CaptureStderr();
    const auto context =
        corvel::build_app_context_on_thread(corvel::make_embedded_asset_table(), failing_builder);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().message, "the generated context failed during creation");
    EXPECT_NE(report.find("thread 'generated quelt context creation'"), std::string::npos) << report;
    EXPECT_NE(report.find("invalid version \"0.1.x\" (at app_context.cpp:20)"), std::string::npos) << report;
}

TEST(AppContextThread, AnyThrownValueCountsAsAnAbnormalEnd) {
    testing::internal::CaptureStderr();
    const auto context =
        corvel::build_app_context_on_thread(corvel::make_embedded_asset_table(), throwing_anything_builder);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().message, "the generated context failed during creation");
    EXPECT_NE(report.find("generated quelt context creation"), std::string::npos) << report;
}

}  // namespace
