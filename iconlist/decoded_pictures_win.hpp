#pragma once
// Pictures decoded before, kept by their file's bytes. Every window of a process decodes its icons
// and its logo, mostly the same ones: a further window then does not ask the imaging component
// again. Keyed by the whole bytes, not a digest, so that no file can stand for another; bounded, so
// that hostile stores cannot make it grow (past the bound it starts again).
#include <cstddef>
#include <functional>
#include <mutex>  // std::lock_guard
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/lock.hpp"
#include "iconlist/bitmap.hpp"

namespace tb {

class DecodedPictures {
public:
    std::optional<Bitmap32> Find(std::string_view file) {
        std::lock_guard guard(lock_);
        const auto found = pictures_.find(file);
        if (found == pictures_.end()) return std::nullopt;
        return found->second;
    }
    // Whether a picture of `pixel_count` pixels from a file of `file_size` bytes would be kept.
    static bool Keeps(std::size_t file_size, std::size_t pixel_count) {
        return pixel_count <= kMaxBytes && file_size + pixel_count * sizeof(std::uint32_t) <= kMaxBytes / 8;
    }
    void Keep(std::string_view file, const Bitmap32& picture) {
        if (!Keeps(file.size(), picture.pixels.size())) return;
        const std::size_t cost = file.size() + picture.pixels.size() * sizeof(std::uint32_t);
        std::lock_guard guard(lock_);
        if (bytes_ + cost > kMaxBytes) {
            pictures_.clear();
            bytes_ = 0;
        }
        if (pictures_.emplace(std::string(file), picture).second) bytes_ += cost;
    }

private:
    static constexpr std::size_t kMaxBytes = 4 << 20;
    Lock lock_;
    struct BytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const noexcept {
            return std::hash<std::string_view>{}(bytes);
        }
    };
    std::unordered_map<std::string, Bitmap32, BytesHash, std::equal_to<>> pictures_;
    std::size_t bytes_ = 0;
};

}  // namespace tb
