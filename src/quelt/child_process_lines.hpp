#pragma once
// Splits a byte stream into lines at line feeds. Bytes are kept as they are (no decoding; a carriage return
// before the line feed stays). A line may be of any length. Used by one thread at a time.
#include <cstring>
#include <string>
#include <string_view>

namespace quelt {

class LineSplitter {
public:
    // Calls emit(std::string_view line) for every line completed by `bytes`.
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        while (!bytes.empty()) {
            const void* found = std::memchr(bytes.data(), '\n', bytes.size());
            if (found == nullptr) {
                partial_.append(bytes);
                return;
            }
            std::size_t length = static_cast<const char*>(found) - bytes.data();
            if (partial_.empty()) {
                emit(bytes.substr(0, length));
            } else {
                partial_.append(bytes.substr(0, length));
                emit(std::string_view(partial_));
                partial_.clear();
            }
            bytes.remove_prefix(length + 1);
        }
    }

    // At the end of the stream: a last line without its line feed still counts.
    template <class Emit>
    void finish(Emit&& emit) {
        if (!partial_.empty()) emit(std::string_view(partial_));
        partial_.clear();
        partial_.shrink_to_fit();
    }

private:
    std::string partial_;
};

}  // namespace quelt
