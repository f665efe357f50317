#pragma once
// Splits a byte stream into lines at line feeds, with a cap on a line's length. Bytes are kept as they
// are (no decoding; a carriage return before the line feed stays). Complete lines are appended to a batch,
// each followed by a line feed, so one read becomes one hand-over. Used by one thread at a time.
#include <cstring>
#include <string>
#include <string_view>

namespace quelt {

// What happens to a line longer than the cap: split into pieces of the cap (the last one shorter), or
// dropped whole.
enum class LongLines { split, drop };

class LineSplitter {
public:
    LineSplitter(std::size_t max_line, LongLines long_lines) : max_(max_line), mode_(long_lines) {}

    // Appends every line completed by `bytes` to `batch`; returns how many lines were dropped.
    std::size_t feed(std::string_view bytes, std::string& batch) {
        std::size_t dropped = 0;
        while (!bytes.empty()) {
            const void* found = std::memchr(bytes.data(), '\n', bytes.size());
            const std::size_t length =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                      : bytes.size();
            const std::string_view piece = bytes.substr(0, length);
            bytes.remove_prefix(found ? length + 1 : length);
            if (discarding_) {
                discarding_ = found == nullptr;
                continue;
            }
            if (!found) {
                if (partial_.size() + piece.size() > max_ && mode_ == LongLines::drop) {
                    ++dropped;
                    partial_.clear();
                    discarding_ = true;
                    continue;
                }
                partial_.append(piece);
                // Only more than the cap is cut, so a line of exactly the cap stays one line.
                while (partial_.size() > max_) {
                    batch.append(partial_, 0, max_);
                    batch.push_back('\n');
                    partial_.erase(0, max_);
                }
                continue;
            }
            if (partial_.empty() && piece.size() <= max_) {
                batch.append(piece);
                batch.push_back('\n');
                continue;
            }
            partial_.append(piece);
            dropped += emit_partial(batch);
        }
        return dropped;
    }

    // At the end of the stream: a last line without its line feed still counts.
    std::size_t finish(std::string& batch) {
        std::size_t dropped = 0;
        if (!partial_.empty()) dropped = emit_partial(batch);
        partial_.clear();
        partial_.shrink_to_fit();
        discarding_ = false;
        return dropped;
    }

private:
    std::size_t emit_partial(std::string& batch) {
        std::size_t dropped = 0;
        if (partial_.size() > max_ && mode_ == LongLines::drop) {
            dropped = 1;
        } else {
            std::string_view rest(partial_);
            do {
                const std::string_view line = rest.substr(0, max_);
                batch.append(line);
                batch.push_back('\n');
                rest.remove_prefix(line.size());
            } while (!rest.empty());
        }
        partial_.clear();
        return dropped;
    }

    std::size_t max_;
    LongLines mode_;
    std::string partial_;      // the line so far; never longer than max_ between calls
    bool discarding_ = false;  // dropping the rest of an over-long line up to its line feed
};

}  // namespace quelt
