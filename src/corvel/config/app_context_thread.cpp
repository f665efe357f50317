#include "config/app_context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace corvel {
namespace {

struct BuilderJob {
    EmbeddedAssetTable assets;
    AppContextBuilder builder;
    std::optional<AppContext> result;
};

std::string system_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

void report_abnormal_end(const char* what) {
    std::fprintf(stderr, "thread '%s' ended abnormally: %s\n", kContextThreadName, what);
}

void* run_builder(void* raw) {
    // The thread holds its own share, so even a failed join leaves it nothing freed to write into.
    const std::unique_ptr<std::shared_ptr<BuilderJob>> share(static_cast<std::shared_ptr<BuilderJob>*>(raw));
    BuilderJob* job = share->get();
    // The kernel keeps at most 15 characters of a thread's name; the full name stays in the reports.
    char short_name[16] = {};
    std::memcpy(short_name, kContextThreadName, sizeof short_name - 1);
    pthread_setname_np(pthread_self(), short_name);
    try {
        job->result.emplace(job->builder(job->assets));
    } catch (const std::exception& error) {
        report_abnormal_end(error.what());
    } catch (...) {
        report_abnormal_end("unknown exception");
    }
    return nullptr;
}

}  // namespace

[[nodiscard]] quelt::Result<AppContext> build_app_context_on_thread(EmbeddedAssetTable assets,
                                                                    AppContextBuilder builder) {
    auto job = std::make_shared<BuilderJob>(BuilderJob{assets, builder, std::nullopt});

    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return quelt::fail("unable to create thread with 8MiB stack: " + system_error(error));
    }
    int error = pthread_attr_setstacksize(&attributes, kContextThreadStackSize);
    pthread_t thread{};
    auto* share = new std::shared_ptr<BuilderJob>(job);
    if (error == 0) error = pthread_create(&thread, &attributes, run_builder, share);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete share;
        return quelt::fail("unable to create thread with 8MiB stack: " + system_error(error));
    }

    // Bounded by the builder, which only copies constants.
    if (int join_error = pthread_join(thread, nullptr); join_error != 0) {
        return quelt::fail(std::string("failed to wait for thread '") + kContextThreadName +
                           "': " + system_error(join_error));
    }
    if (!job->result) return quelt::fail("the generated context failed during creation");
    return std::move(*job->result);
}

}  // namespace corvel
