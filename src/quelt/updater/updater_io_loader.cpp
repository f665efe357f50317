#include "updater/updater_io_loader.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "quelt/paths.hpp"

namespace quelt::updater {

namespace {

constexpr std::string_view kUnavailable = "the updater's module is unavailable: ";

std::string dl_error_text() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

}  // namespace

[[nodiscard]] Result<const UpdaterIo*> load_updater_io(const std::filesystem::path& file) {
    // RTLD_LOCAL: the module's libraries stay out of the program's symbol scope, so they cannot stand in
    // for any other library's symbols.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(std::string(kUnavailable) + dl_error_text());
    auto close_and_fail = [&](const std::string& why) {
        ::dlclose(handle);
        return fail(std::string(kUnavailable) + file.string() + ": " + why);
    };
    ::dlerror();
    void* symbol = ::dlsym(handle, kUpdaterIoEntry);
    if (symbol == nullptr) return close_and_fail("it has no " + std::string(kUpdaterIoEntry));
    auto entry = reinterpret_cast<UpdaterIoEntry>(symbol);
    const UpdaterIo* table = entry();
    if (table == nullptr || table->abi != kUpdaterIoAbi)
        return close_and_fail("it was built for another version of the program");
    if (table->http_fetch == nullptr || table->verify_minisign == nullptr || table->unpack_bundle == nullptr)
        return close_and_fail("its table is incomplete");
    return table;
}

[[nodiscard]] Result<const UpdaterIo*> updater_io() {
    // The loaded table is process-wide state by nature (the dynamic loader's); this only saves opening the
    // module again. The lock is held across dlopen, which takes milliseconds and waits on nothing else.
    static std::mutex lock;
    static const UpdaterIo* loaded = nullptr;
    std::lock_guard guard(lock);
    if (loaded != nullptr) return loaded;
    auto dir = executable_dir();
    if (!dir) return fail(std::string(kUnavailable) + dir.error().message);
    auto table = load_updater_io(*dir / kUpdaterIoFile);
    if (!table) return table;
    loaded = *table;
    return loaded;
}

}  // namespace quelt::updater
