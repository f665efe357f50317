/*
 * Turns a WindowUrl into a string: an app page's leading slashes are stripped and it is joined to
 * kAppOrigin with one slash, so "//a.html" becomes kAppOrigin + "/a.html"; an external URL passes
 * through.
 */
#include "quelt/window_config.hpp"

namespace quelt {

std::string resolve_window_url(const WindowUrl& url) {
    if (const auto* page = std::get_if<AppPage>(&url)) {
        std::string_view path = page->path;
        while (path.starts_with('/')) path.remove_prefix(1);
        return std::string(kAppOrigin) + "/" + std::string(path);
    }
    return std::get<ExternalUrl>(url).url;
}

}  // namespace quelt
