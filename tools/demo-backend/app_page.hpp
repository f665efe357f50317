#pragma once
// The demo backend's single-page app (HTML, CSS and script in one document), compiled in from app_page.html.

#include <string_view>

namespace demo {

// Any thread.
std::string_view app_page_html();

}  // namespace demo
