#pragma once
// The DRM render node a web process would be given for its GPU work, found without a GL driver.
#include <filesystem>
#include <string>

namespace quelt {

// The render node ("renderD<N>") with the lowest number in `device_dir`, which is the one libdrm lists first
// and so the one WebKit itself falls back to. With none there (no GPU, or no access to one), the name the
// first node would have: opening it fails just as finding none does, so the web processes take the same
// GPU-less path. Any thread.
std::string drm_render_node(const std::filesystem::path& device_dir);

}  // namespace quelt
