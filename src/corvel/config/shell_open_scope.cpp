/*
 * Builds the anchored regular expression for URLs that may go to the desktop opener. The web
 * domain and maps host are escaped, and maps pages must have fixed coordinate-only search or
 * driving-directions shapes.
 */
#include "config/shell_open_scope.hpp"

#include "config/packager_settings.hpp"

namespace corvel {
namespace {

std::string escape_host(std::string_view host) {
    std::string escaped;
    for (char c : host) {
        // A backslash goes before each regex metacharacter, so the dot in a host matches only a
        // literal dot.
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Example: "-33.4489" and "151" match; "1234" and "1.1234567" do not, since at most three integer
// and six fraction digits are allowed.
constexpr std::string_view kCoordinate = R"(-?[0-9]{1,3}(\.[0-9]{1,6})?)";

std::string coordinate_pair() { return std::string(kCoordinate) + "," + std::string(kCoordinate); }

}  // namespace

std::string shell_open_scope_pattern(std::string_view web_domain, std::string_view maps_host) {
    const std::string pair = coordinate_pair();
    const std::string web = "https://([a-z0-9-]+\\.)?" + escape_host(web_domain) + "(/.*)?";
    const std::string search = R"(search/\?api=1&query=)" + pair;
    // Origin and waypoints are optional; "%7C" separates waypoints, so one to nine waypoint pairs
    // are accepted.
    const std::string directions = R"(dir/\?api=1(&origin=)" + pair + ")?&destination=" + pair +
                                   "&travelmode=driving(&waypoints=" + pair + "(%7C" + pair + "){0,8})?";
    const std::string maps =
        "https://" + escape_host(maps_host) + "/maps/(" + search + "|" + directions + ")";
    return "^(" + web + "|" + maps + ")$";
}

std::string built_in_shell_open_scope_pattern() {
    return shell_open_scope_pattern(product_web_domain(), maps_service_host());
}

}  // namespace corvel
